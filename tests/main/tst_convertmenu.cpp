// The Convert menu on the main window: its width setting, remembered in settings.ini, decides
// whether the space and ￥＼～ go; a conversion marks the document changed and undoes in one step.
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QSettings>
#include <QtTest>

class ConvertMenuTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void widthSettingIsRemembered();
};

void ConvertMenuTest::widthSettingIsRemembered()
{
    MainFixture f;
    Document &document = *f.main->txtTextArea->document();
    document.setText(u"Ａ\u3000＼￥～1"_qs);
    QAction *symbols = f.main->menuItem(u"mnuWidthSymbols"_qs);
    QVERIFY(symbols->isCheckable() && !symbols->isChecked());
    f.main->menuItem(u"mnuToHalfWidth"_qs)->trigger();
    QCOMPARE(document.text(), u"A\u3000＼￥～1"_qs);
    QVERIFY(f.module().blnTextChanged);

    symbols->trigger();
    QVERIFY(symbols->isChecked());
    const QString settings = f.module().folders.userSettingsFile();
    QCOMPARE(QSettings(settings, QSettings::IniFormat)
                 .value(u"convert/widthSpaceAndSymbols"_qs)
                 .toBool(),
        true);
    f.main->menuItem(u"mnuToHalfWidth"_qs)->trigger();
    QCOMPARE(document.text(), u"A \\\\~1"_qs);
    f.main->menuItem(u"mnuUndo"_qs)->trigger();
    QCOMPARE(document.text(), u"A\u3000＼￥～1"_qs);

    // The next window starts with the setting; turning it off is remembered as well.
    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QVERIFY(again.menuItem(u"mnuWidthSymbols"_qs)->isChecked());
    again.txtTextArea->document()->setText(u"a b"_qs);
    again.menuItem(u"mnuToFullWidth"_qs)->trigger();
    QCOMPARE(again.txtTextArea->document()->text(), u"ａ\u3000ｂ"_qs);
    again.menuItem(u"mnuWidthSymbols"_qs)->trigger();
    QCOMPARE(QSettings(settings, QSettings::IniFormat)
                 .value(u"convert/widthSpaceAndSymbols"_qs)
                 .toBool(),
        false);
}

QTEST_MAIN(ConvertMenuTest)
#include "tst_convertmenu.moc"
