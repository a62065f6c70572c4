/*
 * Checks the functions that find, count and replace CRLF, LF and CR breaks, against results
 * written out by hand. Qt Test calls a data slot first, then the slot of the same name once per
 * row, which fetches its columns and compares. Two slots have no table and check several functions
 * against one text each. No state passes between slots.
 */
#include "text/LineBreaks.h"

#include <QTest>

// Lets LineBreak be a column type for addColumn and QFETCH. The macro specialises a Qt template,
// so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(LineBreak)

namespace {

// The names are indexed by the enum's integer value, so their order must match the enumerators.
// "a\n" gives "a|Lf |None": the empty line after a final break is shown too.
QString lineDump(QStringView text)
{
    // "ab|CrLf" per line, joined by spaces: easy to read in a failure message.
    static const char *names[] = {"None", "CrLf", "Lf", "Cr"};
    QStringList parts;
    for (const Line &line : splitLines(text))
        parts << text.sliced(line.start, line.length).toString() + u'|'
                + QLatin1String(names[int(line.breakAfter)]);
    return parts.join(u' ');
}

} // namespace

// The slots share their names with the functions under test, which hide those functions inside the
// class. Calls from a slot therefore need the leading ::, while countLineBreaks and lineDump do
// not.
class LineBreaksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitLines_data();
    void splitLines();
    void splitLinesCoversTheText();
    void firstLineBreak_data();
    void firstLineBreak();
    void lineNumberAt_data();
    void lineNumberAt();
    void withLineBreaks_data();
    void withLineBreaks();
    void longTextOfOneKind();
};

void LineBreaksTest::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lines");
    // Even an empty text has one line, so the result is never an empty list.
    QTest::newRow("empty") << ""
                           << "|None";
    QTest::newRow("no break") << "abc"
                              << "abc|None";
    QTest::newRow("crlf") << "a\r\nb"
                          << "a|CrLf b|None";
    QTest::newRow("lf") << "a\nb"
                        << "a|Lf b|None";
    QTest::newRow("lone cr") << "a\rb"
                             << "a|Cr b|None";
    QTest::newRow("break at end") << "a\r\n"
                                  << "a|CrLf |None";
    QTest::newRow("lf cr is two breaks") << "a\n\rb"
                                         << "a|Lf |Cr b|None";
    // The first CR is followed by another CR and stands alone; the second takes the LF with it.
    QTest::newRow("cr cr lf") << "\r\r\n"
                              << "|Cr |CrLf |None";
    QTest::newRow("mixed") << "x\ny\r\nz\rw\n"
                           << "x|Lf y|CrLf z|Cr w|Lf |None";
    QTest::newRow("only breaks") << "\n\n"
                                 << "|Lf |Lf |None";
}

void LineBreaksTest::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QString, lines);
    QCOMPARE(lineDump(text), lines);
}

void LineBreaksTest::splitLinesCoversTheText()
{
    // Lines and breaks laid end to end give the text back, and countLineBreaks agrees.
    const QString text = QStringLiteral("\r\na\rb\n\r\nc\n\rd\r");
    QString rebuilt;
    const QList<Line> lines = ::splitLines(text);
    for (const Line &line : lines)
        rebuilt += text.sliced(line.start, line.length) + lineBreakText(line.breakAfter).toString();
    QCOMPARE(rebuilt, text);
    // The text has seven breaks and so eight lines, the last one empty because the text ends in a
    // CR.
    QCOMPARE(countLineBreaks(text), lines.size() - 1);
}

void LineBreaksTest::firstLineBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineBreak>("expected");
    // Without any break the answer falls back to CrLf, not None.
    QTest::newRow("none is crlf") << "abc" << LineBreak::CrLf;
    QTest::newRow("empty is crlf") << "" << LineBreak::CrLf;
    QTest::newRow("lf then crlf") << "a\nb\r\n" << LineBreak::Lf;
    QTest::newRow("cr then lf") << "a\rb\n" << LineBreak::Cr;
    QTest::newRow("cr at end") << "ab\r" << LineBreak::Cr;
    QTest::newRow("crlf") << "ab\r\ncd\n" << LineBreak::CrLf;
}

void LineBreaksTest::firstLineBreak()
{
    QFETCH(QString, text);
    QFETCH(LineBreak, expected);
    QCOMPARE(::firstLineBreak(text), expected);
}

void LineBreaksTest::lineNumberAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<qsizetype>("line");
    const QString mixed = QStringLiteral("ab\r\ncd\nef\rgh"); // lines start at 0, 4, 7, 10
    // The casts matter: a row value must have exactly the type of its column, and a plain 0 would
    // be an int.
    QTest::newRow("start") << mixed << qsizetype(0) << qsizetype(1);
    QTest::newRow("before crlf") << mixed << qsizetype(2) << qsizetype(1);
    // Position 3 lies between CR and LF. The line number rises only after the whole break.
    QTest::newRow("inside crlf") << mixed << qsizetype(3) << qsizetype(1);
    QTest::newRow("after crlf") << mixed << qsizetype(4) << qsizetype(2);
    QTest::newRow("before lf") << mixed << qsizetype(6) << qsizetype(2);
    QTest::newRow("after lf") << mixed << qsizetype(7) << qsizetype(3);
    QTest::newRow("after cr") << mixed << qsizetype(10) << qsizetype(4);
    QTest::newRow("end") << mixed << qsizetype(12) << qsizetype(4);
    // Positions outside the text count as its nearest end: 99 as 12, -5 as 0.
    QTest::newRow("beyond end") << mixed << qsizetype(99) << qsizetype(4);
    QTest::newRow("negative") << mixed << qsizetype(-5) << qsizetype(1);
    QTest::newRow("after final crlf") << "a\r\n" << qsizetype(3) << qsizetype(2);
    QTest::newRow("empty") << "" << qsizetype(0) << qsizetype(1);
}

void LineBreaksTest::lineNumberAt()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, pos);
    QFETCH(qsizetype, line);
    QCOMPARE(::lineNumberAt(text, pos), line);
}

void LineBreaksTest::withLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineBreak>("kind");
    QTest::addColumn<QString>("expected");
    const QString mixed = QStringLiteral("a\r\nb\nc\rd\n\r");
    // The final "\n\r" is two breaks, so two come out at the end, whatever the kind.
    QTest::newRow("to crlf") << mixed << LineBreak::CrLf << "a\r\nb\r\nc\r\nd\r\n\r\n";
    QTest::newRow("to lf") << mixed << LineBreak::Lf << "a\nb\nc\nd\n\n";
    QTest::newRow("to cr") << mixed << LineBreak::Cr << "a\rb\rc\rd\r\r";
    QTest::newRow("removed") << mixed << LineBreak::None << "abcd";
    QTest::newRow("no breaks") << "a\u00A0b" << LineBreak::Lf << "a\u00A0b";
}

void LineBreaksTest::withLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(LineBreak, kind);
    QFETCH(QString, expected);
    QCOMPARE(::withLineBreaks(text, kind), expected);
}

void LineBreaksTest::longTextOfOneKind()
{
    // A document of many lines: the scanner must find every break, not only the first of a kind.
    QString text;
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("line\n");
    text += QStringLiteral("tail\r\nend");
    QCOMPARE(countLineBreaks(text), 10001);
    QCOMPARE(::lineNumberAt(text, text.size()), 10002);
    QCOMPARE(::lineNumberAt(text, 5 * 500), 501);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(::splitLines(text).constLast(), (Line {text.size() - 3, 3, LineBreak::None}));
    // Each of the 10000 LF grows by one unit; the single CRLF keeps its size.
    QCOMPARE(::withLineBreaks(text, LineBreak::CrLf).size(), text.size() + 10000);
}

// Runs without an application object, as only strings are handled. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(LineBreaksTest)
#include "tst_linebreaks.moc"
