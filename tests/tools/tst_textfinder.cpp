// Finding with the dialogs' options, without windows: case, width, whole words, patterns,
// wrap-around, backward, across the store's gap, and the references of a replacement.
#include "tools/TextFinder.h"

#include <QtTest>

namespace {

// An aggregate, so a constant lists only the leading flags it needs and the rest keep their
// defaults. The defaults are the strictest plain search: case and width both count, and there is
// no wrap.
struct Options
{
    bool matchCase = true;
    bool matchWidth = true;
    bool wholeWord = false;
    bool regex = false;
    bool wrap = false;
    // The five flags are passed by position, so their order here must match that of FindOptions.
    // They are all bool, so a swapped pair would still compile and only change what is searched.
    operator FindOptions() const { return {matchCase, matchWidth, wholeWord, regex, wrap}; }
};

constexpr Options exact;
constexpr Options anyCase {false};
constexpr Options anyWidth {true, false};
constexpr Options anyCaseOrWidth {false, false};
constexpr Options words {true, true, true};
// The third flag has to be written out to reach the fourth: {true, true, false, true} is case,
// width, no whole words, pattern.
constexpr Options pattern {true, true, false, true};
constexpr Options wraps {true, true, false, false, true};

} // namespace

// Lets the data tables hold Options in a column and QFETCH read it back. The macro has to stand
// outside the namespace, after the complete type.
Q_DECLARE_METATYPE(Options)

class TextFinderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void next_data();
    void next();
    void previous_data();
    void previous();
    void acrossTheGap();
    void everyMatch();
    void badPattern();
    void replacementReferences();
};

// Starts and lengths are in UTF-16 units of the searched text, not of the key. The two differ when
// width is ignored, as the kana rows show.
void TextFinderTest::next_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Options>("options");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("start"); // -1: none
    QTest::addColumn<qsizetype>("length");
    // The typed parameters turn plain numbers into qsizetype. Streaming an int straight into a
    // qsizetype column would fail QTest's check of column types.
    const auto row = [](const char *name, const QString &text, const QString &key, Options options,
                         qsizetype from, qsizetype start, qsizetype length) {
        QTest::newRow(name) << text << key << options << from << start << length;
    };
    // "bc" stands at 1 and 4. Searching from 2 passes the first and finds 4.
    row("exact", u"abcabc"_qs, u"bc"_qs, exact, 2, 4, 2);
    row("exact: case counts", u"ABC"_qs, u"abc"_qs, exact, 0, -1, 0);
    row("case", u"ABC abc"_qs, u"abc"_qs, anyCase, 0, 0, 3);
    row("case: full-width letters", u"ＡＢＣ"_qs, u"ａｂｃ"_qs, anyCase, 0, 0, 3);
    row("case: Greek", u"ΑΒΓ"_qs, u"αβγ"_qs, anyCase, 0, 0, 3);
    row("case: width still counts", u"ＡＢＣ"_qs, u"abc"_qs, anyCase, 0, -1, 0);
    row("width: full-width for ASCII", u"xＡＢＣ"_qs, u"ABC"_qs, anyWidth, 0, 1, 3);
    row("width: ASCII for full-width", u"A1!"_qs, u"Ａ１！"_qs, anyWidth, 0, 0, 3);
    row("width: the ideographic space", u"a\u3000b"_qs, u"a b"_qs, anyWidth, 0, 0, 3);
    row("width: case still counts", u"ａｂｃ"_qs, u"ABC"_qs, anyWidth, 0, -1, 0);
    row("width and case", u"ａｂｃ"_qs, u"ABC"_qs, anyCaseOrWidth, 0, 0, 3);
    // Each half-width kana here is a letter plus a separate voicing mark, so the two characters of
    // the key cover four units of text. The next row is the reverse: four units of key match two
    // of text.
    row("width: voiced half-width kana", u"ｶﾞｷﾞ"_qs, u"ガギ"_qs, anyWidth, 0, 0, 4);
    row("width: voiced full-width kana", u"ガギ"_qs, u"ｶﾞｷﾞ"_qs, anyWidth, 0, 0, 2);
    row("width: semi-voiced", u"パ"_qs, u"ﾊﾟ"_qs, anyWidth, 0, 0, 1);
    row("width: ヴ", u"ｳﾞｪ"_qs, u"ヴェ"_qs, anyWidth, 0, 0, 3);
    // The letter at 0 belongs to the mark after it and reads as ガ, so the first real カ is the one
    // at 2, with length 1.
    row("width: ｶ of ｶﾞ is no カ", u"ｶﾞｶ"_qs, u"カ"_qs, anyWidth, 0, 2, 1);
    row("width: kana signs", u"｢ｱｰ｣"_qs, u"「アー」"_qs, anyWidth, 0, 0, 4);
    row("width: hiragana stays", u"か"_qs, u"カ"_qs, anyWidth, 0, -1, 0);
    // The literal is in two pieces because A, B and C are hex digits: joined, they would be read
    // as part of the \x escape. The lone unit takes one place, so the match starts at 2.
    row("escaped bytes are passed over",
        u"x\xdc81"
        u"ABC"_qs,
        u"abc"_qs, anyCase, 0, 2, 3);
    // From 1 the first "cat" is already behind, the one at 4 runs on into "catalog", and the one
    // at 12 stands alone.
    row("whole word", u"cat catalog cat"_qs, u"cat"_qs, words, 1, 12, 3);
    row("whole word at the start", u"cat."_qs, u"cat"_qs, words, 0, 0, 3);
    // A change of script ends a word: 東京 at 0 runs on into another kanji and is refused, while the
    // one at 4 follows kana and ends the text.
    row("whole word: kanji then kanji", u"東京都と東京"_qs, u"東京"_qs, words, 0, 4, 2);
    row("whole word: kanji then kana", u"東京に"_qs, u"東京"_qs, words, 0, 0, 2);
    row("whole word: inside katakana", u"テストケース"_qs, u"テスト"_qs, words, 0, -1, 0);
    row("pattern", u"a1 b22 c333"_qs, u"\\d{2,}"_qs, pattern, 0, 4, 2);
    // CR LF is one break but two units, so the line's "b" is at 4.
    row("pattern: ^ after CR LF", u"ab\r\nb"_qs, u"^b"_qs, pattern, 0, 4, 1);
    row("pattern: $ before a lone CR", u"ab\rc"_qs, u"b$"_qs, pattern, 0, 1, 1);
    row("pattern: . stops at a break", u"a\r\nb"_qs, u"a.b"_qs, pattern, 0, -1, 0);
    // "x*" could match nothing at all at 0. An empty match is reported as none.
    row("pattern: no empty match", u"abc"_qs, u"x*"_qs, pattern, 0, -1, 0);
    row("pattern without case", u"xAbC"_qs, u"a.c"_qs, Options {false, true, false, true}, 0, 1, 3);
    row("pattern of whole words", u"ab abc"_qs, u"a\\w+"_qs, Options {true, true, true, true}, 0, 0,
        2);
    row("no wrap", u"abc abc"_qs, u"abc"_qs, exact, 5, -1, 0);
    // The second "abc" starts at 4, just before the search does, so only wrapping finds anything,
    // and it begins again from 0.
    row("wrap", u"abc abc"_qs, u"abc"_qs, wraps, 5, 0, 3);
    row("wrap: none at all", u"abc"_qs, u"x"_qs, wraps, 2, -1, 0);
}

void TextFinderTest::next()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(Options, options);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    const TextFinder finder(key, options);
    QVERIFY2(finder.isValid(), qPrintable(finder.error()));
    const TextMatch match = finder.next(TextSpans {text, {}}, from);
    QCOMPARE(match.start, start);
    // For a search that finds nothing only the start of -1 is a promise, so the length is left
    // unchecked.
    if (start >= 0)
        QCOMPARE(match.length, length);
}

// All rows search "abc abc abc", with matches at 0, 4 and 8. A match counts only if it ends at or
// before the end column: with 10 the one at 8 would end at 11, so 4 is the answer.
void TextFinderTest::previous_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Options>("options");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<qsizetype>("start");
    QTest::newRow("exact") << u"abc"_qs << exact << qsizetype(11) << qsizetype(8);
    QTest::newRow("ends at end") << u"abc"_qs << exact << qsizetype(7) << qsizetype(4);
    QTest::newRow("without case") << u"ABC"_qs << anyCase << qsizetype(10) << qsizetype(4);
    QTest::newRow("pattern") << u"b."_qs << pattern << qsizetype(11) << qsizetype(9);
    QTest::newRow("none before") << u"abc"_qs << exact << qsizetype(2) << qsizetype(-1);
    QTest::newRow("wrap to the last") << u"abc"_qs << wraps << qsizetype(2) << qsizetype(8);
}

void TextFinderTest::previous()
{
    QFETCH(QString, key);
    QFETCH(Options, options);
    QFETCH(qsizetype, end);
    QFETCH(qsizetype, start);
    const QString text = u"abc abc abc"_qs;
    const TextFinder finder(key, options);
    QCOMPARE(finder.previous(TextSpans {text, {}}, end).start, start);

    // Far back: the windows grow until one holds the text's only match.
    const QString far = u"abc"_qs + QString(100000, u'-');
    const TextSpans farText {far, {}};
    // The right place depends on the row's key, 0 for "abc" but 1 for "b.", so the forward search
    // supplies the expected value. Starting at the very end means no row needs to wrap.
    QCOMPARE(finder.previous(farText, far.size()).start, finder.next(farText, 0).start);
}

void TextFinderTest::acrossTheGap()
{
    // A match split by the store's gap is found by every kind of search.
    const QString front = u"xx ab"_qs;
    const QString back = u"C yy"_qs;
    // Together the spans read "xx abC yy". The match covers 3 to 6 and the gap falls before its
    // last unit. The capital C is why each of the options ignores case.
    const TextSpans text {front, back};
    for (const Options options :
        {anyCase, Options {false, true, true}, Options {false, true, false, true}}) {
        const TextFinder finder(u"abc"_qs, options);
        QCOMPARE(finder.next(text, 0).start, 3);
        QCOMPARE(finder.previous(text, text.size()).start, 3);
    }
}

void TextFinderTest::everyMatch()
{
    const QString text = u"aaaa Aa"_qs;
    // Collects only the starts, so that each expectation is a short list.
    const auto starts = [&text](const QString &key, Options options) {
        QList<qsizetype> out;
        for (const TextMatch &match : TextFinder(key, options).all(TextSpans {text, {}}))
            out << match.start;
        return out;
    };
    // Matches do not overlap: after the one at 0 the search goes on at 2, so 1 is not listed.
    // Without case the "Aa" at 5 joins them.
    QCOMPARE(starts(u"aa"_qs, exact), QList<qsizetype>({0, 2}));
    QCOMPARE(starts(u"aa"_qs, anyCase), QList<qsizetype>({0, 2, 5}));
    // The pattern takes the whole run of four as one match, then the two letters after the space.
    QCOMPARE(starts(u"a+"_qs, Options {false, true, false, true}), QList<qsizetype>({0, 5}));
    // The rows shown: a slice, its matches at their places in the text.
    const std::vector<TextMatch> shown = TextFinder(u"a"_qs, anyCase).allIn(u"xAx"_qs, 40);
    // Checked first because a failed QCOMPARE leaves the function, so the element below is read
    // only if it exists.
    QCOMPARE(shown.size(), std::size_t(1));
    // The letter is at 1 in the slice and the slice begins at 40 in the text, which gives 41.
    QCOMPARE(shown[0].start, 41);
}

void TextFinderTest::badPattern()
{
    const TextFinder finder(u"a(b"_qs, pattern);
    QVERIFY(!finder.isValid());
    // The position is counted from 1, so the end of the three-character pattern, where the closing
    // parenthesis is missed, reads as 4.
    QVERIFY2(finder.error().startsWith(u"正規表現が正しくありません (4 文字目)。"_qs),
        qPrintable(finder.error()));
    // The text holds the key letter for letter, yet nothing is found: a broken pattern does not
    // fall back to a plain search.
    QVERIFY(!finder.next(TextSpans {u"a(b"_qs, {}}, 0).found());
    QVERIFY(!TextFinder(QString(), exact).isValid());
}

void TextFinderTest::replacementReferences()
{
    const QString text = u"to me@host."_qs;
    const TextSpans spans {text, {}};
    const TextFinder finder(u"(\\w+)@(\\w+)"_qs, pattern);
    const TextMatch match = finder.next(spans, 0);
    QCOMPARE(match.start, 3);
    // Group 1 is "me" and group 2 "host". Both \2 and $1 name a group, ${1} sets the number apart
    // from what follows, and $& is the whole match. $$ and a doubled backslash give one character
    // each, \n becomes the line break passed in, and $9, a group the pattern lacks, becomes
    // nothing.
    QCOMPARE(finder.replacementFor(spans, match, u"\\2 at $1, ${1}$& $$\\\\ \\t\\n$9"_qs, u"\r\n"),
        u"host at me, meme@host $\\ \t\r\n"_qs);
    // A plain key's replacement is taken as it is.
    const TextFinder plain(u"me"_qs, anyCase);
    QCOMPARE(plain.replacementFor(spans, plain.next(spans, 0), u"$1\\n"_qs, u"\r\n"), u"$1\\n"_qs);
}

// Runs without a GUI application object. The .moc include is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TextFinderTest)
#include "tst_textfinder.moc"
