/*
 * Describes the box as a table of control rows handed to the base class, then fetches the controls
 * by name to fill in the icon and connect the button.
 */
#include "main/frmVersion.h"

#include "ui/Appearance.h"

#include <QLabel>
#include <QPushButton>

const DialogTable &frmVersion::table()
{
    static const ControlRow rows[] = {
        {ControlKind::Picture, "imgIcon", nullptr, {240, 240, 480, 480}},
        {ControlKind::Label, "Label1", u"Velmora", {960, 240, 3480, 300}},
        {ControlKind::Label, "Label2", u"" VELMORA_VERSION_BOX, {960, 600, 3480, 300}},
        {ControlKind::DefaultButton, "cmdOK", u"OK", {3240, 1200, 1200, 375}},
    };
    // Static, like its rows, because callers get a reference that must outlive this call.
    static const DialogTable table {"frmVersion", u"バージョン情報", 4680, 1800, rows};
    return table;
}

frmVersion::frmVersion(QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
{
    setModal(true);

    // The names looked up here must match those in the rows of table().
    imgIcon = controls().get<QLabel>("imgIcon");
    imgIcon->setPixmap(velmoraIcon().pixmap(imgIcon->size()));
    Label1 = controls().get<QLabel>("Label1");
    Label2 = controls().get<QLabel>("Label2");
    cmdOK = controls().get<QPushButton>("cmdOK");
    connect(cmdOK, &QPushButton::clicked, this, &frmVersion::cmdOK_Click);
}

void frmVersion::cmdOK_Click()
{
    accept();
}
