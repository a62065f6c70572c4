#pragma once

#include "host/HostServices.h"
#include "net/HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QUrl;

// A web proxy the fetch speaks HTTP to: the page's whole address on the GET line, or a CONNECT
// tunnel for HTTPS.
struct HttpProxy
{
    // Where no port is given: what curl assumes, so that a variable means the same to both.
    static constexpr int DefaultPort = 1080;

    QString host;
    int port = DefaultPort;
    QByteArray authorization; // "Basic …" from the address's user and password, or empty
    QString shown() const; // "host:port", for messages
};

// How a fetch goes: straight (no proxy, no error), through proxy, or not at all (error: a proxy
// address that cannot be read, or of a kind the fetch does not speak).
struct ProxyRoute
{
    std::optional<HttpProxy> proxy;
    QString error;
};

// Reads a proxy address as the variables and the desktop write it: "host:port",
// "http://host:port/", "http://user:password@host:port" (percent-encoded user and password).
ProxyRoute parseProxyAddress(const QString &text);

// Whether no_proxy keeps target's host away from proxies. Its entries, separated by commas or
// blanks: "*" for every host; a name, which covers its subdomains too (a leading "." changes
// nothing); an address, or a network as "10.0.0.0/8"; any of them with ":port" for that port
// alone. Names are matched as written: "localhost" is not 127.0.0.1.
bool proxyBypassed(const HttpTarget &target, const QString &noProxy);

// The route of a fetch of target. no_proxy first; then, when the environment sets http_proxy or
// https_proxy at all, the variable of the target's scheme (none: straight); else the desktop's
// setting, asked only then.
ProxyRoute proxyRoute(const HttpTarget &target, const ProxyVariables &variables,
    const std::function<QString(const QUrl &)> &desktopProxy);

// The proxy's reply to CONNECT, taken line by line as it comes (each line with its LF, so that
// nothing of what follows the reply is taken): a status line, headers, an empty line. Only a 2xx
// opens the tunnel.
class TunnelReply
{
public:
    // The most the whole reply may hold.
    static constexpr qsizetype MaxBytes = 64 * 1024;

    enum class State {
        More, // the reply goes on
        Open, // 2xx: the tunnel is open
        Refused, // another status: statusLine() says which
        Unreadable, // no HTTP status line
        TooLong, // past MaxBytes, or a line without its end
    };

    // Takes the next line; once the state is not More, it stays what it is.
    State take(QByteArrayView line);
    State state() const { return m_state; }
    // The first line of the reply without its line end and blanks around it.
    QByteArray statusLine() const;

private:
    QByteArray m_reply;
    State m_state = State::More;
};
