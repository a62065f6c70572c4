#include "tools/frmGoToLine.h"

#include "core/Module1.h"
#include "editor/DocumentSearch.h"
#include "host/TextBox.h"
#include "host/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmGoToLine::frmGoToLine(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("行へ移動"), 4455, 975)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmGoToLine"));

    Label1 = placeControl(
        new QLabel(QStringLiteral("行番号(&L)："), this), "Label1", twipsRect(120, 180, 1095, 195));
    txtLine = placeControl(new QLineEdit(this), "txtLine", twipsRect(1260, 120, 1455, 270));
    Label1->setBuddy(txtLine);
    cmdOK = placeControl(
        new QPushButton(QStringLiteral("移動"), this), "cmdOK", twipsRect(2880, 120, 1455, 315));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmGoToLine::cmdOK_Click);
    cmdCancel = placeControl(new QPushButton(QStringLiteral("キャンセル"), this), "cmdCancel",
        twipsRect(2880, 540, 1455, 315));
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    const Document &document = *m_module.txtTextArea->document();
    document.waitForLoad();
    txtLine->setText(QString::number(DocumentSearch::lineAt(document.store(), document.caret())));
    txtLine->selectAll();
}

void frmGoToLine::cmdOK_Click()
{
    TextBox &textArea = *m_module.txtTextArea;
    const TextStore &store = textArea.document()->store();
    bool isNumber = false;
    const qsizetype line = txtLine->text().trimmed().toLongLong(&isNumber);
    const qsizetype start = isNumber ? DocumentSearch::lineStart(store, line) : -1;
    if (start < 0) {
        m_module.host.MsgBox(QStringLiteral("行番号は 1 から ")
                + QString::number(DocumentSearch::lineCount(store))
                + QStringLiteral(" までの数で指定してください。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Exclamation, QStringLiteral("行へ移動"));
        txtLine->setFocus();
        txtLine->selectAll();
        return;
    }
    textArea.setSelStart(start);
    accept();
}
