// The 変換 conversions against references written out from the Unicode and JIS X 0201 tables: every
// character of CP932 is converted alone and must become its counterpart or stay, the pairs go
// back where a round trip exists, and the marks of the characters left alone stay on them.

#include "text/TextConversions.h"

#include <QFile>
#include <QHash>
#include <QTest>
#include <QTimeZone>

namespace {

using Map = QHash<QString, QString>;

// Two strings of the same characters, one for one (a surrogate pair or a voiced pair is one).
Map pairs(const QString &from, const QString &to, qsizetype fromStep = 1, qsizetype toStep = 1)
{
    // Entry i takes the units from i * step on each side. With steps 2 and 1, entry 1 of the
    // voiced kana maps units 2 and 3, ｷﾞ, to unit 1, ギ.
    Map map;
    // Both sides must hold the same number of characters, or every entry after a gap would pair
    // the wrong ones. The check vanishes in builds without Qt's assertions.
    Q_ASSERT(from.size() / fromStep == to.size() / toStep);
    for (qsizetype i = 0; i * fromStep < from.size(); ++i)
        map.insert(from.mid(i * fromStep, fromStep), to.mid(i * toStep, toStep));
    return map;
}

// Values must be unique: of two keys with the same value only one would survive, and which one is
// not defined. One-way entries are therefore joined on after the inversion.
Map inverse(const Map &map)
{
    Map back;
    for (auto it = map.begin(); it != map.end(); ++it)
        back.insert(it.value(), it.key());
    return back;
}

// The first map is taken by value, so the caller's map stays as it was. For a key in both maps the
// value from b wins.
Map joined(Map a, const Map &b)
{
    a.insert(b);
    return a;
}

// Every BMP character CP932 holds, from the reference table, and characters it lacks that the
// conversions name or must leave alone.
QStringList repertoire()
{
    QFile file(QStringLiteral(VELMORA_TEST_DATA "/cp932/encode.tsv"));
    // Stops the whole run: without the table the tests would go on with only the few characters
    // listed below and still pass.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QStringList characters;
    while (!file.atEnd()) {
        // Takes the first tab-separated field, skips its first two characters and reads the rest
        // as hexadecimal, so that digits 3042 give あ. A field that does not parse gives 0, and so
        // the character U+0000.
        const char32_t c = file.readLine().split('\t').at(0).mid(2).toUInt(nullptr, 16);
        characters.append(QString(QChar(char16_t(c))));
    }
    // ς, ß, ı and U+0130 have case mappings in Unicode that are not one to one; what the maps in
    // everyCharacter_data do not list must come back unchanged. The last two values are lone low
    // surrogates. They stand before the real pair in the list, so joining the list does not give
    // them a partner.
    for (const char16_t c : {u'ゔ', u'ゕ', u'ゖ', u'ヷ', u'ヸ', u'ヹ', u'ヺ', u'ς', u'ß', u'é',
             u'É', u'ı', u'\u00A5', u'\u0130', u'\u3099', char16_t(0xDC81), char16_t(0xDCFF)})
        characters.append(QString(QChar(c)));
    characters.append(QStringLiteral("𠀋")); // a pair, beyond the BMP
    return characters;
}

// Leaves out space, backslash and tilde, which convert only when symbols are asked for and have
// their own map. Characters here and in FullAscii match by position, so a change to one string
// needs the same change at the same place in the other.
const QString Ascii = QStringLiteral(
    "!\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}");
const QString FullAscii = QStringLiteral(
    "！＂＃＄％＆＇（）＊＋，－．／０１２３４５６７８９：；＜＝＞？＠ＡＢＣＤＥＦ"
    "ＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［］＾＿｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏ"
    "ｐｑｒｓｔｕｖｗｘｙｚ｛｜｝");

// The two marks at the end are here as characters of their own, which become ゛ and ゜ when no kana
// before them can take them.
const QString HalfKana
    = QStringLiteral("｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ");
const QString FullKana = QStringLiteral(
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    "ハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
// Two units for each character of FullVoiced, which is why these strings are paired with steps 2
// and 1.
const QString HalfVoiced = QStringLiteral("ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞ");
const QString FullVoiced = QStringLiteral("ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ");

// ー and ヷ to ヺ are missing from both kana strings on purpose of the check: being in no map, they
// are expected to stay.
const QString Hiragana = QStringLiteral(
    "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとど"
    "なにぬねのはばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろゎわゐゑ"
    "をんゔゕゖゝゞ");
const QString Katakana = QStringLiteral(
    "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトド"
    "ナニヌネノハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロヮワヰヱ"
    "ヲンヴヵヶヽヾ");

// Σ is paired with σ alone. The final form ς cannot be listed as well, since the inverted map has
// room for one lower-case letter per capital; the lower to upper row adds it.
const QString Upper = QStringLiteral(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
    "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩÉ");
const QString Lower = QStringLiteral(
    "abcdefghijklmnopqrstuvwxyzａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
    "αβγδεζηθικλμνξοπρστυφχψωé");

// Passes no marks and returns the text alone. Tests that look at the marks or the changed flag
// call convertText themselves.
QString convert(TextConversion conversion, const QString &text, bool symbols = false)
{
    return convertText(conversion, text, {}, {symbols}).text;
}

} // namespace

// Single characters are checked against whole maps, sequences and lines cover what depends on
// neighbours, and the large text covers the splitting into parts. The slots share nothing but the
// constants and helpers above.
class TextConversionsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCharacter_data();
    void everyCharacter();
    void sequences_data();
    void sequences();
    void lines_data();
    void lines();
    void marksStayOnCharactersLeftAlone();
    void largeTextInParts();
    void dateAndTime();
};

void TextConversionsTest::everyCharacter_data()
{
    // The conversion travels as an int, which needs no meta-type declaration for the enum and lets
    // everyCharacter compute the opposite conversion from it.
    QTest::addColumn<int>("conversion");
    QTest::addColumn<bool>("symbols");
    QTest::addColumn<Map>("expected");
    QTest::addColumn<bool>("roundTrip");
    const Map width = pairs(Ascii, FullAscii);
    const Map symbols {{QStringLiteral(" "), QStringLiteral("\u3000")},
        {QStringLiteral("\\"), QStringLiteral("＼")}, {QStringLiteral("~"), QStringLiteral("～")}};
    QTest::newRow("full to half") << int(TextConversion::FullWidthToHalfWidth) << false
                                  << inverse(width) << true;
    // ￥ and ＼ both become a backslash, but a backslash goes back to ＼, so the way back would fail
    // for ￥.
    QTest::newRow("full to half, with space and symbols")
        << int(TextConversion::FullWidthToHalfWidth) << true
        << joined(joined(inverse(width), inverse(symbols)),
               {{QStringLiteral("￥"), QStringLiteral("\\")}})
        << false; // ￥ goes one way
    QTest::newRow("half to full") << int(TextConversion::HalfWidthToFullWidth) << false << width
                                  << true;
    QTest::newRow("half to full, with space and symbols")
        << int(TextConversion::HalfWidthToFullWidth) << true << joined(width, symbols) << true;
    const Map kana = joined(pairs(HalfKana, FullKana), pairs(HalfVoiced, FullVoiced, 2, 1));
    // The voiced pairs are not in this row's map. They are tested in this direction by the way
    // back of the next row, which turns ｶﾞ into ガ again.
    QTest::newRow("half-width kana to full") << int(TextConversion::HalfWidthKanaToFullWidth)
                                             << false << pairs(HalfKana, FullKana) << true;
    QTest::newRow("full-width kana to half")
        << int(TextConversion::FullWidthKanaToHalfWidth) << false << inverse(kana) << true;
    const Map hiragana = pairs(Hiragana, Katakana);
    QTest::newRow("hiragana to katakana")
        << int(TextConversion::HiraganaToKatakana) << false << hiragana << true;
    QTest::newRow("katakana to hiragana")
        << int(TextConversion::KatakanaToHiragana) << false << inverse(hiragana) << true;
    const Map upper = pairs(Upper, Lower);
    QTest::newRow("upper to lower") << int(TextConversion::UpperToLower) << false << upper << true;
    // ς and σ both become Σ, and Σ goes back to σ, so this row has no round trip.
    QTest::newRow("lower to upper")
        << int(TextConversion::LowerToUpper) << false
        << joined(inverse(upper), {{QStringLiteral("ς"), QStringLiteral("Σ")}}) << false;
}

void TextConversionsTest::everyCharacter()
{
    QFETCH(int, conversion);
    QFETCH(bool, symbols);
    QFETCH(Map, expected);
    QFETCH(bool, roundTrip);
    const auto kind = TextConversion(conversion);
    const QStringList characters = repertoire();
    QString all;
    QString allExpected;
    for (const QString &c : characters) {
        const QString result = convert(kind, c, symbols);
        // A character without an entry is its own expected value, so a conversion that touches too
        // much fails here just as one that misses a character does.
        QCOMPARE(result, expected.value(c, c));
        all += c;
        // Adding up single results gives the right whole only while no two neighbours in the list
        // combine. A ｶ directly before a ﾞ would join in the whole text but not here.
        allExpected += result;
    }
    // All at once, as a document is converted, in blocks of units.
    QCOMPARE(convert(kind, all, symbols), allExpected);
    // The voiced pairs too, which are two characters on the half-width side.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(convert(kind, it.key(), symbols), it.value());
    if (!roundTrip)
        return;
    // Flipping the lowest bit turns 0 into 1 and 1 into 0, 2 into 3 and so on. This holds only
    // while the two directions of a conversion have neighbouring values, the even one first.
    const auto back = TextConversion(conversion ^ 1); // the conversions come in pairs
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(convert(back, it.value(), symbols), it.key());
}

void TextConversionsTest::sequences_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, TextConversion conversion, const QString &text,
                         const QString &expected) {
        QTest::newRow(name) << int(conversion) << text << expected;
    };
    // ｱ takes no mark, so both marks after it become ゛. ﾜﾞ stays two characters although Unicode
    // has ヷ. In ﾊﾟﾞ the first mark is used up by パ and the second stands alone.
    row("voiced marks join only what they can", TextConversion::HalfWidthKanaToFullWidth,
        QStringLiteral("ｶﾞﾊﾟｳﾞｱﾞﾞﾜﾞﾟﾊﾟﾞ"), QStringLiteral("ガパヴア゛゛ワ゛゜パ゛"));
    // The space parts the mark from its kana, so the mark must not reach back over it.
    row("a mark at the end", TextConversion::HalfWidthKanaToFullWidth, QStringLiteral("ｶ ﾞ"),
        QStringLiteral("カ ゛"));
    // Only the ガ at the end changes, and it becomes two units.
    row("no half-width form stays", TextConversion::FullWidthKanaToHalfWidth,
        QStringLiteral("ヮヰヱヵヶヽヾひらがなガ"), QStringLiteral("ヮヰヱヵヶヽヾひらがなｶﾞ"));
    // A lone low surrogate stands at the start and another directly after a real pair. Neither may
    // be lost, nor keep the letter next to it from being converted.
    row("escapes and pairs stay", TextConversion::FullWidthToHalfWidth,
        QChar(0xDC81) + QStringLiteral("Ａ𠀋") + QChar(0xDCFF) + u'ｚ',
        QChar(0xDC81) + QStringLiteral("A𠀋") + QChar(0xDCFF) + u'z');
    row("kana conversion leaves ー and ヷ", TextConversion::KatakanaToHiragana,
        QStringLiteral("ヷヸヹヺーカ"), QStringLiteral("ヷヸヹヺーか"));
}

void TextConversionsTest::sequences()
{
    QFETCH(int, conversion);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const ConvertedText result = convertText(TextConversion(conversion), text, {});
    QCOMPARE(result.text, expected);
    // The flag must agree with the text itself. Every row here changes something; the false case
    // is checked in largeTextInParts.
    QCOMPARE(result.changed, text != expected);
}

void TextConversionsTest::lines_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The texts are UTF-16 literals read up to their terminating zero, so a row cannot contain
    // U+0000.
    const auto row = [](const char *name, TextConversion conversion, const char16_t *text,
                         const char16_t *expected) {
        QTest::newRow(name) << int(conversion) << QString::fromUtf16(text)
                            << QString::fromUtf16(expected);
    };
    using C = TextConversion;
    // Only the contents move: the breaks stay CRLF, LF, CRLF from top to bottom. The empty rest
    // after the final break is not sorted, or it would come first.
    row("ascending, the breaks stay in place", C::SortAscending, u"b\r\nc\na\r\n",
        u"a\r\nb\nc\r\n");
    row("a last line without break moves, the end stays", C::SortAscending, u"b\na", u"a\nb");
    // 𠀋 is U+2000B but starts with the unit 0xD840, which is below 0xFF21. Comparing units would
    // put it before the full-width A; comparing code points puts it after.
    row("code point order, not unit order", C::SortAscending, u"\uFF21\n𠀋\nA\n",
        u"A\n\uFF21\n𠀋\n");
    row("a prefix first, empty lines first", C::SortAscending, u"ab\na\n\n", u"\na\nab\n");
    row("descending", C::SortDescending, u"b\na\nc", u"c\nb\na");
    // Lines alike in more units than the sort tells apart without the text.
    row("a long common start, code point order after it", C::SortAscending,
        u"検索あいうえおか\uFF21\n検索あいうえおか𠀋\n検索あいうえおか\n検索あいうえおかA\n",
        u"検索あいうえおか\n検索あいうえおかA\n検索あいうえおか\uFF21\n検索あいうえおか𠀋\n");
    // The lines share their first eight units. Descending order puts the bare common start last,
    // where it also takes the missing break.
    row("a long common start, descending", C::SortDescending,
        u"検索あいうえおか\uFF21\n検索あいうえおか𠀋\n検索あいうえおか\n検索あいうえおかA",
        u"検索あいうえおか𠀋\n検索あいうえおか\uFF21\n検索あいうえおかA\n検索あいうえおか");
    row("one line", C::SortAscending, u"zyx", u"zyx");
    row("empty", C::SortAscending, u"", u"");
    // The last a stays, since the b before it ends the first run.
    row("adjacent duplicates only", C::RemoveAdjacentDuplicateLines, u"a\na\nb\na\na", u"a\nb\na");
    // The run has the breaks CRLF and LF, and the one line left ends in the LF.
    row("the last of a run keeps its end", C::RemoveAdjacentDuplicateLines, u"a\r\na\n\nx",
        u"a\n\nx");
    // After the second break nothing follows, and that nothing must not count as a repeat of the
    // empty line before it.
    row("a final break is no empty line", C::RemoveAdjacentDuplicateLines, u"a\n\n", u"a\n\n");
    row("repeated empty lines", C::RemoveAdjacentDuplicateLines, u"\n\n\nb", u"\nb");
    // Blanks at the start of a line stay, also the wide one. The last line holds only a tab and
    // becomes empty.
    row("trailing blanks of both widths and tabs", C::TrimTrailingBlanks,
        u"a \t\u3000\r\n \u3000 b\u3000 \n\t", u"a\r\n \u3000 b\n");
    row("no blanks", C::TrimTrailingBlanks, u"a\nb", u"a\nb");
}

void TextConversionsTest::lines()
{
    QFETCH(int, conversion);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(convert(TextConversion(conversion), text), expected);
}

void TextConversionsTest::marksStayOnCharactersLeftAlone()
{
    // ￢ and ∵ read from their second codes: marked. Converted characters lose theirs.
    struct Case
    {
        TextConversion conversion;
        QString text;
        // A mark is a position in UTF-16 units and a value. The lists are in order of position,
        // before and after the conversion.
        std::vector<TextMark> marks;
        QString expected;
        std::vector<TextMark> expectedMarks;
    };
    // In the second case two pairs join before ∵, so its mark moves from 6 to 4, and the mark at 1
    // goes with the ﾞ it was on. In the third, ガ and パ each grow by a unit, so 3 becomes 5. When
    // duplicates are removed, the text and marks of the first line of a run stay (value 2, not 5),
    // though its break comes from the last. A trimmed blank takes its mark with it.
    const Case cases[] = {
        {TextConversion::FullWidthToHalfWidth, QStringLiteral("Ａ￢Ｂ∵"), {{0, 1}, {1, 2}, {3, 3}},
            QStringLiteral("A￢B∵"), {{1, 2}, {3, 3}}},
        {TextConversion::HalfWidthKanaToFullWidth, QStringLiteral("ｶﾞ￢ﾊﾟﾊ∵"),
            {{1, 9}, {2, 2}, {6, 3}}, QStringLiteral("ガ￢パハ∵"), {{1, 2}, {4, 3}}},
        {TextConversion::FullWidthKanaToHalfWidth, QStringLiteral("ガ￢パ∵"), {{1, 2}, {3, 3}},
            QStringLiteral("ｶﾞ￢ﾊﾟ∵"), {{2, 2}, {5, 3}}},
        {TextConversion::SortAscending, QStringLiteral("￢b\r\n∵a\r\n"), {{0, 2}, {4, 3}, {5, 7}},
            QStringLiteral("∵a\r\n￢b\r\n"), {{0, 3}, {1, 7}, {4, 2}}},
        // Equal lines keep their order: their marks tell them apart.
        {TextConversion::SortAscending, QStringLiteral("∵\n∵\na"), {{0, 1}, {2, 2}},
            QStringLiteral("a\n∵\n∵"), {{2, 1}, {4, 2}}},
        {TextConversion::SortDescending, QStringLiteral("a\n∵\n∵"), {{2, 1}, {4, 2}},
            QStringLiteral("∵\n∵\na"), {{0, 1}, {2, 2}}},
        {TextConversion::RemoveAdjacentDuplicateLines, QStringLiteral("￢\n￢\n∵"),
            {{0, 2}, {2, 5}, {4, 3}}, QStringLiteral("￢\n∵"), {{0, 2}, {2, 3}}},
        {TextConversion::TrimTrailingBlanks, QStringLiteral("￢ \n∵"), {{0, 2}, {1, 4}, {3, 3}},
            QStringLiteral("￢\n∵"), {{0, 2}, {2, 3}}},
    };
    for (const Case &c : cases) {
        const ConvertedText result = convertText(c.conversion, c.text, c.marks);
        QCOMPARE(result.text, c.expected);
        // A failed comparison leaves the slot, so the loop below cannot index past the end of the
        // shorter list.
        QCOMPARE(result.marks.size(), c.expectedMarks.size());
        for (std::size_t i = 0; i < result.marks.size(); ++i) {
            QCOMPARE(result.marks[i].position, c.expectedMarks[i].position);
            QCOMPARE(result.marks[i].value, c.expectedMarks[i].value);
        }
    }
}

// A large text is converted in parts at once: a kana and its voiced mark must join wherever the
// parts part, and the parts come out as the whole would.
void TextConversionsTest::largeTextInParts()
{
    const auto repeated = [](QStringView block, qsizetype times) {
        QString text;
        text.reserve(block.size() * times);
        for (qsizetype i = 0; i < times; ++i)
            text += block;
        return text;
    };
    // An odd number of ｶﾞ: the middle of the text falls on a voiced mark.
    const qsizetype pairs = ((qsizetype(9) << 20) / 2) | 1;
    // 9 << 20 is 9437184, so there are 4718593 pairs and 9437186 units. The middle is unit
    // 4718593, and odd units hold the marks; a cut there that ignored the kana before it would
    // give カ゛. Inside this slot the local names pairs and joined hide the helper functions.
    ConvertedText joined
        = convertText(TextConversion::HalfWidthKanaToFullWidth, repeated(u"ｶﾞ", pairs), {});
    QVERIFY(joined.changed);
    QCOMPARE(joined.text, repeated(u"ガ", pairs));
    // Starts with ｱ and ends with x, so nothing joins across two copies, and the converted text is
    // the converted block repeated. Marks after a kana that cannot take them and at the start of a
    // line are included.
    const QString block = u"ｱｲｳｴｵｶﾞｷﾞﾊﾟﾋﾟﾌﾞﾜﾞｳﾞ漢a\r\nﾞﾟｰ｡x"_qs;
    // The block has 28 units, which gives 337042 copies, made odd to 337043.
    const qsizetype blocks = ((qsizetype(9) << 20) / block.size()) | 1;
    const ConvertedText one = convertText(TextConversion::HalfWidthKanaToFullWidth, block, {});
    const ConvertedText many
        = convertText(TextConversion::HalfWidthKanaToFullWidth, repeated(block, blocks), {});
    QVERIFY(many.changed);
    QCOMPARE(many.text, repeated(one.text, blocks));
    // Kanji, hiragana, kana that is already full-width and ASCII leave this conversion nothing to
    // do.
    const QString plain = repeated(u"漢字かなカナabc\r\n", blocks);
    QVERIFY(!convertText(TextConversion::HalfWidthKanaToFullWidth, plain, {}).changed);
    // Unit for unit, in parts too: every part converted, a change in the last part alone seen,
    // the marks of the units left alone kept.
    const QString wide = u"Ａｂｃ１２！漢ａ\r\nかＺ"_qs;
    const QString big = repeated(wide, blocks);
    // The block has 12 units, so the marks lie on the first ｂ, on the last CR and on the final Ｚ.
    // Both letters are converted and lose theirs; the CR keeps its mark, at the same position,
    // since every unit is replaced by one unit.
    const std::vector<TextMark> marks {{1, 5}, {big.size() - 4, 6}, {big.size() - 1, 7}};
    const ConvertedText half = convertText(TextConversion::FullWidthToHalfWidth, big, marks);
    QCOMPARE(half.text,
        repeated(convertText(TextConversion::FullWidthToHalfWidth, wide, {}).text, blocks));
    QCOMPARE(half.marks, (std::vector<TextMark> {{big.size() - 4, 6}}));
    // The result is longer than the input here, as ガ becomes two units, so where a part's output
    // belongs depends on the lengths of the parts before it.
    const ConvertedText halfKana
        = convertText(TextConversion::FullWidthKanaToHalfWidth, repeated(one.text, blocks), {});
    QCOMPARE(halfKana.text,
        repeated(convertText(TextConversion::FullWidthKanaToHalfWidth, one.text, {}).text, blocks));
    QVERIFY(!convertText(TextConversion::FullWidthKanaToHalfWidth, repeated(u"abc漢\n", blocks), {})
                 .changed);
    // Sorted in parts and merged as one sort: lines of few letters, many of them alike.
    std::vector<QString> lines;
    const QString letters[] = {u"a"_qs, u"b"_qs, u"あ"_qs, u"漢"_qs, u"𠀋"_qs};
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same text in every run,
    // so a failure can be repeated.
    quint32 seed = 5;
    QString unsorted;
    while (unsorted.size() < (qsizetype(9) << 20)) {
        QString line;
        seed = seed * 1103515245 + 12345;
        // Lengths run from 0 to 8, so empty lines occur too. The upper bits are used because the
        // low bits of such a generator repeat after short periods.
        for (quint32 length = (seed >> 16) % 9; length > 0; --length) {
            seed = seed * 1103515245 + 12345;
            line += letters[(seed >> 16) % std::size(letters)];
        }
        unsorted += line + u'\n';
        lines.push_back(line);
    }
    // The sort need not be stable: without marks, equal lines cannot be told apart.
    std::sort(lines.begin(), lines.end()); // below U+E000, units sort as code points do
    QString sorted;
    for (const QString &line : lines)
        sorted += line + u'\n';
    QCOMPARE(convertText(TextConversion::SortAscending, unsorted, {}).text, sorted);
    QString descending;
    // Reading the ascending list backwards is enough for the same reason; the order of equal lines
    // would show only through marks.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        descending += *line + u'\n';
    QCOMPARE(convertText(TextConversion::SortDescending, unsorted, {}).text, descending);
    QString lastOnly = plain;
    // Replaces the final LF, so the one character to convert is the very last unit. A flag taken
    // from the first part alone would miss it.
    lastOnly.back() = u'Ａ';
    QVERIFY(convertText(TextConversion::FullWidthToHalfWidth, lastOnly, {}).changed);
}

void TextConversionsTest::dateAndTime()
{
    // A fixed offset from UTC, here +09:00, keeps the expected text the same on machines in any
    // time zone.
    const QDateTime when(QDate(2027, 1, 5), QTime(14, 3, 27), QTimeZone(9 * 3600));
    // Month, day and hour are written without a leading zero, the minute with one, and the 27
    // seconds are dropped.
    QCOMPARE(dateTimeText(when, DateTimeStyle::Japanese), QStringLiteral("2027年1月5日 14:03"));
    QCOMPARE(
        dateTimeText(when, DateTimeStyle::Iso8601), QStringLiteral("2027-01-05T14:03:27+09:00"));
    // -(3 * 3600 + 1800) is -12600 seconds, or -03:30: the sign and the half hour must both come
    // through. The hour 9 shows the padding, 09 in the ISO form and 9 in the Japanese one.
    const QDateTime morning(QDate(2027, 11, 25), QTime(9, 5), QTimeZone(-(3 * 3600 + 1800)));
    QCOMPARE(dateTimeText(morning, DateTimeStyle::Japanese), QStringLiteral("2027年11月25日 9:05"));
    QCOMPARE(
        dateTimeText(morning, DateTimeStyle::Iso8601), QStringLiteral("2027-11-25T09:05:00-03:30"));
}

// No application object is created, so nothing in these tests may rely on one.
QTEST_APPLESS_MAIN(TextConversionsTest)
#include "tst_textconversions.moc"
