#include "net/HttpRequest.h"

#include "net/HostPort.h"
#include "net/HttpProxy.h"
#include "text/DocumentCodec.h"

#include <QUrl>

std::optional<HttpTarget> parseHttpBoxText(const QString &text)
{
    HttpTarget target;
    QString box = text.trimmed();
    for (QChar c : box) {
        if (c < u' ' || c == u'\x7f')
            return std::nullopt;
    }

    // The label already says "http://", so a pasted scheme is dropped from the box; "https://"
    // stays, since it is what makes the fetch go over TLS.
    const QString plain = QStringLiteral("http://");
    const QString secure = QStringLiteral("https://");
    qsizetype schemeLength = 0;
    if (box.startsWith(plain, Qt::CaseInsensitive)) {
        // Trimmed again, so that the box shown afterwards reads as the same target.
        box = box.sliced(plain.size()).trimmed();
    } else if (box.startsWith(secure, Qt::CaseInsensitive)) {
        target.tls = true;
        target.port = 443;
        schemeLength = secure.size();
    }
    if (box.indexOf(u'/', schemeLength) < 0)
        box += u'/';
    target.boxText = box;

    const QStringView rest = QStringView(box).sliced(schemeLength);
    const qsizetype slash = rest.indexOf(u'/');
    target.authority = rest.first(slash).toString();
    QStringView path = rest.sliced(slash);
    // The fragment belongs to the page, not to the request.
    if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
        path = path.first(hash);
    target.path = path.toString();

    const std::optional<HostPort> server
        = parseHostPort(target.authority, target.port, BareIPv6::Refused);
    if (!server)
        return std::nullopt;
    target.host = server->host;
    target.port = server->port;
    return target;
}

QByteArray httpRequestTarget(const QString &path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Beside controls, blanks and all beyond ASCII, the characters RFC 3986 allows in no part of
    // a path or query; "%" stays, as the user may have encoded the path already.
    static constexpr QByteArrayView notRaw = R"("<>[\]^`{|})";
    QByteArray target;
    for (const char c : path.toUtf8()) {
        const auto byte = uchar(c);
        if (byte > 0x20 && byte < 0x7f && !notRaw.contains(c)) {
            target += c;
        } else {
            target += '%';
            target += hex[byte >> 4];
            target += hex[byte & 0xf];
        }
    }
    return target;
}

namespace {

bool hasControl(const QString &text)
{
    for (QChar c : text) {
        if (c < u' ' || c == u'\x7f')
            return true;
    }
    return false;
}

// The host as a request line or a proxy can take it: brackets around an IPv6 address, a name
// beyond ASCII in its ASCII form (IDNA); empty when the name has none.
QByteArray asciiHost(const QString &host)
{
    if (host.contains(u':'))
        return '[' + host.toLatin1() + ']';
    bool ascii = true;
    for (QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    return ascii ? host.toLatin1() : QUrl::toAce(host);
}

QByteArray proxyAuthorization(const HttpProxy *proxy)
{
    if (!proxy || proxy->authorization.isEmpty())
        return QByteArray();
    return "Proxy-Authorization: " + proxy->authorization + "\r\n";
}

} // namespace

std::optional<QByteArray> httpRequest(const HttpTarget &target, const HttpProxy *proxy)
{
    if (hasControl(target.authority))
        return std::nullopt;
    QByteArray requestTarget = httpRequestTarget(target.path);
    if (proxy) {
        const QByteArray host = asciiHost(target.host);
        if (host.isEmpty() || hasControl(target.host))
            return std::nullopt;
        const QByteArray port
            = target.port == 80 ? QByteArray() : ':' + QByteArray::number(target.port);
        requestTarget = "http://" + host + port + requestTarget;
    }
    const QByteArray crlf = "\r\n";
    return "GET " + requestTarget + " HTTP/1.0" + crlf + "User-Agent: Telnet [ja]" + crlf
        + "Host: " + encodeCp932(target.authority) + crlf + proxyAuthorization(proxy) + crlf;
}

std::optional<QByteArray> httpConnectRequest(const HttpTarget &target, const HttpProxy &proxy)
{
    const QByteArray host = asciiHost(target.host);
    if (host.isEmpty() || hasControl(target.host))
        return std::nullopt;
    const QByteArray authority = host + ':' + QByteArray::number(target.port);
    const QByteArray crlf = "\r\n";
    return "CONNECT " + authority + " HTTP/1.1" + crlf + "Host: " + authority + crlf
        + "User-Agent: Telnet [ja]" + crlf + proxyAuthorization(&proxy) + crlf;
}
