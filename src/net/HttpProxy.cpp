#include "net/HttpProxy.h"

#include "net/HostPort.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString withoutTrailingDot(const QString &name)
{
    return name.endsWith(u'.') ? name.chopped(1) : name;
}

bool entryMatches(QStringView entry, const HttpTarget &target, const QHostAddress &targetAddress)
{
    if (entry == u"*")
        return true;
    if (const qsizetype slash = entry.indexOf(u'/'); slash >= 0) {
        const auto subnet = QHostAddress::parseSubnet(entry.toString());
        return !targetAddress.isNull() && subnet.second >= 0 && targetAddress.isInSubnet(subnet);
    }
    if (entry.startsWith(u'.'))
        entry = entry.sliced(1);
    // Port 0: the entry names no port, and holds for every one.
    const std::optional<HostPort> named = parseHostPort(entry, 0, BareIPv6::Address);
    if (!named || (named->port != 0 && named->port != target.port))
        return false;
    const QHostAddress entryAddress(named->host);
    if (!entryAddress.isNull() || !targetAddress.isNull())
        return entryAddress.isEqual(targetAddress);
    const QString host = withoutTrailingDot(target.host).toLower();
    const QString name = withoutTrailingDot(named->host).toLower();
    return !name.isEmpty() && (host == name || host.endsWith(u'.' + name));
}

} // namespace

QString HttpProxy::shown() const
{
    return formatHostPort(host, port);
}

ProxyRoute parseProxyAddress(const QString &text)
{
    const QString unreadable = QStringLiteral("プロキシの指定 %1 を読めません。").arg(text);
    QStringView rest = QStringView(text).trimmed();
    if (const qsizetype scheme = rest.indexOf(u"://"); scheme >= 0) {
        if (rest.first(scheme).compare(u"http", Qt::CaseInsensitive) != 0)
            return {std::nullopt,
                QStringLiteral(
                    "プロキシ %1 には対応していません（使えるのは http:// のプロキシです）。")
                    .arg(text)};
        rest = rest.sliced(scheme + 3);
    }
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0)
        rest = rest.first(slash);
    HttpProxy proxy;
    // A password may hold a raw "@"; the host cannot.
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        const QStringView userInfo = rest.first(at);
        const qsizetype colon = userInfo.indexOf(u':');
        const QString user
            = QUrl::fromPercentEncoding(userInfo.first(colon < 0 ? at : colon).toUtf8());
        const QString password = colon < 0
            ? QString()
            : QUrl::fromPercentEncoding(userInfo.sliced(colon + 1).toUtf8());
        proxy.authorization = "Basic " + (user + u':' + password).toUtf8().toBase64();
        rest = rest.sliced(at + 1);
    }
    const std::optional<HostPort> server
        = parseHostPort(rest, HttpProxy::DefaultPort, BareIPv6::Refused);
    if (!server)
        return {std::nullopt, unreadable};
    proxy.host = server->host;
    proxy.port = server->port;
    return {proxy, QString()};
}

bool proxyBypassed(const HttpTarget &target, const QString &noProxy)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QHostAddress targetAddress(target.host);
    for (const QString &entry : noProxy.split(separators, Qt::SkipEmptyParts)) {
        if (entryMatches(entry, target, targetAddress))
            return true;
    }
    return false;
}

ProxyRoute proxyRoute(const HttpTarget &target, const ProxyVariables &variables,
    const std::function<QString(const QUrl &)> &desktopProxy)
{
    if (proxyBypassed(target, variables.noProxy))
        return {};
    QString address;
    if (!variables.http.isEmpty() || !variables.https.isEmpty()) {
        address = target.tls ? variables.https : variables.http;
    } else {
        const QString scheme = target.tls ? QStringLiteral("https://") : QStringLiteral("http://");
        address = desktopProxy(QUrl(scheme + formatHostPort(target.host, target.port) + u'/'));
    }
    if (address.trimmed().isEmpty())
        return {};
    return parseProxyAddress(address);
}

TunnelReply::State TunnelReply::take(QByteArrayView line)
{
    if (m_state != State::More)
        return m_state;
    m_reply += line;
    if (m_reply.size() > MaxBytes || !line.endsWith('\n'))
        return m_state = State::TooLong;
    if (line != "\r\n" && line != "\n")
        return m_state;
    const QList<QByteArray> words = statusLine().split(' ');
    if (words.size() < 2 || !words[0].startsWith("HTTP/"))
        m_state = State::Unreadable;
    else if (words[1].size() != 3 || !words[1].startsWith('2'))
        m_state = State::Refused;
    else
        m_state = State::Open;
    return m_state;
}

QByteArray TunnelReply::statusLine() const
{
    const qsizetype end = m_reply.indexOf('\n');
    return (end < 0 ? m_reply : m_reply.first(end)).trimmed();
}
