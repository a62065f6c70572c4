// Mail and HTTP servers that misbehave, against the real dialogs: one that accepts and never
// answers, one that answers a byte now and then, one that sends a reply or header line without end,
// one that resets the connection mid-reply. Each dialog reports within its idle timeout or its
// deadline, stays usable (a second try against a good server goes through), and what it holds in
// memory stays bounded.

#include "core/MemoryBudget.h"
#include "net/HttpFetch.h"
#include "net/SmtpClient.h"
#include "net/frmHTTP.h"
#include "net/frmSendmail.h"
#include "support/AddressSpaceLimit.h"
#include "support/HttpScriptedServer.h"
#include "support/MainFixture.h"
#include "support/SmtpScriptedServer.h"
#include "ui/TextBox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The idle timeout and the deadline the dialogs get where a case means them; a trickle of a byte
// every TrickleMs outlasts the idle timeout many times over but runs into the deadline. A limit a
// case does not mean is Never, so that on a slow machine it cannot end the case in place of the
// one meant (a long line read slowly must still end as too long, not as late).
constexpr int IdleMs = 2000;
constexpr int DeadlineMs = 3500;
constexpr int TrickleMs = 250;
constexpr int Never = 3'600'000;
// Which limit ends a case: the idle timeout, the deadline, or neither (the peer's own doing).
enum Limit { ByIdle, ByDeadline, ByPeer };
int idleFor(int limit)
{
    return limit == ByPeer ? Never : IdleMs;
}
int deadlineFor(int limit)
{
    return limit == ByDeadline ? DeadlineMs : Never;
}
// What a report is waited for at most: far past the limits, however slow the machine.
constexpr int ReportWaitMs = 120'000;

// A peer on 127.0.0.1 that misbehaves in one way with the first client that connects.
class BadPeer : public QObject
{
public:
    // EndlessLine sends start, then chunk after chunk for as long as the client reads.
    enum Behaviour { Silent, Trickle, EndlessLine, ResetMidReply };
    static constexpr qint64 EndlessCap = 256 * 1024 * 1024; // never reached by a client that stops

    BadPeer(Behaviour behaviour, const QByteArray &start,
        const QByteArray &chunk = QByteArray(64 * 1024, 'y'))
        : m_behaviour(behaviour)
        , m_start(start)
        , m_chunk(chunk)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &BadPeer::accept);
        m_trickle.setInterval(TrickleMs);
        connect(&m_trickle, &QTimer::timeout, this, [this] { write("x"); });
    }

    quint16 port() const { return m_server.serverPort(); }
    qint64 written = 0; // bytes handed to the connection
    bool clientGone = false;

private:
    void accept()
    {
        m_client = m_server.nextPendingConnection();
        connect(m_client, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] {
            if (m_behaviour == EndlessLine)
                refill();
        });
        switch (m_behaviour) {
        case Silent:
            break;
        case Trickle:
            m_trickle.start();
            break;
        case EndlessLine:
            write(m_start);
            refill();
            break;
        case ResetMidReply:
            write(m_start);
            m_client->flush();
            QTimer::singleShot(100, this, [this] { reset(); });
            break;
        }
    }

    void write(const QByteArray &bytes)
    {
        if (!m_client || clientGone)
            return;
        m_client->write(bytes);
        written += bytes.size();
    }

    // Keeps a little in flight, so that this side's own buffer stays small too.
    void refill()
    {
        while (m_client && !clientGone && m_client->bytesToWrite() < 256 * 1024
            && written < EndlessCap)
            write(m_chunk);
    }

    // A close with linger 0 sends RST instead of FIN.
    void reset()
    {
        const linger hard {1, 0};
        ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_client->abort();
    }

    Behaviour m_behaviour;
    QByteArray m_start;
    QByteArray m_chunk;
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QTimer m_trickle;
};

// A peer that sends start and then body bytes as fast as the connection takes them, from a thread
// of its own, so that the client's socket is readable whenever its event loop looks: the flood a
// real server makes, which a peer in the client's own event loop cannot.
class FloodPeer
{
public:
    static constexpr qint64 Cap = 1LL << 30; // never reached by a client that stops

    explicit FloodPeer(const QByteArray &start)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, start] { run(start); });
    }
    ~FloodPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR); // wakes an accept still waiting
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    qint64 written() const { return m_written; }
    bool clientGone() const { return m_gone; }

private:
    void run(const QByteArray &start)
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray chunk(64 * 1024, 'y');
        QByteArray next = start;
        while (m_written < Cap) {
            const ssize_t sent
                = ::send(client, next.constData(), size_t(next.size()), MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            m_written += sent;
            next = sent < next.size() ? next.sliced(sent) : chunk;
        }
        m_gone = m_written < Cap;
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<qint64> m_written = 0;
    std::atomic<bool> m_gone = false;
};

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QList<SmtpScriptedServer::Step> acceptingScript()
{
    using S = SmtpScriptedServer;
    return {S::say("220 mail.example ESMTP\r\n"), S::await(), S::say("250 mail.example\r\n"),
        S::await(), S::say("250 Ok\r\n"), S::await(), S::say("250 Ok\r\n"), S::await(),
        S::say("354 go ahead\r\n"), S::await("\r\n.\r\n"), S::say("250 Ok: queued\r\n"), S::await(),
        S::say("221 Bye\r\n")};
}

// Starts the dialogue with a click and checks what the user is then told: one box, beginning with
// prefix (and ending with reason, when one is given), ended by the limit meant; the button usable
// again, the peer let go, memory bounded. Only the limits the case means are set (idleFor,
// deadlineFor), so the report can come from no other; a timer never fires early on a slow machine,
// so a report before the limit meant is one that another cause sent, as the idle timeout would in
// place of the deadline under a trickle.
void expectReported(QAbstractButton *start, FakeHost &host, const BadPeer &peer, int limit,
    const QString &prefix, const QString &reason, const char *dialog)
{
    const qint64 memoryBefore = residentKilobytes();
    QElapsedTimer clock;
    clock.start();
    start->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.boxes.size(), 1, ReportWaitMs);
    const int limitMs = limit == ByIdle ? IdleMs : limit == ByDeadline ? DeadlineMs : 0;
    QVERIFY2(clock.elapsed() >= limitMs * 9 / 10, // timers may fire a little early
        qPrintable(QString::number(clock.elapsed())));
    const QString prompt = host.boxes[0].prompt;
    QVERIFY2(prompt.startsWith(prefix), qPrintable(prompt));
    if (!reason.isEmpty())
        QCOMPARE(prompt, prefix + reason);
    QVERIFY(start->isEnabled());
    QTRY_VERIFY(peer.clientGone);
    QVERIFY2(peer.written < BadPeer::EndlessCap, "the client kept reading an endless line");
    QVERIFY(residentKilobytes() - memoryBefore < 64 * 1024);
    std::printf("%s, %s: %s after %lld ms, %lld bytes sent by the peer\n", dialog,
        QTest::currentDataTag(), qPrintable(prompt.section(u'\n', 1)), qlonglong(clock.elapsed()),
        qlonglong(peer.written));
}

} // namespace

class BadPeersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mailServer_data();
    void mailServer();
    void webServer_data();
    void webServer();
    void endlessBody_data();
    void endlessBody();
    void endlessBodyUnderAddressSpaceLimit();
};

void BadPeersTest::mailServer_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("limit");

    const QString timedOut = QStringLiteral("タイムアウトしました。");
    const QString tooLong = QStringLiteral("サーバの応答が長すぎます。");
    QTest::newRow("accepts, never answers")
        << int(BadPeer::Silent) << QByteArray() << timedOut << int(ByIdle);
    QTest::newRow("a byte now and then")
        << int(BadPeer::Trickle) << QByteArray() << timedOut << int(ByDeadline);
    QTest::newRow("endless reply line")
        << int(BadPeer::EndlessLine) << QByteArray("220 ") << tooLong << int(ByPeer);
    QTest::newRow("endless multi-line reply")
        << int(BadPeer::EndlessLine) << QByteArray("220-hello\r\n220-") << tooLong << int(ByPeer);
    QTest::newRow("reset mid-reply") << int(BadPeer::ResetMidReply) << QByteArray("220 mail.exa")
                                     << QStringLiteral("サーバが接続を閉じました。") << int(ByPeer);
}

void BadPeersTest::mailServer()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, start);
    QFETCH(QString, reason);
    QFETCH(int, limit);

    BadPeer peer(BadPeer::Behaviour(behaviour), start);
    MainFixture f;
    f.main->mnuSendmail_Click();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    QVERIFY(form);
    form->smtpClient().idleTimeout = idleFor(limit);
    form->smtpClient().deadline = deadlineFor(limit);
    auto *server = form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"));
    auto *send = form->findChild<QPushButton *>(QStringLiteral("cmdSend"));
    server->setText(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"))
        ->setText(QStringLiteral("b@example.org"));
    form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"))
        ->setText(QStringLiteral("a@example.jp"));
    form->findChild<QPlainTextEdit *>(QStringLiteral("txtData"))
        ->setPlainText(QStringLiteral("本文"));

    expectReported(
        send, f.host, peer, limit, QStringLiteral("エラーが発生しました。\r\n"), reason, "mail");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));

    // The same dialog sends through a good server afterwards.
    SmtpScriptedServer good(acceptingScript());
    server->setText(QStringLiteral("127.0.0.1:%1").arg(good.port()));
    send->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 2, ReportWaitMs);
    QCOMPARE(f.host.boxes[1].prompt, QStringLiteral("送信完了"));
}

void BadPeersTest::webServer_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("chunk");

    QTest::newRow("accepts, never answers")
        << int(BadPeer::Silent) << QByteArray()
        << QStringLiteral("サーバから応答がありません（タイムアウトしました）。") << int(ByIdle)
        << QByteArray();
    QTest::newRow("a byte now and then")
        << int(BadPeer::Trickle) << QByteArray() << QString() << int(ByDeadline) << QByteArray();
    QTest::newRow("endless status line")
        << int(BadPeer::EndlessLine) << QByteArray("HTTP/1.0 200 ")
        << QStringLiteral("サーバの応答のヘッダー行が長すぎます。") << int(ByPeer) << QByteArray();
    QTest::newRow("endless header line")
        << int(BadPeer::EndlessLine) << QByteArray("HTTP/1.0 200 OK\r\nX-Long: ")
        << QStringLiteral("サーバの応答のヘッダー行が長すぎます。") << int(ByPeer) << QByteArray();
    QTest::newRow("reset mid-reply")
        << int(BadPeer::ResetMidReply) << QByteArray("HTTP/1.0 200 OK\r\nContent-Le")
        << QStringLiteral("応答の途中で接続が切れました（ヘッダーが終わっていません）。")
        << int(ByPeer) << QByteArray();
    QTest::newRow("reset mid-body")
        << int(BadPeer::ResetMidReply) << QByteArray("HTTP/1.0 200 OK\r\n\r\npart of the bo")
        << QStringLiteral("応答の途中で接続がリセットされました。") << int(ByPeer) << QByteArray();
    // Absurd lengths: room is made only for what fits in memory, and a number too large to read
    // refuses the answer.
    QTest::newRow("20 GB announced")
        << int(BadPeer::ResetMidReply)
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 20000000000\r\n\r\nabc")
        << QStringLiteral("応答の途中で接続が切れました（19999999997 バイトが届いていません）。")
        << int(ByPeer) << QByteArray();
    QTest::newRow("the largest qint64 announced")
        << int(BadPeer::ResetMidReply)
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nabc")
        << QStringLiteral(
               "応答の途中で接続が切れました（9223372036854775804 バイトが届いていません）。")
        << int(ByPeer) << QByteArray();
    // A length past qint64 says nothing of where the body ends: the answer is refused.
    QTest::newRow("one past the largest qint64 announced")
        << int(BadPeer::ResetMidReply)
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc")
        << QStringLiteral(
               "サーバの応答の長さ（Content-Length: 9223372036854775808）が正しくないため、"
               "受信を中止しました。応答がどこで終わるか分かりません。")
        << int(ByPeer) << QByteArray();
    // Short header lines without end: the head as a whole has a limit too.
    QByteArray headerLines;
    while (headerLines.size() < 64 * 1024)
        headerLines += "X-Filler: yyyyyyyyyyyyyyyyyyyyyyyy\r\n";
    QTest::newRow("endless header lines")
        << int(BadPeer::EndlessLine) << QByteArray("HTTP/1.0 200 OK\r\n")
        << QStringLiteral("サーバの応答のヘッダーが長すぎます（64 KB または 500 行を超えました）。")
        << int(ByPeer) << headerLines;
}

void BadPeersTest::webServer()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, start);
    QFETCH(QString, reason);
    QFETCH(int, limit);
    QFETCH(QByteArray, chunk);

    BadPeer peer(
        BadPeer::Behaviour(behaviour), start, chunk.isEmpty() ? QByteArray(64 * 1024, 'y') : chunk);
    MainFixture f;
    f.main->mnuHTTP_Click();
    auto *form = f.main->findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
    QVERIFY(form);
    form->fetch()->timeouts = {.connectMs = idleFor(limit),
        .idleMs = idleFor(limit),
        .headDeadlineMs = deadlineFor(limit),
        .bodyDeadlineMs = deadlineFor(limit)};
    auto *url = form->findChild<QLineEdit *>(QStringLiteral("txtURL"));
    auto *get = form->findChild<QPushButton *>(QStringLiteral("cmdGet"));
    url->setText(QStringLiteral("127.0.0.1:%1/").arg(peer.port()));

    expectReported(get, f.host, peer, limit, QStringLiteral("エラー\r\n"), reason, "http");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!form->fetch()->isBusy());

    // The same dialog fetches from a good server afterwards.
    HttpScriptedServer good;
    url->setText(QStringLiteral("127.0.0.1:%1/").arg(good.port()));
    get->click();
    QVERIFY(good.waitForRequest());
    good.send("HTTP/1.0 200 OK\r\n\r\ngood answer");
    good.closeConnection();
    QTRY_VERIFY(f.module().document->text().endsWith(QStringLiteral("good answer")));
    QCOMPARE(f.host.boxes.size(), 1);
}

void BadPeersTest::endlessBody_data()
{
    QTest::addColumn<qint64>("budgetBodyBytes");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("reason");

    QTest::newRow("past the memory budget")
        << qint64(4 << 20) << 60'000
        << QStringLiteral("応答が大きすぎるため、4.0 MB で受信を中止しました"
                          "（これ以上は使えるメモリに収まりません）。届いた分は表示しています。");
    QTest::newRow("past the deadline while it pours in")
        << qint64(1) << 500
        << QStringLiteral("制限時間内に受信が終わりませんでした（タイムアウトしました）。");
}

// A body without end stops at the memory budget (lowered here) or at its deadline, whichever
// comes first, with a box; what arrived stays in the text. The wait runs the event loop as the
// program does (QSignalSpy::wait), where timers come only when nothing else is ready: a peer that
// keeps the socket readable must not keep the deadline from firing.
void BadPeersTest::endlessBody()
{
    QFETCH(qint64, budgetBodyBytes);
    QFETCH(int, deadlineMs);
    QFETCH(QString, reason);

    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    FloodPeer peer(head);
    MainFixture f;
    f.main->mnuHTTP_Click();
    auto *form = f.main->findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
    QVERIFY(form);
    // 1 stands for no budget worth the name: the deadline comes first.
    const qint64 budget = budgetBodyBytes == 1 ? qint64(1) << 40 : budgetBodyBytes;
    form->fetch()->memoryAvailable = [budget] { return memoryForDocument(budget); };
    form->fetch()->timeouts.bodyDeadlineMs = deadlineMs;
    form->findChild<QLineEdit *>(QStringLiteral("txtURL"))
        ->setText(QStringLiteral("127.0.0.1:%1/").arg(peer.port()));

    QSignalSpy failed(form->fetch(), &HttpFetch::failed);
    form->findChild<QPushButton *>(QStringLiteral("cmdGet"))->click();
    QVERIFY(failed.wait(60'000));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("エラー\r\n") + reason);
    QVERIFY2(peer.written() < FloodPeer::Cap, "only the end of the flood stopped the fetch");
    QTRY_VERIFY(peer.clientGone());

    const QString text = f.module().document->text();
    QVERIFY(text.startsWith(QString::fromLatin1(head)));
    if (budgetBodyBytes > 1)
        QCOMPARE(text.size(), head.size() + budgetBodyBytes);
    QVERIFY(text.sliced(head.size()).count(u'y') == text.size() - head.size());
    std::printf("%s: %lld body characters kept, %lld bytes sent by the peer\n",
        QTest::currentDataTag(), qlonglong(text.size() - head.size()), qlonglong(peer.written()));
}

// Under an address-space limit (prlimit --as=) a body without end stops with the box, what arrived
// kept, before the text's growth asks for more than the limit leaves: the limit set at the start
// counts a document of that size, not the buffer half as large again that the text grows into
// while the old one is held. Before, the allocation failed and the editor ended on SIGABRT.
void BadPeersTest::endlessBodyUnderAddressSpaceLimit()
{
#if !defined(__SANITIZE_ADDRESS__) // whose allocator cannot work under a lowered limit
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    FloodPeer peer(head);
    MainFixture f;
    f.main->mnuHTTP_Click();
    auto *form = f.main->findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
    QVERIFY(form);
    form->findChild<QLineEdit *>(QStringLiteral("txtURL"))
        ->setText(QStringLiteral("127.0.0.1:%1/").arg(peer.port()));

    AddressSpaceLimit limit(384 * 1024 * 1024);
    QVERIFY(limit.isSet());
    form->findChild<QPushButton *>(QStringLiteral("cmdGet"))->click();
    // The box comes when the fetch stops, whoever stopped it.
    const bool boxCame = QTest::qWaitFor([&] { return !f.host.boxes.isEmpty(); }, 120'000);
    const bool stopped = !form->fetch()->isBusy();
    const qsizetype kept = f.module().document->length();
    limit.lift();

    QVERIFY(boxCame);
    QVERIFY(stopped);
    QCOMPARE(f.host.boxes.size(), 1);
    const QString prompt = f.host.boxes[0].prompt;
    QVERIFY2(
        prompt.startsWith(QStringLiteral("エラー\r\n応答が大きすぎるため、")), qPrintable(prompt));
    QVERIFY2(prompt.endsWith(QStringLiteral("届いた分は表示しています。")), qPrintable(prompt));
    QVERIFY2(peer.written() < FloodPeer::Cap, "only the end of the flood stopped the fetch");
    const QString text = f.module().document->text();
    QCOMPARE(text.size(), kept);
    QVERIFY(text.startsWith(QString::fromLatin1(head)));
    QVERIFY(text.size() > head.size() + 16 * 1024 * 1024);
    QVERIFY(text.sliced(head.size()).count(u'y') == text.size() - head.size());
#endif
}

QTEST_MAIN(BadPeersTest)
#include "tst_badpeers.moc"
