#include "net/SmtpAuth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

// The mechanisms we speak, best first. Inside TLS the password may cross as it is; CRAM-MD5 keeps
// it off the wire, so it leads where the user allowed a login over a plain connection.
const QList<QByteArray> MechanismsInTls = {"PLAIN", "LOGIN", "CRAM-MD5"};
const QList<QByteArray> MechanismsInPlain = {"CRAM-MD5", "PLAIN", "LOGIN"};

} // namespace

SmtpAuth::SmtpAuth(
    const QString &host, const QString &user, const QString &password, bool encrypted)
    : m_host(host)
    , m_user(user)
    , m_password(password)
    , m_encrypted(encrypted)
{ }

SmtpAuth::Next SmtpAuth::send(const QByteArray &line, bool last)
{
    ++m_sent;
    m_lastSent = last;
    return {Next::Kind::Send, line + "\r\n", QString(), false};
}

SmtpAuth::Next SmtpAuth::refused(const QString &reason, bool wrongPassword) const
{
    return {Next::Kind::Refused, QByteArray(), reason, wrongPassword};
}

SmtpAuth::Next SmtpAuth::start(const QStringList &capabilities)
{
    QList<QByteArray> offered;
    for (const QString &line : capabilities) {
        if (line.startsWith(QStringLiteral("AUTH ")) || line.startsWith(QStringLiteral("AUTH=")))
            offered += line.mid(5).toLatin1().simplified().split(' ');
    }
    if (offered.isEmpty())
        return refused(
            QStringLiteral("サーバ %1 はログイン（AUTH）に対応していません。").arg(m_host));
    m_mechanism.clear();
    m_sent = 0;
    for (const QByteArray &mechanism : m_encrypted ? MechanismsInTls : MechanismsInPlain) {
        if (offered.contains(mechanism)) {
            m_mechanism = mechanism;
            break;
        }
    }
    if (m_mechanism.isEmpty())
        return refused(QStringLiteral("サーバ %1 のログイン方式（%2）には対応していません。")
                           .arg(m_host, QString::fromLatin1(offered.join(' '))));
    if (m_mechanism == "PLAIN") {
        const QByteArray response = '\0' + m_user.toUtf8() + '\0' + m_password.toUtf8();
        return send("AUTH PLAIN " + response.toBase64(), true);
    }
    return send("AUTH " + m_mechanism, false);
}

SmtpAuth::Next SmtpAuth::reply(int code, const QString &text)
{
    if (code == 235 && m_lastSent)
        return {Next::Kind::LoggedIn, QByteArray(), QString(), false};
    if (code != 334 || m_lastSent) {
        // 535 is the wrong name or password; 534 and 538 ask for something else of the login.
        return refused(QStringLiteral("サーバ %1 にログインできませんでした%2。\r\n")
                           .arg(m_host,
                               code == 535 ? QStringLiteral("（ユーザ名かパスワードが違います）")
                                           : QString())
                + text,
            code == 535);
    }
    const QByteArray challenge = QByteArray::fromBase64(text.mid(4).toLatin1());
    if (m_mechanism == "CRAM-MD5") {
        const QByteArray digest = QMessageAuthenticationCode::hash(
            challenge, m_password.toUtf8(), QCryptographicHash::Md5)
                                      .toHex();
        return send((m_user.toUtf8() + ' ' + digest).toBase64(), true);
    }
    // LOGIN: the name, then the password.
    if (m_sent == 1)
        return send(m_user.toUtf8().toBase64(), false);
    return send(m_password.toUtf8().toBase64(), true);
}
