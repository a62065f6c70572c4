#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <span>

class QWidget;

// What one row of a dialog's table makes.
enum class ControlKind {
    Label, // one line of text, centred on its height
    Note, // several lines, from the top left
    Picture, // an image the dialog puts in
    LineEdit,
    TextEdit, // several lines, never wrapped, both scroll bars always shown
    Button, // Enter presses it while it has the focus
    DefaultButton, // Enter anywhere in the dialog presses it
    PlainButton, // Enter never presses it
    Group, // a titled frame; the rows that name it as their parent lie inside it
    CheckBox,
    ComboBox,
    SpinBox,
    OkButton, // the button box of a laid-out dialog: accepts it, Enter presses it
    CancelButton, // the button box of a laid-out dialog: rejects it
};

// A place in twips within the parent's client area. All zero: the dialog's layout places the
// control (a field row, a check box row, or the button box under them).
struct TwipsPlace
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool laidOut() const { return width == 0 && height == 0; }
};

// One control of a dialog. The rows are made in table order, which is also the tab order.
struct ControlRow
{
    ControlKind kind;
    const char *name; // its objectName
    // Shown byte for byte, access key included; nullptr: none (an empty box, Qt's own OK). For a
    // field of a laid-out dialog: the caption of its label.
    const char16_t *caption;
    TwipsPlace place;
    const char *parent = nullptr; // the name of a Group row above it; nullptr: the dialog
};

// A whole dialog: its objectName, its title, its client area in twips (zero: the layout's size)
// and its controls.
struct DialogTable
{
    const char *name;
    const char16_t *title;
    int widthTwips;
    int heightTwips;
    std::span<const ControlRow> rows;
};

// The controls one table made, by name.
class DialogControls
{
public:
    // The control of that name; a name or type the table does not have is a programming error.
    template<class Control>
    Control *get(const char *name) const
    {
        auto *control = qobject_cast<Control *>(widget(name));
        if (!control)
            fatalWrongType(name);
        return control;
    }

    QWidget *widget(const char *name) const;

private:
    friend DialogControls buildControls(QWidget *dialog, std::span<const ControlRow> rows);
    [[noreturn]] static void fatalWrongType(const char *name);

    QHash<QString, QWidget *> m_byName;
};

// Makes the rows' controls in dialog, named, captioned and placed as the rows say. Laid-out rows
// go into a form with the button box under it; its OK accepts and its cancel rejects the dialog.
DialogControls buildControls(QWidget *dialog, std::span<const ControlRow> rows);

// The caption as it is drawn: a single & marks the access key and is not shown.
QString shownCaption(const QString &caption);
