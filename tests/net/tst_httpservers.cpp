// The HTTP fetch dialog against a real web server started by the test (tests/net/http/serve.py on
// a free loopback port): pages in UTF-8, CP932 and EUC-JP, over HTTP and over HTTPS with a
// certificate the test makes, trusted by this test only or not at all.

#include "host/StreamSocket.h"
#include "host/TextBox.h"
#include "net/HttpFetch.h"
#include "net/frmHTTP.h"
#include "support/MainFixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QStandardPaths>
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
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A self-signed certificate and its key for the names given ("DNS:localhost,IP:127.0.0.1").
bool makeCertificate(const QString &folder, const QString &names)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
            folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=Velmora test"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=") + names});
    openssl.closeWriteChannel();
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
    StreamSocket *socket() { return form->fetch()->sckHTTP; }
    void get(const QString &boxText)
    {
        form->findChild<QLineEdit *>(QStringLiteral("txtURL"))->setText(boxText);
        form->findChild<QPushButton *>(QStringLiteral("cmdGet"))->click();
    }
    bool done() { return !form->fetch()->isBusy(); }
    QString text() { return fixture.module().txtTextArea->text(); }
    FakeHost &host() { return fixture.host; }
};

} // namespace

class tst_HttpServers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void notFound();
    void https_data();
    void https();

private:
    QTemporaryDir m_root;
    QString m_tls; // folder with the certificate for localhost
    QString m_tlsOtherName; // folder with a certificate for another name
};

void tst_HttpServers::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const QString page = QStringLiteral("日本語のページ①\r\nsecond line\r\n");
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("page.UTF-8.txt")), page.toUtf8()));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("page.Shift_JIS.txt")), encodeCp932(page)));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("plain.txt")), encodeCp932(page)));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("page.EUC-JP.txt")),
        QStringEncoder("EUC-JP").encode(QStringLiteral("日本語のページ\r\n"))));

    m_tls = m_root.filePath(QStringLiteral("tls"));
    m_tlsOtherName = m_root.filePath(QStringLiteral("tls-other"));
    QDir(m_root.path()).mkpath(QStringLiteral("tls"));
    QDir(m_root.path()).mkpath(QStringLiteral("tls-other"));
    QVERIFY(makeCertificate(m_tls, QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    QVERIFY(makeCertificate(m_tlsOtherName, QStringLiteral("DNS:other.example")));
}

void tst_HttpServers::pages_data()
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

void tst_HttpServers::pages()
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

void tst_HttpServers::notFound()
{
    WebServer server(m_root.path());
    Fetch fetch;
    fetch.get(QStringLiteral("http://127.0.0.1:%1/nothing-here").arg(server.port()));
    QTRY_VERIFY(fetch.done());
    // The server's own answer, error or not, is what the user asked to see.
    QVERIFY(fetch.host().boxes.isEmpty());
    QVERIFY(fetch.text().startsWith(u"HTTP/1.0 404 "));
}

void tst_HttpServers::https_data()
{
    QTest::addColumn<QString>("certificate"); // the folder the server's certificate is in
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("error"); // what the box starts with; empty when none
    QTest::newRow("trusted") << "localhost" << true << "";
    QTest::newRow("not trusted") << "localhost" << false
                                 << "エラー\r\n証明書を確認できませんでした。";
    QTest::newRow("trusted, for another name")
        << "other" << true << "エラー\r\n証明書を確認できませんでした。";
}

void tst_HttpServers::https()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trusted);
    QFETCH(QString, error);

    const QString folder = certificate == u"other" ? m_tlsOtherName : m_tls;
    WebServer server(m_root.path(),
        {QStringLiteral("--cert"), folder + QStringLiteral("/cert.pem"), QStringLiteral("--key"),
            folder + QStringLiteral("/key.pem")});
    QVERIFY(server.port());

    Fetch fetch;
    fetch.fixture.module().txtTextArea->setText(QStringLiteral("kept"));
    if (trusted)
        fetch.socket()->extraCaCertificates
            = QSslCertificate::fromPath(folder + QStringLiteral("/cert.pem"));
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

QTEST_MAIN(tst_HttpServers)
#include "tst_httpservers.moc"
