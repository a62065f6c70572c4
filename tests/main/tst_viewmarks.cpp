// 表示 → 行番号, 現在行の強調, 編集記号を表示 and タブ幅 from the window: each item turns its
// drawing on and off in the text, shows its check, and is what the user's next windows start with.
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QSettings>
#include <QtTest>

namespace {

bool checked(Main &main, const char *name)
{
    return main.menuItem(QString::fromLatin1(name))->isChecked();
}

// The three toggles, as the box reports each.
struct Toggle
{
    const char *item;
    const char *key;
    bool (TextBox::*shown)() const;
};

const Toggle toggles[] = {
    {"mnuLineNumbers", "view/lineNumbers", &TextBox::showsLineNumbers},
    {"mnuCurrentLine", "view/currentLine", &TextBox::highlightsCurrentLine},
    {"mnuShowMarks", "view/marks", &TextBox::showsMarks},
};

// The tab width the window's box has, and that its one checked item says.
int tabWidthShown(Main &main)
{
    int checkedWidth = 0;
    for (const int width : {2, 4, 8}) {
        if (main.menuItem(QStringLiteral("mnuTabWidth%1").arg(width))->isChecked()) {
            if (checkedWidth != 0)
                return -1; // two checks
            checkedWidth = width;
        }
    }
    return checkedWidth == main.txtTextArea->tabWidth() ? checkedWidth : -1;
}

} // namespace

class ViewMarksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemsTurnDrawingOnAndAreRemembered();
};

void ViewMarksTest::itemsTurnDrawingOnAndAreRemembered()
{
    MainFixture f;
    f.main->show();
    const QString settingsFile = f.module().folders.userSettingsFile();
    TextBox &box = *f.main->txtTextArea;
    // Today's look until the user chooses.
    for (const Toggle &toggle : toggles) {
        QVERIFY(f.main->menuItem(QString::fromLatin1(toggle.item))->isCheckable());
        QVERIFY2(!checked(*f.main, toggle.item) && !(box.*toggle.shown)(), toggle.item);
    }
    QCOMPARE(tabWidthShown(*f.main), 8);
    QCOMPARE(box.gutterWidth(), 0);

    for (const Toggle &toggle : toggles) {
        f.main->menuItem(QString::fromLatin1(toggle.item))->trigger();
        QVERIFY2(checked(*f.main, toggle.item) && (box.*toggle.shown)(), toggle.item);
        QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value(toggle.key).toBool(), true);
    }
    QVERIFY(box.gutterWidth() > 0);
    f.main->menuItem(QStringLiteral("mnuTabWidth2"))->trigger();
    QCOMPARE(tabWidthShown(*f.main), 2);
    f.main->menuItem(QStringLiteral("mnuTabWidth4"))->trigger();
    QCOMPARE(tabWidthShown(*f.main), 4);
    QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value("view/tabWidth").toInt(), 4);
    {
        // The user's next window starts as this one was left.
        Main second(f.host, f.host.programFolderPath);
        for (const Toggle &toggle : toggles) {
            QVERIFY2(
                checked(second, toggle.item) && (*second.txtTextArea.*toggle.shown)(), toggle.item);
        }
        QCOMPARE(tabWidthShown(second), 4);
    }

    f.main->menuItem(QStringLiteral("mnuLineNumbers"))->trigger();
    QVERIFY(!box.showsLineNumbers() && !checked(*f.main, "mnuLineNumbers"));
    QCOMPARE(box.gutterWidth(), 0);
    QCOMPARE(
        QSettings(settingsFile, QSettings::IniFormat).value("view/lineNumbers").toBool(), false);
    // A width the menu does not offer, written by hand, gives eight.
    QSettings(settingsFile, QSettings::IniFormat).setValue("view/tabWidth", 5);
    {
        Main third(f.host, f.host.programFolderPath);
        QVERIFY(!checked(third, "mnuLineNumbers") && checked(third, "mnuShowMarks"));
        QCOMPARE(tabWidthShown(third), 8);
    }
    // config.ini keeps its one line.
    QVERIFY(!readBytes(f.module().folders.configFile()).contains("view"));
}

QTEST_MAIN(ViewMarksTest)
#include "tst_viewmarks.moc"
