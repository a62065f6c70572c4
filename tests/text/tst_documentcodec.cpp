// Whole documents: which encoding a file is taken for, UTF-8 and UTF-16 with their escapes, the
// separators and noncharacters as characters, decoding in pieces, and the promise that what was
// read is written back byte for byte in every encoding.

#include "text/DocumentCodec.h"
#include "text/EncodingUtf.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Takes raw UTF-16 units and pairs or checks nothing, so a row can spell a lone surrogate such as
// 0xD800 or a byte escape such as 0xDCFF, which a well-formed string literal cannot hold.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

QByteArray repeated(const QByteArray &line, int times)
{
    QByteArray bytes;
    for (int i = 0; i < times; ++i)
        bytes += line;
    return bytes;
}

// Decodes with a forced encoding, in one piece.
QString decodeAs(Encoding encoding, QByteArrayView bytes, qsizetype *invalidCount = nullptr)
{
    // The text is complete only after finish(). A sequence broken off by the end, such as E6 97,
    // could still be completed by a later byte, so its escapes and their share of the count are
    // settled last. The count is therefore read after that call.
    StreamDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    if (invalidCount)
        *invalidCount = decoder.invalidCount();
    return text;
}

// The three characters are U+65E5, U+672C and U+8A9E, three bytes each in UTF-8. Rows that need
// stray bytes or separators around them spell them by these numbers in units().
const QByteArray utf8Japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"; // 日本語
// Two bytes a character here. A trail byte may lie in the ASCII range: the second character, 96
// 7B, ends in the code of an opening brace, so a decoder that looks at single bytes would misread
// it.
const QByteArray cp932Japanese = "\x93\xFA\x96\x7B\x8C\xEA"; // 日本語
// 日本語のテキストです。
const QByteArray eucJapanese
    = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\xA4\xC7\xA4\xB9\xA1\xA3";

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared. A slot
// whose name ends in _data fills the table for the slot of the same name without that ending,
// which then runs once for each row. The two names must match exactly, and each QFETCH must name a
// column with the type the table gave it.
class DocumentCodecTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkBeforeSaveStopsAtTheEnd();
    void detectsTheEncoding_data();
    void detectsTheEncoding();
    void weighsEveryCharacterWhereverABlockEnds_data();
    void weighsEveryCharacterWhereverABlockEnds();
    void decodesADocument_data();
    void decodesADocument();
    void badUtf8BytesBecomeEscapes_data();
    void badUtf8BytesBecomeEscapes();
    void asciiRunsOfEveryLength();
    void threeByteRunsBrokenAnywhere();
    void separatorsAndNoncharactersAreCharacters_data();
    void separatorsAndNoncharactersAreCharacters();
    void reportsWhatUtf8CannotHold_data();
    void reportsWhatUtf8CannotHold();
    void vectorAndScalarUtf8Agree_data();
    void vectorAndScalarUtf8Agree();
    void writesTheSameInPieces_data();
    void writesTheSameInPieces();
    void decodesTheSameInAnyPieces_data();
    void decodesTheSameInAnyPieces();
    void writesTheByteOrderMark();
    void randomBytesReadBackTheSame_data();
    void randomBytesReadBackTheSame();
};

void DocumentCodecTest::detectsTheEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");

    const QByteArray utf8Sentence = u"日本語のテキストを保存します。\n"_qs.toUtf8();
    const QByteArray cp932Sentence = "\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xAA\x95\xCF"
                                     "\x8D\x58\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC"
                                     "\x82\xB7\x81\x42\r\n"; // テキストが変更されています。

    // With no byte above 7F there is nothing to tell the encodings apart, and the answer falls to
    // CP932. Rows further down that are too short to tell expect the same answer.
    QTest::newRow("empty") << QByteArray() << Encoding::Cp932;
    QTest::newRow("ASCII is the same in both") << QByteArray("abc\r\n") << Encoding::Cp932;

    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // written together, BF and the letters abc would be read as one oversized number. Other
    // literals in these tests are split for the same reason.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "abc")
                                << Encoding::Utf8Bom;
    QTest::newRow("UTF-8 mark alone") << QByteArray("\xEF\xBB\xBF") << Encoding::Utf8Bom;
    // Two of the three bytes make no mark, and as UTF-8 they are a bad stretch with no good
    // character to set against it.
    QTest::newRow("UTF-8 mark cut off") << QByteArray("\xEF\xBB") << Encoding::Cp932;
    // The length is given because the bytes contain a zero. Without it QByteArray would stop at
    // the first zero and the row would test three bytes instead of four. The count must be kept in
    // step when such a literal is edited.
    QTest::newRow("UTF-16 little-endian mark") << QByteArray("\xFF\xFE"
                                                             "a\0",
        4) << Encoding::Utf16LE;
    QTest::newRow("UTF-16 big-endian mark") << QByteArray("\xFE\xFF\0a", 4) << Encoding::Utf16BE;
    QTest::newRow("UTF-16 mark alone") << QByteArray("\xFF\xFE") << Encoding::Utf16LE;
    // The mark alone decides: a byte left over at the end does not turn the file away from UTF-16.
    QTest::newRow("UTF-16 mark before an odd length") << QByteArray("\xFF\xFE"
                                                                    "a")
                                                      << Encoding::Utf16LE;

    QTest::newRow("UTF-8 Japanese") << utf8Japanese + "\r\n" << Encoding::Utf8;
    QTest::newRow("UTF-8 outside the BMP") << QByteArray("\xF0\x9F\x98\x80") << Encoding::Utf8;
    // Twelve bytes are four characters of three bytes, so the stray 93 goes in between two
    // characters and spoils neither. The FF at the end is a second, separate bad stretch.
    QTest::newRow("UTF-8 Japanese with two stray bytes")
        << utf8Sentence.first(12) + "\x93" + utf8Sentence.sliced(12) + "\xFF" << Encoding::Utf8;
    QTest::newRow("UTF-8 log with one bad byte")
        << repeated(utf8Japanese + " log\n", 400) + "\xFF" << Encoding::Utf8;
    QTest::newRow("UTF-8 log cut inside its last character")
        << repeated(utf8Japanese + " log\n", 700) + "\xE6\x97" << Encoding::Utf8;
    // Three characters are the fewest that outweigh one bad stretch, so this row has nothing to
    // spare: E6 97, FF and A5 have to be weighed together and not one by one.
    QTest::newRow("a stray byte inside a character is one bad stretch")
        << utf8Japanese + "\xE6\x97\xFF\xA5" << Encoding::Utf8;
    // Fifty good characters stand against fifty bad stretches, one to one, far short of the three
    // that one stretch takes.
    QTest::newRow("too many bad stretches for UTF-8")
        << repeated("\xE6\x97\xA5\xFF", 50) << Encoding::Cp932; // 日 and a stray byte
    // Ten copies of seven bytes come first, then 150 characters of three bytes: the bad start is
    // small enough for the rest to outweigh it.
    QTest::newRow("a few CP932 characters in UTF-8")
        << repeated(cp932Japanese + " ", 10) + repeated(utf8Sentence, 10) << Encoding::Utf8;
    // The CP932 part is 4200 bytes long and 15000 UTF-8 characters follow it. Weighed as a whole
    // the file would lean to UTF-8, so the row holds only if the detector makes up its mind before
    // it gets that far.
    QTest::newRow("a CP932 start settles it before the UTF-8 after it")
        << repeated(cp932Japanese + " ", 600) + repeated(utf8Sentence, 1000) << Encoding::Cp932;

    QTest::newRow("two-byte Latin letters only")
        << QByteArray("na\xC3\xAFve caf\xC3\xA9\n") << Encoding::Utf8; // naïve café
    QTest::newRow("a Latin letter before an ASCII one")
        << QByteArray("\xC3\xA9t\xC3\xA9") << Encoding::Utf8; // été
    // In CP932 the half-width katakana are the single bytes A1 to DF. C3 is one of them, but A0
    // lies just below the range, which speaks against CP932 even though this is the only character
    // that is not ASCII.
    QTest::newRow("a second byte that is no kana in CP932")
        << QByteArray("\xC3\xA0 la carte") << Encoding::Utf8; // à la carte
    QTest::newRow("Cyrillic") << u"Привет, мир"_qs.toUtf8() << Encoding::Utf8;
    // Words of Arabic letters (U+0621-U+064A, two bytes each, none of them a second byte 80 or A0),
    // which CP932 reads as half-width katakana with a kanji or an escape here and there.
    QString arabicLike;
    const QString letters = [] {
        QString all;
        for (char16_t letter = 0x0621; letter <= 0x064A; ++letter) {
            // Leaves 36 letters, 26 up to U+063A and 10 from U+0641. The skipped range ends at
            // U+0640, which is D9 80 in UTF-8 and would bring in the second byte 80 that this text
            // must not have.
            if (letter < 0x063B || letter > 0x0640)
                all.append(QChar(letter));
        }
        return all;
    }();
    // Five letters and a space make a word of six units. The remainder keeps the index within the
    // letters however far i runs, and the loop ends by the length of the text, not by a number of
    // letters.
    for (int i = 0; arabicLike.size() < 220; ++i)
        arabicLike += letters.at((i * 7 + i / 5) % letters.size()) + QString(i % 5 == 4 ? " " : "");
    QTest::newRow("two-byte letters of another script only")
        << arabicLike.toUtf8() << Encoding::Utf8;
    // Seven units are one word, a space and one more letter: six two-byte characters and thirteen
    // bytes in all. The same letters that decide for UTF-8 at full length must not decide here.
    QTest::newRow("the same, short: too few to tell")
        << arabicLike.first(7).toUtf8() << Encoding::Cp932;
    QTest::newRow("French with a stray byte")
        << repeated("\xC3\xA9t\xC3\xA9 na\xC3\xAFve\n", 20) + "\xFF" << Encoding::Utf8;

    QTest::newRow("CP932 Japanese") << cp932Japanese + "\r\n" << Encoding::Cp932;
    QTest::newRow("CP932 sentences") << repeated(cp932Sentence, 50) << Encoding::Cp932;
    QTest::newRow("a large CP932 file") << repeated(cp932Sentence, 20000) << Encoding::Cp932;
    // C3 BD is well formed UTF-8 for one Latin letter and also two half-width katakana in CP932. A
    // single pair of this kind must not count as proof of UTF-8.
    QTest::newRow("half-width katakana, valid UTF-8 by chance")
        << QByteArray("\xC3\xBD\r\n") << Encoding::Cp932; // ﾃｽ
    QTest::newRow("half-width katakana") << QByteArray("\xC3\xBD\xC4") << Encoding::Cp932; // ﾃｽﾄ
    QTest::newRow("half-width katakana words")
        << QByteArray("\xC3\xDE\xB0\xC0 \xCD\xDE\xB0\xBD\r\n") << Encoding::Cp932; // ﾃﾞｰﾀ ﾍﾞｰｽ
    QTest::newRow("half-width katakana after ASCII letters")
        << QByteArray("PC\xC3\xBD\xC4") << Encoding::Cp932; // PCﾃｽﾄ
    // CE 83 is a well-formed two-byte sequence and 41 is an ASCII letter, so the bytes contain no
    // UTF-8 error at all. CP932 reads CE by itself and then 83 41 as one kana, and repeating it
    // ten times must not tip the answer.
    QTest::newRow("kana after half-width katakana, valid UTF-8 by chance")
        << repeated("\xCE\x83\x41", 10) << Encoding::Cp932; // ﾎア
    QTest::newRow("half-width katakana before kana and kanji")
        << QByteArray("\xD8\xBD\xC4\x82\xCC\x92\x6C") << Encoding::Cp932; // ﾘｽﾄの値
    // All eight bytes lie between A1 and FE, so they also split into four well-formed EUC-JP
    // pairs. Being well formed is not enough for EUC-JP to win.
    QTest::newRow("half-width katakana that pair as EUC-JP kanji")
        << QByteArray("\xB1\xB2\xBD\xA5\xB8\xD8\xB0\xD1") << Encoding::Cp932; // ｱｲｽ･ｸﾘｰﾑ
    QTest::newRow("one EUC-JP kana is too short to tell")
        << QByteArray("a\xA4\xA2") << Encoding::Cp932;
    QTest::newRow("EUC-JP Japanese") << eucJapanese + "\r\n" << Encoding::EucJp;
    QTest::newRow("EUC-JP kanji that CP932 cannot read")
        << QByteArray("\xC6\xFC\xCB\xDC\xB8\xEC") << Encoding::EucJp; // 日本語
    QTest::newRow("EUC-JP with a stray byte")
        << eucJapanese + "\x80" + eucJapanese << Encoding::EucJp;
    // 94 leads by 94 trails are 8836 codes of three bytes with the line break, 26508 bytes
    // together.
    QByteArray eucJpTable; // every code of 94 by 94, assigned or not, one a line
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail)
            eucJpTable.append(char(lead)).append(char(trail)).append('\n');
    }
    QTest::newRow("a table of every EUC-JP code") << eucJpTable << Encoding::EucJp;
    // Half the table is 13254 bytes, which is 47 leads of 94 lines exactly. The cut falls after
    // lead CF and splits no character.
    QTest::newRow("its first half, which has fewer kana than unassigned codes")
        << eucJpTable.first(eucJpTable.size() / 2) << Encoding::EucJp;
    QTest::newRow("a large EUC-JP file")
        << repeated(eucJapanese + "\r\n", 20000) << Encoding::EucJp;
    // The bytes between the two escape sequences are the EUC-JP codes with the high bit taken off:
    // C6 FC becomes 46 7C, the letter F and a bar. The text is thus plain 7-bit, and only the
    // escape sequences show what it is.
    QTest::newRow("ISO-2022-JP") << QByteArray("a\x1B$BF|K\\8l\x1B(B\r\n") << Encoding::Iso2022Jp;
    QTest::newRow("ISO-2022-JP of 1978") << QByteArray("\x1B$@$\"\x1B(J") << Encoding::Iso2022Jp;
    // ISO-2022-JP is a 7-bit encoding, so the single byte A4 after the sequences is enough to rule
    // it out.
    QTest::newRow("a designation among 8-bit bytes is no ISO-2022-JP")
        << QByteArray("\x1B$B$\"\x1B(B\xA4") << Encoding::Cp932;
    // The sequence names a set of single-byte letters and no kanji set follows, so nothing in it
    // needs ISO-2022-JP.
    QTest::newRow("JIS X 0201 Roman alone reads as ASCII")
        << QByteArray("\x1B(Jabc") << Encoding::Cp932;
}

// The rule is the same whether the bytes come at once, in two pieces or one by one.
void DocumentCodecTest::detectsTheEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QCOMPARE(detectEncoding(bytes), encoding);

    // Short input is cut at every place and long input at about forty: the 26508 bytes of the
    // EUC-JP table give a step of 662. The lower bound of 1 matters for input under 40 bytes,
    // where the division gives 0 and the loop would never move on.
    const qsizetype step = std::max<qsizetype>(1, bytes.size() / 40);
    for (qsizetype cut = 0; cut <= bytes.size(); cut += step) {
        EncodingDetector detector;
        // feed() returns true once the answer is settled and wants no more bytes. The rest is then
        // held back, so this also checks that finish() gives the settled answer without having
        // seen it.
        if (!detector.feed(bytes.first(cut)))
            detector.feed(bytes.sliced(cut));
        QCOMPARE(detector.finish(), encoding);
    }
    EncodingDetector byteByByte;
    // The condition does the work: the loop ends with the input or as soon as feed() reports that
    // the answer is settled. Empty input never enters it and goes straight to finish().
    for (qsizetype i = 0; i < bytes.size() && !byteByByte.feed(bytes.sliced(i, 1)); ++i) { }
    QCOMPARE(byteByByte.finish(), encoding);
}

void DocumentCodecTest::weighsEveryCharacterWhereverABlockEnds_data()
{
    // Each row is a single bad stretch, whether it is one, two or three bytes long, so the same
    // number of characters has to outweigh it.
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("overlong form") << QByteArray("\xE0\x80\x80");
    QTest::newRow("stray continuation byte") << QByteArray("\x80");
    QTest::newRow("sequence cut short") << QByteArray("\xE3\x81");
}

// ASCII and three-byte characters are weighed sixteen bytes at a time: wherever a block ends,
// three characters outweigh one bad stretch and two do not.
void DocumentCodecTest::weighsEveryCharacterWhereverABlockEnds()
{
    QFETCH(QByteArray, bad);
    const QByteArray kana = "\xE3\x81\x82"; // あ
    const QByteArray tail(40, 'z');
    // Thirty-two offsets put the characters at every place of a sixteen-byte block, twice over.
    // With offset 14 the first kana takes bytes 14 to 16 and straddles the first border. The forty
    // bytes of tail keep the characters and the bad stretch away from the end of the input.
    for (int offset = 0; offset < 32; ++offset) {
        const QByteArray pad(offset, 'a');
        QCOMPARE(detectEncoding(pad + kana.repeated(3) + bad + tail), Encoding::Utf8);
        QCOMPARE(detectEncoding(pad + kana.repeated(2) + bad + tail), Encoding::Cp932);
        // One character before the bad stretch and two after it count the same as three before it:
        // the weight is a sum, and a bad stretch does not reset it.
        QCOMPARE(detectEncoding(pad + kana + bad + kana.repeated(2) + tail), Encoding::Utf8);
        QCOMPARE(detectEncoding(pad + bad + kana.repeated(2) + tail), Encoding::Cp932);
    }
}

void DocumentCodecTest::decodesADocument_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("invalidCount");
    // An index into the text in UTF-16 units, not an offset into the bytes, and -1 when there is
    // no bad byte.
    QTest::addColumn<int>("firstInvalid");

    QTest::newRow("CP932") << cp932Japanese + "\r\n"
                           << Encoding::Cp932 << u"日本語\r\n"_qs << 0 << -1;
    QTest::newRow("UTF-8 without a mark") << utf8Japanese + "\n"
                                          << Encoding::Utf8 << u"日本語\n"_qs << 0 << -1;
    QTest::newRow("UTF-8 mark dropped")
        << "\xEF\xBB\xBF" + utf8Japanese << Encoding::Utf8Bom << u"日本語"_qs << 0 << -1;
    // FF is byte 4 of the file but unit 1 of the text, because the mark is dropped before
    // counting. Its escape is 0xDC00 plus the byte, 0xDCFF.
    QTest::newRow("UTF-8 with a bad byte")
        << "\xEF\xBB\xBF"
           "a\xFF"
            + utf8Japanese
        << Encoding::Utf8Bom << units({'a', 0xDCFF, 0x65E5, 0x672C, 0x8A9E}) << 1 << 1;
    // The bytes 00 D8 are the whole unit 0xD800. UTF-16 can hold it, so it counts as no bad byte,
    // unlike a surrogate encoded in UTF-8.
    QTest::newRow("UTF-16 keeps a lone surrogate as it is") << QByteArray("\xFF\xFE"
                                                                          "a\0\x00\xD8"
                                                                          "b\0",
        8) << Encoding::Utf16LE << units({'a', 0xD800, 'b'}) << 0
                                                            << -1;
    QTest::newRow("UTF-16 big-endian, outside the BMP")
        << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6) << Encoding::Utf16BE
        << QString::fromUcs4(U"\U0001F600") << 0 << -1;
    // Both of the last units look like escapes, but 0xDCDC came as the whole unit DC DC and only
    // 0xDC7A stands for a single byte, the leftover z (7A). Hence the count is 1 and the first bad
    // unit is 2, and writing back has to give two bytes for the one and a single byte for the
    // other.
    QTest::newRow("UTF-16 with an odd length") << QByteArray("\xFF\xFE"
                                                             "a\0\xDC\xDC"
                                                             "z",
        7) << Encoding::Utf16LE << units({'a', 0xDCDC, 0xDC7A})
                                               << 1 << 2;
}

void DocumentCodecTest::decodesADocument()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QFETCH(int, invalidCount);
    QFETCH(int, firstInvalid);
    // The encoding is not passed in: decodeDocument() has to recognise it, and the format it
    // returns is used for writing. A row therefore fails if detection, decoding or encoding goes
    // wrong.
    const DecodedDocument document = decodeDocument(bytes);
    QCOMPARE(document.format.encoding, encoding);
    QCOMPARE(document.text, text);
    QCOMPARE(document.invalidCount, invalidCount);
    QCOMPARE(document.firstInvalid, firstInvalid);
    // A position of -1 means that the encoding can hold the whole text. It has to be -1 even for
    // rows with bad bytes, since their escapes go out as the bytes they came from.
    QCOMPARE(findUnencodable(document.text, document.format, document.marks).position, -1);
    QCOMPARE(encodeDocument(document.text, document.format, Unmappable::Question, document.marks),
        bytes);
}

void DocumentCodecTest::badUtf8BytesBecomeEscapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // A bad sequence gives one escape for each of its bytes, not one for the sequence. The
    // surrogate ED A0 80 becomes three units, and with 'z' behind E6 97 the letter is not
    // swallowed.
    QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << units({'a', 0xDC80, 'z'});
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << units({0xDCC0, 0xDCAF});
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << units({0xDCED, 0xDCA0, 0xDC80});
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80});
    QTest::newRow("sequence broken by ASCII")
        << QByteArray("\xE6\x97z") << units({0xDCE6, 0xDC97, 'z'});
    QTest::newRow("sequence cut off by the end")
        << QByteArray("a\xE6\x97") << units({'a', 0xDCE6, 0xDC97});
}

void DocumentCodecTest::badUtf8BytesBecomeEscapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    qsizetype invalidCount = 0;
    QCOMPARE(decodeAs(Encoding::Utf8, bytes, &invalidCount), text);
    // The count is in bytes: E6 97 z counts 2. It can be checked against the escapes in the text
    // because none of the rows contains such a unit for another reason.
    QCOMPARE(invalidCount,
        std::count_if(text.begin(), text.end(), [](QChar c) { return isByteEscape(c.unicode()); }));
    const TextFormat utf8 {Encoding::Utf8, {}};
    QCOMPARE(findUnencodable(text, utf8).position, -1);
    QCOMPARE(encodeDocument(text, utf8), bytes);
}

void DocumentCodecTest::asciiRunsOfEveryLength()
{
    // ASCII is widened many bytes at a time: a run of any length, at any offset, must stop right
    // before the next byte that is not ASCII, whether that starts a character or is invalid.
    for (int before = 0; before < 3; ++before) {
        for (int run = 0; run <= 40; ++run) {
            for (const QByteArray &next : {utf8Japanese, QByteArray("\xFF"), QByteArray()}) {
                QByteArray bytes = QByteArray(before, '\x80') + QByteArray(run, 'a') + next;
                bytes += QByteArray(run % 7, 'b');
                QString expected = QString(before, QChar(0xDC80)) + QString(run, u'a');
                expected += next == utf8Japanese ? QStringLiteral("日本語")
                    : next.isEmpty()             ? QString()
                                                 : QString(QChar(0xDCFF));
                expected += QString(run % 7, u'b');
                QCOMPARE(decodeAs(Encoding::Utf8, bytes), expected);
            }
        }
    }
}

namespace {

// What decoding means, one sequence at a time: each byte that starts no well-formed sequence is
// its escape.
QString decodedSequenceBySequence(QByteArrayView bytes)
{
    // The plain reading that the fast paths are measured against. It has to stay simple and
    // independent of them, or a shared mistake would go unseen.
    QString text;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        char32_t codePoint = 0;
        // ASCII is settled here without the call, so codePoint is filled in only for longer
        // sequences. That is why a length of 1 takes the character from the byte itself further
        // down.
        const int length = *p < 0x80 ? 1 : utf8SequenceAt(p, end, codePoint);
        if (length <= 0) {
            // Only one byte is passed over, and the next is tried as a new start. ED A0 80 thus
            // fails three times and gives three escapes, while a good sequence right after a bad
            // byte is still found.
            text += QChar(byteEscape(*p++));
            continue;
        }
        text += length == 1 ? QString(QChar(*p)) : QString::fromUcs4(&codePoint, 1);
        p += length;
    }
    return text;
}

// The decoder on one of its paths, as a processor with only that much runs it. The buffer has
// just the room the decoder is promised, so that a path writing past it shows under the
// sanitizer.
QString decodedOn(Utf8Path path, const QByteArray &bytes)
{
    // One unit for each byte is always enough: a bad byte or an ASCII one gives one unit, two or
    // three bytes give one, and four bytes give a pair. The room is not filled in, so what lies
    // past the cursor is garbage until truncate() cuts it off.
    QString text(bytes.size(), Qt::Uninitialized);
    DecodeOutput out;
    out.begin = out.cursor = reinterpret_cast<char16_t *>(text.data());
    decodeUtf8On(path, reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true, out);
    text.truncate(out.cursor - out.begin);
    return text;
}

} // namespace

void DocumentCodecTest::threeByteRunsBrokenAnywhere()
{
    // Runs of three-byte sequences are taken several at a time, and with byte shuffles (SSSE3,
    // AVX2) blocks of any mix of one-, two- and three-byte sequences: whatever breaks a run, at
    // any place in it, must come out as it does one sequence at a time, on every path the
    // processor runs. The runs hold characters of the narrower leads E0 and ED (U+0800, U+D7FF)
    // among kana, and ASCII and two-byte characters between them.
    QList<Utf8Path> paths;
    // A path is run only where the processor has its instructions, since calling it elsewhere
    // would end the program. What this test covers therefore depends on the machine.
    for (const Utf8Path path : {Utf8Path::Plain, Utf8Path::Ssse3, Utf8Path::Avx2})
        if (utf8PathRuns(path))
            paths.append(path);
    for (const QByteArray &run :
        {u"あいうえおかき\u0800くけこさしすせ\uD7FFそたちつてと"_qs.toUtf8(),
            u"日本語 text é で、ab\u00FFアイ\u07FF1カ2キ3\u0800ク  ¥ケコ"_qs.toUtf8()}) {
        // The breakers are an ASCII letter, a byte that is never valid, a lone continuation byte,
        // a lone lead, the starts of an overlong form and of a surrogate, and whole characters of
        // four and two bytes. The empty one deletes a byte when it replaces one and otherwise
        // leaves the run intact.
        const QList<QByteArray> breakers = {"z", "\xFF", "\x80", "\xE3", "\xE0\x80", "\xED\xA0",
            "\xF0\x9F\x98\x80", "\xC3\xA9", ""};
        for (qsizetype at = 0; at <= run.size(); ++at) {
            for (const QByteArray &breaker : breakers) {
                // 0 inserts the breaker and 1 puts it in place of a byte. At the very end there is
                // no byte to replace, so only the insertion is tried.
                for (const qsizetype replaced : {0, 1}) {
                    if (at + replaced > run.size())
                        continue;
                    QByteArray bytes = run;
                    bytes.replace(at, replaced, breaker);
                    // The expected text is worked out and not written down, because a breaker can
                    // form new characters with its neighbours. Inserting 80 after the first byte
                    // of E3 81 82 gives E3 80 81, which is the good character U+3001, and then the
                    // stray byte 82.
                    const QString expected = decodedSequenceBySequence(bytes);
                    QCOMPARE(decodeAs(Encoding::Utf8, bytes), expected);
                    for (const Utf8Path path : paths)
                        QCOMPARE(decodedOn(path, bytes), expected);
                }
            }
        }
    }
}

void DocumentCodecTest::separatorsAndNoncharactersAreCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8 line separator")
        << "a\xE2\x80\xA8" + utf8Japanese << units({'a', 0x2028, 0x65E5, 0x672C, 0x8A9E});
    QTest::newRow("UTF-8 paragraph separator")
        << utf8Japanese + "\xE2\x80\xA9" << units({0x65E5, 0x672C, 0x8A9E, 0x2029});
    QTest::newRow("UTF-8 U+FDD0 and U+FDD1, with a mark")
        << QByteArray("\xEF\xBB\xBF\xEF\xB7\x90\xEF\xB7\x91") << units({0xFDD0, 0xFDD1});
    QTest::newRow("UTF-16 little-endian line separator") << QByteArray("\xFF\xFE"
                                                                       "a\0\x28\x20",
        6) << units({'a', 0x2028});
    QTest::newRow("UTF-16 big-endian U+FDD1")
        << QByteArray("\xFE\xFF\xFD\xD1", 4) << units({0xFDD1});
}

// Each is one character of the text, no bad byte, and goes out as it came.
void DocumentCodecTest::separatorsAndNoncharactersAreCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The encoding is detected here too, so these characters must not count against UTF-8 either.
    // No marks are handed on when writing: the text and the format are enough to bring the bytes
    // back.
    const DecodedDocument document = decodeDocument(bytes);
    QCOMPARE(document.text, text);
    QCOMPARE(document.invalidCount, 0);
    QCOMPARE(findUnencodable(document.text, document.format).position, -1);
    QCOMPARE(encodeDocument(document.text, document.format), bytes);
}

void DocumentCodecTest::reportsWhatUtf8CannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("questioned"); // written with Unmappable::Question
    QTest::addColumn<QByteArray>("raw"); // written with Unmappable::Escape

    // Written raw, the three escapes would make E6 97 A5, and the file would read back as one
    // character instead of three bad bytes. So the first of them is reported, at 1, and a question
    // mark in its place is enough: 97 and A5 remain stray and read back as they were.
    QTest::newRow("escapes that spell a character")
        << units({'a', 0xDCE6, 0xDC97, 0xDCA5}) << 1 << QByteArray("a?\x97\xA5")
        << QByteArray("a\xE6\x97\xA5");
    QTest::newRow("escapes that spell a line separator")
        << units({0xDCE2, 0xDC80, 0xDCA8}) << 0 << QByteArray("?\x80\xA8")
        << QByteArray("\xE2\x80\xA8");
    // The lead E6 followed by a letter cannot become a character, so the escape goes out as its
    // byte and nothing is reported.
    QTest::newRow("escaped lead before ASCII") << units({0xDCE6, 'a'}) << -1
                                               << QByteArray("\xE6"
                                                             "a")
                                               << QByteArray("\xE6"
                                                             "a");
    // 0xD800 stands for no byte, so there is nothing raw to write, and both ways give a question
    // mark.
    QTest::newRow("lone high surrogate")
        << units({'a', 0xD800}) << 1 << QByteArray("a?") << QByteArray("a?");
    QTest::newRow("lone low surrogate that is no escape")
        << units({0xDC00}) << 0 << QByteArray("?") << QByteArray("?");
    QTest::newRow("surrogate pair")
        << QString::fromUcs4(U"\U0001F600") << -1 << QByteArray("\xF0\x9F\x98\x80")
        << QByteArray("\xF0\x9F\x98\x80");
}

void DocumentCodecTest::reportsWhatUtf8CannotHold()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QByteArray, questioned);
    QFETCH(QByteArray, raw);
    const TextFormat utf8 {Encoding::Utf8, {}};
    QCOMPARE(findUnencodable(text, utf8).position, position);
    QCOMPARE(encodeDocument(text, utf8, Unmappable::Question), questioned);
    QCOMPARE(encodeDocument(text, utf8, Unmappable::Escape), raw);
}

void DocumentCodecTest::vectorAndScalarUtf8Agree_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QString(40, u'a');
    QTest::newRow("kana and ASCII in turn") << u"aあbいcうdえeおfかgきhくiけjこ"_qs;
    // Units on both sides of each change in length: 7F and 80, 7FF and 800, and D7FF and E000
    // around the surrogates. They are sixteen in all, just one full block when nothing is put in
    // front.
    QTest::newRow("two-byte and edges") << units({0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF,
        0xFFFE, 'a', 0xE9, 0x3042, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF});
    QTest::newRow("one, two and three bytes in turn")
        << u"aéあbçいcèうdêえ\u07FFお\u0800z\u0080か"_qs.repeated(3);
    QTest::newRow("pairs among kana") << u"あい𠮷うえおかき𠮷くけこさしすせ𠮷"_qs;
    QTest::newRow("lone high surrogate in a block")
        << units({'a', 'b', 'c', 0xD800, 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'});
    // The surrogate is the sixteenth unit, so unshifted it closes a block, and with the larger
    // shifts it moves into the next one.
    QTest::newRow("lone low surrogate at the end") << QString(15, u'x') + QChar(0xDC00);
    QTest::newRow("lone high surrogate past the first 32 units")
        << QString(40, u'x') + QChar(0xD800) + QString(40, u'y');
    // Shifted by 6, the escapes are units 15, 16 and 17 and a border of sixteen runs between them.
    // They must still be seen as spelling one character, and the first of them reported.
    QTest::newRow("escapes that spell a character")
        << QString(9, u'x') + units({0xDCE6, 0xDC97, 0xDCA5}) + QString(9, u'y');
    QTest::newRow("escaped lead before ASCII")
        << QString(6, u'x') + units({0xDCE6}) + QString(12, u'a');
}

void DocumentCodecTest::vectorAndScalarUtf8Agree()
{
    QFETCH(QString, text);
    // Every alignment of the text against the blocks of eight and sixteen units, on every
    // vector path the processor runs.
    for (int shift = 0; shift < 17; ++shift) {
        const QString shifted = QString(shift, u'.') + text + QString(shift % 3, u'z');
        for (const Unmappable how : {Unmappable::Question, Unmappable::Escape}) {
            QByteArray vector;
            // The encoders must append. Output that starts out filled shows a path that overwrites
            // what was there or counts its place from the start of the array.
            QByteArray scalar = "start";
            vector = scalar;
            const Unencodable fromScalar = encodeUtf8Scalar(shifted, how, scalar);
            for (const Utf8Path path : {Utf8Path::Plain, Utf8Path::Ssse3, Utf8Path::Avx2}) {
                if (!utf8PathRuns(path))
                    continue;
                vector = "start";
                const Unencodable fromVector = encodeUtf8On(path, shifted, how, vector);
                QCOMPARE(vector, scalar);
                QCOMPARE(fromVector.position, fromScalar.position);
                QCOMPARE(fromVector.codePoint, fromScalar.codePoint);
            }
            vector = "start";
            // The same text once more through the entry that is told no path, which has to give
            // the same bytes.
            encodeUtf8(shifted, how, vector);
            QCOMPARE(vector, scalar);
        }
        // The quick check and the general one must name the same place, or a save could pass the
        // one and fail the other.
        QCOMPARE(findUnencodableUtf8(shifted).position,
            findUnencodable(shifted, TextFormat {Encoding::Utf8, {}}).position);
    }
}

void DocumentCodecTest::writesTheSameInPieces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("UTF-8 with pairs and escapes")
        << QByteArray("a\xF0\xA0\xAE\xB7\xE6\x97\xA5\xE6\x97\xF0\x9F\x98\x80z\r\n") + utf8Japanese;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                  "ab\xC3\xA9\xF0\x9F\x98\x80");
    // 87 54 and FA 4A are two codes for the same character, so the text holds it three times with
    // no difference. Which code each had must come back from what decodeDocument() returns beside
    // the text. The 82 at the end is a lead without its trail.
    QTest::newRow("CP932 with both codes of a character and a stray lead") << cp932Japanese
            + "\x87\x54\xFA\x4A\x87\x54"
              "a"
            + cp932Japanese + "\x82";
    const QByteArray eucJpSentence(
        "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\xA4\xC7\xA4"
        "\xB9\xA1\xA3\xA4\xD2\xA4\xE9\xA4\xAC\xA4\xCA\xA4\xC8\xA5\xAB\xA5\xBF\xA5\xAB"
        "\xA5\xCA\xA1\xA3"); // 日本語のテキストです。ひらがなとカタカナ。
    QTest::newRow("EUC-JP with a stray lead") << eucJpSentence + "\r\n" + eucJpSentence + "\xA4";
    // The set designated last runs on across pieces, into the final break and out of the text.
    QTest::newRow("ISO-2022-JP, a break inside JIS X 0208")
        << QByteArray("abc\x1B$BF|K\\\r\nF|\x1B(B\r\n\x1B$BF|K\\\r\n\x1B(B");
    // The equals sign is the byte 3D, so 3D D8 00 DC are the units 0xD83D and 0xDC00, a surrogate
    // pair. The b behind them is the odd byte, which makes nine bytes in all.
    QTest::newRow("UTF-16LE with an odd last byte") << QByteArray("\xFF\xFE"
                                                                  "a\x00=\xD8\x00\xDC"
                                                                  "b",
        9);
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\x00"
                                            "a",
        8);
}

void DocumentCodecTest::writesTheSameInPieces()
{
    QFETCH(QByteArray, file);
    const DecodedDocument document = decodeDocument(file);
    const QString &text = document.text;
    const QByteArray whole
        = encodeDocument(text, document.format, Unmappable::Question, document.marks);
    // Writing in one go is compared with the file first, so the pieces below are measured against
    // bytes known to be right.
    QCOMPARE(whole, file);
    // Every place of the gap (a pair or a run of escapes split by it) and pieces of any size.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        // Either half may be empty, and the split may fall between the two units of a pair, which
        // the writer has to put together again from both halves.
        const TextSpans spans {QStringView(text).first(split), QStringView(text).sliced(split)};
        // A piece of one unit cannot hold a surrogate pair or a run of escapes, so the writer has
        // to look past the end of its piece.
        for (const qsizetype pieceUnits : {1, 2, 3, 64}) {
            QByteArray written;
            const bool done = writeDocument(
                spans, document.format, Unmappable::Question, document.marks,
                [&](QByteArrayView piece) {
                    // The bytes are copied during the call and the view is not kept. Returning
                    // true lets the writing go on, and writeDocument() then reports that it is
                    // done.
                    written += piece;
                    return true;
                },
                pieceUnits);
            QVERIFY(done);
            QCOMPARE(written, whole);
            // The position counts through both halves as one text and starts again neither at the
            // gap nor at a new piece.
            QCOMPARE(findUnencodable(spans, document.format, document.marks, pieceUnits).position,
                findUnencodable(text, document.format, document.marks).position);
        }
    }
}

void DocumentCodecTest::decodesTheSameInAnyPieces_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8") << Encoding::Utf8
                           << "a" + utf8Japanese + "\xF0\x9F\x98\x80\xE6\x97z\xE2\x80\xA8\xFF"
                           << QString::fromUcs4(U"a日本語\U0001F600")
            + units({0xDCE6, 0xDC97, 'z', 0x2028, 0xDCFF});
    QTest::newRow("UTF-8 with its mark")
        << Encoding::Utf8Bom << "\xEF\xBB\xBF" + utf8Japanese << u"日本語"_qs;
    // With the encoding forced, a missing mark is no error and costs no bytes: the first character
    // stays in the text.
    QTest::newRow("UTF-8 that should have a mark but has none")
        << Encoding::Utf8Bom << utf8Japanese << u"日本語"_qs;
    // EF BB could still become a mark, so a decoder fed in pieces cannot say anything about it
    // until finish(). Then the two bytes must turn into escapes and not be lost.
    QTest::newRow("a mark cut off is text")
        << Encoding::Utf8Bom << QByteArray("\xEF\xBB") << units({0xDCEF, 0xDCBB});
    QTest::newRow("UTF-16 with an odd byte at the end")
        << Encoding::Utf16LE
        << QByteArray("\xFF\xFE"
                      "a\0\x3D\xD8\x00\xDE"
                      "z",
               9)
        << QString::fromUcs4(U"a\U0001F600") + units({0xDC7A});
    QTest::newRow("UTF-16 big-endian")
        << Encoding::Utf16BE << QByteArray("\xFE\xFF\x65\xE5\x20\x28", 6)
        << units({0x65E5, 0x2028});
}

void DocumentCodecTest::decodesTheSameInAnyPieces()
{
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    StreamDecoder whole(encoding);
    QString wholeText = whole.decode(bytes);
    wholeText += whole.finish();
    QCOMPARE(wholeText, text);

    // Both ends are included, so an empty first piece and an empty second one are tried as well. A
    // cut inside a character or inside the mark must change neither the text nor the number and
    // place of the bad bytes.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        StreamDecoder decoder(encoding);
        QString pieces = decoder.decode(bytes.first(cut));
        pieces += decoder.decode(bytes.sliced(cut));
        pieces += decoder.finish();
        QCOMPARE(pieces, text);
        QCOMPARE(decoder.invalidCount(), whole.invalidCount());
        QCOMPARE(decoder.firstInvalid(), whole.firstInvalid());
    }
    StreamDecoder byteByByte(encoding);
    QString pieces;
    // The view points to the loop's own copy of the byte, which is gone at the next turn. A
    // decoder that waits for the rest of a sequence must therefore keep the byte itself and not
    // the view.
    for (const char byte : bytes)
        pieces += byteByByte.decode(QByteArrayView(&byte, 1));
    pieces += byteByByte.finish();
    QCOMPARE(pieces, text);
}

void DocumentCodecTest::writesTheByteOrderMark()
{
    const auto encode = [](Encoding encoding, const QString &text) {
        return encodeDocument(text, TextFormat {encoding, {}});
    };
    QCOMPARE(encode(Encoding::Cp932, u"a日"_qs), QByteArray("a\x93\xFA"));
    QCOMPARE(encode(Encoding::Utf8, u"a日"_qs), QByteArray("a\xE6\x97\xA5"));
    QCOMPARE(encode(Encoding::Utf8Bom, u"a日"_qs),
        QByteArray("\xEF\xBB\xBF"
                   "a\xE6\x97\xA5"));
    QCOMPARE(encode(Encoding::Utf16LE, u"a日"_qs),
        QByteArray("\xFF\xFE"
                   "a\0\xE5\x65",
            6));
    QCOMPARE(encode(Encoding::Utf16BE, u"a日"_qs), QByteArray("\xFE\xFF\0a\x65\xE5", 6));
    // An empty text still gets its mark, so the file is two bytes long and keeps its encoding when
    // it is opened again.
    QCOMPARE(encode(Encoding::Utf16LE, QString()), QByteArray("\xFF\xFE"));
    // UTF-16 holds every unit, lone surrogates included.
    QCOMPARE(
        findUnencodable(units({0xD800, 0xDC81}), TextFormat {Encoding::Utf16BE, {}}).position, -1);
}

void DocumentCodecTest::randomBytesReadBackTheSame_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("UTF-8") << Encoding::Utf8;
    QTest::newRow("UTF-8 with its mark") << Encoding::Utf8Bom;
    QTest::newRow("UTF-16 little-endian") << Encoding::Utf16LE;
    QTest::newRow("UTF-16 big-endian") << Encoding::Utf16BE;
}

void DocumentCodecTest::randomBytesReadBackTheSame()
{
    QFETCH(Encoding, encoding);
    const bool utf16 = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    // The seed is fixed, so each run meets the same bytes and a failure can be repeated.
    QRandomGenerator random(8);
    // Characters worth meeting: all lengths of UTF-8, the separators and noncharacters, CJK.
    const char32_t samples[]
        = {0xE9, 0x3042, 0x65E5, 0x2028, 0x2029, 0xFDD0, 0xFDD1, 0x1F600, 0xFFFD};
    for (int round = 0; round < 300; ++round) {
        // Starts with the mark of the encoding, which is empty for plain UTF-8. The encoder writes
        // a mark for the other three, so input without one could not come back the same.
        QByteArray bytes = byteOrderMark(encoding).toByteArray();
        const int length = random.bounded(1, 4096);
        // The length is a lower limit: a character of four bytes added when one is missing goes
        // three past it. For UTF-16 the length may be odd, which brings in the leftover byte.
        while (bytes.size() < length) {
            // UTF-16 takes random bytes only, as any two of them make a unit. For UTF-8 about half
            // the steps add a whole character, since random bytes alone seldom form one of three
            // or four bytes.
            if (utf16 || random.bounded(2)) {
                bytes.append(char(random.bounded(256)));
            } else {
                const char32_t point = samples[random.bounded(int(std::size(samples)))];
                bytes.append(QString::fromUcs4(&point, 1).toUtf8());
            }
        }
        const TextFormat format {encoding, {}};
        // The decoder fills this through the pointer it is given, so it has to outlive the
        // decoder's work and is read only after finish().
        std::vector<TextMark> marks;
        StreamDecoder decoder(encoding, nullptr, &marks);
        QString text = decoder.decode(bytes);
        text += decoder.finish();
        // Nothing may be reported, however wild the bytes. Escapes from a decoded file never spell
        // a character, because the decoder would have read those bytes as that character.
        QCOMPARE(findUnencodable(text, format, marks).position, -1);
        // On failure the message carries the input in hex, enough to make a row of it.
        if (encodeDocument(text, format, Unmappable::Question, marks) != bytes)
            QFAIL(qPrintable("round trip changed " + bytes.toHex(' ')));
    }
}

// The check before a UTF-8 save reads the text in wide runs: a text that ends where a run does is
// read up to its end and not one unit past it (the address sanitizer sees the room's end here).
void DocumentCodecTest::checkBeforeSaveStopsAtTheEnd()
{
    // The first five lengths are multiples of eight, where a wide run can end exactly with the
    // text. 100 leaves four units after the last full run.
    for (const qsizetype length : {8, 16, 32, 64, 96, 100}) {
        // The array has exactly the units of the text and no terminator. A QString keeps a zero
        // after its last unit, so reading one unit too far would stay inside its memory and go
        // unnoticed.
        const auto units = std::make_unique<char16_t[]>(std::size_t(length));
        std::fill_n(units.get(), length, u'a');
        QCOMPARE(findUnencodableUtf8(QStringView(units.get(), length)).position, -1);
    }
}

// Runs the tests without creating an application object. The moc file has to be included after the
// class because Q_OBJECT is used in a source file and not in a header; without it the class would
// lack its meta-object and not link.
QTEST_APPLESS_MAIN(DocumentCodecTest)
#include "tst_documentcodec.moc"
