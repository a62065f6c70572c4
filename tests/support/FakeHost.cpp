/*
 * Plays the host in memory: a test sets answers and failure flags in the public fields, runs the
 * code under test, then reads what was recorded. Listed answers are used up from the front, so
 * they must be queued in the order of the calls. A failure flag makes its call throw, and whether
 * that call is still recorded differs by method.
 */
#include "support/FakeHost.h"

#include "host/HostError.h"

#include <QMetaObject>
#include <QObject>
#include <QSslSocket>

void FakePrinter::endDoc()
{
    // Recorded even when the call then fails, whereas documents counts only those that ended well.
    calls << QStringLiteral("EndDoc");
    if (fail)
        throw HostError(QStringLiteral("プリンタが応答しません。"));
    ++documents;
}

FakeHost::FakeHost() = default;
FakeHost::~FakeHost() = default;

int FakeHost::MsgBox(
    const QString &prompt, int buttons, const QString &title, const QStringList &buttonTexts)
{
    const Box box {
        prompt, buttons, title.isEmpty() ? QStringLiteral("Velmora") : title, buttonTexts};
    boxes << box;
    if (!boxAnswers.isEmpty())
        return boxAnswers.takeFirst();
    if (answerBox)
        return answerBox(box);
    // Only the low three bits choose the default answer, so higher flags do not matter: 0x24 and
    // 0x04 take the same branch.
    switch (buttons & 0x7) {
    case MsgBoxCode::YesNoCancel:
        return vbCancel;
    case MsgBoxCode::YesNo:
        return vbNo;
    default:
        return vbOK;
    }
}

QString FakeHost::fileDialog(FileDialogRequest &request)
{
    // Stored before selectedFilter changes, so the record shows the filter the caller asked for.
    dialogs << request;
    if (!chosenFilter.isEmpty())
        request.selectedFilter = chosenFilter;
    return dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst();
}

void FakeHost::startDetached(const QString &program, const QStringList &arguments, bool minimised)
{
    // A failed start is recorded here but not in started, so after one the two lists no longer
    // match by index.
    startedMinimised << minimised;
    if (failStart)
        throw HostError(QStringLiteral("起動できませんでした。"));
    started << qMakePair(program, arguments);
}

QString FakeHost::clipboardText()
{
    if (!clipboardHoldsText)
        return {};
    // An offer is called anew at each read and hides clipboard while it is set, which is why
    // setting plain text must drop it.
    return offeredClipboard ? offeredClipboard() : clipboard;
}

void FakeHost::setClipboardText(const QString &text)
{
    clipboard = text;
    offeredClipboard = nullptr;
    clipboardHoldsText = true;
}

void FakeHost::offerClipboardText(std::function<QString()> text)
{
    offeredClipboard = std::move(text);
    clipboardHoldsText = true;
}

HostPrinter &FakeHost::printer()
{
    if (noPrinter)
        throw NoPrinterError();
    // Each call starts a new record, so a test reads calls and printed before the printer is asked
    // for again; fail and documents carry over.
    fakePrinter.calls.clear();
    fakePrinter.printed.clear();
    fakePrinter.tabColumns = 8;
    return fakePrinter;
}

void FakeHost::printWithDialog(
    PrintDialog kind, QWidget *, const QStringList &lines, int tabColumns)
{
    printDialogs.append({kind, lines});
    printDialogTabColumns = tabColumns;
    if (printDialogFails)
        throw HostError(QStringLiteral("印刷できませんでした。"));
}

void FakeHost::setWindowAlpha(QWidget *, int alpha)
{
    // Unlike the print dialogs, a failed call leaves no record.
    if (alphaFails)
        throw HostError(QStringLiteral("この環境ではウィンドウを半透明にできません。"));
    alphas << alpha;
}

void FakeHost::lookupHost(const QString &name, QObject *context, LookupDone done)
{
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(name))
        addresses << literal;
    else if (name == u"localhost")
        addresses << QHostAddress(QHostAddress::LocalHost);
    else
        addresses = hostTable.value(name);
    const QString error
        = addresses.isEmpty() ? QStringLiteral("ホストが見つかりません。") : QString();
    // Queued, so done runs from the event loop after lookupHost has returned, even for a literal
    // address, and not at all if context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done, addresses, error] { done(addresses, error); }, Qt::QueuedConnection);
}

namespace {

// Stands for an address that drops packets: it says it is connecting, and nothing more.
class SilentSocket : public QSslSocket
{
public:
    using QSslSocket::QSslSocket;
    void connectToHost(const QString &, quint16, OpenMode mode, NetworkLayerProtocol) override
    {
        // The base class is not called, so no network attempt starts and neither success nor an
        // error follows; the caller's own timeout has to end the wait.
        setOpenMode(mode);
        setSocketState(ConnectingState);
    }
};

} // namespace

QSslSocket *FakeHost::newSocket(const QHostAddress &address, QObject *parent)
{
    QSslSocket *socket
        = silentAddresses.contains(address) ? new SilentSocket(parent) : new QSslSocket(parent);
    if (socketMade)
        socketMade(address, socket);
    return socket;
}

QString FakeHost::desktopProxy(const QUrl &url)
{
    desktopQueries << url;
    return desktopProxyAnswer;
}

bool FakeHost::chooseFont(QFont &font, const QString &)
{
    // Copied before the answer overwrites font; a cancelled dialog leaves the caller's font as it
    // was.
    fontDialogs << font;
    if (fontAnswers.isEmpty())
        return false;
    font = fontAnswers.takeFirst();
    return true;
}
