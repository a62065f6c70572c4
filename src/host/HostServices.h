#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QFont;
class QObject;
class QSslSocket;
class QUrl;
class QWidget;

// Button codes and results of MsgBox, as the Windows message box has them.
namespace MsgBoxCode {
constexpr int OkOnly = 0;
constexpr int OkCancel = 1;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
} // namespace MsgBoxCode

enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };
// The result of a button that MsgBox's buttonTexts add beyond the set's: vbMore, vbMore + 1, ….
constexpr int vbMore = 100;

enum class FileDialogKind { Open, Save };

// The proxy variables of the environment as written: http_proxy, https_proxy and no_proxy, each
// in lower case where set, else in upper case.
struct ProxyVariables
{
    QString http;
    QString https;
    QString noProxy;
};

// Where the environment says to find trusted authorities besides the system's, as OpenSSL's own
// tools read it: SSL_CERT_FILE, a file of PEM certificates, and SSL_CERT_DIR, folders of them
// (separated as in PATH). Empty where unset.
struct CertificateVariables
{
    QString file;
    QString dir;
};

// One request to the platform's file dialog. Filters are Qt filter strings, the label followed by
// the patterns ("テキストファイル(*.txt) (*.txt)"); the dialog shows the label alone.
struct FileDialogRequest
{
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString fileName; // initial name
    QStringList filters;
    QString selectedFilter; // the one to preselect; the host writes back what the user chose
};

// The printer as the logic drives it: a print position, lines, and the end of the document.
class HostPrinter
{
public:
    virtual ~HostPrinter() = default;
    virtual void setCurrentX(int x) = 0;
    virtual void setCurrentY(int y) = 0;
    virtual void print(const QString &text) = 0; // the text, then a line break
    virtual void setTabColumns(int columns) = 0; // tab stops every columns spaces (at first 8)
    virtual void endDoc() = 0; // throws HostError when nothing could be printed
};

// Everything the logic needs from the platform. The app installs the Qt binding (QtHost); tests
// install FakeHost, which scripts the answers and records what was shown.
class HostServices
{
public:
    virtual ~HostServices() = default;

    // A modal box; a box given no title bears "Velmora". Returns a MsgBoxResult. buttonTexts, when
    // given, label the buttons of the set in their order in place of the platform's words (上書き
    // for the OK of OkCancel); the results stay those of the set. Texts beyond the set's buttons
    // add buttons of their own after them (results vbMore on), which neither Enter nor Escape
    // press.
    virtual int MsgBox(const QString &prompt, int buttons = MsgBoxCode::OkOnly,
        const QString &title = QString(), const QStringList &buttonTexts = QStringList())
        = 0;

    // Shows the file dialog; the chosen full path, or an empty string when the user cancelled.
    virtual QString fileDialog(FileDialogRequest &request) = 0;

    // The folder that holds the program file, without a trailing separator.
    virtual QString programFolder() = 0;

    // Program launch: finds a program on PATH (empty when none) and starts it detached.
    virtual QString findProgram(const QString &name) = 0;
    // minimised: the program's window starts minimised with focus, where the platform can say so.
    virtual void startDetached(const QString &program, const QStringList &arguments,
        bool minimised = false)
        = 0; // throws

    virtual bool clipboardHasText() = 0;
    virtual QString clipboardText() = 0;
    virtual void setClipboardText(const QString &text) = 0;
    // Text the clipboard asks for when a program wants it (a paste), not before; see
    // ui/ClipboardText.h. The function keeps whatever it needs to give the same text later.
    virtual void offerClipboardText(std::function<QString()> text) = 0;

    // A fresh print job on the default printer; throws HostError when there is no printer.
    virtual HostPrinter &printer() = 0;
    // Qt's print preview and print dialog over the printed pages of lines (one printed line
    // each, wrapped and paginated as the printer's job is, tab stops every tabColumns spaces),
    // modal on parent. Throws HostError when the pages could not be printed. By default nothing
    // is shown.
    enum class PrintDialog { Preview, Printer };
    virtual void printWithDialog(
        PrintDialog kind, QWidget *parent, const QStringList &lines, int tabColumns);

    // Window translucency, alpha 0..255; throws HostError where the platform cannot do it.
    virtual void setWindowAlpha(QWidget *window, int alpha) = 0;

    // Name lookup for the sockets: calls done(addresses, errorReason) later, from the event loop.
    // An empty address list means the lookup failed; errorReason then says why.
    using LookupDone = std::function<void(const QList<QHostAddress> &, const QString &)>;
    virtual void lookupHost(const QString &name, QObject *context, LookupDone done) = 0;
    // A socket, not yet connected, for one attempt to reach address; the sockets use it as a
    // plain TCP socket until they start TLS. By default Qt's.
    virtual QSslSocket *newSocket(const QHostAddress &address, QObject *parent);

    // Proxies for the HTTP fetch: the environment's variables, and the desktop's setting for url
    // ("http://host:port/", or https), as "http://[user:password@]host:port" or
    // "socks5://host:port", or empty for none. By default none.
    virtual ProxyVariables proxyVariables() { return {}; }
    // The TLS sockets trust these besides the system's folder. By default none.
    virtual CertificateVariables certificateVariables() { return {}; }
    // This machine's fully qualified domain name (a name with its domain), for the mail's EHLO;
    // empty when the machine has no domain. Asked without a lookup. By default none.
    virtual QString fullyQualifiedHostName() { return {}; }
    virtual QString desktopProxy(const QUrl &url);

    // The font dialog, opened on font; true when the user chose one (then in font). By default
    // the user cancels.
    virtual bool chooseFont(QFont &font, const QString &title);

    // The busy cursor over every window while the logic makes the user wait (a load finished at
    // once); calls nest. By default nothing is shown.
    virtual void beginBusy() { }
    virtual void endBusy() { }
};
