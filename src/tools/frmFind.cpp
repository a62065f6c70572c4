#include "tools/frmFind.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "tools/BusyCursor.h"
#include "tools/FindAgain.h"
#include "tools/FindKeys.h"
#include "tools/TextSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>
#include <new>
#include <stdexcept>

const DialogTable &frmFind::table()
{
    // The options and すべて強調 below the controls the dialog always had.
    static const auto rows = [] {
        std::vector<ControlRow> rows = {
            {ControlKind::Label, "Label1", u"検索する文字列：", {120, 180, 1455, 195}},
            {ControlKind::LineEdit, "txtFindkey", nullptr, {1620, 120, 3555, 270}},
            {ControlKind::DefaultButton, "cmdFindNext", u"次を検索(&F)", {5340, 120, 1635, 315}},
            {ControlKind::Button, "cmdCancel", u"キャンセル", {5340, 540, 1635, 315}},
        };
        for (const ControlRow &row : FindOptionBoxes::rows(1020))
            rows.push_back(row);
        rows.push_back({ControlKind::PlainButton, "cmdHighlightAll", u"すべて強調(&L)",
            {5340, 1635, 1635, 315}});
        return rows;
    }();
    static const DialogTable table {"frmFind", u"検索", 7035, 2070, rows};
    return table;
}

frmFind::frmFind(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
    , m_mainWindow(mainWindow)
    , m_options(controls())
{
    Label1 = controls().get<QLabel>("Label1");
    txtFindkey = controls().get<QLineEdit>("txtFindkey");
    cmdFindNext = controls().get<QPushButton>("cmdFindNext");
    connect(cmdFindNext, &QPushButton::clicked, this, &frmFind::cmdFindNext_Click);

    cmdCancel = controls().get<QPushButton>("cmdCancel");
    connect(cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);
    cmdHighlightAll = controls().get<QPushButton>("cmdHighlightAll");
    connect(cmdHighlightAll, &QPushButton::clicked, this, &frmFind::cmdHighlightAll_Click);

    Form_Load();
}

void frmFind::Form_Load()
{
    txtFindkey->setText(QString());
    m_module.lngFindStart = 0;
    m_options.setOptions(FindKeys::options(m_module.folders.userSettingsFile()));
}

FindOptions frmFind::options() const
{
    return m_options.options();
}

void frmFind::cmdFindNext_Click()
{
    Document &document = *m_module.document;
    const QString key = txtFindkey->text();
    const FindOptions options = m_options.options();
    FindKeys::setOptions(m_module.folders.userSettingsFile(), options);
    if (!(options == FindOptions())) {
        // Any option set: the search 次を検索 makes, from just after the selection.
        const qsizetype start = document.selStart() + document.selLength() + 1;
        m_module.lngFindStart = qint32(qMin<qsizetype>(start, std::numeric_limits<qint32>::max()));
        if (!key.isEmpty())
            findAgain(m_module, key, options, true);
        bringMainToFront();
        return;
    }
    try {
        BusyCursor busy;
        // Just after the selection, or at the caret when nothing is selected.
        const qsizetype start = document.selStart() + document.selLength() + 1;
        m_module.lngFindStart = qint32(qMin<qsizetype>(start, std::numeric_limits<qint32>::max()));
        const qsizetype position = InStr(start, document.textSpans(), key);
        busy.release();
        if (position == 0) {
            m_module.host.MsgBox(
                QStringLiteral("\"") + key + QStringLiteral("\"が見つかりませんでした。"),
                MsgBoxCode::Information, QStringLiteral("検索"));
        } else {
            document.setSelStart(position - 1);
            document.setSelLength(key.size());
        }
    } catch (const std::bad_alloc &) {
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、検索できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    } catch (const std::exception &error) {
        m_module.host.MsgBox(
            QStringLiteral("検索できませんでした。\r\n") + QString::fromStdString(error.what()),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
    bringMainToFront();
}

// The main window and its selection come to the front, but the keyboard stays here: a second Enter
// finds the next one instead of typing a line break over the match. The dialog is owned by the main
// window, so it stays above it, and the view paints its selection as selected meanwhile.
void frmFind::bringMainToFront()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    raise();
    activateWindow();
    txtFindkey->setFocus();
}

// Every match of the key, with the options, marked in the rows the main window shows.
void frmFind::cmdHighlightAll_Click()
{
    const auto finder = std::make_shared<const TextFinder>(txtFindkey->text(), m_options.options());
    if (showRefusedKey(m_module, *finder) || !finder->isValid())
        return;
    FindKeys::setOptions(m_module.folders.userSettingsFile(), finder->options());
    emit highlightAll(finder);
}

void frmFind::cmdCancel_Click()
{
    close();
}
