/*
 * Checks the boxes, gathers the server's settings and a password, and hands one mail to
 * SmtpClient. A Send click fills the fields of the send under way and switches the button off;
 * startSending then runs at once when no user name is set, or after the password box or the secret
 * store has answered. The client reports back by signals, whose handlers between them switch the
 * button on again, keep or drop the password and show the outcome. The settings dialog saves to
 * the file that the next click reads, so a change counts from the next send on.
 */
#include "net/frmSendmail.h"

#include "core/Module1.h"
#include "net/SecretStore.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "net/frmSmtpSettings.h"

#include <QGroupBox>
#include <QInputDialog>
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
    // toRawText has U+2029 between blocks and U+2028 for a break inside one; both become LF, so
    // "a", U+2029, "b" comes out as "a\nb".
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace

const DialogTable &frmSendmail::table()
{
    // The names must match those the constructor looks up. Rows that end in "Frame1" are placed
    // from the frame's own corner: Label2 at 300 lies inside the frame, although the frame itself
    // starts at 480.
    static const ControlRow rows[] = {
        {ControlKind::Label, "Label1", u"SMTPサーバ：", {180, 120, 1095, 195}},
        {ControlKind::LineEdit, "txtSmtpIP", nullptr, {1260, 60, 1635, 270}},
        // Beside the server it belongs to, and the next tab stop after it.
        {ControlKind::PlainButton, "cmdSettings", u"詳細設定(&D)...", {3000, 45, 1335, 300}},
        {ControlKind::Group, "Frame1", u"内容", {60, 480, 6015, 3135}},
        {ControlKind::Label, "Label2", u"宛先\u3000：", {240, 300, 735, 195}, "Frame1"},
        {ControlKind::LineEdit, "txtRcptTo", nullptr, {1020, 240, 4095, 270}, "Frame1"},
        {ControlKind::Label, "Label4", u"送信者：", {240, 660, 735, 195}, "Frame1"},
        {ControlKind::LineEdit, "txtMailFrom", nullptr, {1020, 600, 4095, 270}, "Frame1"},
        {ControlKind::Label, "Label3", u"件名\u3000：", {240, 1020, 735, 195}, "Frame1"},
        {ControlKind::LineEdit, "txtSubject", nullptr, {1020, 960, 4095, 270}, "Frame1"},
        {ControlKind::Label, "Label5", u"本文", {240, 1320, 435, 195}, "Frame1"},
        {ControlKind::TextEdit, "txtData", nullptr, {240, 1560, 5535, 1395}, "Frame1"},
        {ControlKind::PlainButton, "cmdCancel", u"キャンセル", {1080, 3720, 1455, 375}},
        {ControlKind::PlainButton, "cmdSend", u"送信(&S)", {3540, 3720, 1455, 375}},
    };
    static const DialogTable table {"frmSendmail", u"メール送信", 6135, 4185, rows};
    return table;
}

frmSendmail::frmSendmail(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
{
    Label1 = controls().get<QLabel>("Label1");
    txtSmtpIP = controls().get<QLineEdit>("txtSmtpIP");
    Frame1 = controls().get<QGroupBox>("Frame1");
    Label2 = controls().get<QLabel>("Label2");
    txtRcptTo = controls().get<QLineEdit>("txtRcptTo");
    Label4 = controls().get<QLabel>("Label4");
    txtMailFrom = controls().get<QLineEdit>("txtMailFrom");
    Label3 = controls().get<QLabel>("Label3");
    txtSubject = controls().get<QLineEdit>("txtSubject");
    Label5 = controls().get<QLabel>("Label5");
    txtData = controls().get<QPlainTextEdit>("txtData");
    cmdCancel = controls().get<QPushButton>("cmdCancel");
    cmdSend = controls().get<QPushButton>("cmdSend");
    cmdSettings = controls().get<QPushButton>("cmdSettings");

    m_smtpClient = new SmtpClient(module.host, this);
    m_smtpClient->setObjectName(QStringLiteral("smtpClient"));
    m_secrets = makeDesktopSecretStore();
    // An empty password confirmed with OK is still a password; only a cancelled box gives nullopt.
    // The two-argument arg fills both places in one pass, so a "%2" within the host is left as it
    // is.
    askPassword = [this](const QString &host, const QString &user) -> std::optional<QString> {
        bool ok = false;
        const QString password = QInputDialog::getText(this, QStringLiteral("パスワード"),
            QStringLiteral("%1 のユーザ %2 のパスワード：").arg(host, user), QLineEdit::Password,
            QString(), &ok);
        return ok ? std::optional(password) : std::nullopt;
    };

    // Key events go to the control that has the focus, not to the window, so a new control that
    // can take the focus must be listed here to get the key handling of eventFilter.
    for (QWidget *control : std::initializer_list<QWidget *> {txtSmtpIP, txtRcptTo, txtMailFrom,
             txtSubject, txtData, cmdCancel, cmdSend, cmdSettings})
        control->installEventFilter(this);

    connect(cmdSend, &QPushButton::clicked, this, &frmSendmail::cmdSend_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSendmail::cmdCancel_Click);
    connect(cmdSettings, &QPushButton::clicked, this, &frmSendmail::cmdSettings_Click);
    connect(m_smtpClient, &SmtpClient::AuthRefused, this, &frmSendmail::smtpClient_AuthRefused);
    connect(m_smtpClient, &SmtpClient::Sent, this, &frmSendmail::smtpClient_Sent);
    connect(m_smtpClient, &SmtpClient::Failed, this, &frmSendmail::smtpClient_Failed);

    Form_Load();
}

// Defined here because the header only declares SecretStore, and unique_ptr needs the complete
// type to delete it.
frmSendmail::~frmSendmail() = default;

// The store held before is destroyed. The new one must not be null: sending and the settings
// dialog use it without a check.
void frmSendmail::setSecretStore(std::unique_ptr<SecretStore> store)
{
    m_secrets = std::move(store);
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
    // Kept even when nothing was sent, so that Form_Load can fill the box with it the next time.
    m_module.strSmtpServer = txtSmtpIP->text();
}

// The main window's menu stays active while this tool window has the focus, and its
// "スペシャル(&S)" would take Alt+S from "送信(&S)": the controls hand the key to the button.
bool frmSendmail::eventFilter(QObject *watched, QEvent *event)
{
    // Qt first offers a key as ShortcutOverride; accepting that makes it arrive as an ordinary
    // KeyPress instead of triggering a shortcut. Both are taken here, but the action runs on
    // KeyPress alone, or one press would act twice.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Tab types a tab in the body; Ctrl+Tab and Ctrl+Shift+Tab leave it, as in Qt's own
        // text boxes that take Tab.
        const bool ctrlTab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && (key->modifiers() & Qt::ControlModifier);
        if (watched == txtData && ctrlTab) {
            if (event->type() == QEvent::KeyPress) {
                // Shift+Tab usually arrives as Key_Backtab, but Key_Tab with the Shift modifier
                // counts as backwards too.
                const bool back
                    = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                focusNextPrevChild(!back);
            }
            event->accept();
            return true;
        }
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::AltModifier) {
            // While a send is under way the key does nothing, but it is still swallowed, so the
            // main window's menu does not open instead.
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
    // Stored before the remaining checks, so the server typed is remembered even when an address
    // is refused below.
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

    const SmtpServerSettings settings
        = loadSmtpSettings(m_module.folders.userSettingsFile(), server.host);
    m_server = server;
    // A port typed in the server box wins over the kept one: with 587 in the settings and 2525 in
    // the box, 2525 is used.
    if (!serverBoxHasPort(txtSmtpIP->text()))
        m_server.port = settings.port;
    m_envelope = makeEnvelope(mail);
    // The password stays empty here; startSending puts it into a copy.
    m_session = SmtpSession {settings.security, settings.user, QString(), settings.allowPlainAuth};
    m_secretKey = smtpSecretKey(server.host, settings.user);
    m_storePassword = false;
    m_passwordFromStore = false;
    // Off before the password box or the store is waited for, so that a second click cannot
    // overwrite the fields set above. Every way out must switch it on again: the cancelled
    // password boxes do it here, the client's Sent and Failed handlers do it after a send.
    cmdSend->setEnabled(false);
    if (settings.user.isEmpty())
        return startSending(QString(), false);
    if (!settings.rememberPassword) {
        if (const auto password = askPassword(server.host, settings.user))
            return startSending(*password, false);
        cmdSend->setEnabled(true);
        return;
    }
    // Bound to the window: one closed before the store answers sends nothing.
    m_secrets->read(m_secretKey, this,
        [this, host = server.host, user = settings.user](bool found, const QString &secret) {
            // Marked as coming from the store, so that a refusal by the server erases it there.
            if (found)
                return startSending(secret, true);
            // No store running, or nothing kept yet: ask, and keep it once the server takes it.
            if (const auto password = askPassword(host, user)) {
                m_storePassword = true;
                return startSending(*password, false);
            }
            cmdSend->setEnabled(true);
        });
}

void frmSendmail::startSending(const QString &password, bool fromStore)
{
    m_passwordFromStore = fromStore;
    // The password goes into a copy, so m_session does not hold one that need not be stored
    // afterwards.
    SmtpSession session = m_session;
    session.password = password;
    m_smtpClient->send(m_server, m_envelope, session);
    // Tested after send: a failure reported during that call has already cleared the flag, and the
    // password is then not held on to.
    if (m_storePassword)
        m_session.password = password;
}

void frmSendmail::cmdSettings_Click()
{
    const SmtpServerAddress server = parseSmtpServer(txtSmtpIP->text());
    if (!server.valid) {
        m_module.host.MsgBox(QStringLiteral("先にSMTPサーバを記入してください。"),
            MsgBoxCode::OkOnly, QStringLiteral("エラー"));
        txtSmtpIP->setFocus();
        return;
    }
    const QString file = m_module.folders.userSettingsFile();
    auto *dialog = new frmSmtpSettings(server.host, loadSmtpSettings(file, server.host), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and this runs later, so file and host are captured by value. The
    // dialog can still be read here, since WA_DeleteOnClose deletes it only once control is back
    // in the event loop.
    connect(dialog, &QDialog::accepted, this, [this, dialog, file, host = server.host] {
        // Read before the save overwrites it, as the old user name is needed for the key to erase.
        // If "a" was remembered and the user is now "b", the password of "a" goes and the next
        // send asks for that of "b".
        const SmtpServerSettings old = loadSmtpSettings(file, host);
        const SmtpServerSettings settings = dialog->settings();
        saveSmtpSettings(file, host, settings);
        // A password kept for a user who no longer wants it kept, or for another user, goes.
        if (old.rememberPassword && (!settings.rememberPassword || settings.user != old.user))
            m_secrets->erase(smtpSecretKey(host, old.user));
    });
    dialog->open();
}

void frmSendmail::smtpClient_AuthRefused()
{
    // A kept password the server refuses is of no more use: the next send asks again.
    if (m_passwordFromStore)
        m_secrets->erase(m_secretKey);
    // With the flag down, smtpClient_Sent cannot store the refused password.
    m_storePassword = false;
    m_session.password.clear();
}

void frmSendmail::cmdCancel_Click()
{
    close();
}

void frmSendmail::smtpClient_Sent()
{
    cmdSend->setEnabled(true);
    // Written only now that the server has taken the mail, and before the password is cleared
    // below. One that came from the store leaves the flag false and is not written again.
    if (m_storePassword)
        m_secrets->write(m_secretKey, m_session.password);
    m_storePassword = false;
    m_session.password.clear();
    m_module.host.MsgBox(QStringLiteral("送信完了"), MsgBoxCode::OkOnly);
}

// After any failure a typed password is forgotten and the next send asks again. One from the store
// stays there, unless smtpClient_AuthRefused has erased it.
void frmSendmail::smtpClient_Failed(const QString &reason)
{
    cmdSend->setEnabled(true);
    m_storePassword = false;
    m_session.password.clear();
    showError(reason);
}

void frmSendmail::showError(const QString &reason)
{
    m_module.host.MsgBox(QStringLiteral("エラーが発生しました。\r\n") + reason, MsgBoxCode::OkOnly,
        QStringLiteral("ERROR"));
}
