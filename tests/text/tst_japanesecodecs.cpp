// EUC-JP and ISO-2022-JP: what they read, that a file reads the same in any pieces and is written
// back byte for byte, and how they compare with glibc's iconv on every character of CP932.

#include "text/DecodeInParts.h"
#include "text/DocumentCodec.h"
#include "text/EucJpCodec.h"

#include <QRandomGenerator>
#include <QTest>

#include <iconv.h>

#include <map>
#include <numeric>

namespace {

// Takes raw units so that the expected texts can hold byte escapes, such as 0xDCA4 for a bad A4,
// which are lone low surrogates.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

struct Decoded
{
    QString text;
    std::vector<TextMark> marks;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;
};

Decoded decodeInPieces(Encoding encoding, QByteArrayView bytes, QList<qsizetype> cuts)
{
    Decoded decoded;
    StreamDecoder decoder(encoding, nullptr, &decoded.marks);
    qsizetype from = 0;
    cuts.append(bytes.size());
    for (const qsizetype cut : cuts) {
        decoded.text += decoder.decode(bytes.sliced(from, cut - from));
        from = cut;
    }
    decoded.text += decoder.finish();
    decoded.invalidCount = decoder.invalidCount();
    decoded.firstInvalid = decoder.firstInvalid();
    return decoded;
}

// Every character of CP932, each once, in the order of its codes (Windows' choice first).
QString everyCp932Character()
{
    QByteArray bytes;
    for (int code = 0x20; code < 0x7F; ++code)
        bytes.append(char(code));
    // The half-width katakana, one byte each.
    for (int code = 0xA1; code <= 0xDF; ++code)
        bytes.append(char(code));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            QByteArray pair;
            pair.append(char(lead)).append(char(trail));
            const QString unit = StreamDecoder(Encoding::Cp932).decode(pair);
            // A pair that comes out as byte escapes has no character and is left out.
            if (unit.size() == 1 && !isByteEscape(unit[0].unicode()))
                bytes.append(pair);
        }
    }
    StreamDecoder decoder(Encoding::Cp932);
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    QString once;
    QSet<char16_t> seen;
    // Keeps the first code met for a character: U+2160 comes at 87 54 and again at FA 4A. Byte
    // escapes are surrogates and are dropped by the same test.
    for (const QChar c : std::as_const(text)) {
        if (!seen.contains(c.unicode()) && !c.isSurrogate()) {
            seen.insert(c.unicode());
            once.append(c);
        }
    }
    return once;
}

// iconv(3) on one character; empty when it refuses it.
QByteArray convert(const char *to, const char *from, QByteArrayView bytes)
{
    iconv_t cd = iconv_open(to, from);
    // A converter missing from the system stops the run; returning an empty result would look like
    // a refused character.
    if (cd == iconv_t(-1))
        qFatal("iconv_open(%s, %s) failed", to, from);
    // Two bytes of UTF-16 get 24 bytes of room. A kanji in ISO-2022-JP needs 8: three for the
    // designation, two for the code and three for the return to ASCII.
    QByteArray result(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = result.data();
    size_t outLeft = size_t(result.size());
    const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
    // The call without input writes what brings the output back to its first state. For
    // ISO-2022-JP that is the closing ESC ( B, which our encoder writes too, so the codes would
    // differ without it.
    const bool flushed = iconv(cd, nullptr, nullptr, &out, &outLeft) != size_t(-1);
    iconv_close(cd);
    // Checked after iconv_close(), so the descriptor is released on failure as well.
    if (done == size_t(-1) || !flushed)
        return {};
    result.truncate(result.size() - qsizetype(outLeft));
    return result;
}

// Gives the unit in the machine's own byte order, which agreesWithIconv() passes on as UTF-16LE: a
// little-endian machine is presumed.
QByteArray utf16Of(QChar c)
{
    const char16_t unit = c.unicode();
    return QByteArray(reinterpret_cast<const char *>(&unit), 2);
}

} // namespace

class JapaneseCodecsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void decodesWholeInAnyPieces_data() { decodes_data(); }
    void decodesWholeInAnyPieces();
    void reportsWhatItCannotHold_data();
    void reportsWhatItCannotHold();
    void randomBytesReadBackTheSame_data();
    void randomBytesReadBackTheSame();
    void eucJpDecodesTheSameInParts();
    void everyTwoByteCodeReadsBackTheSame_data();
    void everyTwoByteCodeReadsBackTheSame();
    void agreesWithIconv_data();
    void agreesWithIconv();
    void documentOpensAndSavesInItsEncoding_data();
    void documentOpensAndSavesInItsEncoding();
};

// Fixtures with invalid bytes, split characters (see the next test), every break kind and no
// final break: each reads as given and is written back byte for byte.
void JapaneseCodecsTest::decodes_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("invalid");

    const auto euc = Encoding::EucJp;
    QTest::newRow("EUC-JP kana, kanji, every break, no final break")
        << euc << QByteArray("\xA4\xA2\xB4\xC1\r\n\xA5\xAB\n\xB0\xA1\rz") << u"あ漢\r\nカ\n亜\rz"_qs
        << 0;
    QTest::newRow("EUC-JP half-width katakana, NEC row 13, user-defined area in both planes")
        << euc << QByteArray("\x8E\xB1\xAD\xA1\xF5\xA1\x8F\xF5\xA1\x8F\xFE\xFE")
        << units({0xFF71, 0x2460, 0xE000, 0xE3AC, 0xE757}) << 0;
    QTest::newRow("EUC-JP CP932's choices: wave dash, minus, double bar")
        << euc << QByteArray("\xA1\xC1\xA1\xDD\xA1\xC2") << units({0xFF5E, 0xFF0D, 0x2225}) << 0;
    QTest::newRow("EUC-JP the NEC row 13 form of a symbol of row 2")
        << euc << QByteArray("\xAD\xF0\xA2\xE2") << u"≒≒"_qs << 0;
    QTest::newRow("EUC-JP rows 89-92: the NEC-selected IBM extensions, a not-sign of two codes")
        << euc << QByteArray("\xF9\xA1\xFC\xFB\xFC\xFE\xA2\xCC")
        << units({0x7E8A, 0xFFE2, 0xFF02, 0xFFE2}) << 0;
    QTest::newRow("EUC-JP invalid bytes")
        << euc
        << QByteArray("a\xA4z\x80\x8E\xE0"
                      "b\xA9\xA1"
                      "c\xFF\x8F\xA2\xAF")
        << units({'a', 0xDCA4, 'z', 0xDC80, 0xDC8E, 0xDCE0, 'b', 0xDCA9, 0xDCA1, 'c', 0xDCFF,
               0xDC8F, 0xDCA2, 0xDCAF})
        << 10;
    QTest::newRow("EUC-JP lead at the end")
        << euc << QByteArray("\xA4\xA2\xA4") << units({0x3042, 0xDCA4}) << 1;

    const auto iso = Encoding::Iso2022Jp;
    QTest::newRow("ISO-2022-JP every break, no final break")
        << iso << QByteArray("a\x1B$B$\"4A\x1B(B\r\n\x1B$B%+\x1B(B\nx\r\x1B$B0!\x1B(B")
        << u"aあ漢\r\nカ\nx\r亜"_qs << 0;
    QTest::newRow("ISO-2022-JP Roman, JIS C 6226, redundant designations")
        << iso << QByteArray("\x1B(Ja\\\x1B$@$\"\x1B$B\x1B$B$$\x1B(B\x1B(Bb") << u"a\\あいb"_qs
        << 0;
    QTest::newRow("ISO-2022-JP line break inside JIS X 0208, no return at the end")
        << iso << QByteArray("\x1B$B$\"\n$$") << u"あ\nい"_qs << 0;
    QTest::newRow("ISO-2022-JP NEC row 13 and its form of a row-2 symbol")
        << iso << QByteArray("\x1B$B-!-p\"b\x1B(B") << u"①≒≒"_qs << 0;
    QTest::newRow(
        "ISO-2022-JP rows 89-92: the NEC-selected IBM extensions, a not-sign of two codes")
        << iso << QByteArray("\x1B$By!|{|~\"L\x1B(B") << units({0x7E8A, 0xFFE2, 0xFF02, 0xFFE2})
        << 0;
    QTest::newRow("ISO-2022-JP invalid bytes: 8-bit, unknown escape, bad pairs, a cut pair")
        << iso << QByteArray("\xA4\x1B(I1\x1B$Bu!\n$")
        << units({0xDCA4, 0xDC1B, '(', 'I', '1', 0xDC75, 0xDC21, '\n', 0xDC24}) << 5;
    QTest::newRow("ISO-2022-JP designations that no character follows")
        << iso << QByteArray("a\x1B$B\x1B(B\x1B(B")
        << units({'a', 0xDC1B, 0xDC24, 0xDC42, 0xDC1B, 0xDC28, 0xDC42, 0xDC1B, 0xDC28, 0xDC42})
        << 9;
}

void JapaneseCodecsTest::decodes()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, invalid);
    const Decoded decoded = decodeInPieces(encoding, bytes, {});
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.invalidCount, invalid);
    const TextFormat format {encoding, {}};
    QCOMPARE(findUnencodable(decoded.text, format, decoded.marks).position, -1);
    QCOMPARE(encodeDocument(decoded.text, format, Unmappable::Question, decoded.marks), bytes);
}

// Cut at every point, and cut at every point of the rest again: a character or an escape sequence
// split across pieces reads whole.
void JapaneseCodecsTest::decodesWholeInAnyPieces()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const Decoded whole = decodeInPieces(encoding, bytes, {});
    for (qsizetype first = 0; first <= bytes.size(); ++first) {
        for (qsizetype second = first; second <= bytes.size(); ++second) {
            const Decoded pieces = decodeInPieces(encoding, bytes, {first, second});
            QCOMPARE(pieces.text, text);
            QCOMPARE(pieces.invalidCount, whole.invalidCount);
            QCOMPARE(pieces.marks, whole.marks);
        }
    }
}

void JapaneseCodecsTest::reportsWhatItCannotHold_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("written");
    const auto euc = Encoding::EucJp;
    QTest::newRow("EUC-JP an IBM extension") << euc << u"a\u2170b"_qs << 1 << QByteArray("a?b");
    QTest::newRow("EUC-JP an NEC-selected IBM kanji that no file held")
        << euc << u"a\u7E8Ab"_qs << 1 << QByteArray("a?b");
    QTest::newRow("EUC-JP outside CP932") << euc << u"é"_qs << 0 << QByteArray("?");
    QTest::newRow("EUC-JP escaped lead before its trail")
        << euc << units({0xDCA4, 0xDCA2}) << 0 << QByteArray("?\xA2");
    QTest::newRow("EUC-JP escaped lead before a kana")
        << euc << units({0xDCA4, 0x3042}) << 0 << QByteArray("?\xA4\xA2");
    QTest::newRow("EUC-JP escaped lead before ASCII") << euc << units({0xDCA4, 'a'}) << -1
                                                      << QByteArray("\xA4"
                                                                    "a");
    const auto iso = Encoding::Iso2022Jp;
    QTest::newRow("ISO-2022-JP half-width katakana")
        << iso << u"あｱ"_qs << 1 << QByteArray("\x1B$B$\"\x1B(B?");
    QTest::newRow("ISO-2022-JP an NEC-selected IBM kanji that no file held")
        << iso << u"\u7E8A"_qs << 0 << QByteArray("?");
    QTest::newRow("ISO-2022-JP user-defined area")
        << iso << units({0xE000}) << 0 << QByteArray("?");
    QTest::newRow("ISO-2022-JP a raw byte that reads as ASCII")
        << iso << units({0xDC41}) << 0 << QByteArray("?");
    QTest::newRow("ISO-2022-JP an ESC character") << iso << units({0x1B}) << 0 << QByteArray("?");
    // After an ESC that starts no designation the next byte reads in the set of its place.
    QTest::newRow("ISO-2022-JP a raw byte after an escaped ESC")
        << iso << units({0xDC1B, 0xDC24, 0xDC1B}) << 1 << QByteArray("\x1B?\x1B");
    // A designation kept as escapes reads back so only where the decoder keeps it so: at the end,
    // not before a character, which it would then designate.
    QTest::newRow("ISO-2022-JP an escaped designation before a character")
        << iso << units({0xDC1B, 0xDC28, 0xDC4A, 'a'}) << 0 << QByteArray("?(Ja");
    QTest::newRow("ISO-2022-JP an escaped designation at the end")
        << iso << units({'a', 0xDC1B, 0xDC28, 0xDC4A}) << -1 << QByteArray("a\x1B(J");
}

void JapaneseCodecsTest::reportsWhatItCannotHold()
{
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QByteArray, written);
    const TextFormat format {encoding, {}};
    QCOMPARE(findUnencodable(text, format).position, position);
    QCOMPARE(encodeDocument(text, format), written);
}

void JapaneseCodecsTest::randomBytesReadBackTheSame_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("EUC-JP") << Encoding::EucJp;
    QTest::newRow("ISO-2022-JP") << Encoding::Iso2022Jp;
}

// Random bytes among well-formed pieces (kana, NEC row 13, half-width katakana, designations),
// long enough to cross the decoder's blocks of 64 bytes: the text reads as it does a byte at a
// time (where no block is whole) and writes back the same bytes.
void JapaneseCodecsTest::randomBytesReadBackTheSame()
{
    QFETCH(Encoding, encoding);
    const QList<QByteArray> pieces = encoding == Encoding::EucJp
        ? QList<QByteArray> {"\xA4\xA2", "\xAD\xF0", "\xA2\xE2", "\x8E\xB1", "\x8E\xDF",
            "\x8F\xF5\xA1", "\xB0\xA1", "\xA1\xA1", "\xFE\xFE", "\xF9\xA1", "\xFC\xFB", "\r\n", "a"}
        : QList<QByteArray> {"\x1B$B", "\x1B(B", "\x1B(J", "\x1B$@", "$\"", "-p", "\"b", "y!", "|{",
            "\r\n", "a", "\x1B"};
    QRandomGenerator random(20);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(1, round % 4 == 0 ? 400 : 64);
        while (bytes.size() < length) {
            // Now and then no stray byte but those EUC-JP text is made of.
            if (random.bounded(3) == 0)
                bytes.append(
                    char(round % 8 == 4 ? random.bounded(0xA1, 0xFF) : random.bounded(256)));
            else
                bytes.append(pieces[random.bounded(int(pieces.size()))]);
        }
        const Decoded decoded = decodeInPieces(encoding, bytes, {random.bounded(bytes.size())});
        if (length > 64) {
            QList<qsizetype> everyByte(bytes.size() - 1);
            std::iota(everyByte.begin(), everyByte.end(), 1);
            const Decoded byByte = decodeInPieces(encoding, bytes, everyByte);
            if (byByte.text != decoded.text || byByte.invalidCount != decoded.invalidCount
                || byByte.firstInvalid != decoded.firstInvalid || byByte.marks != decoded.marks)
                QFAIL(qPrintable("read otherwise byte by byte: " + bytes.toHex(' ')));
        }
        const TextFormat format {encoding, {}};
        if (findUnencodable(decoded.text, format, decoded.marks).position != -1)
            QFAIL(qPrintable("reported unencodable: " + bytes.toHex(' ')));
        if (encodeDocument(decoded.text, format, Unmappable::Question, decoded.marks) != bytes)
            QFAIL(qPrintable("round trip changed " + bytes.toHex(' ')));
    }
}

// Decoded in parts of a few bytes side by side, as a large piece is, EUC-JP comes out as decoded
// in one run: text, bytes used, escapes and marks (those of NEC row 13's repeats of row 2 and of
// rows 89-92).
void JapaneseCodecsTest::eucJpDecodesTheSameInParts()
{
    const QList<QByteArray> pieces {"\xA4\xA2", "\xAD\xF0", "\xA2\xE2", "\x8E\xB1", "\x8F\xF5\xA1",
        "\xB0\xA1", "\xF9\xA1", "\r\n", "a", "abcdefghijklmnopqrstuvwxyz"};
    QRandomGenerator random(80);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int length = random.bounded(1, 3000);
        while (bytes.size() < length) {
            if (random.bounded(4) == 0)
                bytes.append(char(random.bounded(0x80, 0x100)));
            else
                bytes.append(pieces[random.bounded(int(pieces.size()))]);
        }
        const bool atEnd = round % 3 != 0;
        const auto decode = [&](qsizetype partBytes, std::vector<TextMark> &marks,
                                qsizetype &used) {
            QString text(bytes.size(), Qt::Uninitialized);
            DecodeOutput out;
            out.begin = out.cursor = reinterpret_cast<char16_t *>(text.data());
            out.offset = 500;
            out.marks = &marks;
            const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
            used = partBytes
                ? decodeInParts(Encoding::EucJp, data, bytes.size(), atEnd, out, nullptr, partBytes)
                : decodeEucJp(data, bytes.size(), atEnd, out);
            text.truncate(out.cursor - out.begin);
            return std::tuple(text, out.invalidCount, out.firstInvalid);
        };
        std::vector<TextMark> wholeMarks, partsMarks;
        qsizetype wholeUsed = 0, partsUsed = 0;
        const auto whole = decode(0, wholeMarks, wholeUsed);
        const auto inParts = decode(random.bounded(8, 400), partsMarks, partsUsed);
        if (inParts != whole)
            QFAIL(qPrintable("decoded otherwise in parts: " + bytes.toHex(' ')));
        QCOMPARE(partsUsed, wholeUsed);
        QVERIFY(partsMarks == wholeMarks);
    }
}

void JapaneseCodecsTest::everyTwoByteCodeReadsBackTheSame_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    // Every code of 94 by 94, assigned or not, one a line.
    QByteArray euc, iso;
    for (int first = 0x21; first <= 0x7E; ++first) {
        for (int second = 0x21; second <= 0x7E; ++second) {
            euc.append(char(first | 0x80)).append(char(second | 0x80)).append('\n');
            iso.append("\x1B$B").append(char(first)).append(char(second)).append("\x1B(B\n");
        }
    }
    QTest::newRow("EUC-JP A1A1-FEFE") << Encoding::EucJp << euc;
    QTest::newRow("ISO-2022-JP 2121-7E7E") << Encoding::Iso2022Jp << iso;
}

// A file that lists every code is written back byte for byte, read whole or in two pieces: the
// characters read in a code a save would not choose (NEC row 13's repeats, rows 89-92) keep it by
// their marks, the codes that are no character by their escapes.
void JapaneseCodecsTest::everyTwoByteCodeReadsBackTheSame()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    const TextFormat format {encoding, {}};
    for (const QList<qsizetype> &cuts : {QList<qsizetype> {}, {bytes.size() / 2 + 1}}) {
        const Decoded decoded = decodeInPieces(encoding, bytes, cuts);
        QCOMPARE(findUnencodable(decoded.text, format, decoded.marks).position, -1);
        QCOMPARE(encodeDocument(decoded.text, format, Unmappable::Question, decoded.marks), bytes);
        // Rows 89-92 read as the kanji: 纊 at their first code, none of them as escapes.
        QCOMPARE(decoded.text.split(u'\n').at(88 * 94), u"\u7E8A"_qs);
    }
}

void JapaneseCodecsTest::agreesWithIconv_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("iconvName");
    // The characters for which glibc differs, and why (see docs/ARCHITECTURE.md).
    QTest::addColumn<QString>("differing");
    // glibc's EUC-JP-MS writes the user-defined characters of CP932's rows 99-102 (U+E178-U+E2EF)
    // in rows 89-92, which we read as the NEC-selected IBM extensions, as Windows writes them.
    QString userDefinedInIbmRows;
    for (char16_t unit = 0xE178; unit <= 0xE2EF; ++unit)
        userDefinedInIbmRows.append(QChar(unit));
    QTest::newRow("EUC-JP") << Encoding::EucJp << QByteArray("EUC-JP-MS") << userDefinedInIbmRows;
    // glibc's ISO-2022-JP reads JIS X 0208 with the standard's mapping (U+301C, U+2016, U+2212,
    // U+00A2, U+00A3, U+00AC), and has no NEC row 13 (added below).
    QTest::newRow("ISO-2022-JP") << Encoding::Iso2022Jp << QByteArray("ISO-2022-JP")
                                 << u"\uFF5E\u2225\uFF0D\uFFE0\uFFE1\uFFE2"_qs;
}

// Every character of CP932, encoded by both, and each code so made decoded by both.
void JapaneseCodecsTest::agreesWithIconv()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, iconvName);
    QFETCH(QString, differing);
    const TextFormat format {encoding, {}};
    if (encoding == Encoding::Iso2022Jp) {
        for (const QChar c : everyCp932Character()) {
            const QByteArray code = encodeCp932(QString(c));
            if (code.size() == 2 && uchar(code[0]) == 0x87)
                differing.append(c);
        }
    }
    QString differs;
    QStringList report;
    int compared = 0;
    int ibmCount = 0;
    for (const QChar c : everyCp932Character()) {
        const QString one(c);
        const QByteArray ours = findUnencodable(one, format).position < 0
            ? encodeDocument(one, format)
            : QByteArray();
        const QByteArray theirs = convert(iconvName, "UTF-16LE", utf16Of(c));
        bool same = ours == theirs;
        for (const QByteArray &code : {ours, theirs}) {
            if (code.isEmpty())
                continue;
            const QByteArray back = convert("UTF-16LE", iconvName, code);
            const QString oursBack = decodeInPieces(encoding, code, {}).text;
            same = same && back == utf16Of(c) && oursBack == one;
        }
        compared += !ours.isEmpty();
        // The IBM extensions, which glibc writes in JIS X 0212 (see EucJpCodec.h), and which
        // ISO-2022-JP has no set for.
        const quint16 cp932Code = quint16(encodeCp932(one).toHex().toUShort(nullptr, 16));
        const bool ibmOnly = cp932Code >= 0xFA40 && ours.isEmpty();
        ibmCount += ibmOnly && !same;
        if (!same && !ibmOnly) {
            differs.append(c);
            report.append(QString::asprintf("U+%04X ours %s glibc %s", c.unicode(),
                ours.toHex(' ').constData(), theirs.toHex(' ').constData()));
        }
    }
    qInfo("%d characters written by us; glibc differs on %d IBM extensions and %d others", compared,
        ibmCount, int(differs.size()));
    std::sort(differs.begin(), differs.end());
    std::sort(differing.begin(), differing.end());
    if (differs != differing)
        QFAIL(qPrintable(report.join('\n')));
}

void JapaneseCodecsTest::documentOpensAndSavesInItsEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("EUC-JP") << QByteArray("\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD"
                                          "\xA5\xB9\xA5\xC8\r\n\xAD\xF0\xA4\xA2\x80")
                            << Encoding::EucJp;
    QTest::newRow("ISO-2022-JP") << QByteArray("\x1B$BF|K\\8l\x1B(B\r\n\x1B$B$\"\n")
                                 << Encoding::Iso2022Jp;
}

// Detected, read and written back as they were.
void JapaneseCodecsTest::documentOpensAndSavesInItsEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    const DecodedDocument document = decodeDocument(bytes);
    QCOMPARE(document.format.encoding, encoding);
    QVERIFY(document.text.startsWith(u"日本語"_qs));
    QCOMPARE(encodeDocument(document.text, document.format, Unmappable::Question, document.marks),
        bytes);
}

QTEST_APPLESS_MAIN(JapaneseCodecsTest)
#include "tst_japanesecodecs.moc"
