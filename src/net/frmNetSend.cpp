#include "net/frmNetSend.h"

#include "core/Module1.h"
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

const DialogTable &frmNetSend::table()
{
    // Neither button is the default: Enter in a box must not send, nor close the dialog.
    static const ControlRow rows[] = {
        {ControlKind::Note, "Label1",
            u"ネットワークに繋がってるコンピュータに、\r\n"
            u"メッセージを送ることができます。\r\n\r\n"
            u"※ この機能は、Windows2000/XPでのみ有効です。",
            {120, 120, 4095, 795}},
        {ControlKind::Label, "Label2", u"コンピュータ名 or IPアドレス", {60, 1080, 2595, 195}},
        {ControlKind::LineEdit, "txtHostName", nullptr, {240, 1380, 2835, 270}},
        {ControlKind::Label, "Label3", u"メッセージ内容", {60, 1800, 1395, 195}},
        {ControlKind::LineEdit, "txtData", nullptr, {240, 2100, 4035, 270}},
        {ControlKind::PlainButton, "cmdCancel", u"キャンセル", {60, 2520, 1395, 435}},
        {ControlKind::PlainButton, "cmdSend", u"送信(&S)", {2820, 2520, 1455, 435}},
    };
    static const DialogTable table {"frmNetSend", u"簡易メッセージ送信", 4350, 3015, rows};
    return table;
}

frmNetSend::frmNetSend(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
    , m_job(new NetSendJob(this))
{
    Label1 = controls().get<QLabel>("Label1");
    Label2 = controls().get<QLabel>("Label2");
    txtHostName = controls().get<QLineEdit>("txtHostName");
    Label3 = controls().get<QLabel>("Label3");
    txtData = controls().get<QLineEdit>("txtData");
    cmdCancel = controls().get<QPushButton>("cmdCancel");
    cmdSend = controls().get<QPushButton>("cmdSend");

    connect(cmdSend, &QPushButton::clicked, this, &frmNetSend::cmdSend_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmNetSend::cmdCancel_Click);
    connect(m_job, &NetSendJob::finished, this, &frmNetSend::job_finished);

    Form_Load();
}

void frmNetSend::Form_Load()
{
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
