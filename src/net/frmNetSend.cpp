#include "net/frmNetSend.h"

#include "core/Module1.h"
#include "host/Twips.h"
#include "net/NetSendJob.h"
#include "net/NetSendMessage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString title = QStringLiteral("簡易メッセージ送信");
const QString crlf = QStringLiteral("\r\n");

QString describeUnencodable(const Unencodable &first)
{
    QString shown = QString::fromUcs4(&first.codePoint, 1);
    if (QChar::isSurrogate(first.codePoint))
        shown = QString(QChar(QChar::ReplacementCharacter));
    return QStringLiteral("「") + shown + QStringLiteral("」U+")
        + QStringLiteral("%1").arg(uint(first.codePoint), 4, 16, QLatin1Char('0')).toUpper()
        + QStringLiteral("、") + QString::number(first.position + 1) + QStringLiteral(" 文字目");
}

} // namespace

frmNetSend::frmNetSend(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, title, 4350, 3015)
    , m_module(module)
    , m_job(new NetSendJob(this))
{
    setObjectName(QStringLiteral("frmNetSend"));

    Label1 = placeControl(new QLabel(this), "Label1", twipsRect(120, 120, 4095, 795));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = placeControl(new QLabel(this), "Label2", twipsRect(60, 1080, 2595, 195));
    Label2->setText(QStringLiteral("コンピュータ名 or IPアドレス"));
    txtHostName = placeControl(new QLineEdit(this), "txtHostName", twipsRect(240, 1380, 2835, 270));
    Label3 = placeControl(new QLabel(this), "Label3", twipsRect(60, 1800, 1395, 195));
    Label3->setText(QStringLiteral("メッセージ内容"));
    txtData = placeControl(new QLineEdit(this), "txtData", twipsRect(240, 2100, 4035, 270));
    cmdCancel = placeControl(new QPushButton(this), "cmdCancel", twipsRect(60, 2520, 1395, 435));
    cmdCancel->setText(QStringLiteral("キャンセル"));
    cmdSend = placeControl(new QPushButton(this), "cmdSend", twipsRect(2820, 2520, 1455, 435));
    cmdSend->setText(QStringLiteral("送信(&S)"));
    // Neither button is the default: Enter in a box must not send, nor close the dialog.
    cmdCancel->setAutoDefault(false);
    cmdSend->setAutoDefault(false);

    connect(cmdSend, &QPushButton::clicked, this, &frmNetSend::cmdSend_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmNetSend::cmdCancel_Click);
    connect(m_job, &NetSendJob::finished, this, &frmNetSend::job_finished);

    Form_Load();
}

void frmNetSend::Form_Load()
{
    Label1->setText(QStringLiteral("ネットワークに繋がってるコンピュータに、") + crlf
        + QStringLiteral("メッセージを送ることができます。") + crlf + crlf
        + QStringLiteral("※ この機能は、Windows2000/XPでのみ有効です。"));
    txtHostName->setText(QString());
    txtData->setText(QString());
}

void frmNetSend::cmdSend_Click()
{
    if (m_job->isRunning())
        return;
    const NetSendMessage message(txtHostName->text(), txtData->text());
    switch (message.problem()) {
    case NetSendMessage::Problem::BadTarget:
        showError(QStringLiteral("コンピュータ名またはIPアドレスが正しくありません。"));
        return;
    case NetSendMessage::Problem::Unencodable:
        showError(QStringLiteral("メッセージに Shift_JIS で送れない文字があります（")
            + describeUnencodable(message.unencodable()) + QStringLiteral("）。"));
        return;
    case NetSendMessage::Problem::TooLong:
        showError(QStringLiteral(
            "メッセージが長すぎます（Shift_JIS で 1598 バイトまで。改行は 2 バイト）。"));
        return;
    case NetSendMessage::Problem::None:
        break;
    }
    try {
        setSending(true);
        m_job->start(message.command());
    } catch (...) {
        // Only allocation can fail here; the dialog stays usable.
        setSending(false);
        showError(QStringLiteral("送信できませんでした。"));
    }
}

void frmNetSend::job_finished(bool delivered, const QString &reason)
{
    setSending(false);
    if (!delivered) {
        // The message stays in its box, to be sent again.
        showError(QStringLiteral("送信できませんでした。") + crlf + reason);
        return;
    }
    m_module.host.MsgBox(QStringLiteral("送信完了！"), MsgBoxCode::OkOnly, title);
    txtData->setText(QString()); // the target stays for the next message
}

void frmNetSend::cmdCancel_Click()
{
    close();
}

void frmNetSend::Form_Unload()
{
    // A closed dialog has no one to tell the outcome to.
    m_job->abandon();
}

// While the command runs the boxes hold what is being sent: Send is off and nothing can be
// edited, so that the emptied message box after a success is the message that was sent.
void frmNetSend::setSending(bool sending)
{
    cmdSend->setEnabled(!sending);
    txtHostName->setReadOnly(sending);
    txtData->setReadOnly(sending);
}

void frmNetSend::showError(const QString &prompt)
{
    m_module.host.MsgBox(prompt, MsgBoxCode::OkOnly | MsgBoxCode::Critical, title);
}
