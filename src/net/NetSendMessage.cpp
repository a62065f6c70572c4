#include "net/NetSendMessage.h"
#include "host/ErrorText.h"

#include "text/DocumentCodec.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// smbclient prints this as it waits for the message; outputLines() drops it so that it never
// becomes the reason shown.
const QString smbclientPrompt = QStringLiteral("Type your message, ending it with a Control-D");

// NetBIOS names travel in the OEM code page, and smbclient takes its arguments in the charset we
// give it (CP932), while the arguments reach it as UTF-8: only ASCII names arrive as typed.
bool isNetBiosName(QStringView name)
{
    if (name.size() > 15)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F)
            return false;
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// In isValidTarget() this decides only names over 15 characters: a shorter one made of ASCII
// letters, digits, "-" and "." has already passed as a NetBIOS name. split() keeps empty parts, so
// "a..b" has an empty label and fails here.
bool isDnsHostName(QStringView name)
{
    if (name.size() > 253)
        return false;
    for (const QStringView label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ascii = u < 0x80;
            // isLetterOrNumber() accepts letters of other scripts too, so a full-width "Ａ" is
            // stopped by the ASCII test alone.
            if (!ascii || !(c.isLetterOrNumber() || u == u'-'))
                return false;
        }
    }
    return true;
}

QStringList outputLines(const QByteArray &bytes)
{
    // With "unix charset = CP932" smbclient writes its messages, and the names in them, in CP932.
    QStringList lines;
    // Splitting at LF leaves the CR of a CR LF on the line; without trimmed() the prompt would
    // then not match.
    for (const QString &line : decodeDocument(bytes).text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed != smbclientPrompt)
            lines << trimmed;
    }
    return lines;
}

// The reason for an NT status as the user reads it; the line itself where we have no words.
QString reasonForStatusLine(const QString &line)
{
    static const QRegularExpression statusPattern(QStringLiteral("NT_STATUS_[A-Z0-9_]+"));
    const QString status = statusPattern.match(line).captured();
    if (status == u"NT_STATUS_CONNECTION_REFUSED")
        return Reason::connectionRefused;
    if (status == u"NT_STATUS_IO_TIMEOUT")
        return Reason::timedOut;
    if (status == u"NT_STATUS_HOST_UNREACHABLE" || status == u"NT_STATUS_NETWORK_UNREACHABLE")
        return QStringLiteral("コンピュータに到達できません。");
    if (status == u"NT_STATUS_BAD_NETWORK_NAME" || status == u"NT_STATUS_OBJECT_NAME_NOT_FOUND")
        return QStringLiteral("コンピュータが見つかりません。");
    if (status == u"NT_STATUS_CONNECTION_RESET" || status == u"NT_STATUS_CONNECTION_DISCONNECTED"
        || status == u"NT_STATUS_END_OF_FILE")
        return QStringLiteral("接続が切断されました。");
    if (status == u"NT_STATUS_ACCESS_DENIED")
        return QStringLiteral("アクセスが拒否されました。");
    return line;
}

QString exitCodeReason(const QString &program, int exitCode)
{
    return QStringLiteral("%1 が終了コード %2 で終了しました。").arg(program).arg(exitCode);
}

QString crashReason(const QString &program)
{
    return QStringLiteral("%1 が異常終了しました。").arg(program);
}

} // namespace

NetSendMessage::NetSendMessage(const QString &target, const QString &message)
    : m_target(target)
    , m_message(message)
{ }

NetSendMessage::Problem NetSendMessage::problem() const
{
    if (!isValidTarget(m_target))
        return Problem::BadTarget;
    // Asked before the length, since byteLength() counts CP932 bytes and the count means something
    // only when every character has such bytes.
    if (unencodable().position >= 0)
        return Problem::Unencodable;
    if (byteLength() > MaxBytes)
        return Problem::TooLong;
    return Problem::None;
}

Unencodable NetSendMessage::unencodable() const
{
    return findUnencodable(m_message, TextFormat {});
}

qsizetype NetSendMessage::byteLength() const
{
    const QByteArray input = smbclientInput(m_message);
    // Each LF counts a second time for the CR that smbclient adds: "あ\r\nb" is encoded as 2 + 1 +
    // 1 bytes, plus 1 makes 5. A CP932 trail byte is never 0x0A, so only real line breaks are
    // counted.
    return input.size() + input.count('\n');
}

NetSendCommand NetSendMessage::command() const
{
#ifdef Q_OS_WIN
    return netSendCommand();
#else
    return smbclientCommand();
#endif
}

NetSendCommand NetSendMessage::smbclientCommand() const
{
    QStringList arguments {QStringLiteral("-M"), m_target};
    if (isAddress(m_target))
        arguments << QStringLiteral("-I") << m_target; // so that no name is looked up
    // Keeps smbclient from asking for a password; standard input carries the message.
    arguments << QStringLiteral("-N");
    // With the default charsets smbclient would read the message as UTF-8 and send it in a
    // Western code page: a Japanese message would arrive garbled or empty.
    arguments << QStringLiteral("--option=unix charset=CP932")
              << QStringLiteral("--option=dos charset=CP932");
    return {QStringLiteral("smbclient"), arguments, smbclientInput(m_message)};
}

NetSendCommand NetSendMessage::netSendCommand() const
{
    // The message is one argument, so its spaces do not split it, and standard input stays empty.
    return {QStringLiteral("net"), {QStringLiteral("send"), m_target, m_message}, {}};
}

bool NetSendMessage::isValidTarget(QStringView target)
{
    if (target.isEmpty() || target.startsWith(u'-'))
        return false;
    return isAddress(target) || isNetBiosName(target) || isDnsHostName(target);
}

bool NetSendMessage::isAddress(QStringView target)
{
    QHostAddress address;
    if (!address.setAddress(target.toString()))
        return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return true;
    // Forms like "127.1" or "010.0.0.1" are read differently by different resolvers; only the
    // plain dotted quad counts as an address.
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() == target;
}

QByteArray NetSendMessage::smbclientInput(QStringView message)
{
    QString text = message.toString();
    // CR LF goes first: replacing single CRs before it would turn each CR LF into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return encodeCp932(text);
}

NetSendOutcome NetSendMessage::readSmbclientOutcome(
    int exitCode, bool crashed, const QByteArray &standardOutput, const QByteArray &standardError)
{
    const QString program = QStringLiteral("smbclient");
    const QStringList errorLines = outputLines(standardError);
    const QStringList lines = errorLines + outputLines(standardOutput);
    // This loop comes before the exit code test, since code 0 would otherwise read as delivered.
    // Lines from standard error stand first in the list, so they win over standard output.
    for (const QString &line : lines) {
        if (line.contains(u"cli_message returned "))
            return {false, reasonForStatusLine(line)};
    }
    if (crashed)
        return {false, crashReason(program)};
    if (exitCode == 0)
        return {true, {}};
    // "Connection to … failed. Error NT_STATUS_…" comes on standard output.
    for (const QString &line : lines) {
        if (line.contains(u"NT_STATUS_"))
            return {false, reasonForStatusLine(line)};
    }
    // With no status to translate, the last line printed serves as the reason, from standard error
    // if it has any.
    if (!lines.isEmpty())
        return {false, errorLines.isEmpty() ? lines.last() : errorLines.last()};
    return {false, exitCodeReason(program, exitCode)};
}

NetSendOutcome NetSendMessage::readNetSendOutcome(
    int exitCode, bool crashed, const QByteArray &standardOutput, const QByteArray &standardError)
{
    const QString program = QStringLiteral("net");
    if (crashed)
        return {false, crashReason(program)};
    // On exit code 0 the output is not looked at; only a failure needs its words.
    if (exitCode == 0)
        return {true, {}};
    QString said = QString::fromLocal8Bit(standardError).trimmed();
    if (said.isEmpty())
        said = QString::fromLocal8Bit(standardOutput).trimmed();
    return {false, said.isEmpty() ? exitCodeReason(program, exitCode) : said};
}

NetSendOutcome NetSendMessage::readOutcome(
    int exitCode, bool crashed, const QByteArray &standardOutput, const QByteArray &standardError)
{
#ifdef Q_OS_WIN
    return readNetSendOutcome(exitCode, crashed, standardOutput, standardError);
#else
    return readSmbclientOutcome(exitCode, crashed, standardOutput, standardError);
#endif
}

QString NetSendMessage::notFoundReason(const QString &program)
{
    if (program == u"smbclient")
        return QStringLiteral(
            "smbclient が見つかりません。smbclient パッケージをインストールしてください。");
    return program + QStringLiteral(" が見つかりません。");
}
