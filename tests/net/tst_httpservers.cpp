// The HTTP fetch dialog against a real web server started by the test (tests/net/http/serve.py on
// a free loopback port): pages in UTF-8, CP932 and EUC-JP, over HTTP and over HTTPS with a
// certificate the test makes, trusted by this test only or not at all.

#include "host/StreamSocket.h"
#include "net/HttpFetch.h"
#include "net/frmHTTP.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "support/PeerServer.h"
#include "ui/TextBox.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

namespace {

// serve.py in a process of its own, serving the files of a temporary folder.
class WebServer
{
public:
    explicit WebServer(const QString &root, const QStringList &tlsArguments = {})
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        m_process.setProgram(python);
        m_process.setArguments(
            QStringList {QStringLiteral(VELMORA_SOURCE_DIR "/tests/net/http/serve.py"),
                QStringLiteral("--root"), root}
            + tlsArguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            return;
        // Its first line is its port, however long a loaded machine takes to start it.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        m_port = m_process.readLine().trimmed().toUShort();
    }
    ~WebServer()
    {
        m_process.closeWriteChannel(); // the server ends when its input closes
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// tinyproxy on a free loopback port, with a configuration of its own, in the foreground; it logs
// each request it is sent, so a test can see the proxy was used.
class WebProxy
{
public:
    explicit WebProxy(const QString &folder)
    {
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
        if (program.isEmpty())
            return;
        const QString config = folder + QStringLiteral("/tinyproxy.conf");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A free port below the range connecting sockets are given; another program may still
        // take it before tinyproxy binds it, and tinyproxy then ends: another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freeLoopbackPort();
            QFile file(config);
            if (m_port == 0 || !file.open(QIODevice::WriteOnly)) {
                m_port = 0;
                return;
            }
            file.write("Port " + QByteArray::number(m_port)
                + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 10\n"
                  "LogLevel Info\nViaProxyName \"velmora-test-proxy\"\n");
            file.close();
            m_log.clear();
            m_process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
            // Ready once it says so; the lines before are its configuration. It says so or ends,
            // however long a loaded machine takes.
            while (!m_log.contains("Accepting connections")
                && m_process.state() != QProcess::NotRunning) {
                m_process.waitForReadyRead(1000);
                m_log += m_process.readAll();
            }
            if (m_log.contains("Accepting connections"))
                return;
            m_process.waitForFinished();
        }
        m_port = 0;
    }
    ~WebProxy()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    // Its log until now, a line for each connection and each request line it read.
    QByteArray log()
    {
        m_process.waitForReadyRead(0);
        m_log += m_process.readAll();
        return m_log;
    }

private:
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

// A self-signed certificate and its key for the names given ("DNS:localhost,IP:127.0.0.1").
bool makeCertificate(const QString &folder, const QString &names)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The key is written without a passphrase (-nodes), so no one has to be asked for it. The host
    // names go into subjectAltName, which is what a client compares with the address; the CN here
    // is no host name.
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
            folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=Velmora test"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=") + names});
    // With its input closed, openssl reads end of file instead of waiting for an answer at a
    // prompt.
    openssl.closeWriteChannel();
    // The order matters: waitForFinished() is also false when openssl could not start, and the
    // exit code means something only after a normal exit.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
}

struct Fetch
{
    MainFixture fixture;
    frmHTTP *form = nullptr;

    Fetch()
    {
        fixture.main->mnuHTTP_Click();
        form = fixture.main->findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
    }
    StreamSocket *socket() { return form->fetch()->socket(); }
    void get(const QString &boxText)
    {
        form->findChild<QLineEdit *>(QStringLiteral("txtURL"))->setText(boxText);
        form->findChild<QPushButton *>(QStringLiteral("cmdGet"))->click();
    }
    bool done() { return !form->fetch()->isBusy(); }
    QString text() { return fixture.module().document->text(); }
    FakeHost &host() { return fixture.host; }
};

} // namespace

class HttpServersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pages_data();
    void pages();
    void notFound();
    void https_data();
    void https();
    void throughProxy_data();
    void throughProxy();

private:
    QTemporaryDir m_root;
    QString m_tls; // folder with the certificate for localhost
    QString m_tlsOtherName; // folder with a certificate for another name
};

void HttpServersTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const QString page = QStringLiteral("日本語のページ①\r\nsecond line\r\n");
    QVERIFY(writeBytes(m_root.filePath(QStringLiteral("page.UTF-8.txt")), page.toUtf8()));
    QVERIFY(writeBytes(m_root.filePath(QStringLiteral("page.Shift_JIS.txt")), encodeCp932(page)));
    QVERIFY(writeBytes(m_root.filePath(QStringLiteral("plain.txt")), encodeCp932(page)));
    QVERIFY(writeBytes(m_root.filePath(QStringLiteral("page.EUC-JP.txt")),
        QStringEncoder("EUC-JP").encode(QStringLiteral("日本語のページ\r\n"))));

    m_tls = m_root.filePath(QStringLiteral("tls"));
    m_tlsOtherName = m_root.filePath(QStringLiteral("tls-other"));
    QDir(m_root.path()).mkpath(QStringLiteral("tls"));
    QDir(m_root.path()).mkpath(QStringLiteral("tls-other"));
    QVERIFY(makeCertificate(m_tls, QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    QVERIFY(makeCertificate(m_tlsOtherName, QStringLiteral("DNS:other.example")));
}

void HttpServersTest::pages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("body");
    const QString page = QStringLiteral("日本語のページ①\r\nsecond line\r\n");
    QTest::newRow("UTF-8") << "page.UTF-8.txt"
                           << "text/plain; charset=UTF-8" << page;
    QTest::newRow("Shift_JIS") << "page.Shift_JIS.txt"
                               << "text/plain; charset=Shift_JIS" << page;
    QTest::newRow("no charset: CP932") << "plain.txt"
                                       << "text/plain" << page;
    QTest::newRow("EUC-JP") << "page.EUC-JP.txt"
                            << "text/plain; charset=EUC-JP"
                            << "日本語のページ\r\n";
}

void HttpServersTest::pages()
{
    QFETCH(QString, file);
    QFETCH(QString, contentType);
    QFETCH(QString, body);

    WebServer server(m_root.path());
    QVERIFY(server.port());
    Fetch fetch;
    fetch.get(QStringLiteral("localhost:%1/%2").arg(server.port()).arg(file));
    QTRY_VERIFY(fetch.done());
    QVERIFY(fetch.host().boxes.isEmpty());

    const QString text = fetch.text();
    QVERIFY2(text.startsWith(u"HTTP/1.0 200 OK\r\n"), qPrintable(text.left(200)));
    QVERIFY(
        text.contains(QStringLiteral("\r\nContent-Type: ") + contentType + QStringLiteral("\r\n")));
    QVERIFY2(text.endsWith(QStringLiteral("\r\n\r\n") + body), qPrintable(text.right(200)));
}

void HttpServersTest::notFound()
{
    WebServer server(m_root.path());
    Fetch fetch;
    fetch.get(QStringLiteral("http://127.0.0.1:%1/nothing-here").arg(server.port()));
    QTRY_VERIFY(fetch.done());
    // The server's own answer, error or not, is what the user asked to see.
    QVERIFY(fetch.host().boxes.isEmpty());
    QVERIFY(fetch.text().startsWith(u"HTTP/1.0 404 "));
}

void HttpServersTest::https_data()
{
    QTest::addColumn<QString>("certificate"); // the folder the server's certificate is in
    // How the certificate is trusted: handed to the socket, named by SSL_CERT_FILE or by
    // SSL_CERT_DIR (a folder that does not exist first), or not at all.
    QTest::addColumn<QString>("trust");
    QTest::addColumn<QString>("error"); // what the box starts with; empty when none
    QTest::newRow("trusted") << "localhost"
                             << "given"
                             << "";
    QTest::newRow("trusted by SSL_CERT_FILE") << "localhost"
                                              << "file"
                                              << "";
    QTest::newRow("trusted by SSL_CERT_DIR") << "localhost"
                                             << "dir"
                                             << "";
    QTest::newRow("not trusted") << "localhost"
                                 << "none"
                                 << "エラー\r\n証明書を確認できませんでした。";
    QTest::newRow("trusted, for another name") << "other"
                                               << "given"
                                               << "エラー\r\n証明書を確認できませんでした。";
    QTest::newRow("trusted by SSL_CERT_FILE, for another name")
        << "other"
        << "file"
        << "エラー\r\n証明書を確認できませんでした。";
}

void HttpServersTest::https()
{
    QFETCH(QString, certificate);
    QFETCH(QString, trust);
    QFETCH(QString, error);

    const QString folder = certificate == u"other" ? m_tlsOtherName : m_tls;
    WebServer server(m_root.path(),
        {QStringLiteral("--cert"), folder + QStringLiteral("/cert.pem"), QStringLiteral("--key"),
            folder + QStringLiteral("/key.pem")});
    QVERIFY(server.port());

    Fetch fetch;
    fetch.fixture.module().document->setText(QStringLiteral("kept"));
    if (trust == u"given")
        fetch.socket()->extraCaCertificates
            = QSslCertificate::fromPath(folder + QStringLiteral("/cert.pem"));
    else if (trust == u"file")
        fetch.host().certificates.file = folder + QStringLiteral("/cert.pem");
    else if (trust == u"dir")
        fetch.host().certificates.dir
            = folder + QStringLiteral("/none") + QDir::listSeparator() + folder;
    fetch.get(QStringLiteral("https://localhost:%1/page.UTF-8.txt").arg(server.port()));
    QTRY_VERIFY(fetch.done());

    if (error.isEmpty()) {
        QVERIFY(fetch.host().boxes.isEmpty());
        QVERIFY(fetch.text().startsWith(u"HTTP/1.0 200 OK\r\n"));
        QVERIFY(fetch.text().endsWith(u"\r\n\r\n日本語のページ①\r\nsecond line\r\n"));
    } else {
        QCOMPARE(fetch.host().boxes.size(), 1);
        QVERIFY2(fetch.host().boxes[0].prompt.startsWith(error),
            qPrintable(fetch.host().boxes[0].prompt));
        QCOMPARE(fetch.host().boxes[0].title, u"Error");
        QCOMPARE(fetch.text(), u"kept");
    }
}

void HttpServersTest::throughProxy_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http: the whole address on the GET line") << false;
    QTest::newRow("https: a CONNECT tunnel, TLS to the server inside") << true;
}

// A real proxy between the fetch and a real server. Through it a page is asked for by its
// whole address, and the proxy adds its Via header to the answer; HTTPS goes through a tunnel,
// so the server's own answer arrives untouched and the proxy's reply to CONNECT is not shown.
void HttpServersTest::throughProxy()
{
    QFETCH(bool, tls);
    if (QStandardPaths::findExecutable(
            QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")})
            .isEmpty())
        QSKIP("tinyproxy is not installed");
    WebServer server(m_root.path(),
        tls ? QStringList {QStringLiteral("--cert"), m_tls + QStringLiteral("/cert.pem"),
            QStringLiteral("--key"), m_tls + QStringLiteral("/key.pem")}
            : QStringList());
    QVERIFY(server.port());
    QTemporaryDir folder;
    WebProxy proxy(folder.path());
    QVERIFY2(proxy.port(), proxy.log().constData());

    Fetch fetch;
    const QString proxyAddress = QStringLiteral("http://127.0.0.1:%1/").arg(proxy.port());
    (tls ? fetch.host().proxies.https : fetch.host().proxies.http) = proxyAddress;
    if (tls)
        fetch.socket()->extraCaCertificates
            = QSslCertificate::fromPath(m_tls + QStringLiteral("/cert.pem"));
    const QString scheme = tls ? QStringLiteral("https://") : QString();
    fetch.get(scheme + QStringLiteral("localhost:%1/page.UTF-8.txt").arg(server.port()));
    QTRY_VERIFY(fetch.done());
    QVERIFY2(fetch.host().boxes.isEmpty(),
        qPrintable(fetch.host().boxes.value(0).prompt + u'\n' + QString::fromUtf8(proxy.log())));

    const QString text = fetch.text();
    QVERIFY2(text.startsWith(u"HTTP/1.0 200 OK\r\n"), qPrintable(text.left(300)));
    QVERIFY(text.endsWith(u"\r\n\r\n日本語のページ①\r\nsecond line\r\n"));
    const QByteArray log = proxy.log();
    const QByteArray requestLine = tls
        ? "CONNECT localhost:" + QByteArray::number(server.port()) + " HTTP/1.1"
        : "GET http://localhost:" + QByteArray::number(server.port()) + "/page.UTF-8.txt HTTP/1.0";
    QVERIFY2(log.contains(requestLine), log.constData());
    QCOMPARE(text.contains(u"velmora-test-proxy"), !tls);
    QVERIFY(!text.contains(u"established", Qt::CaseInsensitive));
    qInfo().noquote() << "proxy log:" << log.sliced(log.indexOf("Accepting connections"));
}

QTEST_MAIN(HttpServersTest)
#include "tst_httpservers.moc"
