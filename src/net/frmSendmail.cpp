#include "net/frmSendmail.h"

#include "core/Module1.h"
#include "host/Twips.h"
#include "net/SmtpClient.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <utility>

namespace {

// The body as typed, without what the widget does to it: toPlainText would turn a no-break space
// into a space. Blocks are joined with LF; the message builder makes every break CR LF.
QString bodyText(const QPlainTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace

frmSendmail::frmSendmail(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("メール送信"), 6135, 4185)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmSendmail"));

    Label1 = placeControl(
        new QLabel(QStringLiteral("SMTPサーバ："), this), "Label1", twipsRect(180, 120, 1095, 195));
    txtSmtpIP = placeControl(new QLineEdit(this), "txtSmtpIP", twipsRect(1260, 60, 1635, 270));
    Frame1 = placeControl(
        new QGroupBox(QStringLiteral("内容"), this), "Frame1", twipsRect(60, 480, 6015, 3135));
    Label2 = placeControl(
        new QLabel(QStringLiteral("宛先　："), Frame1), "Label2", twipsRect(240, 300, 735, 195));
    txtRcptTo = placeControl(new QLineEdit(Frame1), "txtRcptTo", twipsRect(1020, 240, 4095, 270));
    Label4 = placeControl(
        new QLabel(QStringLiteral("送信者："), Frame1), "Label4", twipsRect(240, 660, 735, 195));
    txtMailFrom
        = placeControl(new QLineEdit(Frame1), "txtMailFrom", twipsRect(1020, 600, 4095, 270));
    Label3 = placeControl(
        new QLabel(QStringLiteral("件名　："), Frame1), "Label3", twipsRect(240, 1020, 735, 195));
    txtSubject = placeControl(new QLineEdit(Frame1), "txtSubject", twipsRect(1020, 960, 4095, 270));
    Label5 = placeControl(
        new QLabel(QStringLiteral("本文"), Frame1), "Label5", twipsRect(240, 1320, 435, 195));
    txtData = placeControl(new QPlainTextEdit(Frame1), "txtData", twipsRect(240, 1560, 5535, 1395));
    txtData->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cmdCancel = placeControl(new QPushButton(QStringLiteral("キャンセル"), this), "cmdCancel",
        twipsRect(1080, 3720, 1455, 375));
    cmdSend = placeControl(new QPushButton(QStringLiteral("送信(&S)"), this), "cmdSend",
        twipsRect(3540, 3720, 1455, 375));
    for (QLabel *label : {Label1, Label2, Label3, Label4, Label5})
        label->setAutoFillBackground(false);
    for (QPushButton *button : {cmdCancel, cmdSend})
        button->setAutoDefault(false);

    m_smtpClient = new SmtpClient(module.host, this);
    m_smtpClient->setObjectName(QStringLiteral("smtpClient"));

    for (QWidget *control : std::initializer_list<QWidget *> {
             txtSmtpIP, txtRcptTo, txtMailFrom, txtSubject, txtData, cmdCancel, cmdSend})
        control->installEventFilter(this);

    connect(cmdSend, &QPushButton::clicked, this, &frmSendmail::cmdSend_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSendmail::cmdCancel_Click);
    connect(m_smtpClient, &SmtpClient::Sent, this, &frmSendmail::smtpClient_Sent);
    connect(m_smtpClient, &SmtpClient::Failed, this, &frmSendmail::smtpClient_Failed);

    Form_Load();
}

void frmSendmail::Form_Load()
{
    txtSmtpIP->setText(m_module.strSmtpServer);
    txtRcptTo->clear();
    txtMailFrom->clear();
    txtSubject->clear();
    txtData->clear();
}

void frmSendmail::Form_Unload()
{
    // A dialogue still running ends with the window, without a box.
    m_smtpClient->abort();
    m_module.strSmtpServer = txtSmtpIP->text();
}

// The main window's menu stays active while this tool window has the focus, and its
// "スペシャル(&S)" would take Alt+S from "送信(&S)": the controls hand the key to the button.
bool frmSendmail::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::AltModifier) {
            if (event->type() == QEvent::KeyPress && cmdSend->isEnabled())
                cmdSend->click();
            event->accept();
            return true;
        }
    }
    return ToolWindow::eventFilter(watched, event);
}

void frmSendmail::cmdSend_Click()
{
    if (txtMailFrom->text().isEmpty() || txtRcptTo->text().isEmpty()
        || txtSmtpIP->text().isEmpty()) {
        m_module.host.MsgBox(QStringLiteral("SMTPサーバと宛先と送信者は、必須項目です。"),
            MsgBoxCode::OkOnly, QStringLiteral("エラー"));
        return;
    }
    m_module.strSmtpServer = txtSmtpIP->text();

    // The HELO domain comes from the sender, so without an "@" there is nothing to say.
    if (!txtMailFrom->text().contains(u'@')) {
        m_module.host.MsgBox(QStringLiteral("送信者には、メールアドレスを記入してください。"),
            MsgBoxCode::OkOnly, QStringLiteral("Error"));
        return;
    }
    const std::pair<QLineEdit *, QString> addresses[]
        = {{txtMailFrom, QStringLiteral("送信者")}, {txtRcptTo, QStringLiteral("宛先")}};
    for (const auto &[box, caption] : addresses) {
        if (!isAsciiAddress(box->text())) {
            m_module.host.MsgBox(
                QStringLiteral("%1のメールアドレスに、半角英数字と記号以外の文字"
                               "（全角文字、日本語のドメイン名など）が含まれています。"
                               "半角のアドレスを記入してください。")
                    .arg(caption),
                MsgBoxCode::OkOnly, QStringLiteral("Error"));
            box->setFocus();
            return;
        }
    }
    const SmtpServerAddress server = parseSmtpServer(txtSmtpIP->text());
    if (!server.valid) {
        showError(QStringLiteral("SMTPサーバの指定が正しくありません。"));
        return;
    }

    SmtpMail mail;
    mail.sender = txtMailFrom->text().trimmed();
    mail.recipient = txtRcptTo->text().trimmed();
    mail.subject = txtSubject->text();
    mail.body = bodyText(txtData);
    cmdSend->setEnabled(false);
    m_smtpClient->send(server, makeEnvelope(mail));
}

void frmSendmail::cmdCancel_Click()
{
    close();
}

void frmSendmail::smtpClient_Sent()
{
    cmdSend->setEnabled(true);
    m_module.host.MsgBox(QStringLiteral("送信完了"), MsgBoxCode::OkOnly);
}

void frmSendmail::smtpClient_Failed(const QString &reason)
{
    cmdSend->setEnabled(true);
    showError(reason);
}

void frmSendmail::showError(const QString &reason)
{
    m_module.host.MsgBox(QStringLiteral("エラーが発生しました。\r\n") + reason, MsgBoxCode::OkOnly,
        QStringLiteral("ERROR"));
}
