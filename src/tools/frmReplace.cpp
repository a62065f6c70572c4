#include "tools/frmReplace.h"

#include "core/Module1.h"
#include "editor/DocumentSearch.h"
#include "host/TextBox.h"
#include "host/Twips.h"
#include "tools/BusyCursor.h"
#include "tools/FindAgain.h"
#include "tools/FindKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>

frmReplace::frmReplace(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("置換"), 7035, 1815)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmReplace"));

    Label1 = placeControl(new QLabel(QStringLiteral("検索する文字列："), this), "Label1",
        twipsRect(120, 180, 1455, 195));
    txtFindkey = placeControl(new QLineEdit(this), "txtFindkey", twipsRect(1620, 120, 3555, 270));
    Label2 = placeControl(new QLabel(QStringLiteral("置換後の文字列："), this), "Label2",
        twipsRect(120, 600, 1455, 195));
    txtReplaceWith
        = placeControl(new QLineEdit(this), "txtReplaceWith", twipsRect(1620, 540, 3555, 270));
    cmdFindNext = placeControl(new QPushButton(QStringLiteral("次を検索(&F)"), this), "cmdFindNext",
        twipsRect(5340, 120, 1635, 315));
    cmdFindNext->setDefault(true);
    connect(cmdFindNext, &QPushButton::clicked, this, &frmReplace::cmdFindNext_Click);
    cmdReplace = placeControl(new QPushButton(QStringLiteral("置換(&R)"), this), "cmdReplace",
        twipsRect(5340, 540, 1635, 315));
    connect(cmdReplace, &QPushButton::clicked, this, &frmReplace::cmdReplace_Click);
    cmdReplaceAll = placeControl(new QPushButton(QStringLiteral("すべて置換(&A)"), this),
        "cmdReplaceAll", twipsRect(5340, 960, 1635, 315));
    connect(cmdReplaceAll, &QPushButton::clicked, this, &frmReplace::cmdReplaceAll_Click);
    cmdCancel = placeControl(new QPushButton(QStringLiteral("キャンセル"), this), "cmdCancel",
        twipsRect(5340, 1380, 1635, 315));
    connect(cmdCancel, &QPushButton::clicked, this, &frmReplace::cmdCancel_Click);

    Document *document = m_module.txtTextArea->document();
    connect(document, &Document::readOnlyChanged, this, &frmReplace::readOnlyChanged);
    readOnlyChanged(document->isReadOnly());

    Form_Load();
}

void frmReplace::Form_Load()
{
    const QString settings = m_module.folders.userSettingsFile();
    txtFindkey->setText(FindKeys::findWhat(settings));
    txtFindkey->selectAll();
    txtReplaceWith->setText(FindKeys::replaceWith(settings));
}

// Replacing waits while the document is read-only (a load runs); searching does not.
void frmReplace::readOnlyChanged(bool readOnly)
{
    cmdReplace->setEnabled(!readOnly);
    cmdReplaceAll->setEnabled(!readOnly);
}

bool frmReplace::rememberKeys()
{
    const QString settings = m_module.folders.userSettingsFile();
    FindKeys::setFindWhat(settings, txtFindkey->text());
    FindKeys::setReplaceWith(settings, txtReplaceWith->text());
    if (!txtFindkey->text().isEmpty())
        return true;
    txtFindkey->setFocus();
    return false;
}

void frmReplace::cmdFindNext_Click()
{
    if (rememberKeys())
        findAgain(m_module, txtFindkey->text(), true);
}

// The selection is replaced when it is the key (as a search left it); then the next one is found.
void frmReplace::cmdReplace_Click()
{
    if (!rememberKeys())
        return;
    DocumentSearch::replaceSelection(
        *m_module.txtTextArea->document(), txtFindkey->text(), txtReplaceWith->text());
    findAgain(m_module, txtFindkey->text(), true);
}

void frmReplace::cmdReplaceAll_Click()
{
    if (!rememberKeys())
        return;
    TextBox &textArea = *m_module.txtTextArea;
    const QString key = txtFindkey->text();
    qsizetype count = 0;
    try {
        BusyCursor busy;
        count = DocumentSearch::replaceAll(*textArea.document(), key, txtReplaceWith->text());
    } catch (const std::bad_alloc &) {
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、置換できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        return;
    }
    if (count == 0) {
        showNotFound(m_module, key);
        return;
    }
    textArea.setSelStart(textArea.document()->caret()); // the last replacement, in view
    m_module.host.MsgBox(QString::number(count) + QStringLiteral(" 個の文字列を置換しました。"),
        MsgBoxCode::Information, QStringLiteral("置換"));
}

void frmReplace::cmdCancel_Click()
{
    close();
}
