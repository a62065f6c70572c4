// A large document in the window: what the user does through the box and the menus while the file
// still fills in waits for the whole text (the module's own uses: tests/core/tst_largedocs.cpp).
#include "support/FileBytes.h"
#include "support/LargeFiles.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QMenu>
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

QTEST_MAIN(LargeViewTest)
#include "tst_largeview.moc"
