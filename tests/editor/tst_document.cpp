// The document without a window: its text, selection, commands, history, signals and load, under
// a QCoreApplication (no QGuiApplication, no widget).
#include "editor/Document.h"
#include "support/EditCases.h"
#include "text/LineBreaks.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(LineBreak)
using DocumentEdit = std::function<void(Document &)>;
Q_DECLARE_METATYPE(DocumentEdit)

using namespace editcases;

class DocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noGuiApplication();
    void roundTrip_data();
    void roundTrip();
    void documentBreakChangeKeepsBreaks();
    void unicodeSeparators();
    void positionsAroundBreaks_data();
    void positionsAroundBreaks();
    void positionInsideCrLfSnaps();
    void surrogatePair();
    void setSelTextKeepsBreaks_data();
    void setSelTextKeepsBreaks();
    void deleteKeysRemoveWholeBreaks_data();
    void deleteKeysRemoveWholeBreaks();
    void appendTextJoinsSplitCrLf_data();
    void appendTextJoinsSplitCrLf();
    void randomEditsUndoAndRedo_data();
    void randomEditsUndoAndRedo();
    void undoBringsMarksBack_data();
    void undoBringsMarksBack();
    void conversionStepCarriesItsBreaks();
    void boundaries_data();
    void boundaries();
    void changesTellTheirRange_data();
    void changesTellTheirRange();
    void userEditSignal();
    void loadMakesReadersWait();
    void snapshotKeepsTheTextOfItsTime_data();
    void snapshotKeepsTheTextOfItsTime();
};

void DocumentTest::noGuiApplication()
{
    // What this file shows holds for a document in a program without a window system.
    QVERIFY(QCoreApplication::instance());
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
}

void DocumentTest::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineBreak>("kind");
    const struct
    {
        const char *name;
        QString text;
    } texts[] = {
        {"empty", ""},
        {"one line", "abc"},
        {"crlf", "a\r\nb"},
        {"lf", "a\nb"},
        {"cr", "a\rb"},
        {"mixed", Mixed},
        {"lf cr", "a\n\rb"},
        {"breaks only", "\r\r\n\n\r\n\r"},
        {"break at both ends", "\nab\r"},
        {"nbsp and emoji", QStringLiteral("a\u00A0b\r\n") + Emoji + u'\n'},
        {"escapes and line separator", Escape + QStringLiteral("x\u2028y")},
    };
    for (const auto &t : texts) {
        for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr})
            QTest::addRow("%s, document %d", t.name, int(kind)) << t.text << kind;
    }
}

void DocumentTest::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(LineBreak, kind);
    Document doc;
    QSignalSpy changes(&doc, &Document::changed);
    load(doc, text, kind);
    QCOMPARE(doc.text(), text);
    QCOMPARE(doc.length(), text.size());
    QCOMPARE(doc.breakCount(), countLineBreaks(text));
    QCOMPARE(doc.selStart(), 0);
    QCOMPARE(doc.isUndoAvailable(), false);
    QCOMPARE(changes.size(), text.isEmpty() ? 0 : 1);
    select(doc, 0, text.size());
    QCOMPARE(doc.selText(), text);
}

void DocumentTest::documentBreakChangeKeepsBreaks()
{
    // Loading sets the break before the text, but a later change must not alter the text.
    Document doc;
    doc.setText(Mixed);
    doc.setDocumentBreak(LineBreak::Lf);
    QCOMPARE(doc.text(), Mixed);
    doc.setDocumentBreak(LineBreak::Cr);
    QCOMPARE(doc.text(), Mixed);
    QCOMPARE(doc.length(), Mixed.size());
    select(doc, Mixed.size());
    doc.insertBreak();
    QCOMPARE(doc.text(), Mixed + u'\r');
}

void DocumentTest::unicodeSeparators()
{
    // Placed by code, the Unicode separators are characters of a line like any other.
    Document doc;
    doc.setText(QStringLiteral("a\u2029b\uFDD0c\u2028d"));
    QCOMPARE(doc.text(), QStringLiteral("a\u2029b\uFDD0c\u2028d"));
    QCOMPARE(doc.store().rowCount(), 1);
    // A user's paste treats the Unicode separators as line breaks.
    doc.setDocumentBreak(LineBreak::Lf);
    doc.setText(QString());
    doc.pasteFromUser(QStringLiteral("a\u2028b\u2029c"));
    QCOMPARE(doc.text(), QStringLiteral("a\nb\nc"));
}

void DocumentTest::positionsAroundBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineBreak>("kind");
    const QString text = QStringLiteral("ab\r\ncd\nef\rgh\r\n\n\r") + Emoji + u'x';
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr})
        QTest::addRow("document %d", int(kind)) << text << kind;
}

void DocumentTest::positionsAroundBreaks()
{
    // Every selection between whole positions reads back as set, and selects what the text has.
    QFETCH(QString, text);
    QFETCH(LineBreak, kind);
    Document doc;
    load(doc, text, kind);
    const QList<qsizetype> positions = wholePositions(text);
    for (const qsizetype start : positions) {
        for (const qsizetype end : positions) {
            if (end < start)
                continue;
            select(doc, start, end - start);
            QCOMPARE(doc.selStart(), start);
            QCOMPARE(doc.selLength(), end - start);
            QCOMPARE(doc.selText(), text.sliced(start, end - start));
        }
    }
    select(doc, text.size() + 5, 3);
    QCOMPARE(doc.selStart(), text.size());
    QCOMPARE(doc.selLength(), 0);
}

void DocumentTest::positionInsideCrLfSnaps()
{
    // A caret cannot stand between CR and LF: it goes before the break, and a selection that ends
    // there takes the whole break.
    Document doc;
    load(doc, Mixed, LineBreak::Lf);
    doc.setSelStart(3);
    QCOMPARE(doc.selStart(), 2);
    select(doc, 0, 3);
    QCOMPARE(doc.selText(), QStringLiteral("ab\r\n"));
    QCOMPARE(doc.selLength(), 4);
}

void DocumentTest::surrogatePair()
{
    Document doc;
    const QString text = u'a' + Emoji + u'b';
    doc.setText(text);
    QCOMPARE(doc.length(), 4);
    select(doc, 1, 2);
    QCOMPARE(doc.selText(), Emoji);
    select(doc, 3);
    doc.removeByKey(false, false);
    QCOMPARE(doc.text(), QStringLiteral("ab"));
}

void DocumentTest::setSelTextKeepsBreaks_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("with");
    // Mixed is "ab\r\ncd\nef\rgh".
    QTest::newRow("insert lf in crlf line") << qsizetype(1) << qsizetype(0) << "X\nY";
    QTest::newRow("replace across all breaks") << qsizetype(1) << qsizetype(10) << "\r";
    QTest::newRow("remove crlf") << qsizetype(2) << qsizetype(2) << "";
    QTest::newRow("remove lf line") << qsizetype(4) << qsizetype(3) << "";
    QTest::newRow("at start") << qsizetype(0) << qsizetype(0) << "\r\n\n";
    QTest::newRow("at end") << qsizetype(12) << qsizetype(0) << "\rz\r\n";
    QTest::newRow("whole text") << qsizetype(0) << qsizetype(12) << "q\nr";
    QTest::newRow("line start after cr") << qsizetype(10) << qsizetype(0) << "\n";
}

void DocumentTest::setSelTextKeepsBreaks()
{
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(QString, with);
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        Document doc;
        load(doc, Mixed, kind);
        QSignalSpy userEdits(&doc, &Document::userEdited);
        select(doc, start, length);
        doc.setSelText(with);
        const QString expected = replaced(Mixed, start, length, with);
        QCOMPARE(doc.text(), expected);
        QCOMPARE(doc.length(), expected.size());
        QCOMPARE(doc.selStart(), start + with.size());
        QCOMPARE(userEdits.size(), 0);
        doc.undo();
        QCOMPARE(doc.text(), Mixed);
    }
}

void DocumentTest::deleteKeysRemoveWholeBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<QString>("expected");
    // Mixed is "ab\r\ncd\nef\rgh".
    QTest::newRow("backspace crlf") << Mixed << Qt::Key_Backspace << qsizetype(4) << "abcd\nef\rgh";
    QTest::newRow("backspace lf") << Mixed << Qt::Key_Backspace << qsizetype(7) << "ab\r\ncdef\rgh";
    QTest::newRow("backspace cr") << Mixed << Qt::Key_Backspace << qsizetype(10)
                                  << "ab\r\ncd\nefgh";
    QTest::newRow("delete crlf") << Mixed << Qt::Key_Delete << qsizetype(2) << "abcd\nef\rgh";
    QTest::newRow("delete lf") << Mixed << Qt::Key_Delete << qsizetype(6) << "ab\r\ncdef\rgh";
    QTest::newRow("delete cr") << Mixed << Qt::Key_Delete << qsizetype(9) << "ab\r\ncd\nefgh";
    QTest::newRow("backspace at start") << Mixed << Qt::Key_Backspace << qsizetype(0) << Mixed;
    QTest::newRow("delete at end") << Mixed << Qt::Key_Delete << qsizetype(12) << Mixed;
    // Removing the break after an empty line takes that line out whole in the widget.
    const QString emptyLine = QStringLiteral("a\r\n\rb");
    QTest::newRow("backspace after empty line")
        << emptyLine << Qt::Key_Backspace << qsizetype(4) << "a\r\nb";
    QTest::newRow("delete on empty line")
        << emptyLine << Qt::Key_Delete << qsizetype(3) << "a\r\nb";
    QTest::newRow("backspace on empty line")
        << emptyLine << Qt::Key_Backspace << qsizetype(3) << "a\rb";
}

void DocumentTest::deleteKeysRemoveWholeBreaks()
{
    QFETCH(QString, text);
    QFETCH(Qt::Key, key);
    QFETCH(qsizetype, at);
    QFETCH(QString, expected);
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        Document doc;
        load(doc, text, kind);
        doc.setSelStart(at);
        doc.removeByKey(key == Qt::Key_Delete, false);
        QCOMPARE(doc.text(), expected);
        QCOMPARE(doc.length(), expected.size());
        doc.undo();
        QCOMPARE(doc.text(), text);
        doc.redo();
        QCOMPARE(doc.text(), expected);
    }
}

void DocumentTest::appendTextJoinsSplitCrLf_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("then"); // what follows the start before the pieces come
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("cr | lf") << "a"
                             << "" << QStringList {"\r", "\nb"};
    QTest::newRow("cr | lf cr | lf") << ""
                                     << "" << QStringList {"x\r", "\n\r", "\ny"};
    QTest::newRow("cr | cr") << "a\r"
                             << "" << QStringList {"\r", "b"};
    QTest::newRow("text ends in cr") << "a\r"
                                     << "" << QStringList {"\n", "\n"};
    QTest::newRow("lf | lf") << ""
                             << "" << QStringList {"a\n", "\nb"};
    QTest::newRow("plain pieces") << "a\nb"
                                  << "" << QStringList {"c", "d\r\ne", ""};
    // The CR at the end put there by Enter or by code replacing the selection, then an LF that
    // starts a piece (as an HTTP answer comes): one CR LF, and the LF is not lost.
    QTest::newRow("Enter, then lf") << ""
                                    << "Enter" << QStringList {u"\nb\xDC81"_qs};
    QTest::newRow("cr by setSelText, then lf") << "x"
                                               << "setSelText" << QStringList {u"\nb\xDC81"_qs};
}

void DocumentTest::appendTextJoinsSplitCrLf()
{
    QFETCH(QString, start);
    QFETCH(QString, then);
    QFETCH(QStringList, pieces);
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        Document doc;
        load(doc, start, kind);
        doc.setSelStart(doc.length());
        if (then == u"Enter")
            doc.insertBreak();
        else if (then == u"setSelText")
            doc.setSelText(u"\r"_qs);
        QString expected = doc.text();
        QSignalSpy userEdits(&doc, &Document::userEdited);
        for (const QString &piece : pieces) {
            doc.appendText(piece);
            expected += piece;
        }
        QCOMPARE(doc.text(), expected);
        QCOMPARE(doc.length(), expected.size());
        QCOMPARE(doc.breakCount(), countLineBreaks(expected));
        QCOMPARE(doc.isUndoAvailable(), false);
        QCOMPARE(userEdits.size(), 0);
    }
}

void DocumentTest::randomEditsUndoAndRedo_data()
{
    QTest::addColumn<LineBreak>("kind");
    QTest::addColumn<quint32>("seed");
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        for (const quint32 seed : {1u, 2u, 3u})
            QTest::addRow("document %d, seed %u", int(kind), seed) << kind << seed;
    }
}

void DocumentTest::randomEditsUndoAndRedo()
{
    // Edits by code and by the user anywhere in a text of mixed breaks, checked against a plain
    // string after every step; then undo back to the start and redo to the end, exactly.
    QFETCH(LineBreak, kind);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QString pieces[] = {"a", "b", "\r", "\n", "\r\n", Emoji, "\u00A0"};
    auto randomText = [&] {
        QString text;
        for (int i = random.bounded(6); i > 0; --i)
            text += pieces[random.bounded(int(std::size(pieces)))];
        return text;
    };
    const QString first = QStringLiteral("one\r\ntwo\nthree\rfour\r\n\nfive");
    Document doc;
    load(doc, first, kind);
    QString model = first;
    QStringList states {model};
    for (int step = 0; step < 150; ++step) {
        const QList<qsizetype> positions = wholePositions(model);
        const qsizetype start = positions[random.bounded(int(positions.size()))];
        QList<qsizetype> ends;
        for (const qsizetype p : positions) {
            if (p >= start && p <= start + 6)
                ends << p;
        }
        const qsizetype length = ends[random.bounded(int(ends.size()))] - start;
        select(doc, start, length);
        const auto plainBefore = [&] {
            const QChar before = start > 0 ? model[start - 1] : QChar(u'\n');
            return before != u'\r' && before != u'\n' && !before.isSurrogate();
        };
        switch (random.bounded(7)) {
        case 0: {
            const QString text = randomText();
            doc.setSelText(text);
            model = replaced(model, start, length, text);
            break;
        }
        case 1: {
            const QString text = randomText();
            doc.pasteFromUser(text);
            model = replaced(model, start, length, withLineBreaks(text, kind));
            break;
        }
        case 2:
            doc.insertBreak();
            model = replaced(model, start, length, lineBreakText(kind).toString());
            break;
        case 3:
            // Undo may take the two keys apart, so the state between them is one to come back to.
            doc.typeText(u"x");
            model = replaced(model, start, length, QStringLiteral("x"));
            states << model;
            doc.typeText(u"y");
            model = replaced(model, start + 1, 0, QStringLiteral("y"));
            break;
        case 5: {
            doc.commitInput(QStringLiteral("p\nq"), 0, 0);
            model = replaced(model, start, length, u'p' + lineBreakText(kind).toString() + u'q');
            break;
        }
        case 6:
            doc.removeSelection(); // a cut, without the clipboard
            model = replaced(model, start, length, {});
            break;
        case 4:
            if (length == 0 && !plainBefore())
                continue; // a break before the caret may be two breaks that read as one CR LF
            doc.removeByKey(false, false);
            model = length > 0 ? replaced(model, start, length, {})
                               : replaced(model, start - 1, 1, {});
            break;
        }
        QCOMPARE(doc.text(), model);
        QCOMPARE(doc.length(), model.size());
        states << model;
    }
    while (doc.isUndoAvailable()) {
        doc.undo();
        QVERIFY2(states.contains(doc.text()), QTest::toString(doc.text()));
    }
    QCOMPARE(doc.text(), first);
    QCOMPARE(doc.length(), first.size());
    while (doc.isRedoAvailable())
        doc.redo();
    QCOMPARE(doc.text(), model);
}

void DocumentTest::undoBringsMarksBack_data()
{
    QTest::addColumn<DocumentEdit>("edit");
    // "a=b=c\r\n=d", each "=" marked (a character a file wrote in its second form).
    QTest::newRow("a selection with a mark removed") << DocumentEdit([](Document &doc) {
        select(doc, 1, 3);
        doc.removeSelection();
    });
    QTest::newRow("Backspace over two marks") << DocumentEdit([](Document &doc) {
        select(doc, 4);
        for (int i = 0; i < 4; ++i)
            doc.removeByKey(false, false);
    });
    QTest::newRow("Delete over two marks") << DocumentEdit([](Document &doc) {
        select(doc, 0);
        for (int i = 0; i < 4; ++i)
            doc.removeByKey(true, false);
    });
    QTest::newRow("a marked unit typed over") << DocumentEdit([](Document &doc) {
        select(doc, 3, 1);
        doc.typeText(u"y");
    });
    QTest::newRow("replace all in place") << DocumentEdit([](Document &doc) {
        doc.replaceEach({1, 3, 7}, QStringLiteral("="), QStringLiteral("-"));
    });
    QTest::newRow("replace all, longer") << DocumentEdit([](Document &doc) {
        doc.replaceEach({1, 3, 7}, QStringLiteral("="), QStringLiteral("=="));
    });
    QTest::newRow("everything replaced") << DocumentEdit(
        [](Document &doc) { doc.replaceByUser(0, doc.length(), QStringLiteral("new")); });
    QTest::newRow("converted keeping the marks") << DocumentEdit([](Document &doc) {
        doc.replaceAllKeepingMarks(
            QStringLiteral("a=b=c\n=d"), {{1, 0x8790}, {3, 0x8791}, {6, 0x8792}});
    });
}

// Undo puts the marks of what it puts back where they were, and redo those of what it redoes,
// so that a save after either writes what the file had.
void DocumentTest::undoBringsMarksBack()
{
    QFETCH(DocumentEdit, edit);
    Document doc;
    load(doc, QStringLiteral("a=b=c\r\n=d"), LineBreak::CrLf);
    const std::vector<TextMark> loaded {{1, 0x8790}, {3, 0x8791}, {7, 0x8792}};
    doc.setMarks(loaded);
    edit(doc);
    const QString edited = doc.text();
    const std::vector<TextMark> marksEdited = doc.marks();
    for (int round = 0; round < 2; ++round) {
        while (doc.isUndoAvailable())
            doc.undo();
        QCOMPARE(doc.text(), QStringLiteral("a=b=c\r\n=d"));
        QCOMPARE(doc.marks(), loaded);
        while (doc.isRedoAvailable())
            doc.redo();
        QCOMPARE(doc.text(), edited);
        QCOMPARE(doc.marks(), marksEdited);
    }
}

void DocumentTest::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<qsizetype>("nextCharacter");
    QTest::addColumn<qsizetype>("previousCharacter");
    QTest::addColumn<qsizetype>("nextWord");
    QTest::addColumn<qsizetype>("previousWord");
    // A break is one step, a surrogate pair and a base with its combining mark are one character,
    // and words pass over the spaces after them.
    QTest::newRow("before crlf") << QStringLiteral("ab\r\ncd") << qsizetype(2) << qsizetype(4)
                                 << qsizetype(1) << qsizetype(4) << qsizetype(0);
    QTest::newRow("after crlf") << QStringLiteral("ab\r\ncd") << qsizetype(4) << qsizetype(5)
                                << qsizetype(2) << qsizetype(6) << qsizetype(0);
    QTest::newRow("before emoji") << u'a' + Emoji + u'b' << qsizetype(1) << qsizetype(3)
                                  << qsizetype(0) << qsizetype(3) << qsizetype(0);
    QTest::newRow("combining mark") << QStringLiteral("e\u0301x") << qsizetype(0) << qsizetype(2)
                                    << qsizetype(0) << qsizetype(3) << qsizetype(0);
    QTest::newRow("words") << QStringLiteral("one two  three") << qsizetype(4) << qsizetype(5)
                           << qsizetype(3) << qsizetype(9) << qsizetype(0);
    QTest::newRow("end of text") << QStringLiteral("ab") << qsizetype(2) << qsizetype(2)
                                 << qsizetype(1) << qsizetype(2) << qsizetype(0);
}

void DocumentTest::boundaries()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, at);
    Document doc;
    doc.setText(text);
    QTEST(doc.characterBoundary(at, true), "nextCharacter");
    QTEST(doc.characterBoundary(at, false), "previousCharacter");
    QTEST(doc.wordBoundary(at, true), "nextWord");
    QTEST(doc.wordBoundary(at, false), "previousWord");
}

void DocumentTest::changesTellTheirRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("with");
    QTest::newRow("inside a row") << Mixed << qsizetype(5) << qsizetype(1) << "xyz";
    QTest::newRow("a break goes") << Mixed << qsizetype(2) << qsizetype(2) << "";
    QTest::newRow("breaks come") << Mixed << qsizetype(8) << qsizetype(0) << "\n\r\n";
    QTest::newRow("lf joins cr") << QStringLiteral("a\rb") << qsizetype(2) << qsizetype(0) << "\nc";
}

void DocumentTest::changesTellTheirRange()
{
    // A view repaints what a change names: the rows it touched, and how many there are now.
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(QString, with);
    Document doc;
    doc.setText(text);
    select(doc, start, length);
    const qsizetype rowsBefore = doc.store().rowCount();
    std::vector<Document::Change> changes;
    QString removed;
    connect(&doc, &Document::replaced, &doc, [&](const Document::Change &change) {
        changes.push_back(change);
        removed = change.removed.toString();
        QCOMPARE(change.inserted, with);
    });
    doc.setSelText(with);
    QCOMPARE(changes.size(), std::size_t(1));
    const Document::Change &change = changes.front();
    QCOMPARE(change.position, start);
    QCOMPARE(removed, text.mid(start, length));
    QCOMPARE(change.rowDelta, doc.store().rowCount() - rowsBefore);
    QVERIFY(change.firstRow <= doc.store().rowAt(start));
    QVERIFY(change.lastRow >= doc.store().rowAt(start) - change.rowDelta);
    QCOMPARE(change.source, Document::Change::Source::Code);
    QCOMPARE(doc.caret(), start + with.size());
}

void DocumentTest::userEditSignal()
{
    // The commands the keys map to are user edits when they change the text; the same done by
    // code, moving and nothing to do are not.
    const std::pair<const char *, std::function<bool(Document &)>> cases[] = {
        {"type", [](Document &d) { return d.typeText(u"x"); }},
        {"enter", [](Document &d) { return d.insertBreak(); }},
        {"backspace", [](Document &d) { return d.removeByKey(false, false); }},
        {"paste", [](Document &d) { return d.pasteFromUser(QStringLiteral("p\nq")); }},
        {"commit", [](Document &d) { return d.commitInput(QStringLiteral("日本"), 0, 0); }},
        {"drop", [](Document &d) { return d.dropText(QStringLiteral("d"), 1, false); }},
    };
    for (const auto &[name, command] : cases) {
        Document doc;
        load(doc, Mixed, LineBreak::Lf);
        doc.setSelStart(doc.store().length());
        QSignalSpy userEdits(&doc, &Document::userEdited);
        QSignalSpy changes(&doc, &Document::changed);
        QVERIFY2(command(doc), name);
        QCOMPARE(userEdits.size(), 1);
        QCOMPARE(changes.size(), 1);
        QVERIFY(doc.undo());
        QCOMPARE(doc.text(), Mixed);
        QCOMPARE(userEdits.size(), 2);
        doc.setReadOnly(true);
        QVERIFY2(!command(doc), name);
        QCOMPARE(doc.text(), Mixed);
    }
    Document doc;
    load(doc, Mixed, LineBreak::Lf);
    doc.setSelStart(doc.store().length());
    QSignalSpy userEdits(&doc, &Document::userEdited);
    QVERIFY(!doc.removeByKey(true, false)); // Delete at the end
    QVERIFY(!doc.undo());
    select(doc, 1, 4);
    doc.setSelText(QStringLiteral("s"));
    doc.appendText(u"more");
    QCOMPARE(userEdits.size(), 0);
}

namespace {

// A piece of a load, as the loader puts it in: written into the room, then taken in.
void putLoaded(Document &doc, QStringView piece)
{
    std::copy(piece.utf16(), piece.utf16() + piece.size(), doc.loadRoom(piece.size(), 0));
    doc.appendWritten(piece.size());
}

} // namespace

void DocumentTest::loadMakesReadersWait()
{
    // Until the load ends the document is read-only; whatever needs the whole text gets it whole.
    Document doc;
    doc.setReadOnly(false);
    int finished = 0;
    doc.beginLoading([&] {
        ++finished;
        putLoaded(doc, u"rest\r\n");
        doc.endLoading();
    });
    putLoaded(doc, u"first ");
    QVERIFY(doc.isReadOnly());
    QCOMPARE(doc.store().length(), 6); // what has come so far, without waiting
    QCOMPARE(doc.caret(), 0);
    QCOMPARE(finished, 0);
    QCOMPARE(doc.text(), QStringLiteral("first rest\r\n"));
    QCOMPARE(finished, 1);
    QVERIFY(!doc.isLoading());
    QVERIFY(!doc.isReadOnly());
    QVERIFY(!doc.isUndoAvailable());
    QCOMPARE(doc.length(), 12);
    // A typed key waits for the rest too, then goes in.
    doc.beginLoading([&] {
        ++finished;
        putLoaded(doc, u"end");
        doc.endLoading();
    });
    QVERIFY(doc.typeText(u"x"));
    QCOMPARE(finished, 2);
    QCOMPARE(doc.text(), QStringLiteral("xfirst rest\r\nend"));
    // Text placed by code drops a load; a load that lent the room after the text to another
    // thread gets it back first, while the store still holds it, and only once.
    doc.beginLoading([&] { ++finished; });
    qsizetype lengthWhenReturned = -1;
    int returned = 0;
    doc.lendLoadRoom([&] {
        ++returned;
        lengthWhenReturned = doc.store().length();
    });
    putLoaded(doc, u"ab");
    std::copy_n(u"cd", 2, doc.loadRoom(8, 0)); // written ahead, not yet taken in
    doc.setText(QStringLiteral("new"));
    QCOMPARE(returned, 1);
    QCOMPARE(lengthWhenReturned, 2 + 16);
    QVERIFY(!doc.isLoading());
    QCOMPARE(doc.text(), QStringLiteral("new"));
    QCOMPARE(finished, 2);
    doc.endLoading();
    QCOMPARE(returned, 1);
}

// A break conversion's undo and redo set Enter's break and the final break of their side, and no
// other step touches them: placed text with other breaks, redone after it, must not look like
// the conversion undone.
void DocumentTest::conversionStepCarriesItsBreaks()
{
    Document doc;
    load(doc, QStringLiteral("a\r\nb"), LineBreak::CrLf);
    doc.file().finalBreak = LineBreak::CrLf;
    // As the line-break command converts to LF.
    doc.replaceAllKeepingMarks(QStringLiteral("a\nb"), {},
        EditHistory::FormatChange {LineBreak::CrLf, LineBreak::Lf, LineBreak::CrLf, LineBreak::Lf});
    doc.setDocumentBreak(LineBreak::Lf);
    doc.file().finalBreak = LineBreak::Lf;
    select(doc, doc.length());
    doc.setSelText(QStringLiteral("\r\nc")); // placed by code, its break kept

    const auto breaks = [&doc] {
        return QPair(doc.documentBreak(), doc.file().finalBreak.value_or(LineBreak::None));
    };
    const auto lf = QPair(LineBreak::Lf, LineBreak::Lf);
    const auto crLf = QPair(LineBreak::CrLf, LineBreak::CrLf);
    QVERIFY(doc.undo()); // the placed text
    QCOMPARE(breaks(), lf);
    QVERIFY(doc.undo()); // the conversion
    QCOMPARE(doc.text(), QStringLiteral("a\r\nb"));
    QCOMPARE(breaks(), crLf);
    QVERIFY(doc.redo());
    QCOMPARE(breaks(), lf);
    QVERIFY(doc.redo()); // the placed text again: the text has both kinds, the breaks stay LF
    QCOMPARE(doc.text(), QStringLiteral("a\nb\r\nc"));
    QCOMPARE(breaks(), lf);
}

QTEST_GUILESS_MAIN(DocumentTest)
#include "tst_document.moc"

void DocumentTest::snapshotKeepsTheTextOfItsTime_data()
{
    // What happens to the document after the selection "cd" of "ab\r\ncdef" was taken.
    QTest::addColumn<DocumentEdit>("change");
    using Change = DocumentEdit;
    QTest::newRow("nothing") << Change([](Document &) {});
    QTest::newRow("typing over it") << Change([](Document &doc) { doc.typeText(u"x"); });
    QTest::newRow("typing before it") << Change([](Document &doc) {
        doc.setSelStart(0);
        doc.typeText(u"xyz");
    });
    QTest::newRow("removed, undone, redone") << Change([](Document &doc) {
        doc.removeSelection();
        doc.undo();
        doc.redo();
    });
    QTest::newRow("text placed anew") << Change([](Document &doc) { doc.setText("other"); });
    QTest::newRow("text appended") << Change([](Document &doc) { doc.appendText(u"\nmore"); });
    QTest::newRow("a new selection") << Change([](Document &doc) { doc.selectAll(); });
}

void DocumentTest::snapshotKeepsTheTextOfItsTime()
{
    QFETCH(DocumentEdit, change);
    auto doc = std::make_unique<Document>();
    doc->setText("ab\r\ncdef");
    doc->setSelection(4, 6);
    const std::shared_ptr<const TextSnapshot> snapshot = doc->selectionSnapshot();
    // One let go of before the change is not kept up, and a later one sees the change.
    doc->setSelection(0, 1);
    doc->selectionSnapshot().reset();
    change(*doc);
    const std::shared_ptr<const TextSnapshot> later = doc->selectionSnapshot();
    const QString laterText = later->text();
    QCOMPARE(snapshot->text(), QStringLiteral("cd"));
    QCOMPARE(snapshot->size(), 2);
    doc->typeText(u"q");
    QCOMPARE(later->text(), laterText);
    // The document may go before the snapshot does.
    doc.reset();
    QCOMPARE(snapshot->text(), QStringLiteral("cd"));
    QCOMPARE(later->text(), laterText);
}
