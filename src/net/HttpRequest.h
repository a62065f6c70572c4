#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct HttpProxy;

// What the text of the fetch dialog's box asks for: "host/path", "host:port/path",
// "[v6-address]:port/path", with a pasted "http://" dropped, or "https://" for TLS.
struct HttpTarget
{
    QString boxText; // the box text as the dialog shows it afterwards ("host" becomes "host/")
    QString
        authority; // host and port as typed ("host", "host:8080", "[::1]:8080"): the Host header
    QString host; // what to connect to: a name, or an address without brackets
    int port = 80;
    QString path; // from the first "/" on, without a "#fragment"
    bool tls = false;
};

// Splits the box text; nullopt when it names no host, gives a port that is no port, or holds a
// control character (which would end the request line early).
std::optional<HttpTarget> parseHttpBoxText(const QString &text);

// The path as it goes on the GET line: space, control characters, DEL, every character beyond
// ASCII (as its UTF-8 bytes) and " < > [ \ ] ^ ` { | } percent-encoded; all else, "%" and "%41"
// too, as typed.
QByteArray httpRequestTarget(const QString &path);

// The request block, sent in one piece: the GET line, the agent, the Host header and the empty
// line. nullopt when the authority holds a control character, which no encoding can make a
// Host header of. Through a proxy the GET line carries the whole address
// ("GET http://host:8080/path HTTP/1.0"), and the proxy's authorization its own header.
std::optional<QByteArray> httpRequest(const HttpTarget &target, const HttpProxy *proxy = nullptr);

// What asks proxy for a tunnel to target's host and port, for HTTPS: "CONNECT host:443 HTTP/1.1"
// and its headers. nullopt when the host has no form a request line can carry.
std::optional<QByteArray> httpConnectRequest(const HttpTarget &target, const HttpProxy &proxy);
