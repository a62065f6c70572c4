#include "tools/frmFind.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "host/Twips.h"
#include "tools/BusyCursor.h"
#include "tools/TextSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>
#include <new>
#include <stdexcept>

frmFind::frmFind(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("検索"), 7035, 945)
    , m_module(module)
    , m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmFind"));

    Label1 = placeControl(new QLabel(QStringLiteral("検索する文字列："), this), "Label1",
        twipsRect(120, 180, 1455, 195));
    txtFindkey = placeControl(new QLineEdit(this), "txtFindkey", twipsRect(1620, 120, 3555, 270));
    cmdFindNext = placeControl(new QPushButton(QStringLiteral("次を検索(&F)"), this), "cmdFindNext",
        twipsRect(5340, 120, 1635, 315));
    cmdFindNext->setDefault(true);
    connect(cmdFindNext, &QPushButton::clicked, this, &frmFind::cmdFindNext_Click);

    cmdCancel = placeControl(new QPushButton(QStringLiteral("キャンセル"), this), "cmdCancel",
        twipsRect(5340, 540, 1635, 315));
    connect(cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);

    Form_Load();
}

void frmFind::Form_Load()
{
    txtFindkey->setText(QString());
    m_module.lngFindStart = 0;
}

void frmFind::cmdFindNext_Click()
{
    Document &document = *m_module.document;
    const QString key = txtFindkey->text();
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

void frmFind::bringMainToFront()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void frmFind::cmdCancel_Click()
{
    close();
}
