// The rules the network tools share: the one reader of "host:port", the order in which the
// addresses of a name are tried, and the wait with its idle timeout and phase deadline.

#include "host/StreamSocket.h"
#include "net/HostPort.h"
#include "net/WaitRule.h"
#include "ui/QtHost.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class NetRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hostPort_data();
    void hostPort();
    void formatHostPort_data();
    void formatHostPort();
    void attemptOrder_data();
    void attemptOrder();
    void waitExpiry_data();
    void waitExpiry();
    void waitStopped();
    void proxyVariables();
    void certificateVariablesAndMachineName();
};

void NetRulesTest::hostPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bareIPv6IsAddress");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // the default is 7

    const auto both
        = [](const char *name, const QString &text, bool valid, const QString &host, int port) {
              QTest::addRow("%s, bare v6 refused", name) << text << false << valid << host << port;
              QTest::addRow("%s, bare v6 taken", name) << text << true << valid << host << port;
          };
    both("name", "mail.example.jp", true, "mail.example.jp", 7);
    both("name:port", "example.jp:8080", true, "example.jp", 8080);
    both("IPv4:port", "127.0.0.1:25", true, "127.0.0.1", 25);
    both("[v6]", "[2001:db8::5]", true, "2001:db8::5", 7);
    both("[v6]:port", "[::1]:2525", true, "::1", 2525);
    both("[v6 with zone]:port", "[fe80::1%eth0]:80", true, "fe80::1%eth0", 80);
    both("[v6 with empty zone]", "[fe80::1%]:80", false, "", 0);
    both("[v6 with a zone of colons]", "[fe80::1%a:b]:80", false, "", 0);
    both("highest port", "h:65535", true, "h", 65535);
    both("name beyond ASCII", "日本.jp:80", true, "日本.jp", 80);
    both("port 0", "h:0", false, "", 0);
    both("port too large", "h:65536", false, "", 0);
    both("port of six digits", "h:000080", false, "", 0);
    both("signed port", "h:+25", false, "", 0);
    both("port not a number", "h:smtp", false, "", 0);
    both("empty port", "h:", false, "", 0);
    both("no host", ":25", false, "", 0);
    both("empty", "", false, "", 0);
    both("unclosed bracket", "[::1:25", false, "", 0);
    both("junk after bracket", "[::1]25", false, "", 0);
    both("bracketed name", "[localhost]:80", false, "", 0);
    both("bracketed IPv4", "[127.0.0.1]", false, "", 0);
    both("empty brackets", "[]:80", false, "", 0);
    both("colons that are no address", "a:b:c", false, "", 0);
    QTest::newRow("bare v6, refused") << "::1" << false << false << "" << 0;
    QTest::newRow("bare v6, taken whole") << "::1" << true << true << "::1" << 7;
    // Written as "[::%]:]:25" it would read back as another address.
    QTest::newRow("bare v6 with a bracket in its zone") << "::%]:" << true << false << "" << 0;
    QTest::newRow("bare v6 with a NUL inside")
        << QStringLiteral("::4\0[::]").append(QChar(0)) << true << false << "" << 0;
    both("[v6 with a NUL inside]", QStringLiteral("[::4\0x]:25"), false, "", 0);
    // Taken whole: the last group is part of the address, not a port.
    QTest::newRow("bare v6 ending in digits")
        << "2001:db8::1:8080" << true << true << "2001:db8::1:8080" << 7;
}

// Every box and setting reads a server through this one function.
void NetRulesTest::hostPort()
{
    QFETCH(QString, text);
    QFETCH(bool, bareIPv6IsAddress);
    QFETCH(bool, valid);
    const std::optional<HostPort> parsed
        = parseHostPort(text, 7, bareIPv6IsAddress ? BareIPv6::Address : BareIPv6::Refused);
    QCOMPARE(parsed.has_value(), valid);
    if (parsed) {
        QTEST(parsed->host, "host");
        QTEST(parsed->port, "port");
    }
}

void NetRulesTest::formatHostPort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("name") << "example.jp" << 443 << "example.jp:443";
    QTest::newRow("IPv4") << "127.0.0.1" << 80 << "127.0.0.1:80";
    QTest::newRow("IPv6") << "2001:db8::5" << 3128 << "[2001:db8::5]:3128";
}

// What is written is read back as the same host and port.
void NetRulesTest::formatHostPort()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, text);
    QCOMPARE(::formatHostPort(host, port), text);
    const std::optional<HostPort> back = parseHostPort(text, 1, BareIPv6::Refused);
    QVERIFY(back);
    QCOMPARE(back->host, host);
    QCOMPARE(back->port, port);
}

void NetRulesTest::attemptOrder_data()
{
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QStringList>("tried");
    QTest::newRow("v6 first, then by turns")
        << QStringList {"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"}
        << QStringList {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"};
    QTest::newRow("v4 first stays first") << QStringList {"192.0.2.1", "192.0.2.2", "2001:db8::1"}
                                          << QStringList {"192.0.2.1", "2001:db8::1", "192.0.2.2"};
    QTest::newRow("one family keeps the resolver's order") << QStringList {"192.0.2.3", "192.0.2.1",
        "192.0.2.2"} << QStringList {"192.0.2.3", "192.0.2.1", "192.0.2.2"};
    QTest::newRow("the longer family's rest at the end")
        << QStringList {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}
        << QStringList {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"};
    QTest::newRow("one address") << QStringList {"::1"} << QStringList {"::1"};
}

void NetRulesTest::attemptOrder()
{
    QFETCH(QStringList, resolved);
    QList<QHostAddress> addresses;
    for (const QString &address : resolved)
        addresses << QHostAddress(address);
    QStringList order;
    for (const QHostAddress &address : ::attemptOrder(addresses))
        order << address.toString();
    QTEST(order, "tried");
}

void NetRulesTest::waitExpiry_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("touches"); // signs of life while the wait runs
    QTest::addColumn<int>("expiry");

    // The limit that cannot come first is an hour away, so only one of the two can fire.
    constexpr int hour = 3'600'000;
    QTest::newRow("silence: the idle timeout") << 10 << hour << 0 << int(WaitRule::Expiry::Idle);
    QTest::newRow("signs of life do not move the deadline")
        << hour << 30 << 5 << int(WaitRule::Expiry::Deadline);
    QTest::newRow("no idle timeout: the deadline alone")
        << 0 << 10 << 0 << int(WaitRule::Expiry::Deadline);
    QTest::newRow("an idle timeout beyond the deadline is the deadline")
        << hour << 10 << 0 << int(WaitRule::Expiry::Deadline);
}

void NetRulesTest::waitExpiry()
{
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(int, touches);
    WaitRule wait;
    QSignalSpy expired(&wait, &WaitRule::expired);
    wait.startPhase(idleMs, deadlineMs);
    for (int i = 0; i < touches; ++i) {
        wait.touch();
        QCoreApplication::processEvents();
    }
    QVERIFY(expired.wait());
    QCOMPARE(expired.size(), 1);
    QTEST(int(expired[0][0].value<WaitRule::Expiry>()), "expiry");
    QVERIFY(!wait.isActive());
    // A wait that has ended is not brought back by a late byte.
    wait.touch();
    QVERIFY(!wait.isActive());
}

// A stopped wait, or one replaced by a new phase, never fires for the old one; a deadline that
// has passed is seen as bytes are taken, even before the timer gets its turn.
void NetRulesTest::waitStopped()
{
    WaitRule wait;
    QSignalSpy expired(&wait, &WaitRule::expired);
    wait.startPhase(0, 10);
    wait.stop();
    QVERIFY(!wait.isActive());
    QVERIFY(!wait.deadlinePassed());

    wait.startPhase(0, 0);
    QVERIFY(wait.deadlinePassed());
    wait.startPhase(3'600'000, 3'600'000); // the next phase: the old deadline is gone
    QVERIFY(!wait.deadlinePassed());
    // Timers come in the order they are due: once one due after the stopped phase's deadline has
    // fired, that deadline had its turn, however slow the machine.
    QTimer after;
    after.setSingleShot(true);
    after.setTimerType(Qt::PreciseTimer);
    QSignalSpy afterFired(&after, &QTimer::timeout);
    after.start(20);
    QVERIFY(afterFired.wait(60000));
    QVERIFY(expired.isEmpty());
}

// The app's host reads the proxy variables in lower case first, as curl does, else in upper case.
void NetRulesTest::proxyVariables()
{
    qputenv("http_proxy", "http://lower:1");
    qputenv("HTTP_PROXY", "http://upper:1");
    qunsetenv("https_proxy");
    qputenv("HTTPS_PROXY", "http://upper:2");
    qputenv("no_proxy", "");
    qputenv("NO_PROXY", "example.com");
    QtHost host;
    const ProxyVariables variables = host.proxyVariables();
    QCOMPARE(variables.http, u"http://lower:1");
    QCOMPARE(variables.https, u"http://upper:2");
    QCOMPARE(variables.noProxy, u"example.com");
}

// The app's host reads the trust variables as OpenSSL's tools name them, and gives a machine name
// only with its domain (the EHLO then falls back to an address literal).
void NetRulesTest::certificateVariablesAndMachineName()
{
    qputenv("SSL_CERT_FILE", "/tmp/company-ca.pem");
    qputenv("SSL_CERT_DIR", "/a:/b");
    QtHost host;
    const CertificateVariables variables = host.certificateVariables();
    QCOMPARE(variables.file, u"/tmp/company-ca.pem");
    QCOMPARE(variables.dir, u"/a:/b");
    const QString name = host.fullyQualifiedHostName();
    QVERIFY2(name.isEmpty() || name.contains(u'.'), qPrintable(name));
}

QTEST_GUILESS_MAIN(NetRulesTest)
#include "tst_netrules.moc"
