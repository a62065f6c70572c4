#include "main/frmVersion.h"
#include "net/frmHTTP.h"
#include "net/frmNetSend.h"
#include "net/frmSendmail.h"
#include "net/frmSmtpSettings.h"
#include "support/MainFixture.h"
#include "tools/frmFind.h"
#include "tools/frmGoToLine.h"
#include "tools/frmReplace.h"
#include "tools/frmWordCount.h"
#include "ui/Appearance.h"
#include "ui/DialogTable.h"
#include "ui/Twips.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QtTest>

#include <functional>

namespace {

// Every dialog, as the user opens it: a modeless one from its menu item, a modal one (whose
// menu item would wait in exec) made and shown as its item makes it.
struct DialogCase
{
    const char *name;
    const DialogTable &table;
    std::function<QDialog *(MainFixture &)> open;
    bool modal;
    QString title; // as shown
};

QDialog *fromMenu(MainFixture &f, const char *item, const char *dialog)
{
    f.main->menuItem(QString::fromLatin1(item))->trigger();
    return f.main->findChild<QDialog *>(QLatin1StringView(dialog));
}

const QList<DialogCase> &dialogCases()
{
    static const QList<DialogCase> cases = {
        {"frmFind", frmFind::table(),
            [](MainFixture &f) { return fromMenu(f, "mnuFind", "frmFind"); }, false, u"検索"_qs},
        {"frmReplace", frmReplace::table(),
            [](MainFixture &f) { return fromMenu(f, "mnuReplace", "frmReplace"); }, false,
            u"置換"_qs},
        {"frmGoToLine", frmGoToLine::table(),
            [](MainFixture &f) {
                auto *dialog = new frmGoToLine(f.module(), f.main.get());
                dialog->setModal(true);
                return dialog;
            },
            true, u"行へ移動"_qs},
        {"frmWordCount", frmWordCount::table(),
            [](MainFixture &f) {
                auto *dialog = new frmWordCount(f.module(), f.main.get());
                dialog->setModal(true);
                return dialog;
            },
            true, u"単語数カウント"_qs},
        {"frmHTTP", frmHTTP::table(),
            [](MainFixture &f) { return fromMenu(f, "mnuHTTP", "frmHTTP"); }, false,
            u"HTTPアクセス"_qs},
        {"frmSendmail", frmSendmail::table(),
            [](MainFixture &f) { return fromMenu(f, "mnuSendmail", "frmSendmail"); }, false,
            u"メール送信"_qs},
        {"frmSmtpSettings", frmSmtpSettings::table(),
            [](MainFixture &f) -> QDialog * {
                QDialog *mail = fromMenu(f, "mnuSendmail", "frmSendmail");
                auto *dialog
                    = new frmSmtpSettings(u"mail.example.jp"_qs, SmtpServerSettings(), mail);
                dialog->open();
                return dialog;
            },
            true, u"詳細設定 - mail.example.jp"_qs},
        {"frmNetSend", frmNetSend::table(),
            [](MainFixture &f) { return fromMenu(f, "mnuNetSend", "frmNetSend"); }, false,
            u"簡易メッセージ送信"_qs},
        {"frmVersion", frmVersion::table(),
            [](MainFixture &f) { return new frmVersion(f.main.get()); }, true,
            u"バージョン情報"_qs},
    };
    return cases;
}

bool isButtonBoxButton(ControlKind kind)
{
    return kind == ControlKind::OkButton || kind == ControlKind::CancelButton;
}

// Where the caption is drawn inside the control, in the control's coordinates.
QRect captionArea(QWidget *control)
{
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    return control->contentsRect();
}

// The part of the dialog a control takes: for a label the text it draws (a label may reach
// under the box it names, its text may not), for any other control all of it.
QRect footprint(QWidget *control)
{
    auto *label = qobject_cast<QLabel *>(control);
    if (!label || label->text().isEmpty())
        return control->geometry();
    const QRect drawn = label->fontMetrics().boundingRect(
        label->contentsRect(), int(label->alignment()), label->text());
    return drawn.translated(label->pos());
}

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
};

void DialogsTest::layout_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < dialogCases().size(); ++i)
        QTest::newRow(dialogCases()[i].name) << i;
}

// What the table cannot promise by itself, for every dialog: its controls as it says, readable
// in the dialog's font, apart from one another and inside the window, in its tab order, with
// its default button.
void DialogsTest::layout()
{
    QFETCH(int, index);
    const DialogCase &dialogCase = dialogCases()[index];
    const DialogTable &table = dialogCase.table;
    MainFixture f;
    QPointer<QDialog> dialog = dialogCase.open(f);
    QVERIFY(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QCOMPARE(dialog->objectName(), QLatin1StringView(table.name));
    QCOMPARE(dialog->windowTitle(), dialogCase.title);
    QCOMPARE(dialog->isModal(), dialogCase.modal);
    QCOMPARE(dialog->windowType(), Qt::Dialog);
    if (table.widthTwips > 0) {
        // A tool window: fixed to its client area without minimise or maximise, the program's
        // icon, MS Gothic 9 pt.
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        const QSize client(twipsToPixels(table.widthTwips), twipsToPixels(table.heightTwips));
        QCOMPARE(dialog->size(), client);
        QCOMPARE(dialog->minimumSize(), client);
        QCOMPARE(dialog->maximumSize(), client);
        QVERIFY(!dialog->windowIcon().isNull());
        QCOMPARE(dialog->font(), japaneseFont(9));
    }

    QList<QWidget *> controls;
    QList<QWidget *> tabStops;
    QSet<QString> names;
    for (const ControlRow &row : table.rows) {
        const char *name = row.name;
        // One name, one control: the dialog takes its members by name.
        QVERIFY2(!names.contains(QLatin1StringView(name)), name);
        names.insert(QLatin1StringView(name));
        auto *control = dialog->findChild<QWidget *>(QLatin1StringView(name));
        QVERIFY2(control, name);
        controls << control;
        QWidget *parent = row.parent ? dialog->findChild<QWidget *>(QLatin1StringView(row.parent))
                                     : dialog.data();
        QVERIFY2(parent, row.parent);
        if (!isButtonBoxButton(row.kind))
            QVERIFY2(control->parentWidget() == parent, name);
        QVERIFY2(control->isVisible(), name);
        QCOMPARE(control->font(), dialog->font());

        // Name, caption and place. A field of a form has its caption on its label.
        bool ownCaption = row.caption != nullptr;
        const QString caption = ownCaption ? QString::fromUtf16(row.caption) : QString();
        if (row.place.laidOut()) {
            auto *form = dialog->findChild<QFormLayout *>();
            QVERIFY(form);
            if (auto *fieldLabel = qobject_cast<QLabel *>(form->labelForField(control))) {
                QCOMPARE(fieldLabel->text(), caption);
                QCOMPARE(fieldLabel->buddy(), control);
                ownCaption = false;
            }
        } else {
            const TwipsPlace &p = row.place;
            QCOMPARE(control->geometry(), twipsRect(p.left, p.top, p.width, p.height));
        }
        if (auto *group = qobject_cast<QGroupBox *>(control))
            QCOMPARE(group->title(), caption);
        else if (ownCaption)
            QCOMPARE(control->property("text").toString(), caption);
        if (auto *label = qobject_cast<QLabel *>(control))
            QVERIFY2(!label->autoFillBackground(), name); // drawn on the dialog's face

        // Not clipped: every line of the caption fits where the control draws it.
        const QString text = control->property("text").toString();
        if (!text.isEmpty()
            && (qobject_cast<QLabel *>(control) || qobject_cast<QAbstractButton *>(control))) {
            const QRect area = captionArea(control);
            const QRect needed = control->fontMetrics().boundingRect(
                area, Qt::AlignLeft | Qt::AlignTop, shownCaption(text));
            QVERIFY2(needed.width() <= area.width(), name);
            if (row.kind == ControlKind::Note)
                QVERIFY2(needed.height() <= area.height(), name);
        }
        if (auto *group = qobject_cast<QGroupBox *>(control))
            QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) < group->width(), name);

        // Inside the client area of its parent (for OK and キャンセル, their button box).
        QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), name);

        if (control->focusPolicy() & Qt::TabFocus)
            tabStops << control;
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            const bool isDefault
                = row.kind == ControlKind::DefaultButton || row.kind == ControlKind::OkButton;
            QCOMPARE(button->isDefault(), isDefault);
            QCOMPARE(button->autoDefault(), row.kind != ControlKind::PlainButton);
        }
    }

    // No control takes another's place.
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->parentWidget() != controls[j]->parentWidget())
                continue;
            const QRect overlap = footprint(controls[i]).intersected(footprint(controls[j]));
            QVERIFY2(overlap.isEmpty(),
                qPrintable(controls[i]->objectName() + u" / "_qs + controls[j]->objectName()));
        }
    }

    // Tab goes through the controls in the order of the table, and round again.
    QVERIFY(!tabStops.isEmpty());
    QList<QWidget *> chain;
    QWidget *at = tabStops.first();
    for (int step = 0; step < 1000 && chain.size() <= tabStops.size(); ++step) {
        if (tabStops.contains(at))
            chain << at;
        at = at->nextInFocusChain();
        if (at == tabStops.first())
            break;
    }
    QCOMPARE(chain, tabStops);
}

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
