// The CP932 codec against the reference tables, its escapes for bad bytes, the memory of which
// code a document uses for the characters with two, and the promise that decoding then encoding
// gives the bytes back.

#include "text/DecodeInParts.h"
#include "text/DocumentCodec.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <array>

namespace {

struct TableLine
{
    QByteArray bytes;
    char32_t codePoint;
};

// decode.tsv lines are "HEX<TAB>U+XXXX", encode.tsv lines "U+XXXX<TAB>HEX".
QList<TableLine> readTable(const char *name, bool codePointFirst)
{
    QFile file(QStringLiteral(VELMORA_TEST_DATA "/cp932/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QList<TableLine> lines;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        const QByteArray &hex = fields.at(codePointFirst ? 1 : 0);
        const QByteArray &point = fields.at(codePointFirst ? 0 : 1);
        lines.append({QByteArray::fromHex(hex), point.mid(2).toUInt(nullptr, 16)});
    }
    return lines;
}

QString decodeCp932Whole(QByteArrayView bytes, DuplicateForms *seen = nullptr,
    qsizetype *invalidCount = nullptr, qsizetype *firstInvalid = nullptr,
    std::vector<TextMark> *marks = nullptr)
{
    StreamDecoder decoder(Encoding::Cp932, seen, marks);
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    if (invalidCount)
        *invalidCount = decoder.invalidCount();
    if (firstInvalid)
        *firstInvalid = decoder.firstInvalid();
    return text;
}

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

// An independent reading of CP932 straight from decode.tsv, and which ranges of one duplicate
// pair a byte string uses: what the property test measures the codec against.
class ReferenceModel
{
public:
    ReferenceModel()
    {
        for (const TableLine &line : readTable("decode.tsv", false)) {
            m_decode.insert(line.bytes, line.codePoint);
            m_codes[line.codePoint].append(line.bytes);
        }
    }

    QString decode(const QByteArray &bytes) const
    {
        QString text;
        for (qsizetype i = 0; i < bytes.size();) {
            const QByteArray pair = bytes.mid(i, 2);
            if (pair.size() == 2 && m_decode.contains(pair)) {
                text.append(QChar(char16_t(m_decode.value(pair))));
                i += 2;
            } else if (m_decode.contains(bytes.mid(i, 1))) {
                text.append(QChar(char16_t(m_decode.value(bytes.mid(i, 1)))));
                ++i;
            } else if (pair.size() == 2 && isLeadRange(uchar(pair[0])) && uchar(pair[1]) >= 0x80) {
                // A lead byte and a byte that is not ASCII, which make no character: one unit.
                text.append(QChar(byteEscape(uchar(pair[0]))));
                text.append(QChar(byteEscape(uchar(pair[1]))));
                i += 2;
            } else {
                text.append(QChar(byteEscape(uchar(bytes.at(i++)))));
            }
        }
        return text;
    }

    static bool isLeadRange(uchar byte)
    {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }

    // True when, for some pair of ranges, the text uses a code from each side. A character with
    // three codes counts for the pairs it is met in first, but mixes only with itself: met again
    // in another of its codes.
    bool mixesForms(const QByteArray &bytes) const
    {
        QSet<std::pair<int, int>> used; // (range met first, the other range of the pair)
        QHash<char32_t, QByteArray> firstOfThree;
        for (qsizetype i = 0; i < bytes.size();) {
            const QByteArray pair = bytes.mid(i, 2);
            const bool isPair = pair.size() == 2 && m_decode.contains(pair);
            const QByteArray code = isPair ? pair : bytes.mid(i, 1);
            const bool badPair = !isPair && !m_decode.contains(code) && pair.size() == 2
                && isLeadRange(uchar(pair[0])) && uchar(pair[1]) >= 0x80;
            i += isPair || badPair ? 2 : 1;
            const char32_t codePoint = m_decode.value(code, 0xFFFF);
            const QList<QByteArray> codes = m_codes.value(codePoint);
            if (codes.size() < 2)
                continue;
            const bool three = codes.size() > 2;
            if (three && firstOfThree.value(codePoint, code) != code)
                return true;
            if (three)
                firstOfThree.insert(codePoint, code);
            const int range = rangeOf(code);
            for (const QByteArray &other : codes) {
                if (rangeOf(other) == range)
                    continue;
                if (used.contains({rangeOf(other), range})) {
                    if (!three)
                        return true;
                    continue;
                }
                used.insert({range, rangeOf(other)});
            }
        }
        return false;
    }

    // In a fixed order: the hash's order changes with each process, and with it the samples.
    QList<QByteArray> allCodes() const
    {
        QList<QByteArray> codes = m_decode.keys();
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    // Rewrites every character with several codes in the code from the range ranked first, so
    // that the bytes use one form of each pair. A rewritten lead byte can join a bad byte before
    // it into a new character, so this goes on until nothing changes.
    QByteArray withOneForm(QByteArray bytes, const std::array<int, 4> &rank) const
    {
        for (int pass = 0; pass < 10; ++pass) {
            QByteArray rewritten;
            for (qsizetype i = 0; i < bytes.size();) {
                const QByteArray pair = bytes.mid(i, 2);
                const bool isPair = pair.size() == 2 && m_decode.contains(pair);
                QByteArray code = isPair ? pair : bytes.mid(i, 1);
                i += code.size();
                for (const QByteArray &other : m_codes.value(m_decode.value(code, 0xFFFF)))
                    if (rank[rangeOf(other)] < rank[rangeOf(code)])
                        code = other;
                rewritten += code;
            }
            if (rewritten == bytes)
                break;
            bytes = rewritten;
        }
        return bytes;
    }

private:
    static int rangeOf(const QByteArray &code)
    {
        return code.size() == 2 ? int(cp932RangeOf(quint16(uchar(code[0]) << 8 | uchar(code[1]))))
                                : 0;
    }

    QHash<QByteArray, char32_t> m_decode;
    QHash<char32_t, QList<QByteArray>> m_codes;
};

} // namespace

class Cp932CodecTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesEveryTableLine();
    void encodesEveryTableLine();
    void refusesWhatTheTableLacks();
    void invalidBytesBecomeEscapes_data();
    void invalidBytesBecomeEscapes();
    void decodesTheSameInAnyPieces();
    void keepsTheDuplicateFormsAFileUses_data();
    void keepsTheDuplicateFormsAFileUses();
    void writesMixedFormsBackAsRead_data();
    void writesMixedFormsBackAsRead();
    void escapesThatWouldNotReadBack_data();
    void escapesThatWouldNotReadBack();
    void randomBytesReadBackTheSame();
    void decodesTheSameInParts();
};

void Cp932CodecTest::decodesEveryTableLine()
{
    const QList<TableLine> table = readTable("decode.tsv", false);
    QCOMPARE(table.size(), 9800);
    // All of them in one text too, which the decoder takes in its blocks of 64 bytes.
    QByteArray allBytes;
    QString allText;
    for (const TableLine &line : table) {
        allBytes += line.bytes + "x";
        allText += QChar(char16_t(line.codePoint)) + u'x';
    }
    QCOMPARE(decodeCp932Whole(allBytes), allText);
    for (const TableLine &line : table) {
        // Between two bytes that pair with nothing before them and nothing after them, so that a
        // trail byte that is also ASCII (815C) must still be read with its lead.
        const QByteArray bytes = "x" + line.bytes + "x";
        qsizetype invalid = -1;
        const QString expected = QLatin1Char('x') + QChar(char16_t(line.codePoint)) + u'x';
        const QString text = decodeCp932Whole(bytes, nullptr, &invalid);
        if (text != expected || invalid != 0)
            QFAIL(qPrintable(QStringLiteral("%1 decodes to %2 with %3 invalid")
                                 .arg(QString::fromLatin1(line.bytes.toHex(' ')),
                                     QString::number(text.at(1).unicode(), 16))
                                 .arg(invalid)));
    }
}

void Cp932CodecTest::encodesEveryTableLine()
{
    const QList<TableLine> table = readTable("encode.tsv", true);
    QCOMPARE(table.size(), 9402);
    for (const TableLine &line : table) {
        const QString text(QChar(char16_t(line.codePoint)));
        const QByteArray bytes = encodeCp932(text);
        if (bytes != line.bytes || findUnencodableCp932(text, {}).position != -1)
            QFAIL(qPrintable(
                QStringLiteral("U+%1 encodes to %2, not %3")
                    .arg(QString::number(line.codePoint, 16), QString::fromLatin1(bytes.toHex(' ')),
                        QString::fromLatin1(line.bytes.toHex(' ')))));
    }
}

// No best-fit guesses: U+00A5 is not written as 5C, U+2212 not as 817C, and so on.
void Cp932CodecTest::refusesWhatTheTableLacks()
{
    QSet<char32_t> mapped;
    for (const TableLine &line : readTable("encode.tsv", true))
        mapped.insert(line.codePoint);
    for (char32_t point = 0; point < 0x10000; ++point) {
        if (mapped.contains(point) || isByteEscape(char16_t(point)))
            continue;
        const QString text = units({u'a', char16_t(point)});
        const Unencodable found = findUnencodableCp932(text, {});
        if (found.position != 1 || found.codePoint != point || encodeCp932(text) != "a?")
            QFAIL(qPrintable(
                QStringLiteral("U+%1 is taken as encodable").arg(QString::number(point, 16))));
    }
}

void Cp932CodecTest::invalidBytesBecomeEscapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("invalidCount");
    QTest::addColumn<int>("firstInvalid");

    QTest::newRow("lead byte at the end") << QByteArray("A\x81") << units({'A', 0xDC81}) << 1 << 1;
    QTest::newRow("lead byte before a byte that is no trail")
        << QByteArray("\x81 ") << units({0xDC81, ' '}) << 1 << 0;
    QTest::newRow("unassigned pair: the second byte starts afresh")
        << QByteArray("\x85\x40") << units({0xDC85, '@'}) << 1 << 0;
    QTest::newRow("unassigned pair: one unit of two escapes, not an escape and a katakana")
        << QByteArray("\x81\xAD") << units({0xDC81, 0xDCAD}) << 2 << 0;
    QTest::newRow("lead byte without pairs takes the next byte, which then starts nothing")
        << QByteArray("\x85\x81\x40") << units({0xDC85, 0xDC81, '@'}) << 2 << 0;
    QTest::newRow("a pair, then a lead byte at the end")
        << QByteArray("\x81\x81\x81") << units({0xFF1D, 0xDC81}) << 1 << 1;
    QTest::newRow("several, counted from the first")
        << QByteArray("ab\x81\x20\x9F\n\xFC")
        << units({'a', 'b', 0xDC81, ' ', 0xDC9F, '\n', 0xDCFC}) << 3 << 2;
}

void Cp932CodecTest::invalidBytesBecomeEscapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, invalidCount);
    QFETCH(int, firstInvalid);
    qsizetype count = -1, first = -2;
    QCOMPARE(decodeCp932Whole(bytes, nullptr, &count, &first), text);
    QCOMPARE(count, invalidCount);
    QCOMPARE(first, firstInvalid);
    QCOMPARE(findUnencodableCp932(text, {}).position, -1);
    QCOMPARE(encodeCp932(text), bytes); // every escape writes its byte back
}

void Cp932CodecTest::decodesTheSameInAnyPieces()
{
    // Pairs whose trail is ASCII, half-width katakana, a duplicate code, bad bytes, pairs that are
    // no character (one after a lead byte without pairs), a lead at the end.
    const QByteArray bytes = QByteArray::fromHex("41815C82A00D0AB6C5ED40FA5C812085408790"
                                                 "81AD858140"
                                                 "8194FC");
    DuplicateForms wholeForms;
    qsizetype wholeCount = 0, wholeFirst = 0;
    const QString whole = decodeCp932Whole(bytes, &wholeForms, &wholeCount, &wholeFirst);
    QCOMPARE(wholeCount, 7);

    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        DuplicateForms forms;
        StreamDecoder decoder(Encoding::Cp932, &forms);
        QString text = decoder.decode(bytes.first(cut));
        text += decoder.decode(bytes.sliced(cut));
        text += decoder.finish();
        QCOMPARE(text, whole);
        QCOMPARE(decoder.invalidCount(), wholeCount);
        QCOMPARE(decoder.firstInvalid(), wholeFirst);
        QVERIFY(forms == wholeForms);
    }
    StreamDecoder byteByByte(Encoding::Cp932);
    QString text;
    for (const char byte : bytes)
        text += byteByByte.decode(QByteArrayView(&byte, 1));
    QCOMPARE(text + byteByByte.finish(), whole);
}

void Cp932CodecTest::keepsTheDuplicateFormsAFileUses_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("windows"); // what a new document with the same text writes

    // One row per form of each pair of ranges, and for the characters with three codes.
    QTest::newRow("NEC-selected IBM, not IBM")
        << QByteArray("ED40") << QByteArray("ED40") << QByteArray("FA5C");
    QTest::newRow("IBM, not NEC-selected IBM")
        << QByteArray("FA5C") << QByteArray("FA5C") << QByteArray("FA5C");
    QTest::newRow("NEC row 13, not JIS")
        << QByteArray("8790") << QByteArray("8790") << QByteArray("81E0");
    QTest::newRow("JIS, not NEC row 13")
        << QByteArray("81E0") << QByteArray("81E0") << QByteArray("81E0");
    QTest::newRow("NEC row 13, not IBM")
        << QByteArray("8754") << QByteArray("8754") << QByteArray("8754");
    QTest::newRow("IBM, not NEC row 13")
        << QByteArray("FA4A") << QByteArray("FA4A") << QByteArray("8754");
    QTest::newRow("not-sign from NEC-selected IBM")
        << QByteArray("EEF9") << QByteArray("EEF9") << QByteArray("81CA");
    QTest::newRow("not-sign from IBM")
        << QByteArray("FA54") << QByteArray("FA54") << QByteArray("81CA");
    QTest::newRow("because from NEC row 13")
        << QByteArray("879A") << QByteArray("879A") << QByteArray("81E6");
    QTest::newRow("because from IBM")
        << QByteArray("FA5B") << QByteArray("FA5B") << QByteArray("81E6");
    QTest::newRow("pairs are remembered apart")
        << QByteArray("8790 FA5C 81BF ED41") << QByteArray("8790 FA5C 879B FA5D")
        << QByteArray("81E0 FA5C 81BF FA5D");
    QTest::newRow("a mixed file: the form met first wins")
        << QByteArray("ED40 FA5D") << QByteArray("ED40 ED41") << QByteArray("FA5C FA5D");
}

void Cp932CodecTest::keepsTheDuplicateFormsAFileUses()
{
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, windows);
    DuplicateForms forms;
    const QString text = decodeCp932Whole(QByteArray::fromHex(read), &forms);
    const auto hex = [](const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); };
    QCOMPARE(hex(encodeCp932(text, forms)), hex(QByteArray::fromHex(written)));
    QCOMPARE(hex(encodeCp932(text)), hex(QByteArray::fromHex(windows)));
    // Text without such characters leaves the choice to Windows.
    DuplicateForms none;
    decodeCp932Whole(QByteArray::fromHex("706C61696E20"
                                         "93FA967B8CEA"),
        &none); // "plain 日本語"
    QVERIFY(none.isWindowsChoice());
}

void Cp932CodecTest::writesMixedFormsBackAsRead_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QList<int>>("marked"); // the positions in the text of the second forms

    QTest::newRow("JIS, then NEC row 13") << QByteArray("81E0 8790 81E0") << QList<int> {1};
    QTest::newRow("IBM, then NEC-selected IBM") << QByteArray("FA5C ED40 FA5C") << QList<int> {1};
    QTest::newRow("NEC-selected IBM, then IBM, among text")
        << QByteArray("41 EDDF 82A0 FAFB 0D0A FAFB") << QList<int> {3, 6};
    QTest::newRow("one pair settled by another character")
        << QByteArray("ED40 FA5D") << QList<int> {1};
    QTest::newRow("a character with three codes in all three")
        << QByteArray("879A 81E6 FA5B 879A") << QList<int> {1, 2};
    QTest::newRow("not-sign in all three") << QByteArray("EEF9 FA54 81CA") << QList<int> {1, 2};
    QTest::newRow("a character with three codes after its pairs were settled")
        << QByteArray("8790 FA4A 81E6 879A") << QList<int> {3};
    // Written in one form, these bytes happen to be valid UTF-8.
    QTest::newRow("one form would be UTF-8") << QByteArray("E383 8754 D5FA 4A") << QList<int> {3};
    // A code written in another form after an escaped lead byte (87) may pair with it.
    QTest::newRow("escape pairs with the next code")
        << QByteArray("EDED 3F 5C 8754 5C 8754 FAFA 87 FA54 54 875C 874A") << QList<int> {6};
}

// Where a file uses both codes of one character, each is written back as it was read: the form
// met first from the document's choice, every other one from its mark.
void Cp932CodecTest::writesMixedFormsBackAsRead()
{
    QFETCH(QByteArray, read);
    QFETCH(QList<int>, marked);
    const QByteArray bytes = QByteArray::fromHex(read);
    DuplicateForms forms;
    std::vector<TextMark> marks;
    const QString text = decodeCp932Whole(bytes, &forms, nullptr, nullptr, &marks);
    QList<int> positions;
    for (const TextMark &mark : marks)
        positions.append(int(mark.position));
    QCOMPARE(positions, marked);
    QCOMPARE(findUnencodableCp932(text, forms, marks).position, -1);
    QByteArray written;
    encodeCp932(text, forms, Unmappable::Question, written, marks);
    QCOMPARE(written.toHex(' ').toUpper(), bytes.toHex(' ').toUpper());

    // Without its marks the text is written in one form of each pair, and reads back the same
    // unless the check says otherwise.
    QByteArray oneForm;
    encodeCp932(text, forms, Unmappable::Question, oneForm);
    QVERIFY(oneForm != bytes);
    if (findUnencodableCp932(text, forms).position < 0)
        QCOMPARE(decodeCp932Whole(oneForm), text);
    // A mark that no longer fits its unit (a list that an edit did not update) is passed over.
    const std::vector<TextMark> stale {{marks.front().position, quint16(0x8140)}};
    QByteArray withStale;
    encodeCp932(text, forms, Unmappable::Question, withStale, stale);
    QCOMPARE(withStale, oneForm);
}

void Cp932CodecTest::escapesThatWouldNotReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written"); // with "?" for what does not fit
    QTest::addColumn<int>("position");
    QTest::addColumn<uint>("codePoint");

    QTest::newRow("escaped lead at the end")
        << units({'A', 0xDC81}) << QByteArray("A\x81") << -1 << 0u;
    QTest::newRow("escaped lead before a space")
        << units({0xDC81, ' '}) << QByteArray("\x81 ") << -1 << 0u;
    QTest::newRow("escaped lead that would pair with the next character")
        << units({'x', 0xDC81, 'A'}) << QByteArray("x?A") << 1 << 0xDC81u;
    QTest::newRow("escaped lead before a double-byte character")
        << units({0xDC81, 0x3042}) << QByteArray("?\x82\xA0") << 0 << 0xDC81u;
    QTest::newRow("escaped lead before an escape it pairs with")
        << units({0xDC81, 0xDC81}) << QByteArray("?\x81") << 0 << 0xDC81u;
    QTest::newRow("escaped byte that has no pairs")
        << units({0xDC85, 0xDC81}) << QByteArray("\x85\x81") << -1 << 0u;
    QTest::newRow("escaped lead before a katakana it would take with it")
        << units({0xDC81, 0xFF6D}) << QByteArray("?\xAD") << 0 << 0xDC81u;
    QTest::newRow("escaped lead whose pair is no character, then that pair's escapes")
        << units({0xDC81, 0xDC81, 0xDCAD}) << QByteArray("?\x81\xAD") << 0 << 0xDC81u;
    QTest::newRow("escaped katakana after an escaped lead that a pair took")
        << units({0xDC81, 0xDC81, 0xDC81, 0xDCAD, 0xDCAD}) << QByteArray("??\x81\xAD?") << 0
        << 0xDC81u;
    QTest::newRow("escape of a byte that is a character")
        << units({0xDCA0, 0xDC80}) << QByteArray("??") << 0 << 0xDCA0u;
    QTest::newRow("a surrogate pair is one character")
        << QString::fromUcs4(U"a\U0001F600b") << QByteArray("a?b") << 1 << 0x1F600u;
    QTest::newRow("a lone surrogate") << units({0xD800, 'a'}) << QByteArray("?a") << 0 << 0xD800u;
}

void Cp932CodecTest::escapesThatWouldNotReadBack()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QFETCH(int, position);
    QFETCH(uint, codePoint);
    const Unencodable found = findUnencodableCp932(text, {});
    QCOMPARE(found.position, position);
    if (position >= 0)
        QCOMPARE(uint(found.codePoint), codePoint);
    QByteArray bytes;
    const Unencodable reported = encodeCp932(text, {}, Unmappable::Question, bytes);
    QCOMPARE(bytes, written);
    QCOMPARE(reported.position, found.position);
    // What is written with "?" reads back as written: nothing else changed on the way.
    QCOMPARE(encodeCp932(decodeCp932Whole(bytes)), bytes);
}

void Cp932CodecTest::randomBytesReadBackTheSame()
{
    const ReferenceModel model;
    const QList<QByteArray> codes = model.allCodes();
    QRandomGenerator random(932);
    int mixed = 0;
    for (int round = 0; round < 300; ++round) {
        // Half random bytes, half real codes, so that duplicates and bad bytes both turn up.
        QByteArray bytes;
        const int length = random.bounded(1, 4096);
        while (bytes.size() < length) {
            if (random.bounded(2))
                bytes.append(char(random.bounded(256)));
            else
                bytes.append(codes.at(random.bounded(codes.size())));
        }
        std::array<int, 4> rank {0, 1, 2, 3};
        std::shuffle(rank.begin(), rank.end(), random);
        if (round % 4 != 0) // and every fourth sample as it came, mixing forms as it likes
            bytes = model.withOneForm(bytes, rank);
        DuplicateForms forms;
        std::vector<TextMark> marks;
        const QString text = decodeCp932Whole(bytes, &forms, nullptr, nullptr, &marks);
        QCOMPARE(text, model.decode(bytes));
        QByteArray written;
        encodeCp932(text, forms, Unmappable::Question, written, marks);
        QCOMPARE(findUnencodableCp932(text, forms, marks).position, -1);
        if (written != bytes)
            QFAIL(qPrintable("round trip changed " + bytes.toHex(' ')));
        // Only a file that mixes the forms of a pair needs marks.
        const bool mixes = model.mixesForms(bytes);
        QCOMPARE(!marks.empty(), mixes);
        mixed += mixes;
    }
    QVERIFY2(mixed >= 30 && 300 - mixed >= 30, "too few samples of one kind or the other");
}

// Text as files have it, in runs of one kind of character with lines between them: ASCII, pairs
// (with or without the codes that have other codes), single bytes, a UTF-8 file's bytes (whose
// characters start anywhere against CP932's) and now and then a bad byte. Decoded in parts of a
// few bytes, on as many threads, it must come out as decoded in one run: the text, the bytes
// used, the escapes counted, the forms noted and the marks.
void Cp932CodecTest::decodesTheSameInParts()
{
    const ReferenceModel model;
    QList<QByteArray> pairs, singles;
    for (const QByteArray &code : model.allCodes())
        (code.size() == 2 ? pairs : singles).append(code);
    const QByteArray utf8 = QStringLiteral("日本語のテキスト、ｶﾀｶﾅ。").toUtf8();
    QRandomGenerator random(64);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int length = random.bounded(1, 3000);
        while (bytes.size() < length) {
            const int count = random.bounded(1, 60);
            switch (random.bounded(6)) {
            case 0:
                for (int i = 0; i < count; ++i)
                    bytes.append(char(random.bounded(0x20, 0x7F)));
                break;
            case 1:
                for (int i = 0; i < count; ++i)
                    bytes.append(pairs.at(random.bounded(pairs.size())));
                break;
            case 2:
                for (int i = 0; i < count; ++i)
                    bytes.append(singles.at(random.bounded(singles.size())));
                break;
            case 3:
                bytes.append(utf8.first(random.bounded(utf8.size())));
                break;
            case 4:
                bytes.append(round % 2 ? "\r\n" : "\n");
                break;
            default:
                bytes.append(char(random.bounded(0x80, 0x100)));
            }
        }
        if (round % 3 == 0) // a lead byte the next piece would finish
            bytes.append('\x81');
        const bool atEnd = round % 5 != 0;
        // Where a stream decoder stands after some pieces: text before, perhaps escapes counted.
        const qsizetype offset = round % 4 == 0 ? 0 : 1000;
        const qsizetype invalidBefore = round % 8 == 1 ? 3 : 0;

        struct Result
        {
            QString text;
            qsizetype used = 0;
            DecodeOutput out;
            DuplicateForms forms;
            std::vector<TextMark> marks;
        };
        const auto decode = [&](qsizetype partBytes) {
            Result result;
            result.text.resize(bytes.size());
            DecodeOutput &out = result.out;
            out.begin = out.cursor = reinterpret_cast<char16_t *>(result.text.data());
            out.offset = offset;
            out.invalidCount = invalidBefore;
            out.firstInvalid = invalidBefore ? 7 : -1;
            out.marks = &result.marks;
            const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
            result.used = partBytes ? decodeInParts(Encoding::Cp932, data, bytes.size(), atEnd, out,
                              &result.forms, partBytes)
                                    : decodeCp932(data, bytes.size(), atEnd, out, &result.forms);
            result.text.truncate(out.cursor - out.begin);
            return result;
        };
        const Result whole = decode(0);
        const Result inParts = decode(random.bounded(8, 400));
        if (inParts.text != whole.text)
            QFAIL(qPrintable("decoded otherwise in parts: " + bytes.toHex(' ')));
        QCOMPARE(inParts.used, whole.used);
        QCOMPARE(inParts.out.invalidCount, whole.out.invalidCount);
        QCOMPARE(inParts.out.firstInvalid, whole.out.firstInvalid);
        QVERIFY(inParts.forms == whole.forms);
        QVERIFY(inParts.marks == whole.marks);
    }
}

QTEST_APPLESS_MAIN(Cp932CodecTest)
#include "tst_cp932codec.moc"
