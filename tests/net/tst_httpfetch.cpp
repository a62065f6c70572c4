// The HTTP fetch dialog on a main window with the fake host, against a web server scripted by
// hand on loopback: the exact request, the answer shown piece by piece, and every way it can fail.

#include "host/StreamSocket.h"
#include "net/HttpFetch.h"
#include "net/frmHTTP.h"
#include "support/FileBytes.h"
#include "support/HttpScriptedServer.h"
#include "support/MainFixture.h"
#include "support/TextStoreCheck.h"
#include "text/StreamDecoder.h"
#include "ui/TextBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

namespace {

const QString fetchFailed = QStringLiteral("エラー\r\n");

// The main window with its HTTP dialog open, as mnuHTTP opens it.
struct HttpDialog
{
    MainFixture fixture;
    QPointer<frmHTTP> form;
    QLineEdit *txtURL = nullptr;
    QPushButton *cmdGet = nullptr;

    explicit HttpDialog(const QString &document = QString())
        : fixture(document)
    {
        open();
    }

    void open()
    {
        fixture.main->mnuHTTP_Click();
        form = fixture.main->findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
        txtURL = form->findChild<QLineEdit *>(QStringLiteral("txtURL"));
        cmdGet = form->findChild<QPushButton *>(QStringLiteral("cmdGet"));
    }

    void get(const QString &boxText)
    {
        txtURL->setText(boxText);
        cmdGet->click();
    }

    Module1 &module() { return fixture.module(); }
    FakeHost &host() { return fixture.host; }
    QString text() { return module().document->text(); }
    bool busy() { return form->fetch()->isBusy(); }

    // Short enough for a test; the deadlines well beyond the idle timeout, so that a busy
    // machine cannot make one fire for the other. Only for a case that a timeout is meant to end:
    // elsewhere a slow machine could let the idle timeout fire before the cause the case means.
    void shortTimeouts()
    {
        form->fetch()->timeouts
            = {.connectMs = 300, .idleMs = 300, .headDeadlineMs = 3000, .bodyDeadlineMs = 3000};
    }
};

// Counts the shots of a timer as they arrive, before its timeout is emitted.
struct StepCounter : QObject
{
    int fired = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++fired;
        return false;
    }
};

// A document loaded from a file, so a test can see that the answer replaced it.
QString writeDocument(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    if (!writeBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class HttpFetchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void window();
    void request_data();
    void request();
    void enterStartsTheFetch();
    void pastedLineBreak();
    void severalAddresses_data();
    void severalAddresses();
    void addressThatDropsPackets_data();
    void addressThatDropsPackets();
    void throughProxy_data();
    void throughProxy();
    void answerShownPieceByPiece();
    void characterSplitAcrossPieces();
    void bodyWrittenInPlace_data();
    void bodyWrittenInPlace();
    void largeAnswerThenClose();
    void slicesJoinedInPlace_data();
    void slicesJoinedInPlace();
    void stoppedWhileASliceGoesIn();
    void tricklingServerStopped();
    void badBoxText_data();
    void badBoxText();
    void failures_data();
    void failures();
    void cutAnswerStaysShown();
    void openBodyEnd_data();
    void openBodyEnd();
    void unsavedTypingAskedFirst_data();
    void unsavedTypingAskedFirst();
    void closingStopsTheFetch();
    void documentChangedMeanwhile_data();
    void documentChangedMeanwhile();
};

void HttpFetchTest::window()
{
    HttpDialog dialog;
    auto *cmdClose = dialog.form->findChild<QPushButton *>(QStringLiteral("cmdClose"));
    QVERIFY(cmdClose);

    // Closing unloads the window; the next opening starts with an empty box.
    QCOMPARE(dialog.txtURL->text(), QString());
    dialog.txtURL->setText(QStringLiteral("example.com/"));
    cmdClose->click();
    QTRY_VERIFY(!dialog.form);
    dialog.open();
    QCOMPARE(dialog.txtURL->text(), QString());
}

void HttpFetchTest::request_data()
{
    QTest::addColumn<QString>("boxText"); // %1 is the server's port
    QTest::addColumn<QString>("shownBox");
    QTest::addColumn<QString>("hostHeader");
    QTest::addColumn<QString>("path"); // as typed, and kept in strHttpPath
    QTest::addColumn<QByteArray>("sent"); // as it goes on the GET line
    QTest::addColumn<bool>("ipv6");

    QTest::newRow("host:port/a/b") << "127.0.0.1:%1/a/b"
                                   << "127.0.0.1:%1/a/b"
                                   << "127.0.0.1:%1"
                                   << "/a/b" << QByteArray("/a/b") << false;
    QTest::newRow("no path") << "localhost:%1"
                             << "localhost:%1/"
                             << "localhost:%1"
                             << "/" << QByteArray("/") << false;
    QTest::newRow("http:// pasted") << "http://localhost:%1/x?y=1"
                                    << "localhost:%1/x?y=1"
                                    << "localhost:%1"
                                    << "/x?y=1" << QByteArray("/x?y=1") << false;
    QTest::newRow("[::1]:port/") << "[::1]:%1/"
                                 << "[::1]:%1/"
                                 << "[::1]:%1"
                                 << "/" << QByteArray("/") << true;
    QTest::newRow("space and Japanese in the path")
        << "127.0.0.1:%1/a b/日本"
        << "127.0.0.1:%1/a b/日本"
        << "127.0.0.1:%1"
        << "/a b/日本" << QByteArray("/a%20b/%E6%97%A5%E6%9C%AC") << false;
}

void HttpFetchTest::request()
{
    QFETCH(QString, boxText);
    QFETCH(QString, shownBox);
    QFETCH(QString, hostHeader);
    QFETCH(QString, path);
    QFETCH(QByteArray, sent);
    QFETCH(bool, ipv6);

    HttpScriptedServer server(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    if (ipv6 && !server.isListening())
        QSKIP("no IPv6 loopback here");
    QVERIFY(server.isListening());
    const QString port = QString::number(server.port());

    HttpDialog dialog;
    dialog.get(boxText.arg(port));
    QVERIFY(server.waitForRequest());
    QCOMPARE(server.request(),
        "GET " + sent + " HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\nHost: "
            + hostHeader.arg(port).toLatin1() + "\r\n\r\n");
    QCOMPARE(dialog.txtURL->text(), shownBox.arg(port));
    QCOMPARE(dialog.module().strHttpHost, hostHeader.arg(port));
    QCOMPARE(dialog.module().strHttpPath, path);
}

void HttpFetchTest::enterStartsTheFetch()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.txtURL->setText(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    dialog.txtURL->setFocus();
    QTest::keyClick(dialog.txtURL, Qt::Key_Return);
    QVERIFY(server.waitForRequest());
}

// The box keeps a pasted line break as it is. At either end the box text is trimmed of it; in
// the middle it would end the request line early, so the box is refused before anything is sent.
void HttpFetchTest::pastedLineBreak()
{
    HttpScriptedServer server;
    const QString url = QStringLiteral("127.0.0.1:%1/a").arg(server.port());
    {
        HttpDialog dialog;
        QGuiApplication::clipboard()->setText(url + QStringLiteral("\r\nHost: elsewhere\r\n"));
        dialog.txtURL->paste();
        QVERIFY(dialog.txtURL->text().contains(u"\r\n"));
        dialog.cmdGet->click();
        QCOMPARE(dialog.host().boxes.size(), 1);
        QCOMPARE(dialog.host().boxes[0].prompt, u"エラー");
        QVERIFY(!dialog.busy());
    }
    HttpDialog dialog;
    QGuiApplication::clipboard()->setText(url + QStringLiteral("\r\n"));
    dialog.txtURL->paste();
    dialog.cmdGet->click();
    QVERIFY(server.waitForRequest());
    QVERIFY(server.request().startsWith("GET /a HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\n"));
    QCOMPARE(server.connections(), 1);
}

void HttpFetchTest::severalAddresses_data()
{
    QTest::addColumn<QStringList>("addresses"); // "server" is the loopback address it listens on
    QTest::addColumn<QString>("reason"); // empty: the request reaches the server

    // 127.0.0.2 is loopback with nothing listening; a connection to a multicast address fails
    // at once as unreachable, with no packet sent.
    QTest::newRow("refused, then the server") << QStringList {"127.0.0.2", "server"} << QString();
    QTest::newRow("::1 with nothing there, then the server")
        << QStringList {"::1", "server"} << QString();
    QTest::newRow("unreachable, refused, then the server")
        << QStringList {"224.0.0.1", "127.0.0.2", "server"} << QString();
    QTest::newRow("all refused") << QStringList {"127.0.0.2", "127.0.0.3"}
                                 << QStringLiteral("接続が拒否されました。");
    QTest::newRow("the refusal outweighs a later unreachable")
        << QStringList {"127.0.0.2", "224.0.0.1"} << QStringLiteral("接続が拒否されました。");
}

// A name with several addresses is tried address by address until one takes the connection.
void HttpFetchTest::severalAddresses()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, reason);

    HttpScriptedServer server;
    QVERIFY(server.isListening());
    HttpDialog dialog;
    QList<QHostAddress> &table = dialog.host().hostTable[QStringLiteral("www.example.test")];
    for (const QString &address : addresses)
        table << (address == u"server" ? QHostAddress(QHostAddress::LocalHost)
                                       : QHostAddress(address));
    dialog.get(QStringLiteral("www.example.test:%1/").arg(server.port()));

    if (!reason.isEmpty()) {
        QTRY_COMPARE(dialog.host().boxes.size(), 1);
        QCOMPARE(dialog.host().boxes[0].prompt, fetchFailed + reason);
        QVERIFY(!dialog.busy());
        return;
    }
    QVERIFY(server.waitForRequest());
    QCOMPARE(server.request(),
        "GET / HTTP/1.0\r\nUser-Agent: Telnet [ja]\r\nHost: www.example.test:"
            + QByteArray::number(server.port()) + "\r\n\r\n");
    server.send("HTTP/1.0 200 OK\r\n\r\nhello");
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QVERIFY(dialog.host().boxes.isEmpty());
    QCOMPARE(dialog.text(), u"HTTP/1.0 200 OK\r\n\r\nhello");
    QCOMPARE(server.connections(), 1);
}

void HttpFetchTest::addressThatDropsPackets_data()
{
    QTest::addColumn<QStringList>("addresses"); // "silent" ones drop packets; "server" listens
    // Each attempt as "address@steps", steps being how often the step had fired when it began,
    // up to the server's; later ones may begin while it connects.
    QTest::addColumn<QStringList>("attempts");
    QTest::addColumn<int>("stepMs");

    QTest::newRow("IPv6 drops packets, IPv4 answers")
        << QStringList {"silent 2001:db8::1", "server"}
        << QStringList {"2001:db8::1@0", "127.0.0.1@1"} << StreamSocket::AttemptDelayMs;
    // IPv4 takes its turn second, ahead of the other IPv6 address.
    QTest::newRow("two IPv6 that drop packets, IPv4 by turns")
        << QStringList {"silent 2001:db8::1", "silent 2001:db8::2", "server"}
        << QStringList {"2001:db8::1@0", "127.0.0.1@1"} << StreamSocket::AttemptDelayMs;
    QTest::newRow("two that drop packets, the third answers")
        << QStringList {"silent 192.0.2.1", "silent 2001:db8::1", "server"}
        << QStringList {"192.0.2.1@0", "2001:db8::1@1", "127.0.0.1@2"}
        << StreamSocket::AttemptDelayMs;
    // A refusal leaves nothing under way: the next address does not wait for its step, here an
    // hour away.
    QTest::newRow("refused, then at once the server")
        << QStringList {"127.0.0.2", "server"} << QStringList {"127.0.0.2@0", "127.0.0.1@0"}
        << 3'600'000;
}

// An address that drops packets would have used up the whole connect timeout (30 s, left as it
// is here); the next address is tried beside it once the step has fired, and the first to
// connect wins while the silent ones are dropped.
void HttpFetchTest::addressThatDropsPackets()
{
    QFETCH(QStringList, addresses);

    HttpScriptedServer server;
    QVERIFY(server.isListening());
    HttpDialog dialog;
    QList<QHostAddress> &table = dialog.host().hostTable[QStringLiteral("www.example.test")];
    for (const QString &address : addresses) {
        if (address == u"server")
            table << QHostAddress(QHostAddress::LocalHost);
        else if (address.startsWith(u"silent "))
            table << (dialog.host().silentAddresses << QHostAddress(address.sliced(7))).last();
        else
            table << QHostAddress(address);
    }
    QFETCH(int, stepMs);
    dialog.form->fetch()->socket()->attemptDelayMs = stepMs;
    auto *step
        = dialog.form->fetch()->socket()->findChild<QTimer *>(QStringLiteral("tmrNextAttempt"));
    QVERIFY(step);
    // Counted as the timer's event arrives, before the attempt that its timeout starts.
    StepCounter steps;
    step->installEventFilter(&steps);
    QStringList made;
    QList<QPointer<QSslSocket>> silent;
    dialog.host().socketMade = [&](const QHostAddress &address, QSslSocket *socket) {
        made << address.toString() + u'@' + QString::number(steps.fired);
        if (dialog.host().silentAddresses.contains(address))
            silent << socket;
    };

    dialog.get(QStringLiteral("www.example.test:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    QFETCH(QStringList, attempts);
    QCOMPARE(made.first(qMin(made.size(), attempts.size())), attempts);
    QCOMPARE(server.connections(), 1);
    server.send("HTTP/1.0 200 OK\r\n\r\nhello");
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QVERIFY(dialog.host().boxes.isEmpty());
    QCOMPARE(dialog.text(), u"HTTP/1.0 200 OK\r\n\r\nhello");
    for (const QPointer<QSslSocket> &socket : silent)
        QTRY_VERIFY(!socket);
}

void HttpFetchTest::throughProxy_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("variable"); // http_proxy or https_proxy; %1 the proxy's port
    QTest::addColumn<QByteArray>("request"); // what the proxy is sent
    QTest::addColumn<QByteArray>("answer"); // what the proxy answers, then it closes
    QTest::addColumn<QString>("outcome"); // the box, or the text shown when no box

    const QByteArray agent = "User-Agent: Telnet [ja]\r\n";
    QTest::newRow("http: the whole address on the GET line")
        << "www.example.test/a b"
        << "http://127.0.0.1:%1"
        << "GET http://www.example.test/a%20b HTTP/1.0\r\n" + agent
            + "Host: www.example.test\r\n\r\n"
        << QByteArray("HTTP/1.0 200 OK\r\nVia: 1.0 proxy\r\n\r\npage")
        << "HTTP/1.0 200 OK\r\nVia: 1.0 proxy\r\n\r\npage";
    QTest::newRow("http: the proxy's login")
        << "www.example.test:8080/"
        << "http://user:secret@127.0.0.1:%1/"
        << "GET http://www.example.test:8080/ HTTP/1.0\r\n" + agent
            + "Host: www.example.test:8080\r\nProxy-Authorization: Basic "
            + QByteArray("user:secret").toBase64() + "\r\n\r\n"
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << "HTTP/1.0 200 OK\r\n\r\n";
    // The refusal is the proxy's, not the server's answer: a box, and the document stays.
    QTest::newRow("https: the tunnel refused")
        << "https://www.example.test/"
        << "127.0.0.1:%1"
        << "CONNECT www.example.test:443 HTTP/1.1\r\nHost: www.example.test:443\r\n" + agent
            + "\r\n"
        << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 4\r\n\r\nnope")
        << fetchFailed
            + "プロキシ 127.0.0.1:%1 がトンネルを開きませんでした（HTTP/1.1 403 Forbidden）。";
    QTest::newRow("https: the proxy hangs up")
        << "https://www.example.test/"
        << "127.0.0.1:%1"
        << "CONNECT www.example.test:443 HTTP/1.1\r\nHost: www.example.test:443\r\n" + agent
            + "\r\n"
        << QByteArray()
        << fetchFailed
            + "プロキシ 127.0.0.1:%1 を通して接続できませんでした。\nサーバが接続を閉じました。";
    QTest::newRow("https: not an HTTP reply")
        << "https://www.example.test/"
        << "127.0.0.1:%1"
        << "CONNECT www.example.test:443 HTTP/1.1\r\nHost: www.example.test:443\r\n" + agent
            + "\r\n"
        << QByteArray("SSH-2.0-OpenSSH\r\n\r\n")
        << fetchFailed
            + "プロキシ 127.0.0.1:%1 "
              "を通して接続できませんでした。\nプロキシの応答を読めませんでした。";
}

// Through a proxy scripted by hand: exactly what it is sent, and what the user sees of its reply.
void HttpFetchTest::throughProxy()
{
    QFETCH(QString, box);
    QFETCH(QString, variable);
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);

    HttpScriptedServer proxy;
    QVERIFY(proxy.isListening());
    const QString port = QString::number(proxy.port());
    HttpDialog dialog;
    dialog.module().document->setText(QStringLiteral("kept"));
    dialog.module().blnTextChanged = false;
    (box.startsWith(u"https") ? dialog.host().proxies.https : dialog.host().proxies.http)
        = variable.arg(port);
    dialog.get(box);
    QVERIFY(proxy.waitForRequest());
    QTEST(proxy.request(), "request");
    proxy.send(answer);
    proxy.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    if (outcome.startsWith(fetchFailed)) {
        QCOMPARE(dialog.host().boxes.size(), 1);
        QCOMPARE(dialog.host().boxes[0].prompt, outcome.arg(port));
        QCOMPARE(dialog.text(), u"kept");
    } else {
        QVERIFY(dialog.host().boxes.isEmpty());
        QCOMPARE(dialog.text(), outcome);
    }
    // One connection, to the proxy: the name of the server is the proxy's to look up.
    QCOMPARE(proxy.connections(), 1);
}

void HttpFetchTest::answerShownPieceByPiece()
{
    QTemporaryDir dir;
    HttpScriptedServer server;
    HttpDialog dialog(writeDocument(dir, "old text\n"));
    QCOMPARE(dialog.text(), u"old text");
    QCOMPARE(dialog.module().document->documentBreak(), LineBreak::Lf);

    dialog.get(QStringLiteral("127.0.0.1:%1/page").arg(server.port()));
    QVERIFY(server.waitForRequest());
    // Each piece is sent only once the one before is on show, so the pieces are separate
    // arrivals and the text grows with each.
    const QList<QByteArray> pieces = {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n",
        "\r\nfirst \x82\xa0", " second\r\n", "third"};
    QString expected;
    for (const QByteArray &piece : pieces) {
        server.send(piece);
        expected += decodeDocument(piece).text;
        QTRY_COMPARE(dialog.text(), expected);
    }
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), expected);
    QVERIFY(dialog.host().boxes.isEmpty());

    // The answer is a new untitled document, not the file that was open.
    QCOMPARE(dialog.module().strFileName, u"無題");
    QCOMPARE(dialog.fixture.main->windowTitle(), u"無題 - ベルモラ");
    QVERIFY(!dialog.module().blnTextChanged);
    QCOMPARE(dialog.module().document->file().format.encoding, Encoding::Cp932);
    QCOMPARE(dialog.module().document->documentBreak(), LineBreak::CrLf);
}

void HttpFetchTest::characterSplitAcrossPieces()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    const QString head
        = QStringLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n");
    server.send(head.toLatin1() + "ab\xe6\x97");
    QTRY_COMPARE(dialog.text(), head + QStringLiteral("ab"));
    server.send("\xa5"
                "cd");
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), head + QStringLiteral("ab日cd"));
    QVERIFY(dialog.host().boxes.isEmpty());
}

void HttpFetchTest::bodyWrittenInPlace_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("announced"); // a Content-Length, and room made for it
    const QByteArray longLine(2500, 'x');
    QTest::newRow("three-byte sequences cut") << QList<QByteArray> {"a\xe6", "\x97",
        "\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
        "b\xe6\x97",
        "\xa5"} << true;
    QTest::newRow("surrogate pairs cut")
        << QList<QByteArray> {"\xf0\x9f", "\x98\x80x\xf0", "\x9f\x98", "\x80"} << true;
    QTest::newRow("CR LF cut, lone CRs and LFs")
        << QList<QByteArray> {"one\r", "\ntwo\r", "\r\n", "\nthree\n", "\r"} << true;
    QTest::newRow("long line cut across pieces")
        << QList<QByteArray> {longLine, longLine + "\r", "\n" + longLine} << true;
    QTest::newRow("bad bytes, a sequence cut by the close")
        << QList<QByteArray> {"\xff\xe6\x97", "x\x80\xed\xa0\x80", "\xc0\xaf\xf0\x9f"} << false;
}

// The body's text is decoded straight into the document's end, slice by slice: characters, pairs
// and breaks cut between slices come out as the whole body decoded at once, the rows agree with
// the text, and the answer is as unmodified and without undo as one handed on as text.
void HttpFetchTest::bodyWrittenInPlace()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, announced);
    HttpScriptedServer server;
    HttpDialog dialog;
    QSignalSpy handedOn(dialog.form->fetch(), &HttpFetch::textArrived);
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    const QByteArray body = pieces.join();
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n"
        + (announced ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "") + "\r\n";
    server.send(head);
    QTRY_COMPARE(dialog.text(), QString::fromLatin1(head));
    const qsizetype headArrivals = handedOn.size();
    QByteArray sent;
    for (const QByteArray &piece : pieces) {
        server.send(piece);
        sent += piece;
        // What stands before an open sequence is on show; then the next piece goes.
        const QString shown
            = QString::fromLatin1(head) + StreamDecoder(Encoding::Utf8).decode(sent);
        QTRY_COMPARE(dialog.text(), shown);
    }
    if (!announced)
        server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QVERIFY(dialog.host().boxes.isEmpty());
    StreamDecoder whole(Encoding::Utf8);
    QString expected = QString::fromLatin1(head) + whole.decode(body);
    expected += whole.finish();
    QCOMPARE(dialog.text(), expected);
    const QString problem = textStoreProblem(dialog.module().document->store(), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The head came as text; the body was written in place, but for the escapes of the sequence
    // the close left open.
    QCOMPARE(handedOn.size() - headArrivals, announced ? 0 : 1);
    QVERIFY(!dialog.module().blnTextChanged);
    QVERIFY(!dialog.module().document->isUndoAvailable());
}

// Megabytes that are all in before the close are shown whole, though the fetch hands them on in
// slices over several turns of the event loop, and characters straddle the slices.
void HttpFetchTest::largeAnswerThenClose()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    const QByteArray head = "HTTP/1.0 200 OK\r\nX: odd\r\n\r\n"; // an odd length
    QByteArray body;
    for (int i = 0; i < 100'000; ++i)
        body += "\x82\xa0\x8a\xbf line " + QByteArray::number(i) + "\r\n";
    server.send(head + body);
    server.closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
    QVERIFY(dialog.host().boxes.isEmpty());
    QCOMPARE(dialog.text(), QString::fromLatin1(head) + decodeDocument(body).text);
}

namespace {

// An answer of a few slices (the fetch reads the socket 512 KiB at a time), all sent at once: a
// character is cut where the first slice ends, a CR LF where the second does.
QByteArray answerOfSlices(bool announced, QByteArray *body)
{
    constexpr qsizetype slice = 512 * 1024;
    const QByteArray line = QStringLiteral("abc 日本 xyz\r\n").toUtf8();
    QByteArray text;
    while (text.size() < 3 * slice)
        text += line;
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n"
        + (announced ? "Content-Length: " + QByteArray::number(text.size()) + "\r\n" : "") + "\r\n";
    text.replace(slice - head.size() - 1, 3, "\xe6\x97\xa5");
    text.replace(2 * slice - head.size() - 1, 2, "\r\n");
    *body = text;
    return head;
}

QString decodedUtf8(const QByteArray &bytes)
{
    StreamDecoder whole(Encoding::Utf8);
    QString text = whole.decode(bytes);
    return text + whole.finish();
}

} // namespace

void HttpFetchTest::slicesJoinedInPlace_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("room made for the announced length") << true;
    QTest::newRow("room grown as the body comes") << false;
}

// Several slices in one turn, each decoded in place after the one before: what meets where they
// join, in a room made once or grown as the body comes, comes out as the whole body decoded at
// once.
void HttpFetchTest::slicesJoinedInPlace()
{
    QFETCH(bool, announced);
    HttpScriptedServer server;
    HttpDialog dialog;
    QSignalSpy handedOn(dialog.form->fetch(), &HttpFetch::textArrived);
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    QByteArray body;
    const QByteArray head = answerOfSlices(announced, &body);
    server.send(head + body);
    if (!announced)
        server.closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
    QVERIFY(dialog.host().boxes.isEmpty());
    const QString expected = QString::fromLatin1(head) + decodedUtf8(body);
    QCOMPARE(dialog.text(), expected);
    const QString problem = textStoreProblem(dialog.module().document->store(), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(handedOn.size(), 1); // the head
}

// A stop while a slice written in place goes in ends the answer there: nothing after it lands, and
// the fetch is idle at once.
void HttpFetchTest::stoppedWhileASliceGoesIn()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    QByteArray body;
    const QByteArray head = answerOfSlices(true, &body);
    HttpFetch *fetch = dialog.form->fetch();
    Document *document = dialog.module().document;
    // The first slice goes in as text with the head; the second is the first written in place.
    int bodyChanges = 0;
    qsizetype shownAtStop = -1;
    connect(document, &Document::changed, fetch, [&] {
        if (shownAtStop < 0 && document->length() > head.size() && ++bodyChanges == 2) {
            shownAtStop = document->length();
            fetch->abort();
        }
    });
    server.send(head + body);
    QTRY_VERIFY_WITH_TIMEOUT(shownAtStop >= 0, 30000);
    QVERIFY(!dialog.busy());
    QCoreApplication::processEvents();
    const QString expected = QString::fromLatin1(head) + decodedUtf8(body);
    QCOMPARE(document->length(), shownAtStop);
    QVERIFY(shownAtStop < expected.size());
    QCOMPARE(dialog.text(), expected.first(shownAtStop));
    QVERIFY(dialog.host().boxes.isEmpty());
}

// A server that sends a byte now and then never lets the idle timeout fire; the deadline stops it.
void HttpFetchTest::tricklingServerStopped()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    // A byte every 50 ms keeps a 1 s idle timeout from ever firing.
    dialog.form->fetch()->timeouts
        = {.connectMs = 1000, .idleMs = 1000, .headDeadlineMs = 1500, .bodyDeadlineMs = 1500};
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    server.send("HTTP/1.0 200 OK\r\n\r\n");
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &server, [&] { server.send("x"); });
    trickle.start(50);
    QTRY_COMPARE(dialog.host().boxes.size(), 1);
    QCOMPARE(dialog.host().boxes[0].prompt,
        fetchFailed
            + QStringLiteral("制限時間内に受信が終わりませんでした（タイムアウトしました）。"));
    QVERIFY(dialog.text().startsWith(u"HTTP/1.0 200 OK\r\n\r\nxx"));
}

void HttpFetchTest::badBoxText_data()
{
    QTest::addColumn<QString>("boxText");
    QTest::newRow("empty") << "";
    QTest::newRow("no host") << "/index.html";
    QTest::newRow("no port") << "localhost:99999/";
}

void HttpFetchTest::badBoxText()
{
    QFETCH(QString, boxText);
    HttpDialog dialog;
    dialog.module().document->setText(QStringLiteral("kept"));
    dialog.get(boxText);
    QCOMPARE(dialog.host().boxes.size(), 1);
    QCOMPARE(dialog.host().boxes[0].prompt, u"エラー");
    QCOMPARE(dialog.host().boxes[0].title, u"Error");
    QCOMPARE(dialog.host().boxes[0].buttons, 0);
    QVERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), u"kept");
}

void HttpFetchTest::failures_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("host not found") << "unknown"
                                    << "ホストが見つかりません。";
    QTest::newRow("refused") << "refused"
                             << "接続が拒否されました。";
    QTest::newRow("closes at once") << "closes"
                                    << "サーバが何も返さずに接続を閉じました。";
    QTest::newRow("never answers") << "silent"
                                   << "サーバから応答がありません（タイムアウトしました）。";
    QTest::newRow("TLS handshake never answered")
        << "silent-tls"
        << "接続できませんでした（タイムアウトしました）。";
}

// Failures before the first byte of an answer show their box and leave the text as it was.
void HttpFetchTest::failures()
{
    QFETCH(QString, peer);
    QFETCH(QString, reason);

    HttpScriptedServer server;
    server.closeAtOnce = peer == u"closes";
    quint16 port = server.port();
    if (peer == u"refused") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    QString boxText = QStringLiteral("127.0.0.1:%1/").arg(port);
    if (peer == u"unknown")
        boxText = QStringLiteral("www.example.com/");
    else if (peer == u"silent-tls")
        boxText = QStringLiteral("https://localhost:%1/").arg(port);

    HttpDialog dialog;
    if (peer.startsWith(u"silent"))
        dialog.shortTimeouts();
    dialog.module().document->setText(QStringLiteral("kept"));
    dialog.get(boxText);
    QTRY_COMPARE(dialog.host().boxes.size(), 1);
    QCOMPARE(dialog.host().boxes[0].prompt, fetchFailed + reason);
    QCOMPARE(dialog.host().boxes[0].title, u"Error");
    QVERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), u"kept");
    QCOMPARE(dialog.module().strFileName, u"無題");
}

// An answer that breaks off keeps what came on show, and says why it is incomplete.
void HttpFetchTest::cutAnswerStaysShown()
{
    struct Case
    {
        const char *name;
        QByteArray first; // sent, then shown
        QByteArray rest; // sent after it
        enum { Stay, Close, Reset } end;
        QString reason;
    };
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    const QList<Case> cases = {
        {"short of Content-Length", head + "abc", "", Case::Close,
            QStringLiteral("応答の途中で接続が切れました（7 バイトが届いていません）。")},
        // The count of missing bytes says more than that the connection was reset.
        {"reset short of Content-Length", head + "abc", "", Case::Reset,
            QStringLiteral("応答の途中で接続が切れました（7 バイトが届いていません）。")},
        {"header line too long", "HTTP/1.0 200 OK\r\n",
            "X: " + QByteArray(HttpResponseReader::MaxHeadLineLength, 'x'), Case::Stay,
            QStringLiteral("サーバの応答のヘッダー行が長すぎます。")},
        {"silent in the body", head + "abc", "", Case::Stay,
            QStringLiteral("サーバから応答がありません（タイムアウトしました）。")},
        // A length of 19 digits is a length: the body that came is short of it.
        {"short of a 19-digit Content-Length",
            "HTTP/1.0 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\nabc", "", Case::Close,
            QStringLiteral(
                "応答の途中で接続が切れました（999999999999999997 バイトが届いていません）。")},
        // One past qint64 tells nothing of where the body ends: the head stays shown, the body
        // that follows is not read.
        {"Content-Length past qint64",
            "HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", "abc", Case::Close,
            QStringLiteral(
                "サーバの応答の長さ（Content-Length: 9223372036854775808）が正しくないため、"
                "受信を中止しました。応答がどこで終わるか分かりません。")},
        {"two Content-Lengths that disagree",
            "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", "abc", Case::Close,
            QStringLiteral("サーバの応答の長さ（Content-Length: 3, 4）が正しくないため、"
                           "受信を中止しました。応答がどこで終わるか分かりません。")},
    };
    for (const Case &c : cases) {
        HttpScriptedServer server;
        HttpDialog dialog;
        if (c.reason.contains(QStringLiteral("タイムアウト")))
            dialog.shortTimeouts();
        dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
        QVERIFY2(server.waitForRequest(), c.name);
        server.send(c.first);
        QTRY_COMPARE(dialog.text(), QString::fromLatin1(c.first));
        server.send(c.rest);
        if (c.end == Case::Close)
            server.closeConnection();
        else if (c.end == Case::Reset)
            server.resetConnection();
        QTRY_COMPARE(dialog.host().boxes.size(), 1);
        QCOMPARE(dialog.host().boxes[0].prompt, fetchFailed + c.reason);
        QCOMPARE(dialog.text(), QString::fromLatin1(c.first));
        QVERIFY(!dialog.busy());
    }
}

void HttpFetchTest::openBodyEnd_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("reason"); // empty: the answer is whole
    QTest::newRow("orderly close") << false << QString();
    QTest::newRow("reset") << true << QStringLiteral("応答の途中で接続がリセットされました。");
}

// Without a Content-Length the body ends where the server closes: an orderly close completes it,
// a reset leaves it unfinished, and the user is told so under the text that came.
void HttpFetchTest::openBodyEnd()
{
    QFETCH(bool, reset);
    QFETCH(QString, reason);

    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    const QByteArray answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfirst half";
    server.send(answer);
    QTRY_COMPARE(dialog.text(), QString::fromLatin1(answer));
    if (reset)
        server.resetConnection();
    else
        server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), QString::fromLatin1(answer));
    if (reason.isEmpty()) {
        QVERIFY(dialog.host().boxes.isEmpty());
    } else {
        QCOMPARE(dialog.host().boxes.size(), 1);
        QCOMPARE(dialog.host().boxes[0].prompt, fetchFailed + reason);
        QCOMPARE(dialog.host().boxes[0].title, u"Error");
    }
}

void HttpFetchTest::unsavedTypingAskedFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("cancel") << int(vbCancel);
    QTest::newRow("no") << int(vbNo);
    QTest::newRow("yes") << int(vbYes);
}

// Typing not yet saved is offered a save before the answer replaces it; Cancel fetches nothing.
void HttpFetchTest::unsavedTypingAskedFirst()
{
    QFETCH(int, answer);
    HttpScriptedServer server;
    HttpDialog dialog;
    const QString saved = dialog.fixture.path(QStringLiteral("typed.txt"));
    dialog.module().document->setText(QStringLiteral("typed"));
    dialog.module().blnTextChanged = true;
    dialog.host().boxAnswers = {answer};
    dialog.host().dialogAnswers = {saved};

    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QCOMPARE(dialog.host().boxes.size(), 1);
    QCOMPARE(dialog.host().boxes[0].prompt, u"テキストが変更されています。保存しますか？");
    if (answer == vbCancel) {
        QVERIFY(!dialog.busy());
        QCOMPARE(dialog.text(), u"typed");
        QVERIFY(dialog.module().blnTextChanged);
        return;
    }
    QVERIFY(server.waitForRequest());
    server.send("HTTP/1.0 200 OK\r\n\r\npage");
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(dialog.text(), u"HTTP/1.0 200 OK\r\n\r\npage");
    QCOMPARE(dialog.module().strFileName, u"無題");
    QCOMPARE(QFile::exists(saved), answer == vbYes);
    if (answer == vbYes) {
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("typed\r\n"));
    }
}

void HttpFetchTest::closingStopsTheFetch()
{
    HttpScriptedServer server;
    HttpDialog dialog;
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    server.send("HTTP/1.0 200 OK\r\n\r\npart");
    QTRY_COMPARE(dialog.text(), u"HTTP/1.0 200 OK\r\n\r\npart");

    QTcpSocket *client = server.client();
    QVERIFY(client);
    QSignalSpy gone(client, &QTcpSocket::disconnected);
    dialog.form->close();
    QVERIFY(gone.wait());
    QVERIFY(dialog.host().boxes.isEmpty());
    QCOMPARE(dialog.text(), u"HTTP/1.0 200 OK\r\n\r\npart");
}

void HttpFetchTest::documentChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change"); // what the user does: "open", "type", "new"
    QTest::addColumn<bool>("afterFirstPiece"); // before the answer, or while it arrives
    QTest::addColumn<QString>("reason"); // empty: the answer goes on
    const QString before = QStringLiteral("応答が届く前に文書が変わったため、受信を中止しました。");
    const QString during = QStringLiteral("文書が置き換えられたため、受信を中止しました。");
    QTest::newRow("file opened before the answer") << "open" << false << before;
    QTest::newRow("typed before the answer") << "type" << false << before;
    QTest::newRow("file opened while it arrives") << "open" << true << during;
    QTest::newRow("new document while it arrives") << "new" << true << during;
    QTest::newRow("typed while it arrives") << "type" << true << QString();
}

// The fetch replaces the document the user agreed to give up at the click, and writes only into
// the answer it began: a file opened meanwhile is neither replaced nor written into.
void HttpFetchTest::documentChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(bool, afterFirstPiece);
    QFETCH(QString, reason);

    HttpScriptedServer server;
    HttpDialog dialog;
    const QString path = writeDocument(dialog.fixture.dir, "opened file\r\n");
    dialog.get(QStringLiteral("127.0.0.1:%1/").arg(server.port()));
    QVERIFY(server.waitForRequest());
    const QByteArray first = "HTTP/1.0 200 OK\r\n\r\nfirst";
    if (afterFirstPiece) {
        server.send(first);
        QTRY_COMPARE(dialog.text(), QString::fromLatin1(first));
    }

    TextBox *box = dialog.fixture.main->txtTextArea;
    if (change == u"open") {
        dialog.host().dialogAnswers = {path};
        dialog.fixture.main->mnuOpen_Click();
        QCOMPARE(dialog.text(), u"opened file");
    } else if (change == u"new") {
        dialog.fixture.main->mnuNew_Click();
    } else {
        box->setFocus();
        box->setSelStart(box->length());
        QTest::keyClicks(box, QStringLiteral("typed"));
        QVERIFY(dialog.module().blnTextChanged);
    }
    const QString changed = dialog.text();

    server.send(afterFirstPiece ? QByteArray(" second") : first);
    server.closeConnection();
    QTRY_VERIFY(!dialog.busy());
    if (reason.isEmpty()) {
        QVERIFY(dialog.host().boxes.isEmpty());
        QCOMPARE(dialog.text(), changed + QStringLiteral(" second"));
        return;
    }
    QCOMPARE(dialog.host().boxes.size(), 1);
    QCOMPARE(dialog.host().boxes[0].prompt, fetchFailed + reason);
    QCOMPARE(dialog.text(), changed);
    if (change == u"open")
        QCOMPARE(dialog.module().strFileName, path);
}

QTEST_MAIN(HttpFetchTest)
#include "tst_httpfetch.moc"
