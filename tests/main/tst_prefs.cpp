// What the window remembers between runs and the commands that change it: the recent documents
// of the File menu, the font and the zoom of the text, the window's place and size.
#include "core/WindowPrefs.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"
#include "ui/ViewZoom.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString question = QStringLiteral("テキストが変更されています。保存しますか？");
constexpr qreal DefaultSize = 9.75;

QStringList recentCaptions(Main &main)
{
    QStringList captions;
    for (QAction *action : main.menuItem(QStringLiteral("mnuRecent"))->menu()->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

QAction *recentItem(Main &main, int number)
{
    const QList<QAction *> items = main.menuItem(QStringLiteral("mnuRecent"))->menu()->actions();
    if (number > items.size())
        return nullptr;
    QAction *item = items[number - 1];
    return item->objectName() == QStringLiteral("mnuRecentFile%1").arg(number) ? item : nullptr;
}

void click(Main &main, const char *item)
{
    main.menuItem(QString::fromLatin1(item))->trigger();
}

// A Ctrl+wheel turn of delta over the text.
void wheel(TextBox &box, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    const QPointF at(20, 20);
    QWheelEvent event(at, box.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box.viewport(), &event);
}

} // namespace

class PrefsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void zoomByMenuKeysAndWheel_data();
    void zoomByMenuKeysAndWheel();
    void zoomLeavesTheDocument();
    void fontChosen();
    void recentDocuments();
    void recentChosen();
    void recentMissing();
    void rememberedAcrossRuns();
    void maximizedRemembered();
    void placeOnScreens_data();
    void placeOnScreens();
    void offScreenPlaceForgotten();
    void rememberedZoomTakesAStep_data();
    void rememberedZoomTakesAStep();
    void damagedSettingsGiveDefaults();
    void unwritableSettingsToldOnce();
};

void PrefsTest::zoomByMenuKeysAndWheel_data()
{
    QTest::addColumn<QStringList>("steps"); // menu items, "key:<sequence>" or "wheel:<delta>"
    QTest::addColumn<int>("percent");
    QTest::newRow("menu in") << QStringList {"mnuZoomIn"} << 110;
    QTest::newRow("menu out twice") << QStringList {"mnuZoomOut", "mnuZoomOut"} << 80;
    QTest::newRow("reset") << QStringList {"mnuZoomIn", "mnuZoomIn", "mnuZoomReset"} << 100;
    QTest::newRow("bounded above") << QStringList(20, QStringLiteral("mnuZoomIn")) << 400;
    QTest::newRow("bounded below") << QStringList(20, QStringLiteral("mnuZoomOut")) << 50;
    QTest::newRow("Ctrl++") << QStringList {"key:Ctrl++"} << 110;
    QTest::newRow("Ctrl+= of a US keyboard") << QStringList {"key:Ctrl+="} << 110;
    QTest::newRow("Ctrl+Shift+; of a Japanese keyboard") << QStringList {"key:Ctrl+Shift+;"} << 110;
    QTest::newRow("Ctrl+- and Ctrl+0") << QStringList {"key:Ctrl+-", "key:Ctrl+-"} << 80;
    QTest::newRow("Ctrl+0") << QStringList {"key:Ctrl++", "key:Ctrl+0"} << 100;
    QTest::newRow("wheel notch up") << QStringList {"wheel:120"} << 110;
    QTest::newRow("wheel down two notches at once") << QStringList {"wheel:-240"} << 80;
    // A fine wheel: parts of a notch add up, and nothing happens before a whole one.
    QTest::newRow("wheel in parts") << QStringList {"wheel:60", "wheel:30"} << 100;
    QTest::newRow("wheel parts to a notch")
        << QStringList {"wheel:60", "wheel:30", "wheel:30"} << 110;
}

void PrefsTest::zoomByMenuKeysAndWheel()
{
    QFETCH(QStringList, steps);
    QFETCH(int, percent);
    MainFixture f;
    f.main->show();
    f.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get())); // shortcuts need the active window
    TextBox &box = *f.main->txtTextArea;
    box.setFocus();
    for (const QString &step : steps) {
        if (step.startsWith(QStringLiteral("key:"))) {
            const QKeyCombination key = QKeySequence(step.mid(4))[0];
            QTest::keyClick(&box, key.key(), key.keyboardModifiers());
        } else if (step.startsWith(QStringLiteral("wheel:"))) {
            wheel(box, step.mid(6).toInt());
        } else {
            click(*f.main, qPrintable(step));
        }
    }
    QCOMPARE(f.main->zoom()->percent(), percent);
    QCOMPARE(box.font().pointSizeF(), DefaultSize * percent / 100);
    QCOMPARE(box.font().family(), f.main->zoom()->baseFont().family());
    QCOMPARE(f.main->menuItem(u"mnuZoomIn"_s)->isEnabled(), percent != 400);
    QCOMPARE(f.main->menuItem(u"mnuZoomOut"_s)->isEnabled(), percent != 50);
    QVERIFY(f.host.boxes.isEmpty());
}

void PrefsTest::zoomLeavesTheDocument()
{
    // Zooming changes how the text looks, never the text, its flag, its history or the caret;
    // a wheel without Ctrl scrolls as before.
    MainFixture f;
    f.main->show();
    TextBox &box = *f.main->txtTextArea;
    QString lines;
    for (int i = 0; i < 500; ++i)
        lines += QStringLiteral("行 %1\r\n").arg(i);
    box.setText(lines);
    box.setSelStart(30);
    box.setSelLength(5);
    const int rowHeight = box.cursorRect().height();
    click(*f.main, "mnuZoomIn");
    click(*f.main, "mnuZoomIn");
    QCOMPARE(box.text(), lines);
    QCOMPARE(box.selStart(), 30);
    QCOMPARE(box.selLength(), 5);
    QVERIFY(!box.isUndoAvailable());
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(box.cursorRect().height() > rowHeight); // the rows are laid out in the new size

    const int top = box.verticalScrollBar()->value();
    wheel(box, -120, Qt::NoModifier);
    QVERIFY(box.verticalScrollBar()->value() > top);
    QCOMPARE(f.main->zoom()->percent(), 125);
}

void PrefsTest::fontChosen()
{
    MainFixture f;
    TextBox &box = *f.main->txtTextArea;
    click(*f.main, "mnuZoomIn");
    const QFont shown = box.font();

    // A cancelled dialog changes nothing.
    click(*f.main, "mnuFont");
    QCOMPARE(f.host.fontDialogs.size(), 1);
    QCOMPARE(f.host.fontDialogs[0], shown); // the dialog opens on the font as shown
    QCOMPARE(box.font(), shown);

    // The font chosen is shown at its own size: the zoom starts again from it.
    QFont chosen(QStringLiteral("Monospace"));
    chosen.setPointSizeF(14);
    f.host.fontAnswers << chosen;
    click(*f.main, "mnuFont");
    QCOMPARE(box.font().family(), chosen.family());
    QCOMPARE(box.font().pointSizeF(), 14.0);
    QCOMPARE(f.main->zoom()->percent(), 100);
    click(*f.main, "mnuZoomOut");
    QCOMPARE(box.font().pointSizeF(), 14.0 * 0.9);
    click(*f.main, "mnuZoomReset");
    QCOMPARE(box.font().pointSizeF(), 14.0);
    QVERIFY(!f.module().blnTextChanged);
}

void PrefsTest::recentDocuments()
{
    // Opened (command line, Open, a drop) and saved under a name count; the newest comes first,
    // with its access number; a file again moves to the top.
    MainFixture f(QString(), false);
    for (const char *name : {"a.txt", "b&c.txt", "c.txt"})
        QVERIFY(writeBytes(f.path(QString::fromLatin1(name)), "x\r\n"));
    f.main->Form_Load(f.path(QStringLiteral("a.txt")));
    QAction *submenu = f.main->menuItem(QStringLiteral("mnuRecent"));
    QVERIFY(submenu->isEnabled());
    f.host.dialogAnswers << f.path(QStringLiteral("b&c.txt"));
    click(*f.main, "mnuOpen");
    f.host.dialogAnswers << f.path(QStringLiteral("saved.txt"));
    click(*f.main, "mnuSaveAs");
    f.host.dialogAnswers << f.path(QStringLiteral("a.txt"));
    click(*f.main, "mnuOpen");
    QCOMPARE(recentCaptions(*f.main),
        (QStringList {QStringLiteral("&1 ") + f.path(QStringLiteral("a.txt")),
            QStringLiteral("&2 ") + f.path(QStringLiteral("saved.txt")),
            QStringLiteral("&3 ") + f.path(QStringLiteral("b&&c.txt")), QStringLiteral("-"),
            QStringLiteral("一覧を消去(&C)")}));

    // Ten at most; the tenth takes 0 as its access key.
    for (int i = 0; i < 12; ++i) {
        const QString path = f.path(QStringLiteral("n%1.txt").arg(i));
        QVERIFY(writeBytes(path, "x\r\n"));
        f.host.dialogAnswers << path;
        click(*f.main, "mnuOpen");
    }
    QCOMPARE(f.main->recentFiles().paths().size(), 10);
    QCOMPARE(recentItem(*f.main, 1)->text(), QStringLiteral("&1 ") + f.path(u"n11.txt"_s));
    QCOMPARE(recentItem(*f.main, 10)->text(), QStringLiteral("1&0 ") + f.path(u"n2.txt"_s));

    QAction *clear = f.main->menuItem(QStringLiteral("mnuRecent"))->menu()->actions().last();
    QCOMPARE(clear->objectName(), QStringLiteral("mnuRecentClear"));
    clear->trigger();
    QVERIFY(f.main->recentFiles().isEmpty());
    QVERIFY(!submenu->isEnabled());
    QVERIFY(f.host.boxes.isEmpty());
}

void PrefsTest::recentChosen()
{
    MainFixture f(QString(), false);
    QVERIFY(writeBytes(f.path(u"first.txt"_s), "first\r\n"));
    QVERIFY(writeBytes(f.path(u"second.txt"_s), "second\r\n"));
    f.main->Form_Load(f.path(u"first.txt"_s));
    f.host.dialogAnswers << f.path(u"second.txt"_s);
    click(*f.main, "mnuOpen");

    // Unsaved typing: the item asks first, as Open does; Cancel keeps the text.
    f.main->txtTextArea->setText(u"typed"_s);
    f.module().blnTextChanged = true;
    f.host.boxAnswers << vbCancel;
    recentItem(*f.main, 2)->trigger();
    QCOMPARE(f.host.lastBoxPrompt(), question);
    QCOMPARE(f.main->txtTextArea->text(), u"typed"_s);
    QCOMPARE(f.module().strFileName, f.path(u"second.txt"_s));

    f.host.boxAnswers << vbNo;
    recentItem(*f.main, 2)->trigger();
    QCOMPARE(f.main->txtTextArea->text(), u"first"_s);
    QCOMPARE(f.module().strFileName, f.path(u"first.txt"_s));
    QCOMPARE(f.main->windowTitle(), u"first.txt - ベルモラ"_s);
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(f.main->recentFiles().paths().first(), f.path(u"first.txt"_s));
    QCOMPARE(f.host.boxes.size(), 2);
}

void PrefsTest::recentMissing()
{
    // A file that went away: a box names it, before any question; it leaves the list and the
    // document stays as it is.
    MainFixture f(QString(), false);
    const QString gone = f.path(u"消えた.txt"_s);
    QVERIFY(writeBytes(gone, "x\r\n"));
    QVERIFY(writeBytes(f.path(u"kept.txt"_s), "kept\r\n"));
    f.main->Form_Load(gone);
    f.host.dialogAnswers << f.path(u"kept.txt"_s);
    click(*f.main, "mnuOpen");
    QVERIFY(QFile::remove(gone));
    f.module().blnTextChanged = true;

    recentItem(*f.main, 2)->trigger();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        u"「消えた.txt」が見つかりません。\r\n"_s + gone
            + u"\r\n\r\n最近使ったファイルの一覧から外しました。"_s);
    QCOMPARE(f.host.boxes[0].title, u"エラー"_s);
    QCOMPARE(f.main->recentFiles().paths(), QStringList {f.path(u"kept.txt"_s)});
    QCOMPARE(recentCaptions(*f.main).size(), 3); // one file, the separator, the clearing
    QCOMPARE(f.main->txtTextArea->text(), u"kept"_s);
    QVERIFY(f.module().blnTextChanged);
}

void PrefsTest::rememberedAcrossRuns()
{
    MainFixture f(QString(), false);
    QVERIFY(writeBytes(f.path(u"doc.txt"_s), "x\r\n"));
    f.main->Form_Load(f.path(u"doc.txt"_s));
    f.main->setGeometry(QRect(30, 40, 500, 350));
    QFont chosen(QStringLiteral("Monospace"));
    chosen.setPointSizeF(12);
    f.host.fontAnswers << chosen;
    click(*f.main, "mnuFont");
    click(*f.main, "mnuZoomIn");
    QVERIFY(f.main->close());
    // config.ini keeps its one line; the rest is in the user's settings file.
    QCOMPARE(readBytes(f.module().folders.configFile()), QByteArray("\r\n"));
    QVERIFY(QFileInfo(f.module().folders.userSettingsFile()).isFile());
    QCOMPARE(WindowPrefs::read(f.module().folders.userSettingsFile()).font, chosen.toString());

    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QCOMPARE(again.geometry(), QRect(30, 40, 500, 350));
    QCOMPARE(again.txtTextArea->font().family(), chosen.family());
    QCOMPARE(again.txtTextArea->font().pointSizeF(), 12 * 1.1);
    QCOMPARE(again.zoom()->percent(), 110);
    QCOMPARE(again.recentFiles().paths(), QStringList {f.path(u"doc.txt"_s)});
    QVERIFY(again.menuItem(QStringLiteral("mnuRecent"))->isEnabled());
    QVERIFY(f.host.boxes.isEmpty());
}

void PrefsTest::maximizedRemembered()
{
    // Maximized again, and its normal place is the one it had before it was maximized.
    MainFixture f;
    f.main->setGeometry(QRect(60, 70, 400, 300));
    f.main->showMaximized();
    QTRY_VERIFY(f.main->isMaximized());
    QVERIFY(f.main->close());
    Main again(f.host, f.host.programFolderPath);
    QVERIFY(again.windowState() & Qt::WindowMaximized);
    again.show();
    QTRY_VERIFY(again.isMaximized());
    again.showNormal();
    QTRY_COMPARE(again.geometry(), QRect(60, 70, 400, 300));
}

void PrefsTest::placeOnScreens_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("placed");
    // Two screens side by side, the second lower and smaller.
    QTest::newRow("on the first") << QRect(100, 100, 800, 600) << QSize(800, 600) << true;
    QTest::newRow("on the second") << QRect(2000, 400, 600, 400) << QSize(600, 400) << true;
    QTest::newRow("across both") << QRect(1800, 300, 400, 300) << QSize(400, 300) << true;
    QTest::newRow("title bar just in reach") << QRect(-700, 0, 800, 600) << QSize(800, 600) << true;
    QTest::newRow("left of every screen") << QRect(-900, 100, 800, 600) << QSize(800, 600) << false;
    QTest::newRow("title bar above the screen")
        << QRect(100, -50, 800, 600) << QSize(800, 600) << false;
    QTest::newRow("where a screen was unplugged")
        << QRect(4000, 100, 800, 600) << QSize(800, 600) << false;
    QTest::newRow("in the hole below the second's top")
        << QRect(2000, 100, 600, 400) << QSize(600, 400) << false;
    QTest::newRow("larger than its screen")
        << QRect(1920, 300, 2000, 2000) << QSize(1280, 724) << true;
    QTest::newRow("larger than any, nowhere")
        << QRect(9000, 9000, 5000, 5000) << QSize(1920, 1040) << false;
}

void PrefsTest::placeOnScreens()
{
    QFETCH(QRect, saved);
    QFETCH(QSize, size);
    QFETCH(bool, placed);
    const QList<QRect> screens {QRect(0, 0, 1920, 1040), QRect(1920, 300, 1280, 724)};
    const WindowPlacement placement = WindowPlacement::fit(saved, screens);
    QCOMPARE(placement.size, size);
    QCOMPARE(placement.place.has_value(), placed);
    if (placed)
        QCOMPARE(*placement.place, saved.topLeft());
}

void PrefsTest::offScreenPlaceForgotten()
{
    // A place no screen of this session shows: the window opens where a new one does, in its
    // remembered size.
    MainFixture f(QString(), false);
    const QRect fresh = f.main->geometry();
    WindowPrefs prefs;
    prefs.geometry = QRect(30000, 20000, 420, 310);
    QCOMPARE(prefs.write(f.module().folders.userSettingsFile()), QString());
    Main again(f.host, f.host.programFolderPath);
    QCOMPARE(again.size(), QSize(420, 310));
    QCOMPARE(again.pos(), fresh.topLeft());
}

void PrefsTest::rememberedZoomTakesAStep_data()
{
    // A value edited by hand goes to the nearest step the keys reach, within the bounds.
    QTest::addColumn<int>("remembered");
    QTest::addColumn<int>("percent");
    QTest::newRow("a step") << 175 << 175;
    QTest::newRow("between steps") << 137 << 125;
    QTest::newRow("past the largest") << 100000 << 400;
    QTest::newRow("below the smallest") << 1 << 50;
    QTest::newRow("none") << 0 << 100;
}

void PrefsTest::rememberedZoomTakesAStep()
{
    QFETCH(int, remembered);
    QFETCH(int, percent);
    MainFixture f(QString(), false);
    WindowPrefs prefs;
    prefs.zoom = remembered;
    QCOMPARE(prefs.write(f.module().folders.userSettingsFile()), QString());
    Main again(f.host, f.host.programFolderPath);
    QCOMPARE(again.zoom()->percent(), percent);
    QCOMPARE(again.txtTextArea->font().pointSizeF(), DefaultSize * percent / 100);
    again.menuItem(u"mnuZoomIn"_s)->trigger();
    QVERIFY(again.zoom()->percent() > percent || percent == 400);
}

void PrefsTest::damagedSettingsGiveDefaults()
{
    MainFixture f(QString(), false);
    const QRect fresh = f.main->geometry();
    const QString settings = f.module().folders.userSettingsFile();
    QVERIFY(writeBytes(settings,
        "[window]\ngeometry=@Rect(1 2\n[view]\nfont=,,,\nzoom=-7\n[recent]\nfiles=@Invalid(\n"));
    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QCOMPARE(again.geometry(), fresh);
    QCOMPARE(again.txtTextArea->font().pointSizeF(), DefaultSize);
    QCOMPARE(again.zoom()->percent(), 100);
    QVERIFY(again.recentFiles().isEmpty());
    QVERIFY(!again.menuItem(QStringLiteral("mnuRecent"))->isEnabled());
    QVERIFY(f.host.boxes.isEmpty());
    // Closing writes a whole file again.
    again.setGeometry(QRect(10, 20, 300, 200));
    QVERIFY(again.close());
    QCOMPARE(WindowPrefs::read(settings).geometry, QRect(10, 20, 300, 200));
    QCOMPARE(WindowPrefs::read(settings).font, QString()); // the default is not written down
    QVERIFY(f.host.boxes.isEmpty());
}

void PrefsTest::unwritableSettingsToldOnce()
{
    // A folder stands where the settings file would be: config.ini is written, the settings file
    // is not; that is told once, and the closing goes on.
    MainFixture f;
    const QString settings = f.module().folders.userSettingsFile();
    QVERIFY(QDir().mkpath(settings));
    const QString told
        = u"設定ファイルを保存できませんでした。\r\n"_s + settings + u"\r\nフォルダです。"_s;
    f.module().blnTextChanged = true;
    f.host.boxAnswers << vbCancel;
    QVERIFY(!f.main->close()); // a refused closing writes nothing of the window's
    QCOMPARE(f.host.boxes.size(), 1);
    f.host.boxAnswers << vbNo << vbOK;
    QVERIFY(f.main->close());
    QCOMPARE(f.host.boxes.size(), 3);
    QCOMPARE(f.host.boxes[2].prompt, told);
    QCOMPARE(f.host.boxes[2].title, u"エラー"_s);

    // Told once: the closing again says nothing more.
    f.host.boxAnswers << vbNo;
    QVERIFY(f.main->close());
    QCOMPARE(f.host.boxes.size(), 4);
    QCOMPARE(f.host.boxes[3].prompt, question);
    QCOMPARE(readBytes(f.module().folders.configFile()), QByteArray("\r\n"));
}

QTEST_MAIN(PrefsTest)
#include "tst_prefs.moc"
