/*
 * Builds a small dialog from a static table, fills it with the caret's line number and, on cmdOK,
 * turns the typed number back into a position in the text. The constructor and cmdOK_Click both
 * work on the document's store through DocumentSearch, one going from position to line, the other
 * from line to position. A refused number leaves the dialog open; only an accepted one moves the
 * caret and closes it.
 */
#include "tools/frmGoToLine.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

const DialogTable &frmGoToLine::table()
{
    static const ControlRow rows[] = {
        {ControlKind::Label, "Label1", u"行番号(&L)：", {120, 180, 1095, 195}},
        {ControlKind::LineEdit, "txtLine", nullptr, {1260, 120, 1455, 270}},
        {ControlKind::DefaultButton, "cmdOK", u"移動", {2880, 120, 1455, 315}},
        {ControlKind::Button, "cmdCancel", u"キャンセル", {2880, 540, 1455, 315}},
    };
    static const DialogTable table {"frmGoToLine", u"行へ移動", 4455, 975, rows};
    return table;
}

frmGoToLine::frmGoToLine(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
{
    Label1 = controls().get<QLabel>("Label1");
    txtLine = controls().get<QLineEdit>("txtLine");
    Label1->setBuddy(txtLine);
    cmdOK = controls().get<QPushButton>("cmdOK");
    connect(cmdOK, &QPushButton::clicked, this, &frmGoToLine::cmdOK_Click);
    cmdCancel = controls().get<QPushButton>("cmdCancel");
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    const Document &document = *m_module.document;
    // The store is read right below to find the caret's line, so the load is waited for first.
    document.waitForLoad();
    txtLine->setText(QString::number(DocumentSearch::lineAt(document.store(), document.caret())));
    txtLine->selectAll();
}

void frmGoToLine::cmdOK_Click()
{
    Document &document = *m_module.document;
    const TextStore &store = document.store();
    bool isNumber = false;
    const qsizetype line = txtLine->text().trimmed().toLongLong(&isNumber);
    // Text that does not parse shares the refusal of a line that does not exist. toLongLong also
    // fails on an empty box and on a number too large for 64 bits.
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
    document.setSelStart(start); // the view shows the caret that code placed
    accept();
}
