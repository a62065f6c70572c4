/*
 * Builds the version box once in its constructor, at fixed positions in twips, and closes it
 * through OK.
 */
#include "main/frmVersion.h"

#include "host/Appearance.h"
#include "host/Twips.h"

#include <QLabel>
#include <QPushButton>

frmVersion::frmVersion(QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("バージョン情報"), 4680, 1800)
{
    setObjectName(QStringLiteral("frmVersion"));
    setModal(true);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(twipsRect(240, 240, 480, 480));
    // The pixmap is asked for at the label's size, so the geometry has to be set before this.
    imgIcon->setPixmap(velmoraIcon().pixmap(imgIcon->size()));

    Label1 = new QLabel(QStringLiteral("Velmora"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(960, 240, 3480, 300));

    Label2 = new QLabel(QStringLiteral(VELMORA_VERSION_BOX), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(960, 600, 3480, 300));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // The right edge is 3240 + 1200 = 4440, as for both labels, which leaves 240 of the 4680
    // width, the same margin as left of the icon.
    cmdOK->setGeometry(twipsRect(3240, 1200, 1200, 375));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmVersion::cmdOK_Click);
}

void frmVersion::cmdOK_Click()
{
    // Ends the caller's exec() with the accepted result.
    accept();
}
