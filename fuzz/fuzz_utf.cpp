// The UTF-8 and UTF-16 decoders on any bytes, reading the fuzzer's buffer itself and writing into
// room of exactly the promised size, so that a step past either end is caught. UTF-8: the
// five-at-a-time path (SSSE3) and the plain one give the same text, escapes and bytes used; cut in
// two the text is the same; bytes with no escape read as Qt reads well-formed UTF-8; and the text
// writes back the same bytes (by the vector writer and the plain one alike). UTF-16, both byte
// orders: cut in two the same, written back the same.

#include "text/DocumentCodec.h"
#include "text/EncodingUtf.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <vector>

namespace {

struct Decoded
{
    QString text;
    std::vector<TextMark> marks;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;
    qsizetype used = 0; // bytes taken by the first call

    bool operator==(const Decoded &) const = default;
};

enum class Decoder { Utf8, Utf8WithoutShuffles, Utf16LE, Utf16BE };

qsizetype roomFor(Decoder decoder, qsizetype size)
{
    return decoder == Decoder::Utf16LE || decoder == Decoder::Utf16BE ? 3 * size / 2 : size;
}

// One call of the decoder on bytes: its own room, exactly as large as it may use.
qsizetype decodeOnce(Decoder decoder, QByteArrayView bytes, bool atEnd, DecodeOutput &out,
    std::vector<char16_t> &room)
{
    room.assign(size_t(roomFor(decoder, bytes.size())), u'\0');
    out.begin = out.cursor = room.data();
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    switch (decoder) {
    case Decoder::Utf8:
        return decodeUtf8(p, bytes.size(), atEnd, out);
    case Decoder::Utf8WithoutShuffles:
        return decodeUtf8WithoutShuffles(p, bytes.size(), atEnd, out);
    case Decoder::Utf16LE:
        return decodeUtf16(p, bytes.size(), false, atEnd, out);
    case Decoder::Utf16BE:
        return decodeUtf16(p, bytes.size(), true, atEnd, out);
    }
    return 0;
}

// Decodes bytes[0, cut) without the end, then what it left with the rest, as a stream does.
Decoded decodeCut(Decoder decoder, QByteArrayView bytes, qsizetype cut)
{
    Decoded decoded;
    DecodeOutput out;
    out.marks = &decoded.marks;
    std::vector<char16_t> room;
    qsizetype used = cut;
    if (cut < bytes.size()) {
        used = decodeOnce(decoder, bytes.first(cut), false, out, room);
        FUZZ_CHECK(used >= 0 && used <= cut && out.cursor - out.begin <= qsizetype(room.size()));
        decoded.text.append(QStringView(room.data(), out.cursor - out.begin));
        out.offset += out.cursor - out.begin;
    }
    decoded.used = used;
    // Copied, so that the second call too reads a buffer of exactly its size.
    const QByteArray rest = bytes.sliced(cut < bytes.size() ? used : 0).toByteArray();
    std::vector<uchar> exact(rest.begin(), rest.end());
    const QByteArrayView restView(reinterpret_cast<const char *>(exact.data()), exact.size());
    const qsizetype tail = decodeOnce(decoder, restView, true, out, room);
    FUZZ_CHECK(tail == restView.size());
    FUZZ_CHECK(out.cursor - out.begin <= qsizetype(room.size()));
    decoded.text.append(QStringView(room.data(), out.cursor - out.begin));
    decoded.invalidCount = out.invalidCount;
    decoded.firstInvalid = out.firstInvalid;
    return decoded;
}

Decoded decodeWhole(Decoder decoder, QByteArrayView bytes)
{
    Decoded decoded;
    DecodeOutput out;
    out.marks = &decoded.marks;
    std::vector<char16_t> room;
    decoded.used = decodeOnce(decoder, bytes, true, out, room);
    FUZZ_CHECK(decoded.used == bytes.size());
    FUZZ_CHECK(out.cursor - out.begin <= qsizetype(room.size()));
    decoded.text = QString(reinterpret_cast<const QChar *>(room.data()), out.cursor - out.begin);
    decoded.invalidCount = out.invalidCount;
    decoded.firstInvalid = out.firstInvalid;
    return decoded;
}

void checkUtf8(QByteArrayView bytes, qsizetype cut)
{
    const Decoded whole = decodeWhole(Decoder::Utf8, bytes);
    FUZZ_CHECK(decodeWhole(Decoder::Utf8WithoutShuffles, bytes) == whole);
    FUZZ_CHECK(whole.marks.empty());
    FUZZ_CHECK((whole.invalidCount == 0) == (whole.firstInvalid < 0));

    const Decoded inTwo = decodeCut(Decoder::Utf8, bytes, cut);
    FUZZ_CHECK(decodeCut(Decoder::Utf8WithoutShuffles, bytes, cut) == inTwo);
    FUZZ_CHECK(inTwo.text == whole.text && inTwo.invalidCount == whole.invalidCount
        && inTwo.firstInvalid == whole.firstInvalid);

    QStringDecoder qt(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString byQt = qt.decode(bytes);
    FUZZ_CHECK(qt.hasError() == (whole.invalidCount > 0));
    if (!qt.hasError())
        FUZZ_CHECK(byQt == whole.text);

    QByteArray again;
    encodeUtf8(whole.text, Unmappable::Escape, again);
    FUZZ_CHECK(again == bytes);
    QByteArray scalar;
    encodeUtf8Scalar(whole.text, Unmappable::Escape, scalar);
    FUZZ_CHECK(scalar == again);
    FUZZ_CHECK(findUnencodableUtf8(whole.text).position < 0);
}

void checkUtf16(Decoder decoder, QByteArrayView bytes, qsizetype cut)
{
    const Decoded whole = decodeWhole(decoder, bytes);
    FUZZ_CHECK(whole.invalidCount == bytes.size() % 2);
    const Decoded inTwo = decodeCut(decoder, bytes, cut);
    FUZZ_CHECK(inTwo.text == whole.text && inTwo.invalidCount == whole.invalidCount
        && inTwo.firstInvalid == whole.firstInvalid && inTwo.marks == whole.marks);
    QByteArray again;
    encodeUtf16(whole.text, decoder == Decoder::Utf16BE, again, whole.marks);
    FUZZ_CHECK(again == bytes);
}

} // namespace

// The first byte picks the cut; the rest is read as UTF-8 and as UTF-16 in both byte orders.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    checkUtf8(input.bytes, input.cut);
    checkUtf16(Decoder::Utf16LE, input.bytes, input.cut);
    checkUtf16(Decoder::Utf16BE, input.bytes, input.cut);
    return 0;
}
