// A large document in the window: what the user does through the box and the menus while the file
// still fills in waits for the whole text (the module's own uses: tests/core/tst_largedocs.cpp).
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "support/AddressSpaceLimit.h"
#include "support/FileBytes.h"
#include "support/LargeFiles.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <functional>
#include <memory>

using LargeFiles::largeFile;

class LargeViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wholeTextWaitsForTheLoad_data();
    void wholeTextWaitsForTheLoad();
    void editBeyondMemoryIsRefused_data();
    void editBeyondMemoryIsRefused();
};

void LargeViewTest::wholeTextWaitsForTheLoad_data()
{
    using Use = std::function<QString(MainFixture &)>; // returns what the text should be after it
    QTest::addColumn<Use>("use");
    const auto whole = QString::fromLatin1(largeFile().chopped(2));
    QTest::newRow("typing") << Use([whole](MainFixture &f) {
        QTest::keyClick(f.main->txtTextArea, Qt::Key_X);
        return QStringLiteral("x") + whole;
    });
    // The box's own menu, then Copy from the Edit menu.
    QTest::newRow("select all and copy") << Use([whole](MainFixture &f) {
        const std::unique_ptr<QMenu> menu(f.main->txtTextArea->createStandardContextMenu());
        menu->findChild<QAction *>(QStringLiteral("select-all"))->trigger();
        f.main->menuItem(QStringLiteral("mnuCopy"))->trigger();
        return f.host.clipboardText() == whole ? whole : QStringLiteral("<copied a part>");
    });
}

void LargeViewTest::wholeTextWaitsForTheLoad()
{
    QFETCH(std::function<QString(MainFixture &)>, use);
    LargeFiles::wholeTextWaitsFor(use);
}

// An edit whose copies do not fit into the address space left is refused with a box, and the
// document, its caret and its history stay as they were; one that fits goes in. Before, the
// allocation threw out of the event handler and the editor was gone with the typing.
void LargeViewTest::editBeyondMemoryIsRefused_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<qsizetype>("units"); // of the pasted text, or of the document
    QTest::addColumn<bool>("refused");
#if !defined(__SANITIZE_ADDRESS__)
    // 128 MB are left: the edits below need several times their text.
    const qsizetype large = 48 * 1024 * 1024;
    QTest::newRow("paste") << QStringLiteral("paste") << large << true;
    QTest::newRow("Ctrl+V in the box") << QStringLiteral("Ctrl+V") << large << true;
    QTest::newRow("drop") << QStringLiteral("drop") << large << true;
    QTest::newRow("input-method commit") << QStringLiteral("commit") << large << true;
    QTest::newRow("replace all") << QStringLiteral("replace all") << qsizetype(8 << 20) << true;
    QTest::newRow("break conversion") << QStringLiteral("convert") << qsizetype(32 << 20) << true;
    QTest::newRow("a paste that fits") << QStringLiteral("paste") << qsizetype(1 << 20) << false;
#endif
}

void LargeViewTest::editBeyondMemoryIsRefused()
{
#if !defined(__SANITIZE_ADDRESS__)
    // Nothing to run in the address sanitizer's build, whose allocator cannot work under a
    // lowered address-space limit: the normal build runs it.
    QFETCH(QString, edit);
    QFETCH(qsizetype, units);
    QFETCH(bool, refused);
    MainFixture f;
    TextBox *box = f.main->txtTextArea;
    Document &document = *box->document();
    const bool ofTheDocument = edit == QStringLiteral("replace all") || edit == u"convert";
    QString text;
    if (edit == u"convert") { // LF breaks, to become CR LF
        text = QStringLiteral("a\n").repeated(units / 2);
    } else if (ofTheDocument) {
        text = QString(units, u'a');
    } else {
        text = QStringLiteral("kept\r\n");
    }
    box->setText(text);
    text.clear();
    document.setSelection(document.length(), document.length());
    QVERIFY(document.typeText(u"typed"));
    const qsizetype lengthBefore = document.length();
    const QString endBefore = document.store().mid(lengthBefore - 16, 16);
    const QString pasted = ofTheDocument ? QString() : QString(units, u'x');
    f.host.setClipboardText(pasted);
    if (edit == u"Ctrl+V")
        QGuiApplication::clipboard()->setText(pasted);
    QMimeData dropped;
    dropped.setText(pasted);
    QInputMethodEvent commit;
    commit.setCommitString(pasted);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, {}, QEvent::Drop);
    if (edit == u"drop") { // a drop arrives after the drag has entered, as the platform sends them
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, {});
        QApplication::sendEvent(box->viewport(), &enter);
    }

    AddressSpaceLimit limit(128 * 1024 * 1024);
    QVERIFY(limit.isSet());
    qsizetype replaced = 0;
    if (edit == u"paste") {
        f.main->menuItem(QStringLiteral("mnuPaste"))->trigger();
    } else if (edit == u"Ctrl+V") {
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (edit == u"drop") {
        QApplication::sendEvent(box->viewport(), &drop);
    } else if (edit == u"commit") {
        QApplication::sendEvent(box, &commit);
    } else if (edit == u"replace all") {
        replaced = DocumentSearch::replaceAll(document, u"a", QStringLiteral("bb"));
    } else {
        f.main->convertBreaksTo(LineBreak::CrLf);
    }
    const qsizetype lengthAfter = document.length();
    const QString endAfter = document.store().mid(lengthAfter - 16, 16);
    limit.lift();

    if (!refused) {
        QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
        QCOMPARE(lengthAfter, lengthBefore + units);
        return;
    }
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.lastBoxPrompt(),
        QStringLiteral("メモリが足りないため、この編集はできませんでした。\r\n"
                       "文書は変更されていません。"));
    if (edit == u"replace all")
        QCOMPARE(replaced, -1);
    QCOMPARE(lengthAfter, lengthBefore);
    QCOMPARE(endAfter, endBefore);
    QCOMPARE(document.caret(), lengthBefore);
    // The history holds the typing still, and nothing of the refused edit.
    QVERIFY(!document.isRedoAvailable());
    QVERIFY(document.undo());
    QCOMPARE(document.length(), lengthBefore - 5);
    QVERIFY(!document.undo());
#endif
}

QTEST_MAIN(LargeViewTest)
#include "tst_largeview.moc"
