// The mail client's reading of server replies, on any bytes a server could send: a scripted peer
// on loopback says the input and hangs up, and the client must report exactly once, soon, whatever
// it was told (lines cut anywhere, endless lines, NULs, bare LFs, multi-line replies that never
// end).

#include "net/SmtpClient.h"
#include "support/FakeHost.h"

#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <cstdlib>

namespace {

struct Peer
{
    FakeHost host;
    QTcpServer server;
    SmtpClient client {host};
};

Peer *peer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv); // never deleted: Qt's own globals go first at exit
    peer = new Peer;
    if (!peer->server.listen(QHostAddress::LocalHost, 0))
        std::abort(); // no loopback: nothing to fuzz against
    peer->client.idleTimeout = 2000;
    peer->client.deadline = 4000;
    return 0;
}

// The first byte cuts the rest into two writes, so a reply can arrive split anywhere.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray said(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = said.isEmpty() ? 0 : data[0] % (said.size() + 1);

    int reports = 0;
    const auto sent = QObject::connect(&peer->client, &SmtpClient::Sent, [&] { ++reports; });
    const auto failed
        = QObject::connect(&peer->client, &SmtpClient::Failed, [&](const QString &) { ++reports; });

    SmtpServerAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = peer->server.serverPort();
    address.valid = true;
    SmtpEnvelope envelope {QStringLiteral("example.jp"), QStringLiteral("a@example.jp"),
        QStringLiteral("b@example.jp"), QByteArray("Subject: x\r\n\r\nbody\r\n")};
    peer->client.send(address, envelope);

    QTcpSocket *socket = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (reports == 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!socket && peer->server.hasPendingConnections()) {
            socket = peer->server.nextPendingConnection();
            socket->write(said.first(cut));
            socket->flush();
            socket->write(said.sliced(cut));
            socket->disconnectFromHost();
        }
    }
    // A second report would come in the next turns of the event loop.
    QCoreApplication::processEvents();
    QObject::disconnect(sent);
    QObject::disconnect(failed);
    peer->client.abort();
    delete socket;
    if (reports != 1)
        std::fprintf(stderr, "%d reports after %lld ms\n", reports, qlonglong(clock.elapsed()));
    FUZZ_CHECK(reports == 1);
    return 0;
}
