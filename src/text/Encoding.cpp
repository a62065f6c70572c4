#include "text/Encoding.h"

#include "text/EncodingUtf.h"

#include <algorithm>
#include <cstring>

QByteArrayView byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16LE:
        return "\xFF\xFE";
    case Encoding::Utf16BE:
        return "\xFE\xFF";
    case Encoding::Cp932:
    case Encoding::Utf8:
        break;
    }
    return {};
}

namespace {

struct Utf8Census
{
    qsizetype multiByte = 0; // well-formed sequences of two to four bytes
    qsizetype long3 = 0; // of them, those of three or four bytes
    qsizetype invalid = 0; // bytes that start no well-formed sequence
};

Utf8Census takeUtf8Census(QByteArrayView bytes)
{
    Utf8Census census;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        while (end - p >= 8) {
            quint64 block;
            std::memcpy(&block, p, sizeof block);
            if (block & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t codePoint = 0;
        const int length = utf8SequenceAt(p, end, codePoint);
        if (length <= 0) {
            ++census.invalid;
            ++p;
            // Even if every byte left made a two-byte sequence, the bad ones would be too many:
            // no need to read a large CP932 file to its end.
            if (census.invalid * 1000 >= census.multiByte + census.invalid + (end - p) / 2)
                break;
            continue;
        }
        ++census.multiByte;
        if (length >= 3)
            ++census.long3;
        p += length;
    }
    return census;
}

} // namespace

Encoding detectEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(byteOrderMark(Encoding::Utf8Bom)))
        return Encoding::Utf8Bom;
    // An odd length cannot be UTF-16; such a file is read byte by byte, losslessly, as CP932.
    if (bytes.size() % 2 == 0) {
        if (bytes.startsWith(byteOrderMark(Encoding::Utf16LE)))
            return Encoding::Utf16LE;
        if (bytes.startsWith(byteOrderMark(Encoding::Utf16BE)))
            return Encoding::Utf16BE;
    }
    // Text made only of two-byte sequences is plausible CP932 too (half-width katakana such as
    // "ﾃｽ" are C3 BD), and ASCII is the same in both. So UTF-8 needs at least one sequence of three
    // or more bytes, which Japanese UTF-8 text is full of and CP932 text hardly ever forms. A few
    // broken bytes (fewer than one in a thousand multi-byte sequences) do not make a UTF-8 log
    // CP932; they are kept as escapes. Requiring the long sequence in both cases means adding a
    // bad byte never turns a CP932 reading into UTF-8.
    // Well-formed UTF-8 needs no census: Qt's validator settles it much faster (which matters for a
    // large UTF-8 file, which the census would read to its very end), and a sequence of three or
    // more bytes is there exactly when a byte from E0 on is.
    if (bytes.isValidUtf8()) {
        const bool longSequence = std::any_of(
            bytes.begin(), bytes.end(), [](char byte) { return uchar(byte) >= 0xE0; });
        return longSequence ? Encoding::Utf8 : Encoding::Cp932;
    }
    const Utf8Census census = takeUtf8Census(bytes);
    if (census.long3 > 0 && census.invalid * 1000 < census.multiByte + census.invalid)
        return Encoding::Utf8;
    return Encoding::Cp932;
}

QString withoutLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}
