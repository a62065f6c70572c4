/*
 * Runs the replace dialog. The find and replace buttons read the key and the option boxes afresh
 * at each click, and first pass them to rememberKeys, which also stops the action when the key is
 * empty. Finding goes through findAgain; replacing builds a TextFinder, gives showRefusedKey the
 * chance to turn it down, and only then changes the document. Form_Load reads the same settings
 * file, so a new dialog starts from what the last click stored.
 */
#include "tools/frmReplace.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "tools/BusyCursor.h"
#include "tools/FindAgain.h"
#include "tools/FindKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>

const DialogTable &frmReplace::table()
{
    // The find options below the controls the dialog always had.
    static const auto rows = [] {
        std::vector<ControlRow> rows = {
            {ControlKind::Label, "Label1", u"検索する文字列：", {120, 180, 1455, 195}},
            {ControlKind::LineEdit, "txtFindkey", nullptr, {1620, 120, 3555, 270}},
            {ControlKind::Label, "Label2", u"置換後の文字列：", {120, 600, 1455, 195}},
            {ControlKind::LineEdit, "txtReplaceWith", nullptr, {1620, 540, 3555, 270}},
            {ControlKind::DefaultButton, "cmdFindNext", u"次を検索(&F)", {5340, 120, 1635, 315}},
            {ControlKind::Button, "cmdReplace", u"置換(&R)", {5340, 540, 1635, 315}},
            {ControlKind::Button, "cmdReplaceAll", u"すべて置換(&A)", {5340, 960, 1635, 315}},
            {ControlKind::Button, "cmdCancel", u"キャンセル", {5340, 1380, 1635, 315}},
        };
        // 1815 lies below the lower edge of cmdCancel, 1380 + 315 = 1695, so the option boxes
        // clear the button column.
        for (const ControlRow &row : FindOptionBoxes::rows(1815))
            rows.push_back(row);
        return rows;
    }();
    static const DialogTable table {"frmReplace", u"置換", 7035, 2880, rows};
    return table;
}

frmReplace::frmReplace(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
    , m_options(controls())
{
    Label1 = controls().get<QLabel>("Label1");
    txtFindkey = controls().get<QLineEdit>("txtFindkey");
    Label2 = controls().get<QLabel>("Label2");
    txtReplaceWith = controls().get<QLineEdit>("txtReplaceWith");
    cmdFindNext = controls().get<QPushButton>("cmdFindNext");
    connect(cmdFindNext, &QPushButton::clicked, this, &frmReplace::cmdFindNext_Click);
    cmdReplace = controls().get<QPushButton>("cmdReplace");
    connect(cmdReplace, &QPushButton::clicked, this, &frmReplace::cmdReplace_Click);
    cmdReplaceAll = controls().get<QPushButton>("cmdReplaceAll");
    connect(cmdReplaceAll, &QPushButton::clicked, this, &frmReplace::cmdReplaceAll_Click);
    cmdCancel = controls().get<QPushButton>("cmdCancel");
    connect(cmdCancel, &QPushButton::clicked, this, &frmReplace::cmdCancel_Click);

    Document *document = m_module.document;
    connect(document, &Document::readOnlyChanged, this, &frmReplace::readOnlyChanged);
    // The signal tells only of later changes, so the present state is applied once by hand; a
    // dialog opened while the document is read-only starts with its replace buttons off.
    readOnlyChanged(document->isReadOnly());

    Form_Load();
}

void frmReplace::Form_Load()
{
    const QString settings = m_module.folders.userSettingsFile();
    txtFindkey->setText(FindKeys::findWhat(settings));
    // The old key is selected, so typing replaces it.
    txtFindkey->selectAll();
    txtReplaceWith->setText(FindKeys::replaceWith(settings));
    m_options.setOptions(FindKeys::options(settings));
}

// Replacing waits while the document is read-only (a load runs); searching does not.
void frmReplace::readOnlyChanged(bool readOnly)
{
    cmdReplace->setEnabled(!readOnly);
    cmdReplaceAll->setEnabled(!readOnly);
}

// The settings are written before the key is tested, so these calls run for an empty key too. In
// that case the focus goes to the key box and the caller must stop.
bool frmReplace::rememberKeys()
{
    const QString settings = m_module.folders.userSettingsFile();
    FindKeys::setFindWhat(settings, txtFindkey->text());
    FindKeys::setReplaceWith(settings, txtReplaceWith->text());
    FindKeys::setOptions(settings, m_options.options());
    if (!txtFindkey->text().isEmpty())
        return true;
    txtFindkey->setFocus();
    return false;
}

void frmReplace::cmdFindNext_Click()
{
    if (rememberKeys())
        findAgain(m_module, txtFindkey->text(), m_options.options(), true);
}

// The selection is replaced when it is the key (as a search left it); then the next one is found.
void frmReplace::cmdReplace_Click()
{
    if (!rememberKeys())
        return;
    const TextFinder finder(txtFindkey->text(), m_options.options());
    // This check stands before the first change, so a refused key leaves the document as it was.
    if (showRefusedKey(m_module, finder))
        return;
    // Whether or not the selection was a match, the search below goes on. A click with no match
    // selected therefore only finds one, and the next click replaces it.
    replaceSelectedMatch(*m_module.document, finder, txtReplaceWith->text());
    findAgain(m_module, txtFindkey->text(), m_options.options(), true);
}

// Replaces through a single replaceAllMatches call and reads the outcome from count: below zero
// the change was refused, zero leads to the not-found box, and above zero the number is shown, so
// 3 gives "3 個の文字列を置換しました。".
void frmReplace::cmdReplaceAll_Click()
{
    if (!rememberKeys())
        return;
    Document &document = *m_module.document;
    const QString key = txtFindkey->text();
    const TextFinder finder(key, m_options.options());
    if (showRefusedKey(m_module, finder))
        return;
    qsizetype count = 0;
    try {
        // busy ends with the try block, before a handler or one of the boxes further down runs.
        BusyCursor busy;
        count = replaceAllMatches(document, finder, txtReplaceWith->text());
    } catch (const std::bad_alloc &) {
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、置換できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        return;
    }
    if (count < 0)
        return; // refused before any place changed: the document's box said why
    if (count == 0) {
        showNotFound(m_module, key);
        return;
    }
    document.setSelStart(document.caret()); // the last replacement, in view
    m_module.host.MsgBox(QString::number(count) + QStringLiteral(" 個の文字列を置換しました。"),
        MsgBoxCode::Information, QStringLiteral("置換"));
}

void frmReplace::cmdCancel_Click()
{
    close();
}
