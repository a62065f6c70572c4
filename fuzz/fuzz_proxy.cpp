// The proxy settings and the proxy's reply, on any bytes. The variables (http_proxy, https_proxy,
// no_proxy, and a page's address): a route has a proxy or an error, never both; a proxy has a host
// and a port from 1 to 65535 and reads back the same from the address messages show for it; the
// request through it is lines of printable ASCII, each ended by CR LF. The reply to CONNECT, taken
// line by line as the socket gives it: the tunnel opens only on a 2xx status line, the reply never
// grows past its limit, and once decided it stays decided.

#include "net/HttpProxy.h"
#include "net/HttpRequest.h"

#include "FuzzCheck.h"
#include "FuzzFields.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace {

// The request line is printable ASCII; no line break but the CR LF that end lines, and no other
// control character, so that nothing a variable holds can add a line of its own. (The Host line
// carries the box's own bytes in CP932.)
void checkRequest(const QByteArray &request)
{
    FUZZ_CHECK(request.endsWith("\r\n\r\n"));
    FUZZ_CHECK(request.count('\n') == request.count("\r\n"));
    FUZZ_CHECK(request.count('\r') == request.count("\r\n"));
    for (const char c : request)
        FUZZ_CHECK(c == '\r' || c == '\n' || (uchar(c) >= 0x20 && uchar(c) != 0x7f));
    for (const char c : request.first(request.indexOf("\r\n")))
        FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) < 0x7f);
}

void checkVariables(const QList<QByteArrayView> &fields)
{
    const auto field
        = [&](qsizetype i) { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); };
    const ProxyVariables variables {field(0), field(1), field(2)};
    const std::optional<HttpTarget> parsed = parseHttpBoxText(field(3));
    const HttpTarget target = parsed ? *parsed : *parseHttpBoxText(QStringLiteral("example.jp/"));
    const QString desktop = field(4);
    const ProxyRoute route = proxyRoute(target, variables, [&](const QUrl &) { return desktop; });
    FUZZ_CHECK(!(route.proxy && !route.error.isEmpty()));
    if (!route.proxy)
        return;
    const HttpProxy &proxy = *route.proxy;
    FUZZ_CHECK(!proxy.host.isEmpty());
    FUZZ_CHECK(proxy.port >= 1 && proxy.port <= 65535);
    FUZZ_CHECK(proxy.authorization.isEmpty() || proxy.authorization.startsWith("Basic "));
    const ProxyRoute again = parseProxyAddress(QStringLiteral("http://") + proxy.shown());
    FUZZ_CHECK(again.proxy && again.proxy->host == proxy.host && again.proxy->port == proxy.port);

    if (const std::optional<QByteArray> request = httpRequest(target, &proxy))
        checkRequest(*request);
    if (const std::optional<QByteArray> request = httpConnectRequest(target, proxy))
        checkRequest(*request);
}

// The lines readLine(MaxBytes) gives of bytes: each to its LF, or cut at the limit.
void checkTunnelReply(QByteArrayView bytes)
{
    TunnelReply reply;
    qsizetype taken = 0;
    while (taken < bytes.size() && reply.state() == TunnelReply::State::More) {
        const qsizetype end = bytes.indexOf('\n', taken);
        const qsizetype length
            = qMin(end < 0 ? bytes.size() - taken : end + 1 - taken, TunnelReply::MaxBytes);
        const QByteArrayView line = bytes.sliced(taken, length);
        taken += length;
        const TunnelReply::State state = reply.take(line);
        FUZZ_CHECK(state == reply.state());
        if (state == TunnelReply::State::More)
            FUZZ_CHECK(taken <= TunnelReply::MaxBytes && line.endsWith('\n'));
    }
    const TunnelReply::State state = reply.state();
    if (state != TunnelReply::State::More)
        FUZZ_CHECK(reply.take("\r\n") == state);
    const QByteArray status = reply.statusLine();
    if (state == TunnelReply::State::Open) {
        FUZZ_CHECK(status.startsWith("HTTP/"));
        const qsizetype space = status.indexOf(' ');
        FUZZ_CHECK(space > 0 && status.size() >= space + 4 && status[space + 1] == '2');
        FUZZ_CHECK(taken <= TunnelReply::MaxBytes);
    }
}

} // namespace

// The first byte picks what the rest is: the variables cut at NULs, or a proxy's reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        checkVariables(fuzzFields(data + 1, size - 1));
    else
        checkTunnelReply(QByteArrayView(data + 1, qsizetype(size - 1)));
    return 0;
}
