/*
 * Turns a table of rows into the widgets of a dialog, which can then be looked up by name.
 * buildControls walks the rows once: makeControl creates each widget, which is then placed at its
 * own rectangle or, in a laid-out row, added to a form, while OK and Cancel rows share one button
 * box. The order of rows matters, as a parent has to be built before its children and Qt's default
 * tab order follows creation. An unknown parent ends the program through qFatal.
 */
#include "ui/DialogTable.h"

#include "ui/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString captionOf(const ControlRow &row)
{
    return row.caption ? QString::fromUtf16(row.caption) : QString();
}

// The caller keeps buttons from row to row: the first OK or Cancel row creates the box, and a
// later one adds to it.
QWidget *makeControl(const ControlRow &row, QWidget *parent, QDialogButtonBox *&buttons)
{
    const QString caption = captionOf(row);
    switch (row.kind) {
    case ControlKind::Label:
        return new QLabel(caption, parent);
    case ControlKind::Note: {
        auto *note = new QLabel(caption, parent);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return note;
    }
    case ControlKind::Picture:
        return new QLabel(parent);
    case ControlKind::LineEdit: {
        auto *edit = new QLineEdit(parent);
        // In a laid-out row the form shows the caption as the field's label, so only a placed row
        // takes it as its starting text.
        if (!row.place.laidOut())
            edit->setText(caption);
        return edit;
    }
    case ControlKind::TextEdit: {
        auto *edit = new QPlainTextEdit(parent);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return edit;
    }
    case ControlKind::Button:
        return new QPushButton(caption, parent);
    case ControlKind::DefaultButton: {
        auto *button = new QPushButton(caption, parent);
        button->setDefault(true);
        return button;
    }
    case ControlKind::PlainButton: {
        auto *button = new QPushButton(caption, parent);
        // A push button in a dialog is auto-default and would take Enter while it has the focus;
        // this one leaves Enter to the default button.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Group:
        return new QGroupBox(caption, parent);
    case ControlKind::CheckBox:
        return new QCheckBox(caption, parent);
    case ControlKind::ComboBox:
        return new QComboBox(parent);
    case ControlKind::SpinBox:
        return new QSpinBox(parent);
    case ControlKind::OkButton:
    case ControlKind::CancelButton: {
        if (!buttons)
            buttons = new QDialogButtonBox(parent);
        QPushButton *button = buttons->addButton(
            row.kind == ControlKind::OkButton ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        // Without a caption the button keeps the standard text Qt gives it.
        if (row.caption)
            button->setText(caption);
        return button;
    }
    }
    // Getting here is undefined behaviour in a release build, so a new ControlKind needs its own
    // case above.
    Q_UNREACHABLE();
}

bool isField(ControlKind kind)
{
    return kind == ControlKind::LineEdit || kind == ControlKind::ComboBox
        || kind == ControlKind::SpinBox;
}

} // namespace

QWidget *DialogControls::widget(const char *name) const
{
    // An unknown name gives a null pointer, which buildControls relies on to detect a missing
    // parent.
    return m_byName.value(QLatin1StringView(name));
}

void DialogControls::fatalWrongType(const char *name)
{
    qFatal("the dialog table has no control %s of that type", name);
}

DialogControls buildControls(QWidget *dialog, std::span<const ControlRow> rows)
{
    DialogControls controls;
    QDialogButtonBox *buttons = nullptr;
    QFormLayout *form = nullptr;
    for (const ControlRow &row : rows) {
        QWidget *parent = row.parent ? controls.widget(row.parent) : dialog;
        if (!parent)
            qFatal("the dialog table names %s as a parent before its row", row.parent);
        QWidget *control = makeControl(row, parent, buttons);
        control->setObjectName(QLatin1StringView(row.name));
        if (!row.place.laidOut()) {
            const TwipsPlace &p = row.place;
            // The rectangle is relative to parent, so a control inside a group counts from the
            // group's corner, not the dialog's.
            control->setGeometry(twipsRect(p.left, p.top, p.width, p.height));
        } else if (row.kind != ControlKind::OkButton && row.kind != ControlKind::CancelButton) {
            // OK and Cancel do not come here: the button box already holds them and joins the
            // layout after the loop.
            if (!form)
                form = new QFormLayout;
            if (isField(row.kind))
                form->addRow(captionOf(row), control);
            else
                form->addRow(control);
        }
        controls.m_byName.insert(control->objectName(), control);
    }
    // A table of placed rows alone gets no layout, and its controls keep the geometry set above.
    if (form || buttons) {
        auto *layout = new QVBoxLayout(dialog);
        if (form)
            layout->addLayout(form);
        if (buttons) {
            layout->addWidget(buttons);
            // accept and reject are slots of QDialog; for any other widget the buttons stay
            // unconnected here.
            if (auto *box = qobject_cast<QDialog *>(dialog)) {
                QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
                QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
            }
        }
    }
    return controls;
}

// Drops the mnemonic marks of a caption: "次を検索(&F)" becomes "次を検索(F)". The character after a mark
// is copied without being tested, so "A&&B" gives "A&B", and a mark at the very end stays because
// nothing follows it.
QString shownCaption(const QString &caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown.append(caption[i]);
    }
    return shown;
}
