// The detailed counts: characters of each width, lines, blank lines and manuscript pages against
// hand-counted samples, the bytes a save would write, and the 詳細... button of the character
// count's question.
#include "editor/Document.h"
#include "tools/DetailedCounts.h"
#include "tools/ToolsFixture.h"

#include <QAction>

namespace {

QString times(const char16_t *piece, int count)
{
    return QString::fromUtf16(piece).repeated(count);
}

} // namespace

class DetailedCountsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manuscript_data();
    void manuscript();
    void widthsAndLines();
    void runsSplitInsideACharacter();
    void largeTextInPieces();
    void bytesAsSaved();
    void bytesCountedAsWritten();
    void detailsButton();
};

void DetailedCountsTest::manuscript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    const QString row = times(u"あ", 20);
    QTest::newRow("empty") << QString() << 0 << 0;
    QTest::newRow("one character") << u"あ"_qs << 1 << 1;
    QTest::newRow("a full row") << row << 1 << 1;
    QTest::newRow("one more starts a row") << row + u"い"_qs << 2 << 1;
    QTest::newRow("。 hangs") << row + u"。"_qs << 1 << 1;
    for (const char16_t *mark : {u"、", u"」", u"』", u"）"})
        QTest::addRow("%s hangs", QString::fromUtf16(mark).toUtf8().constData())
            << row + QString::fromUtf16(mark) << 1 << 1;
    QTest::newRow("one mark hangs, the next starts a row") << row + u"。」"_qs << 2 << 1;
    QTest::newRow("hangs at a second row's end") << row + row + u"、い"_qs << 3 << 1;
    QTest::newRow("no hanging at a row's start") << u"。あ"_qs << 1 << 1;
    QTest::newRow("a break ends the row, no hanging over it") << row + u"\n。"_qs << 2 << 1;
    QTest::newRow("empty lines take rows") << u"あ\n\nい"_qs << 3 << 1;
    QTest::newRow("half-width letters take a cell each") << times(u"a", 20) + u"）b"_qs << 2 << 1;
    QTest::newRow("a break at the page's end") << (row + u"\r\n"_qs).repeated(20) << 20 << 1;
    QTest::newRow("the next page") << (row + u"\r\n"_qs).repeated(20) + u"い"_qs << 21 << 2;
    QTest::newRow("a long line over a page") << times(u"あ", 401) << 21 << 2;
    QTest::newRow("a hanging mark at the page's end") << times(u"あ", 400) + u"。"_qs << 20 << 1;
}

void DetailedCountsTest::manuscript()
{
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, pages);
    const DetailedCounts counts = DetailedCounts::of({text, {}});
    QCOMPARE(counts.manuscriptRows, rows);
    QCOMPARE(counts.manuscriptPages(), pages);
}

void DetailedCountsTest::widthsAndLines()
{
    // a b space ｶ tab and an escaped byte are half-width; 漢, ａ and a pair full-width.
    const QString text = u"ab ｶ\t"_qs + QChar(0xDC81) + u"\r\n\r\n漢ａ𠀋\n\r"_qs;
    const DetailedCounts counts = DetailedCounts::of({text, {}});
    QCOMPARE(counts.halfWidth, 6);
    QCOMPARE(counts.fullWidth, 3);
    QCOMPARE(counts.characters, 9);
    QCOMPARE(counts.lines, 5);
    QCOMPARE(counts.blankLines, 3); // the empty line, the one after LF, the last
    // A line long enough to be counted in blocks.
    const DetailedCounts plain
        = DetailedCounts::of({u"abcdefghあいうえおかきくｱｲｳｴｵ１２３"_qs, {}});
    QCOMPARE(plain.halfWidth, 13);
    QCOMPARE(plain.fullWidth, 11);
    QCOMPARE(plain.manuscriptRows, 2);
}

void DetailedCountsTest::runsSplitInsideACharacter()
{
    const QString front = u"ab\r"_qs + QChar(0xD840);
    const QString back = QChar(0xDC0B) + u"\nc"_qs;
    const DetailedCounts split = DetailedCounts::of({front, back});
    const QString whole = front + back;
    QCOMPARE(split, DetailedCounts::of({whole, {}}));
    QCOMPARE(split.lines, 3); // ab / (pair) / c: the CR and the LF are apart
    QCOMPARE(split.characters, 4);
    // Blocks of units are counted at once where nothing in them needs a look of its own: a text
    // of every kind of unit counts the same wherever its runs part, so wherever its blocks fall.
    QString mixed;
    const QString pieces[] = {u"あいう"_qs, u"ab"_qs, u"。"_qs, u"」"_qs, u"\r\n"_qs, u"\n"_qs,
        u"𠀋"_qs, u"ｶﾞ"_qs, u"漢字かな"_qs, u"\r"_qs, u"）"_qs, u"xyz12"_qs};
    for (int i = 0; i < 3000; ++i)
        mixed += pieces[(i * 7 + i / 13) % std::size(pieces)];
    const DetailedCounts counts = DetailedCounts::of({mixed, {}});
    for (qsizetype at : {1, 3, 5, 7, 1001, 2002})
        QCOMPARE(DetailedCounts::of({QStringView(mixed).first(at), QStringView(mixed).sliced(at)}),
            counts);
}

// A large text is counted in pieces at once, each from a line start: the pieces' counts must add
// up to what the text counts as one, wherever the pieces and the runs part.
void DetailedCountsTest::largeTextInPieces()
{
    QString mixed;
    const QString pieces[]
        = {u"あいう"_qs, u"ab"_qs, u"。"_qs, u"」"_qs, u"\r\n"_qs, u"\n"_qs, u"𠀋"_qs, u"ｶﾞ"_qs,
            u"漢字かな"_qs, u"\r"_qs, u"）"_qs, u"xyz12"_qs, QString(QChar(0xDC81))};
    for (int i = 0; i < 3000; ++i)
        mixed += pieces[(i * 7 + i / 13) % std::size(pieces)];
    mixed += u"x\r\n"_qs;
    // Breaks of CR LF alone, so that a piece's end would part each of them.
    const QString crLf = u"あいうえおかきくけこさしすせそたちつてと。\r\n\r\n"_qs;
    for (const QString &block : {mixed, crLf}) {
        const DetailedCounts one = DetailedCounts::of({block, {}});
        QString text;
        // Past two pieces' worth, an odd number, so that the middle falls inside a block.
        const qsizetype blocks = ((qsizetype(9) << 20) / block.size()) | 1;
        text.reserve(blocks * block.size());
        for (qsizetype i = 0; i < blocks; ++i)
            text += block;
        // Each block starts a line and ends with a break, its last line (empty) the next one's
        // first.
        DetailedCounts expected;
        expected.fullWidth = blocks * one.fullWidth;
        expected.halfWidth = blocks * one.halfWidth;
        expected.characters = blocks * one.characters;
        expected.lines = 1 + blocks * (one.lines - 1);
        expected.blankLines = 1 + blocks * (one.blankLines - 1);
        expected.manuscriptRows = blocks * one.manuscriptRows;
        QCOMPARE(DetailedCounts::of({text, {}}), expected);
        for (const qsizetype at :
            {qsizetype(1), text.size() / 2, text.size() / 3 + 1, text.size() - 1})
            QCOMPARE(
                DetailedCounts::of({QStringView(text).first(at), QStringView(text).sliced(at)}),
                expected);
        for (const Encoding encoding : {Encoding::Cp932, Encoding::Utf8}) {
            Document document;
            document.setText(text);
            document.file().format.encoding = encoding;
            QCOMPARE(encodedSizeOf(document), encodedSizeByWriting(document));
        }
    }
}

void DetailedCountsTest::bytesAsSaved()
{
    struct Case
    {
        Encoding encoding;
        std::optional<LineBreak> finalBreak;
        qint64 bytes;
    };
    // あ a CR LF ｶ, then the final break.
    for (const Case &c : {Case {Encoding::Cp932, LineBreak::CrLf, 8}, {Encoding::Utf8, {}, 9},
             {Encoding::Utf8Bom, LineBreak::Lf, 13}, {Encoding::Utf16LE, LineBreak::CrLf, 16}}) {
        Document document;
        document.setText(u"あa\r\nｶ"_qs);
        document.file().format.encoding = c.encoding;
        document.file().finalBreak = c.finalBreak;
        QCOMPARE(encodedSizeOf(document), c.bytes);
    }
}

void DetailedCountsTest::bytesCountedAsWritten()
{
    // Pairs, escapes of bytes (one that reads back, one that would not), characters CP932 lacks,
    // half-width kana, a yen sign, a character of two codes read from its second.
    const QString text = u"a𠀋"_qs + QChar(0xDC81) + u"é"_qs + QChar(0xDCA0) + QChar(0xD800)
        + u"ｶﾞ\u00A5￢∵\r\nあ\n"_qs;
    for (const Encoding encoding : allEncodings) {
        for (const std::optional<LineBreak> finalBreak :
            {std::optional<LineBreak>(), {LineBreak::CrLf}}) {
            Document document;
            document.setText(text);
            document.setMarks({{11, 2}});
            document.file().format.encoding = encoding;
            document.file().finalBreak = finalBreak;
            QCOMPARE(encodedSizeOf(document), encodedSizeByWriting(document));
        }
    }
}

void DetailedCountsTest::detailsButton()
{
    ToolsFixture f(QByteArray("\x82\xa0\x82\xa0\r\n\r\nab\r\n"));
    f.host.boxAnswers = {vbMore, vbOK, vbCancel};
    f.main->menuItem(u"mnuCharCount"_qs)->trigger();
    QCOMPARE(f.host.boxes.size(), 3);
    const QString question = u"文字数：4\r\n\r\nテキストに結果をコピーしますか？"_qs;
    QCOMPARE(f.host.boxes[0].prompt, question);
    QCOMPARE(f.host.boxes[0].buttons, MsgBoxCode::OkCancel);
    QCOMPARE(f.host.boxes[0].title, u"文字数カウント"_qs);
    QCOMPARE(
        f.host.boxes[0].buttonTexts, (QStringList {u"OK"_qs, u"キャンセル"_qs, u"詳細..."_qs}));
    QCOMPARE(f.host.boxes[1].prompt,
        u"文字数：4 文字\r\n　全角：2 文字\r\n　半角：2 文字\r\n行数：3 行\r\n空行：1 行\r\n"
        u"バイト数：12 バイト (Shift_JIS (CP932), CR LF)\r\n400字詰め原稿用紙：1 枚 (3 行)"_qs);
    QCOMPARE(f.host.boxes[2].prompt, question); // back to the question, which is cancelled
    QCOMPARE(f.text().text(), u"ああ\r\n\r\nab"_qs);
}

QTEST_MAIN(DetailedCountsTest)
#include "tst_detailedcounts.moc"
