// The HTTP fetch's plain logic: the box-text rules, the request block, charsets, and reading an
// answer that arrives in pieces.

#include "net/HttpCharset.h"
#include "net/HttpProxy.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

#include <QTest>
#include <QUrl>

namespace {

// Every way of cutting bytes in two, and byte by byte: the reader must give the same text.
QList<QList<QByteArray>> cuts(const QByteArray &bytes)
{
    QList<QList<QByteArray>> result;
    // The loop runs to at == size inclusive, so the first and last cuts hold an empty piece and
    // the reader is also fed nothing at its start and at its end. Three bytes give the cuts 0+3,
    // 1+2, 2+1 and 3+0, and the byte-by-byte list makes five.
    for (qsizetype at = 0; at <= bytes.size(); ++at)
        result.append({bytes.first(at), bytes.sliced(at)});
    QList<QByteArray> single;
    for (char c : bytes)
        single.append(QByteArray(1, c));
    result.append(single);
    return result;
}

// Feeds the pieces in order to one reader and gathers the text it gives out. It doesn't call
// finish(), so a caller that needs what the reader still holds at the close must do that itself.
// ok, if given, is true only when no read() failed.
QString readAll(HttpResponseReader &reader, const QList<QByteArray> &pieces, bool *ok = nullptr)
{
    QString text;
    bool good = true;
    // read() stands before "&& good" on purpose. The other way round, the short circuit would stop
    // feeding the reader after its first failure, and bodyLimit() would no longer see that later
    // pieces add nothing to the text.
    for (const QByteArray &piece : pieces)
        good = reader.read(piece, text) && good;
    if (ok)
        *ok = good;
    return text;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once per row and fetches the columns by name, so
// column names and types must agree between the two. The parsers and request builders are tested
// as plain functions. The decoder and the reader carry state from one piece to the next, so they
// are fed the same bytes under different cuts.
class HttpProtocolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boxText_data();
    void boxText();
    void rejectedBoxText_data();
    void rejectedBoxText();
    void requestBlock();
    void requestTarget_data();
    void requestTarget();
    void proxyRoute_data();
    void proxyRoute();
    void requestThroughProxy_data();
    void requestThroughProxy();
    void contentTypeCharset_data();
    void contentTypeCharset();
    void bodyDecoder_data();
    void bodyDecoder();
    void answerInPieces_data();
    void answerInPieces();
    void headLineLimit();
    void answerWithoutHttpHead_data();
    void answerWithoutHttpHead();
    void contentLength();
    void contentLengthValue_data();
    void contentLengthValue();
    void headSizeLimit_data();
    void headSizeLimit();
    void bodyLimit();
    void detectionAfterLongAscii();
    void openEndAtClose();
};

void HttpProtocolTest::boxText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tls");

    QTest::newRow("host/a/b") << "example.com/a/b"
                              << "example.com/a/b"
                              << "example.com"
                              << "example.com" << 80 << "/a/b" << false;
    QTest::newRow("host alone") << "example.com"
                                << "example.com/"
                                << "example.com"
                                << "example.com" << 80 << "/" << false;
    QTest::newRow("host:port/x") << "example.com:8080/x"
                                 << "example.com:8080/x"
                                 << "example.com:8080"
                                 << "example.com" << 8080 << "/x" << false;
    QTest::newRow("http:// pasted") << "http://example.com/x?q=1"
                                    << "example.com/x?q=1"
                                    << "example.com"
                                    << "example.com" << 80 << "/x?q=1" << false;
    // The scheme is matched without regard to case, but the host keeps the capitals that were
    // typed.
    QTest::newRow("HTTP:// in capitals") << "HTTP://Example.com"
                                         << "Example.com/"
                                         << "Example.com"
                                         << "Example.com" << 80 << "/" << false;
    // The brackets belong to the authority, where they keep the address's colons apart from the
    // port's. The host is the bare address.
    QTest::newRow("[::1]:port/") << "[::1]:8080/"
                                 << "[::1]:8080/"
                                 << "[::1]:8080"
                                 << "::1" << 8080 << "/" << false;
    QTest::newRow("[v6] without port") << "[2001:db8::5]"
                                       << "[2001:db8::5]/"
                                       << "[2001:db8::5]"
                                       << "2001:db8::5" << 80 << "/" << false;
    QTest::newRow("https://") << "https://example.com/x"
                              << "https://example.com/x"
                              << "example.com"
                              << "example.com" << 443 << "/x" << true;
    QTest::newRow("https:// with port, no path") << "https://localhost:8443"
                                                 << "https://localhost:8443/"
                                                 << "localhost:8443"
                                                 << "localhost" << 8443 << "/" << true;
    QTest::newRow("spaces around") << "  example.com/x  "
                                   << "example.com/x"
                                   << "example.com"
                                   << "example.com" << 80 << "/x" << false;
    // The fragment stays in the box text, but the path, which is what goes into the request, ends
    // before the "#".
    QTest::newRow("fragment not sent") << "example.com/p#top"
                                       << "example.com/p#top"
                                       << "example.com"
                                       << "example.com" << 80 << "/p" << false;
    // A colon after the first slash is part of the path. Were it taken for a port separator, "b"
    // would be refused as a port.
    QTest::newRow("colon in the path") << "example.com/a:b"
                                       << "example.com/a:b"
                                       << "example.com"
                                       << "example.com" << 80 << "/a:b" << false;
    // The blank left once the scheme is gone is dropped too. The "?" doesn't end the host here:
    // with no slash in the text, "2?" is the whole host and the path becomes "/".
    QTest::newRow("blank after http://") << "http:// 2?"
                                         << "2?/"
                                         << "2?"
                                         << "2?" << 80 << "/" << false;
}

void HttpProtocolTest::boxText()
{
    QFETCH(QString, input);
    const std::optional<HttpTarget> target = parseHttpBoxText(input);
    // This stops the row if the text was refused; the lines after it dereference the optional.
    QVERIFY(target);
    QTEST(target->boxText, "box");
    QTEST(target->authority, "authority");
    QTEST(target->host, "host");
    QTEST(target->port, "port");
    QTEST(target->path, "path");
    QTEST(target->tls, "tls");
    // The box shows the text it went to; that text goes to the same place.
    const std::optional<HttpTarget> again = parseHttpBoxText(target->boxText);
    QVERIFY(again);
    QCOMPARE(again->boxText, target->boxText);
    QCOMPARE(again->host, target->host);
    QCOMPARE(again->port, target->port);
    QCOMPARE(again->path, target->path);
    QCOMPARE(again->tls, target->tls);
}

// Texts from which no target may be made. The parser answers each with an empty optional and
// doesn't fall back on a default or on part of the text.
void HttpProtocolTest::rejectedBoxText_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("empty") << "";
    QTest::newRow("path only") << "/index.html";
    QTest::newRow("scheme only") << "http://";
    // A colon with nothing after it is refused, not read as the default port.
    QTest::newRow("empty port") << "host:/";
    // Together with the 65536 row this pins the port's range to 1 to 65535.
    QTest::newRow("port 0") << "host:0/";
    QTest::newRow("port too large") << "host:65536/";
    QTest::newRow("port not a number") << "host:8x/";
    // Without brackets there is no telling which colon would start a port, so an IPv6 address must
    // be written as in "[::1]/".
    QTest::newRow("bare v6 address") << "::1/";
    QTest::newRow("unclosed bracket") << "[::1/";
    // Brackets are for IPv6 addresses; a name inside them is refused even though the port after it
    // is good.
    QTest::newRow("bracketed name") << "[localhost]:80/";
    QTest::newRow("junk after bracket") << "[::1]x/";
    // The tab sits in the path, not the host: the refusal of control characters covers the whole
    // text.
    QTest::newRow("control character") << "host/a\tb";
}

void HttpProtocolTest::rejectedBoxText()
{
    QFETCH(QString, input);
    QVERIFY(!parseHttpBoxText(input));
}

void HttpProtocolTest::requestBlock()
{
    const std::optional<HttpTarget> target = parseHttpBoxText(QStringLiteral("host:8080/a/b"));
    QVERIFY(target);
    // value_or() turns a refused request into an empty array, so a refusal shows up as a failed
    // comparison and an empty optional is not dereferenced. The Host header must carry the port
    // that was typed.
    QCOMPARE(httpRequest(*target).value_or(QByteArray()),
        QByteArray("GET /a/b HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\nHost: host:8080\r\n\r\n"));

    // Only the path is encoded: the Host header still crosses the wire in the ANSI code page.
    const std::optional<HttpTarget> japanese = parseHttpBoxText(QStringLiteral("日本/日本"));
    QVERIFY(japanese);
    // The same two characters leave in two encodings. In the path 日本 is UTF-8, percent-encoded as
    // E6 97 A5 E6 9C AC; in the Host header it is the four raw CP932 bytes 93 FA 96 7B.
    QCOMPARE(httpRequest(*japanese).value_or(QByteArray()),
        QByteArray("GET /%E6%97%A5%E6%9C%AC HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\nHost: "
                   "\x93\xfa\x96\x7b\r\n\r\n"));

    // A target not made by the box parser: a line end in the authority would start a header of
    // its own, so no request is made of it.
    for (const char *authority : {"host\r\nX-Injected: 1", "host\n", "ho\x7fst"}) {
        // Each round starts from a copy of the good target and changes the authority alone, so a
        // refusal can have no other cause. DEL (0x7f) must be refused just as line ends are.
        HttpTarget bad = *target;
        bad.authority = QString::fromLatin1(authority);
        QVERIFY2(!httpRequest(bad), authority);
    }
}

// Pairs of a path and the bytes that must stand for it on the GET line. Characters outside ASCII
// are turned into UTF-8 first and each byte is then written as "%" and two capital hex digits.
void HttpProtocolTest::requestTarget_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("space") << "/a b" << QByteArray("/a%20b");
    QTest::newRow("Japanese, as UTF-8")
        << "/日本?q=語" << QByteArray("/%E6%97%A5%E6%9C%AC?q=%E8%AA%9E");
    QTest::newRow("ideographic space") << "/a\u3000b" << QByteArray("/a%E3%80%80b");
    // In a QString this character is a surrogate pair. The two halves must be joined before
    // encoding, giving the four bytes F0 9F 98 80 and not a sequence for each half.
    QTest::newRow("beyond the BMP") << "/\U0001F600" << QByteArray("/%F0%9F%98%80");
    // U+0085 is a control character beyond ASCII. It goes out as its UTF-8 form, C2 85, not as the
    // single byte 85.
    QTest::newRow("C1 control") << "/a\u0085b" << QByteArray("/a%C2%85b");
    // Never from the box, which refuses them; the encoding keeps them off the request line
    // whoever builds the target.
    QTest::newRow("CR LF") << "/a\r\nHost: x" << QByteArray("/a%0D%0AHost:%20x");
    // The length of 4 has to be given because the text holds a NUL, at which a plain C string
    // would end and leave DEL untested.
    QTest::newRow("tab, NUL, DEL")
        << QString::fromLatin1("/\t\0\x7f", 4) << QByteArray("/%09%00%7F");
    // What the user encoded, or left for the server to judge, goes as typed.
    QTest::newRow("already encoded") << "/a%20b%E6%97%A5" << QByteArray("/a%20b%E6%97%A5");
    // A percent sign is passed on even where no two hex digits follow it. Encoding it would also
    // turn the "%20" of the row before into "%2520", which names a different path.
    QTest::newRow("stray percent") << "/100%/%zz%" << QByteArray("/100%/%zz%");
    QTest::newRow("what may stand raw")
        << R"(/!$&'()*+,-.:;=?@_~/az09AZ)" << QByteArray(R"(/!$&'()*+,-.:;=?@_~/az09AZ)");
    // Neither in a path nor in a query may these stand raw (RFC 3986); servers read them back.
    QTest::newRow("quote, angle brackets, backslash, backtick, braces")
        << R"(/"<>\`{})" << QByteArray("/%22%3C%3E%5C%60%7B%7D");
    QTest::newRow("square brackets, caret, bar") << "/a[0]^b|c" << QByteArray("/a%5B0%5D%5Eb%7Cc");
    QTest::newRow("in the query too")
        << R"(/s?q="a b"&x={1})" << QByteArray("/s?q=%22a%20b%22&x=%7B1%7D");
}

// The path goes on the GET line percent-encoded where a request-target may not hold it raw.
void HttpProtocolTest::requestTarget()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, sent);
    // The target is filled in by hand, not by parseHttpBoxText(), because the parser refuses
    // control characters and those rows would then not reach httpRequest().
    HttpTarget target;
    target.authority = QStringLiteral("host");
    target.host = target.authority;
    target.path = path;
    const std::optional<QByteArray> request = httpRequest(target);
    QVERIFY(request);
    QCOMPARE(
        *request, "GET " + sent + " HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\nHost: host\r\n\r\n");
}

// Each row is one choice of route. desktopAsked matters as much as the route: it shows whether the
// desktop was consulted at all, which must happen only when the variables leave the question open.
void HttpProtocolTest::proxyRoute_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("variables"); // http_proxy, https_proxy, no_proxy
    QTest::addColumn<QString>("desktop"); // the desktop's answer
    QTest::addColumn<QString>("route"); // "direct", "host:port[ authorization]" or "error"
    QTest::addColumn<QString>("desktopAsked"); // the address asked about, or empty

    // The list must hold three entries even when nothing is set, since the test reads variables[0]
    // to variables[2].
    const QStringList none {"", "", ""};
    // With no variables the desktop is asked, and its empty answer means a straight connection.
    // The address it is asked about spells out the port, here 80, even when the box doesn't.
    QTest::newRow("nothing set: straight") << "example.com/" << none << ""
                                           << "direct"
                                           << "http://example.com:80/";
    QTest::newRow("http_proxy") << "example.com/" << QStringList {"http://proxy.test:3128/", "", ""}
                                << ""
                                << "proxy.test:3128"
                                << "";
    // An address without a scheme is taken as an HTTP proxy, and one without a port gets 1080.
    QTest::newRow("no scheme, no port: curl's 1080")
        << "example.com/" << QStringList {"proxy.test", "", ""} << ""
        << "proxy.test:1080"
        << "";
    QTest::newRow("https_proxy for https")
        << "https://example.com/" << QStringList {"http://p1:1", "http://p2:8443", ""} << ""
        << "p2:8443"
        << "";
    QTest::newRow("only http_proxy: https goes straight, the desktop unasked")
        << "https://example.com/" << QStringList {"http://p1:3128", "", ""} << "http://d:1"
        << "direct"
        << "";
    QTest::newRow("only https_proxy: http goes straight")
        << "example.com/" << QStringList {"", "http://p2:3128", ""} << ""
        << "direct"
        << "";
    // The last "@" parts the login from the host, so the password may hold one raw. "%40" in the
    // user name is decoded before the login is put into Base64: "us%40er:p@ss" is sent as the
    // encoding of "us@er:p@ss".
    QTest::newRow("user and password, percent-encoded, raw @ in the password")
        << "example.com/" << QStringList {"http://us%40er:p@ss@proxy:3128", "", ""} << ""
        << "proxy:3128 Basic " + QString::fromLatin1(QByteArray("us@er:p@ss").toBase64()) << "";
    QTest::newRow("IPv6 proxy") << "example.com/" << QStringList {"http://[::1]:3128", "", ""} << ""
                                << "[::1]:3128"
                                << "";
    // The desktop is asked about scheme, host and port alone. The box's path "/x" is cut to "/" in
    // the question.
    QTest::newRow("the desktop's proxy")
        << "https://[2001:db8::5]:8443/x" << none << "http://deskproxy:8080"
        << "deskproxy:8080"
        << "https://[2001:db8::5]:8443/";
    // A SOCKS proxy is an error, not a reason to go direct: a silent direct connection would pass
    // by the proxy that was set. Here the desktop was asked first, while in the next row the
    // variable alone leads to the error.
    QTest::newRow("the desktop's SOCKS proxy") << "example.com/" << none << "socks5://s:1080"
                                               << "error"
                                               << "http://example.com:80/";
    QTest::newRow("a SOCKS variable")
        << "example.com/" << QStringList {"socks5://s:1080", "", ""} << ""
        << "error"
        << "";
    QTest::newRow("no host") << "example.com/" << QStringList {"http://:3128", "", ""} << ""
                             << "error"
                             << "";
    QTest::newRow("bad port") << "example.com/" << QStringList {"proxy:99999", "", ""} << ""
                              << "error"
                              << "";

    // Adds a row in which both schemes have the same proxy, so the route depends on the no_proxy
    // entry alone. The desktop must not be asked, whether the entry matches or not.
    const auto bypass
        = [](const char *name, const QString &box, const QString &noProxy, bool direct) {
              QTest::newRow(name) << box << QStringList {"http://p:3128", "http://p:3128", noProxy}
                                  << "" << (direct ? "direct" : "p:3128") << "";
          };
    bypass("no_proxy: the name", "example.com/", "example.com", true);
    bypass("no_proxy: a subdomain", "www.example.com/", "example.com", true);
    bypass("no_proxy: leading dot, the name itself", "example.com/", ".example.com", true);
    bypass("no_proxy: not at a label's edge", "example.com/", "ample.com", false);
    // Case and the dot that closes a fully written name are ignored in the comparison.
    bypass("no_proxy: case and trailing dot", "Www.Example.COM./", "EXAMPLE.com", true);
    bypass("no_proxy: *", "https://anything.test/", "*", true);
    bypass("no_proxy: among several, blanks and commas", "b.test/", "a.test, b.test c.test", true);
    // An entry with a port matches that port only. The box names none, so the fetch is for port 80
    // and 8080 doesn't cover it.
    bypass("no_proxy: another port", "example.com/", "example.com:8080", false);
    bypass("no_proxy: that port", "example.com:8080/", "example.com:8080", true);
    bypass("no_proxy: a network", "10.1.2.3/", "10.0.0.0/8", true);
    bypass("no_proxy: outside the network", "11.1.2.3/", "10.0.0.0/8", false);
    bypass("no_proxy: an IPv6 address", "[::1]:8080/", "::1", true);
    bypass("no_proxy: a bracketed IPv6 address", "[::1]:8080/", "[::1]", true);
    // Names are compared as text and not looked up, so localhost doesn't match the address it
    // usually stands for.
    bypass("no_proxy: a name is not its address", "localhost/", "127.0.0.1", false);
    // no_proxy counts even when neither proxy variable is set. It matches here, so the desktop's
    // proxy is neither asked for nor used.
    QTest::newRow("no_proxy before the desktop")
        << "example.com/" << QStringList {"", "", "example.com"} << "http://d:1"
        << "direct"
        << "";
}

// Which proxy a fetch goes through, from the variables, no_proxy and the desktop.
void HttpProtocolTest::proxyRoute()
{
    QFETCH(QString, box);
    QFETCH(QStringList, variables);
    QFETCH(QString, desktop);
    QFETCH(QString, route);
    const std::optional<HttpTarget> target = parseHttpBoxText(box);
    QVERIFY(target);
    QStringList asked;
    // The leading "::" is needed because inside this class the plain name proxyRoute means the
    // test slot, which hides the function under test. The three strings are passed in the order
    // http_proxy, https_proxy, no_proxy.
    const ProxyRoute found
        = ::proxyRoute(*target, {variables[0], variables[1], variables[2]}, [&](const QUrl &url) {
              asked << url.toString();
              return desktop;
          });
    QString shown = QStringLiteral("direct");
    // The result has three forms: an error text, a proxy, or neither, which means direct. An error
    // together with a proxy would be contradictory, so that is checked before the form is turned
    // into one comparable string.
    if (!found.error.isEmpty()) {
        QVERIFY(!found.proxy);
        shown = QStringLiteral("error");
    } else if (found.proxy) {
        shown = found.proxy->shown();
        if (!found.proxy->authorization.isEmpty())
            shown += u' ' + QString::fromLatin1(found.proxy->authorization);
    }
    QCOMPARE(shown, route);
    QFETCH(QString, desktopAsked);
    // The whole list is compared, so a second question to the desktop about the same fetch would
    // fail as well.
    QCOMPARE(asked, desktopAsked.isEmpty() ? QStringList() : QStringList {desktopAsked});
}

// The first request to a proxy takes one of two shapes. For http it is the usual GET with the
// whole address in place of the path; for https it is a CONNECT that names only host and port.
void HttpProtocolTest::requestThroughProxy_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("proxyAddress");
    QTest::addColumn<QByteArray>("request"); // what goes to the proxy first

    const QByteArray agent = "User-Agent: Telnet [ja]\r\n";
    // The path is encoded in the same way as without a proxy: the space becomes %20 and the quotes
    // %22.
    QTest::newRow("http: the whole address")
        << "example.com/a b?q=\"1\""
        << "p:3128"
        << "GET http://example.com/a%20b?q=%221%22 HTTP/1.0\r\n" + agent
            + "Host: example.com\r\n\r\n";
    // "dTpwdw==" is the Base64 form of "u:pw". The port that was typed must appear both in the
    // address on the GET line and in the Host header.
    QTest::newRow("http with a port, and the proxy's login")
        << "example.com:8080/"
        << "http://u:pw@p:3128"
        << "GET http://example.com:8080/ HTTP/1.0\r\n" + agent
            + "Host: example.com:8080\r\nProxy-Authorization: Basic dTpwdw==\r\n\r\n";
    QTest::newRow("http to an IPv6 address")
        << "[::1]:8080/x"
        << "p:3128"
        << "GET http://[::1]:8080/x HTTP/1.0\r\n" + agent + "Host: [::1]:8080\r\n\r\n";
    // The proxy reads the name from the GET line, which holds ASCII only.
    QTest::newRow("http to a name beyond ASCII")
        << "日本.jp/"
        << "p:3128"
        << "GET http://xn--wgv71a.jp/ HTTP/1.0\r\n" + agent + "Host: \x93\xfa\x96\x7b.jp\r\n\r\n";
    // CONNECT names the port even though the box left it out, here 443. The path "/a" does not
    // appear, since the proxy only has to open the tunnel.
    QTest::newRow("https: the tunnel first")
        << "https://example.com/a"
        << "p:3128"
        << "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n" + agent + "\r\n";
    // The login goes to the proxy with the CONNECT. The IPv6 address keeps its brackets so that
    // the port after it can be told apart.
    QTest::newRow("https with the proxy's login, to an IPv6 address and port")
        << "https://[2001:db8::5]:8443/"
        << "u:pw@p:3128"
        << "CONNECT [2001:db8::5]:8443 HTTP/1.1\r\nHost: [2001:db8::5]:8443\r\n" + agent
            + "Proxy-Authorization: Basic dTpwdw==\r\n\r\n";
}

void HttpProtocolTest::requestThroughProxy()
{
    QFETCH(QString, box);
    QFETCH(QString, proxyAddress);
    QFETCH(QByteArray, request);
    const std::optional<HttpTarget> target = parseHttpBoxText(box);
    QVERIFY(target);
    const ProxyRoute route = parseProxyAddress(proxyAddress);
    QVERIFY(route.proxy);
    // The target's TLS flag picks the builder. Handing httpRequest() a proxy is what makes it
    // write the whole address on the GET line; the tests above call it without one and get the
    // path alone.
    const std::optional<QByteArray> sent = target->tls ? httpConnectRequest(*target, *route.proxy)
                                                       : httpRequest(*target, &*route.proxy);
    QVERIFY(sent);
    QCOMPARE(*sent, request);
}

// The charset's name comes back spelled as the header has it, without quotes or the blanks around
// it. The parameter's own name is found in any case and in any place after the type.
void HttpProtocolTest::contentTypeCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("plain") << QByteArray("text/html; charset=UTF-8") << QByteArray("UTF-8");
    QTest::newRow("no space, quoted")
        << QByteArray("text/html;charset=\"Shift_JIS\"") << QByteArray("Shift_JIS");
    QTest::newRow("spaces, capitals, more parameters")
        << QByteArray("text/plain; format=flowed; Charset = euc-jp ; q=1") << QByteArray("euc-jp");
    QTest::newRow("none") << QByteArray("text/plain") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void HttpProtocolTest::contentTypeCharset()
{
    QFETCH(QByteArray, contentType);
    QTEST(charsetOfContentType(contentType), "charset");
}

// Each row gives the declared charset, the body's bytes, the text they stand for and the name the
// decoder must report. An empty charset leaves the choice to detection, with CP932 as the result
// when nothing speaks for another.
void HttpProtocolTest::bodyDecoder_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoder");

    // In CP932 these characters are 82 A0, 8A BF, 87 40 and 78. The trail byte 40 is "@" in ASCII,
    // so a cut between 87 and 40 that lost the lead byte would show at once.
    const QString japanese = QStringLiteral("あ漢①x");
    QTest::newRow("none: CP932") << QByteArray() << QByteArray("\x82\xa0\x8a\xbf\x87\x40x")
                                 << japanese << "CP932";
    // Pages that say Shift_JIS use the Windows extensions (① is NEC row 13).
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray("\x82\xa0\x8a\xbf\x87\x40x")
                               << japanese << "CP932";
    QTest::newRow("windows-31j") << QByteArray("windows-31j")
                                 << QByteArray("\x82\xa0\x8a\xbf\x87\x40x") << japanese << "CP932";
    QTest::newRow("UTF-8") << QByteArray("UTF-8")
                           << QByteArray("\xe3\x81\x82\xe6\xbc\xa2\xe2\x91\xa0x") << japanese
                           << "UTF-8";
    QTest::newRow("utf8") << QByteArray("utf8") << QByteArray("\xe3\x81\x82x") << "あx"
                          << "UTF-8";
    QTest::newRow("EUC-JP") << QByteArray("EUC-JP") << QByteArray("\xa4\xa2\xb4\xc1x") << "あ漢x"
                            << "EUC-JP";
    // EUC-JP adds A0 to row and cell, so AD A1 is row 13, cell 1, where ① stands.
    QTest::newRow("EUC-JP with NEC row 13")
        << QByteArray("euc-jp") << QByteArray("\xad\xa1x") << QStringLiteral("①x") << "EUC-JP";
    QTest::newRow("none: EUC-JP detected")
        << QByteArray() << QByteArray("\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\r\n")
        << QStringLiteral("こんにちは\r\n") << "EUC-JP";
    // The escape ESC $ B switches to two-byte characters and ESC ( B back to ASCII. Between them
    // 24 22 is あ and 34 41 is 漢, all of them bytes that are also plain ASCII, so the decoder must
    // remember the shift across cuts, even one inside an escape.
    QTest::newRow("ISO-2022-JP") << QByteArray("iso-2022-jp") << QByteArray("\x1b$B$\"4A\x1b(Bx")
                                 << "あ漢x"
                                 << "ISO-2022-JP";
    // A converter of ICU's that Qt has no name for.
    QTest::newRow("LMBCS-1") << QByteArray(" LMBCS-1") << QByteArray("abc") << "abc"
                             << "LMBCS-1";
    // The explicit length keeps the final NUL, the high byte of "x". The bytes 42 30 and 78 00 are
    // U+3042 and U+0078, low byte first.
    QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE") << QByteArray("\x42\x30x\0", 4) << "あx"
                              << "UTF-16LE";
    QTest::newRow("Latin-1") << QByteArray("ISO-8859-1") << QByteArray("caf\xe9") << "café"
                             << "ISO-8859-1";
    // No charset: detected as a file is. ASCII before the first other byte is no evidence.
    QTest::newRow("none: UTF-8 detected")
        << QByteArray() << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\r\n") << "日本\r\n"
        << "UTF-8";
    QTest::newRow("none: ASCII, then UTF-8")
        << QByteArray() << QByteArray("<p>\xe3\x81\x82</p>") << "<p>あ</p>"
        << "UTF-8";
    // The mark EF BB BF is not part of the text and must not appear in it, even when a cut falls
    // inside the mark.
    QTest::newRow("none: UTF-8 with its mark")
        << QByteArray() << QByteArray("\xef\xbb\xbf\xe3\x81\x82") << "あ"
        << "UTF-8";
    // ASCII alone leaves the decoder at CP932, and the backslash and tilde must come out as
    // themselves, not as a yen sign and an overline.
    QTest::newRow("none: ASCII only") << QByteArray() << QByteArray("a\\b~") << "a\\b~"
                                      << "CP932";
    // A name that no converter knows is not an error; the body is read as CP932.
    QTest::newRow("unknown: CP932")
        << QByteArray("x-no-such-charset") << QByteArray("\x82\xa0") << "あ"
        << "CP932";
}

void HttpProtocolTest::bodyDecoder()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, decoder);
    for (const QList<QByteArray> &pieces : cuts(bytes)) {
        // A decoder remembers its charset and any half character, so each cut needs a fresh one.
        HttpBodyDecoder body(charset);
        QString decoded;
        for (const QByteArray &piece : pieces)
            body.decode(piece, decoded);
        // Text is compared only after finish(), because bytes may be held back until it is known
        // that nothing follows them. In openEndAtClose() a lone lead byte comes out at this point.
        body.finish(decoded);
        QCOMPARE(decoded, text);
        // The name may differ from the table's in the case of its letters, but in nothing else.
        QVERIFY2(body.name().compare(decoder, Qt::CaseInsensitive) == 0, qPrintable(body.name()));
    }
}

// Whole answers with the text they must show. The head is part of that text, line ends included,
// and the decoder column names what was used for the body alone.
void HttpProtocolTest::answerInPieces_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoder");

    QTest::newRow("UTF-8 body, head as it came")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
                      "\xe6\x97\xa5\xe6\x9c\xac\r\n")
        << "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n日本\r\n"
        << "UTF-8";
    // The head is read in the ANSI code page whatever the body's charset.
    QTest::newRow("CP932 in a header, EUC-JP body")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Note: \x82\xa0\r\ncontent-type: text/html; "
                      "charset=EUC-JP\r\n\r\n\xa4\xa2")
        << "HTTP/1.1 200 OK\r\nX-Note: あ\r\ncontent-type: text/html; charset=EUC-JP\r\n\r\nあ"
        << "EUC-JP";
    // The bytes 93 FA 96 7B are 日本 in CP932 and are not valid UTF-8, so the body stays with the
    // default.
    QTest::newRow("no charset: CP932 body")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n\x93\xfa\x96\x7b")
        << "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n日本"
        << "CP932";
    // A bare LF ends a line, and an empty line of one LF ends the head. The line ends are shown as
    // they were sent, not turned into CR LF.
    QTest::newRow("LF-only head")
        << QByteArray("HTTP/1.0 404 Not Found\nContent-Type: text/plain;charset=utf-8\n\n\xc3\xa9")
        << "HTTP/1.0 404 Not Found\nContent-Type: text/plain;charset=utf-8\n\né"
        << "UTF-8";
    // The bytes C3 A9 are é in UTF-8. Had the second header won, they would have been read as
    // EUC-JP.
    QTest::newRow("the first Content-Type counts")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Type: text/plain; charset=EUC-JP\r\n\r\n\xc3\xa9")
        << "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Type: text/plain; charset=EUC-JP\r\n\r\né"
        << "UTF-8";
    // What a plain file server sends: a type, no charset.
    QTest::newRow("no charset: UTF-8 body detected")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-type: text/plain\r\nContent-Length: 6\r\n\r\n"
                      "\xe6\x97\xa5\xe6\x9c\xac")
        << "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\nContent-Length: 6\r\n\r\n日本"
        << "UTF-8";
    // Qt reads the charset name up to the NUL; the body, cut anywhere (between a lone lead byte
    // and the "]" after it), reads as it does whole.
    QTest::newRow("charset cut at a NUL, lone lead byte")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\0\r\n\r\n"
                      "\0\xE3]x",
               65)
        << u"HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\0\r\n\r\n\0\xDCE3]x"_qs
        << "UTF-8";
    // With no body bytes there is nothing to detect, and the decoder's name is the default.
    QTest::newRow("head only, no body")
        << QByteArray("HTTP/1.0 204 No Content\r\n\r\n") << "HTTP/1.0 204 No Content\r\n\r\n"
        << "CP932";
}

void HttpProtocolTest::answerInPieces()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    QFETCH(QString, decoder);
    // The cuts also fall between CR and LF, inside header names and between the head's last byte
    // and the body's first, so the reader can't rely on a line or the head arriving in one piece.
    for (const QList<QByteArray> &pieces : cuts(answer)) {
        HttpResponseReader reader;
        bool ok = false;
        QString shown = readAll(reader, pieces, &ok);
        QVERIFY(ok);
        // Only finish() tells the reader that the answer is over, so the text and the decoder's
        // name are compared after it.
        reader.finish(shown);
        QCOMPARE(shown, text);
        QCOMPARE(reader.bodyDecoderName(), decoder);
    }
}

// The limit counts a line without its line end. "X-Long: " is 8 bytes, so limit - 8 letters make a
// line of exactly the limit, which passes, and limit - 7 letters make one byte too many.
void HttpProtocolTest::headLineLimit()
{
    const qsizetype limit = HttpResponseReader::MaxHeadLineLength;
    const QByteArray status = "HTTP/1.0 200 OK\r\n";
    {
        // A header line at the limit passes, and the body has no limit at all.
        const QByteArray header = "X-Long: " + QByteArray(limit - 8, 'a') + "\r\n";
        // A body of three times the limit without one line end shows that the line rule stops with
        // the head.
        const QByteArray body(3 * limit, 'b');
        HttpResponseReader reader;
        QString text;
        QVERIFY(reader.read(status + header + "\r\n", text));
        QVERIFY(reader.read(body, text));
        // The 2 is the empty line's CR LF. The sum shows that nothing was dropped or held back.
        QCOMPARE(text.size(), status.size() + header.size() + 2 + body.size());
    }
    {
        // One byte more breaks the answer, whole or still coming in pieces.
        const QByteArray header = "X-Long: " + QByteArray(limit - 7, 'a');
        HttpResponseReader whole;
        QString text;
        QVERIFY(!whole.read(status + header + "\r\n\r\n", text));
        QVERIFY(!whole.error().isEmpty());
        QCOMPARE(text, QString::fromLatin1(status)); // what came before stays shown

        // The same long line, now in pieces and without its line end. The reader must refuse it
        // once it has grown too long; waiting for an end that might not come would let a server
        // fill the memory.
        HttpResponseReader trickled;
        QString trickledText;
        QVERIFY(trickled.read(status, trickledText));
        bool ok = true;
        // The loop stops at the first refusal. The qMin() shortens the last piece, since first()
        // must not ask for more bytes than are left.
        for (qsizetype at = 0; ok && at < header.size(); at += 1000)
            ok = trickled.read(
                QByteArrayView(header).sliced(at).first(qMin<qsizetype>(1000, header.size() - at)),
                trickledText);
        QVERIFY(!ok);
        trickled.finish(trickledText); // the line that broke the rule is not shown at the end
        QCOMPARE(trickledText, QString::fromLatin1(status));
    }
    {
        // The status line has the same limit.
        HttpResponseReader reader;
        QString text;
        // "HTTP/1.0 200 " adds 13 bytes to the limit's worth of letters, so the line is too long
        // by 13.
        QVERIFY(!reader.read("HTTP/1.0 200 " + QByteArray(limit, 'x') + "\r\n", text));
    }
}

// Answers that do not begin with an HTTP head. They must come out whole, read as a body without a
// declared charset.
void HttpProtocolTest::answerWithoutHttpHead_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QByteArray("hello\r\nworld") << "hello\r\nworld";
    QTest::newRow("CP932 text") << QByteArray("\x82\xa0\r\n") << "あ\r\n";
    // The empty line here doesn't end a head, because the first line doesn't start one. The whole
    // answer is text.
    QTest::newRow("almost HTTP") << QByteArray("HTTX/1.0 200\r\n\r\n\x82\xa0")
                                 << "HTTX/1.0 200\r\n\r\nあ";
    // The first four letters fit but the line ends before a "/", so the reader must let go of what
    // it held while it waited to decide.
    QTest::newRow("short line") << QByteArray("HTTP\r\nrest") << "HTTP\r\nrest";
}

// Nothing that is not an HTTP head is held back for the head's rules: an old or odd server's
// answer is shown whole, however long its lines.
void HttpProtocolTest::answerWithoutHttpHead()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    for (const QList<QByteArray> &pieces : cuts(answer)) {
        HttpResponseReader reader;
        bool ok = false;
        QString shown = readAll(reader, pieces, &ok);
        QVERIFY(ok);
        reader.finish(shown);
        QCOMPARE(shown, text);
    }

    HttpResponseReader reader;
    QString shown;
    // One line of twice the head's limit, with no end, is accepted: its first bytes already show
    // that it is no head line.
    QVERIFY(reader.read(QByteArray(HttpResponseReader::MaxHeadLineLength * 2, 'x'), shown));
}

void HttpProtocolTest::contentLength()
{
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    HttpResponseReader reader;
    QString text;
    QVERIFY(reader.read(head + "ab", text));
    QVERIFY(!reader.complete());
    // Four bytes are announced and "ab" is two of them, so two are still to come. With "cd" the
    // answer is complete without waiting for the server to close.
    QCOMPARE(reader.missingBodyBytes(), 2);
    QVERIFY(reader.read("cd", text));
    QVERIFY(reader.complete());
    QCOMPARE(reader.missingBodyBytes(), 0);

    HttpResponseReader headCut;
    QVERIFY(headCut.read("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n", text));
    // The empty line that ends the head has not come, yet the announced length already counts: all
    // 10 bytes are still owed. An answer cut off inside its head can thus be told from a finished
    // one.
    QCOMPARE(headCut.missingBodyBytes(), 10);

    HttpResponseReader unannounced;
    QVERIFY(unannounced.read("HTTP/1.0 200 OK\r\n\r\nabc", text));
    // Without an announced length the reader can't know where the body ends, so it neither calls
    // the answer complete nor reports bytes as owed.
    QVERIFY(!unannounced.complete());
    QCOMPARE(unannounced.missingBodyBytes(), 0);
}

// Each row sends one Content-Length header per value. The expected number is the length to be
// read, -1 when no length applies, and -2, the test's own mark, when the answer must be refused.
void HttpProtocolTest::contentLengthValue_data()
{
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<bool>("chunked"); // a Transfer-Encoding as well
    QTest::addColumn<qint64>("announced"); // -2: the answer is refused at the end of its head

    constexpr qint64 refused = -2;
    QTest::newRow("plain") << QByteArrayList {"1234"} << false << qint64(1234);
    QTest::newRow("spaces around") << QByteArrayList {"  7 "} << false << qint64(7);
    QTest::newRow("zero") << QByteArrayList {"0"} << false << qint64(0);
    QTest::newRow("20 GB: read, not believed by the fetch")
        << QByteArrayList {"20000000000"} << false << qint64(20000000000);
    QTest::newRow("18 digits") << QByteArrayList {"999999999999999999"} << false
                               << qint64(999999999999999999);
    QTest::newRow("19 digits") << QByteArrayList {"1000000000000000000"} << false
                               << qint64(1000000000000000000);
    // The size of the number decides, not the count of digits: nineteen digits with leading zeros
    // are simply 5.
    QTest::newRow("19 digits, leading zeros")
        << QByteArrayList {"0000000000000000005"} << false << qint64(5);
    QTest::newRow("the largest qint64")
        << QByteArrayList {"9223372036854775807"} << false << std::numeric_limits<qint64>::max();
    // 9223372036854775807 is the largest value a qint64 holds. One more must be refused and not
    // wrap round to a negative length.
    QTest::newRow("one past it") << QByteArrayList {"9223372036854775808"} << false << refused;
    QTest::newRow("huge digit string") << QByteArrayList {QByteArray(400, '9')} << false << refused;
    QTest::newRow("negative") << QByteArrayList {"-5"} << false << refused;
    QTest::newRow("leading plus") << QByteArrayList {"+5"} << false << refused;
    QTest::newRow("hex") << QByteArrayList {"0x10"} << false << refused;
    QTest::newRow("trailing junk") << QByteArrayList {"12abc"} << false << refused;
    QTest::newRow("space inside") << QByteArrayList {"1 2"} << false << refused;
    QTest::newRow("empty") << QByteArrayList {""} << false << refused;
    // A list is accepted if its elements are the same number, so "5, 5,5" means 5. Empty elements
    // are skipped, but a list with nothing else, as in ", ,", has no length and is refused.
    QTest::newRow("a list that agrees") << QByteArrayList {"5, 5,5"} << false << qint64(5);
    QTest::newRow("a list with an empty element") << QByteArrayList {"5,,"} << false << qint64(5);
    QTest::newRow("a list that disagrees") << QByteArrayList {"5, 6"} << false << refused;
    QTest::newRow("only commas") << QByteArrayList {", ,"} << false << refused;
    QTest::newRow("twice the same") << QByteArrayList {"5", "5"} << false << qint64(5);
    QTest::newRow("two that disagree") << QByteArrayList {"5", "6"} << false << refused;
    // A good header doesn't make up for a bad one, whichever of the two comes first.
    QTest::newRow("a bad one, then a good one") << QByteArrayList {"x", "5"} << false << refused;
    QTest::newRow("a good one, then a bad one") << QByteArrayList {"5", "-1"} << false << refused;
    // With a Transfer-Encoding the Content-Length is not used at all. Even the unreadable "x" in
    // the next row is no reason to refuse the answer.
    QTest::newRow("chunked overrides a good one") << QByteArrayList {"5"} << true << qint64(-1);
    QTest::newRow("chunked overrides a bad one") << QByteArrayList {"x"} << true << qint64(-1);
}

// A length that cannot be read, or two that disagree, leave no way to tell where the body ends:
// the answer is refused with its head, which stays shown, and the body is not read.
void HttpProtocolTest::contentLengthValue()
{
    QFETCH(QByteArrayList, values);
    QFETCH(bool, chunked);
    QFETCH(qint64, announced);
    QByteArray head = "HTTP/1.0 200 OK\r\n";
    for (const QByteArray &value : values)
        head += "Content-Length: " + value + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
    HttpResponseReader reader;
    QString text;
    // Two body bytes arrive in the same call as the head, so a reader that went on after refusing
    // the length would show "ab".
    const bool ok = reader.read(head + "ab", text);
    if (announced == -2) {
        QVERIFY(!ok);
        QVERIFY2(reader.error().startsWith(QStringLiteral("サーバの応答の長さ（Content-Length: ")),
            qPrintable(reader.error()));
        // This bound is there for the row of 400 nines, which would by itself make the message
        // longer than 200 characters.
        QVERIFY(reader.error().size() < 200); // a long value is cut
        reader.finish(text);
        // The text ends with the empty line of the head: the head is shown in full and the "ab"
        // after it is not.
        QCOMPARE(text, QString::fromLatin1(head));
        QVERIFY(!reader.inBody());
        QCOMPARE(reader.announcedBodyBytes(), -1);
        return;
    }
    QVERIFY2(ok, qPrintable(reader.error()));
    QCOMPARE(reader.announcedBodyBytes(), announced);
    // Two bytes have come, so a length of 0 to 2 is complete and a longer one is not. For 1234
    // there are 1232 bytes left, for 0 and for -1 none: the qMax() keeps the difference from going
    // below zero.
    QCOMPARE(reader.complete(), announced >= 0 && announced <= 2);
    QCOMPARE(reader.missingBodyBytes(), qMax<qint64>(0, announced - 2));
}

// Two limits apply to the head as a whole, one on its lines and one on its bytes. The rows stand
// at each limit and past it.
void HttpProtocolTest::headSizeLimit_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineBytes"); // with CR LF
    QTest::addColumn<bool>("fits");

    const int limit = int(HttpResponseReader::MaxHeadBytes);
    const int lines = int(HttpResponseReader::MaxHeadLines);
    // With the status line and the empty line that ends the head.
    QTest::newRow("lines at the limit") << lines - 2 << 10 << true;
    QTest::newRow("one line more") << lines - 1 << 10 << false;
    // 17 is the status line with its CR LF and 2 the empty line. The rest is shared by four lines;
    // the division rounds down, so the head may end up to 3 bytes below the limit but not above
    // it.
    QTest::newRow("bytes at the limit") << 4 << (limit - 17 - 2) / 4 << true;
    // Five lines of 15360 bytes make 76800, too many bytes in very few lines.
    QTest::newRow("long lines past the bytes") << 5 << 15 * 1024 << false;
}

// Lines each within their own limit still make a head too large: a server that sends headers
// without end is stopped after a bounded number of bytes.
void HttpProtocolTest::headSizeLimit()
{
    QFETCH(int, lines);
    QFETCH(int, lineBytes);
    QFETCH(bool, fits);
    const QByteArray status = "HTTP/1.0 200 OK\r\n";
    // "X-A: " is 5 bytes and CR LF 2, so lineBytes - 7 letters fill the line up. For 10 that is
    // "X-A: aaa" and its end.
    const QByteArray line = "X-A: " + QByteArray(lineBytes - 7, 'a') + "\r\n";
    QByteArray head = status;
    for (int i = 0; i < lines; ++i)
        head += line;
    head += "\r\n";

    // The head is sent in pieces of 1000 bytes and then in one, since the limits must hold however
    // much a single read() brings.
    for (const qsizetype piece : {qsizetype(1000), head.size()}) {
        HttpResponseReader reader;
        QString text;
        bool ok = true;
        for (qsizetype at = 0; ok && at < head.size(); at += piece)
            ok = reader.read(QByteArrayView(head).sliced(at, qMin(piece, head.size() - at)), text);
        QCOMPARE(ok, fits);
        QCOMPARE(reader.inBody(), fits);
        if (!fits) {
            QVERIFY2(
                reader.error().startsWith(QStringLiteral("サーバの応答のヘッダーが長すぎます")),
                qPrintable(reader.error()));
            // The head is plain ASCII, one character per byte, so the length of the text shows how
            // much was taken in before the stop.
            QVERIFY(text.size() <= HttpResponseReader::MaxHeadBytes);
        }
    }
}

// The body stops at its limit: what fits is shown, a character cut there as its escape, and the
// rest is not read.
void HttpProtocolTest::bodyLimit()
{
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    // The body is 10 bytes long: four letters, the three bytes of あ and three letters. A limit of
    // 5 falls right after the character's first byte, E3.
    const QByteArray body = "abcd\xe3\x81\x82xyz";
    for (const QList<QByteArray> &pieces : cuts(head + body)) {
        HttpResponseReader reader;
        // The limit is set before the first read() so that it holds for the whole answer.
        reader.bodyLimit = 5;
        bool ok = true;
        QString text = readAll(reader, pieces, &ok);
        QVERIFY(!ok);
        QVERIFY(!reader.error().isEmpty());
        reader.finish(text);
        // The cut-off byte E3 is shown as U+DCE3, which is 0xDC00 + 0xE3. finish() has to come
        // first, as until then the reader may be waiting for the rest of the character.
        QCOMPARE(text, QString::fromLatin1(head + "abcd") + QChar(0xDCE3));
        QCOMPARE(reader.bodyBytes(), 5);
    }
    HttpResponseReader atLimit;
    // A body of exactly the limit passes; the reader stops only when there is more.
    atLimit.bodyLimit = body.size();
    QString text;
    QVERIFY(atLimit.read(head + body, text));
}

// Detection looks past ASCII: a body that is English for longer than the sample and Japanese
// after it is still UTF-8, shown as it comes up to its first other byte.
void HttpProtocolTest::detectionAfterLongAscii()
{
    const QByteArray ascii(HttpBodyDecoder::SampleBytes * 2, 'a');
    QByteArray utf8;
    // The loop adds whole characters, six bytes for two of them, so the text ends cleanly and is
    // longer than the sample detection uses.
    while (utf8.size() < HttpBodyDecoder::SampleBytes * 2)
        utf8 += "\xe6\x97\xa5\xe6\x9c\xac";
    HttpBodyDecoder body;
    QString text;
    body.decode(ascii, text);
    // The ASCII must be shown at once, though the charset is still undecided: it reads the same in
    // the charsets that detection chooses between. Holding it would leave the window empty while a
    // long English page comes in.
    QCOMPARE(text.size(), ascii.size()); // not held back
    body.decode(utf8, text);
    body.finish(text);
    QCOMPARE(body.name(), QStringLiteral("UTF-8"));
    QCOMPARE(text, QString::fromLatin1(ascii) + QString::fromUtf8(utf8));
}

// What is still open when the server closes is shown: a head line without its end, and a lead
// byte without its trail as the escape a save writes back as that byte.
void HttpProtocolTest::openEndAtClose()
{
    HttpResponseReader head;
    QString text;
    QVERIFY(head.read("HTTP/1.0 200 OK\r\nServer: x", text));
    // A head line is given out once its end has come. "Server: x" waits, as it might still grow
    // past the line limit, and appears only with finish().
    QCOMPARE(text, u"HTTP/1.0 200 OK\r\n");
    head.finish(text);
    QCOMPARE(text, u"HTTP/1.0 200 OK\r\nServer: x");

    HttpResponseReader body;
    // The text is used again for the second reader, and read() appends to what is there.
    text.clear();
    QVERIFY(body.read("HTTP/1.0 200 OK\r\n\r\nab\x82", text));
    // 82 is a lead byte in CP932, so it is kept back until a trail byte comes or the answer ends.
    // The "ab" before it doesn't wait.
    QCOMPARE(text, u"HTTP/1.0 200 OK\r\n\r\nab");
    body.finish(text);
    // With no trail byte to come, 82 is shown as U+DC82, which is 0xDC00 + 0x82, so the byte can
    // be told from the text later.
    QCOMPARE(text, QStringLiteral("HTTP/1.0 200 OK\r\n\r\nab") + QChar(0xDC82));
}

// The GUILESS form makes a QCoreApplication, so the tests run without a display. The moc file is
// included below it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(HttpProtocolTest)
#include "tst_httpprotocol.moc"
