/*
 * Answers the application's host calls with Qt: message, file, font and print dialogs, clipboard,
 * busy cursor, host names and proxy settings. Message, file and font dialogs open over the active
 * window, while printing takes its parent from the caller. The print preview reports through
 * MsgBox, so its warnings look like the others. Only the current printer is held between calls;
 * clipboard and cursor are state of the whole Qt application, which must exist before these
 * methods run.
 */
#include "ui/QtHost.h"
#include "host/ErrorText.h"

#include "host/HostError.h"
#include "host/platform/Programs.h"
#include "ui/ClipboardText.h"
#include "ui/QtPrinter.h"
#include "ui/X11Compositor.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QHostInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

// Both are defined here because the unique_ptr member needs the complete QtPrinter to delete it,
// and the header only declares that class.
QtHost::QtHost() = default;
QtHost::~QtHost() = default;

// Returns the result code of the button pressed. The button set comes from the low three bits of
// buttons and the icon from bits 4 to 6: 0x34 splits into icon 0x30, which is 48, and set 4. An
// icon value not listed shows no icon, and a set not listed shows OK alone.
int QtHost::MsgBox(
    const QString &prompt, int buttons, const QString &title, const QStringList &buttonTexts)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? QStringLiteral("Velmora") : title);
    box.setText(prompt);
    switch (buttons & 0x70) {
    case MsgBoxCode::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgBoxCode::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case 48:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgBoxCode::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }

    // The button texts are the platform's own Japanese ones, whatever the locale.
    struct Choice
    {
        QString text;
        QMessageBox::ButtonRole role;
        int result;
    };
    QList<Choice> choices;
    const Choice ok {QStringLiteral("OK"), QMessageBox::AcceptRole, vbOK};
    const Choice cancel {QStringLiteral("キャンセル"), QMessageBox::RejectRole, vbCancel};
    const Choice yes {QStringLiteral("はい(&Y)"), QMessageBox::YesRole, vbYes};
    const Choice no {QStringLiteral("いいえ(&N)"), QMessageBox::NoRole, vbNo};
    switch (buttons & 0x7) {
    case MsgBoxCode::OkCancel:
        choices = {ok, cancel};
        break;
    case MsgBoxCode::YesNoCancel:
        choices = {yes, no, cancel};
        break;
    case MsgBoxCode::YesNo:
        choices = {yes, no};
        break;
    default:
        choices = {ok};
        break;
    }
    // Given texts replace captions from the left and leave role and result alone, so a renamed
    // first button of a yes/no box still returns vbYes. Where there are fewer texts than buttons,
    // the rest keep their own captions.
    for (qsizetype i = 0; i < qMin(choices.size(), buttonTexts.size()); ++i)
        choices[i].text = buttonTexts[i];
    QList<QPushButton *> pushButtons;
    for (const Choice &choice : choices)
        pushButtons << box.addButton(choice.text, choice.role);
    // The default and escape buttons are settled before the extra ones are added, so last() is
    // still the last of the standard set: cancel where there is one, else no. Escape in a yes/no
    // box thus returns vbNo.
    box.setDefaultButton(pushButtons.first());
    if (choices.size() == 1)
        box.setEscapeButton(pushButtons.first());
    else if (buttons & 0x7)
        box.setEscapeButton(pushButtons.last());
    // Texts beyond the set become further buttons numbered from vbMore. With yes/no and four
    // texts, the first two rename the pair, and the other two return vbMore and vbMore + 1.
    const qsizetype setSize = choices.size();
    for (qsizetype i = setSize; i < buttonTexts.size(); ++i) {
        choices << Choice {buttonTexts[i], QMessageBox::ActionRole, int(vbMore + i - setSize)};
        pushButtons << box.addButton(buttonTexts[i], QMessageBox::ActionRole);
    }
    box.exec();
    // Both lists were filled in step, so a button's index also finds its choice. Without a clicked
    // button the index is -1, and the last standard choice answers, as Escape would.
    const qsizetype index = pushButtons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    if (index < 0)
        return choices[setSize - 1].result;
    return choices[index].result;
}

// Returns the chosen path, empty when the user cancels. On return request.selectedFilter holds one
// of the request's own filter strings, or its old value if none matches the dialog's answer.
QString QtHost::fileDialog(FileDialogRequest &request)
{
    const QString filters = request.filters.join(QStringLiteral(";;"));
    QWidget *parent = QApplication::activeWindow();
    // Qt's own dialog speaks Japanese through the translations whatever the locale; a desktop's
    // native one follows the locale. It asks before a save replaces an existing file. Each label
    // names its patterns already ("テキストファイル(*.txt)"), so the patterns after it stay hidden.
    const QFileDialog::Options options
        = QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
    QString chosenFilter = request.selectedFilter;
    const QString chosen = request.kind == FileDialogKind::Open
        ? QFileDialog::getOpenFileName(
            parent, request.title, request.fileName, filters, &chosenFilter, options)
        : QFileDialog::getSaveFileName(
            parent, request.title, request.fileName, filters, &chosenFilter, options);
    // Some Qt versions (6.4) answer with the label shown rather than the filter given.
    for (const QString &filter : request.filters) {
        // A filter matches whole or by its label: "テキストファイル(*.txt)" is cut at its last bracket to
        // "テキストファイル". Where two filters share a label, the first one wins.
        if (filter == chosenFilter
            || filter.left(filter.lastIndexOf(u'(')).simplified() == chosenFilter) {
            request.selectedFilter = filter;
            break;
        }
    }
    return chosen;
}

// font is both the starting choice and the result; it stays untouched when the dialog is
// cancelled.
bool QtHost::chooseFont(QFont &font, const QString &title)
{
    bool chosen = false;
    // Qt's own dialog, like the file dialog: it speaks Japanese through the translations.
    const QFont answer = QFontDialog::getFont(
        &chosen, font, QApplication::activeWindow(), title, QFontDialog::DontUseNativeDialog);
    if (chosen)
        font = answer;
    return chosen;
}

// Qt stacks override cursors, so calls may nest, but each needs its own endBusy or the wait cursor
// stays.
void QtHost::beginBusy()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtHost::endBusy()
{
    QGuiApplication::restoreOverrideCursor();
}

QString QtHost::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString QtHost::findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

void QtHost::startDetached(const QString &program, const QStringList &arguments, bool minimised)
{
    Programs::startDetached(program, arguments, minimised);
}

bool QtHost::clipboardHasText()
{
    // mimeData() may be null, hence the check before asking it for text.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

QString QtHost::clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

void QtHost::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtHost::offerClipboardText(std::function<QString()> text)
{
    // The clipboard takes ownership of the mime data object, so nothing is deleted here.
    QGuiApplication::clipboard()->setMimeData(textOnDemand(std::move(text)));
}

HostPrinter &QtHost::printer()
{
    // Each call starts a fresh job and destroys the printer before it, so a reference from an
    // earlier call must no longer be used. If the constructor throws for want of a printer, the
    // old one stays.
    m_printer = std::make_unique<QtPrinter>();
    return *m_printer;
}

void QtHost::printWithDialog(
    PrintDialog kind, QWidget *parent, const QStringList &lines, int tabColumns)
{
    QPrinter printer(QPrinter::HighResolution);
    if (kind == PrintDialog::Preview)
        QtPrinter::preview(
            parent, lines, printer,
            [this](const QString &text) {
                MsgBox(text, MsgBoxCode::OkOnly | MsgBoxCode::Exclamation,
                    QStringLiteral("印刷プレビュー"), {});
            },
            tabColumns);
    else
        QtPrinter::printWithDialog(parent, lines, printer, tabColumns);
}

// Alpha runs from 0, invisible, to 255, opaque; 51 gives an opacity of 0.2. The check comes first,
// so a refused window keeps its opacity.
void QtHost::setWindowAlpha(QWidget *window, int alpha)
{
    // Only where a translucent window really shows: Windows and macOS compose every window; X11
    // does so only while a compositing manager runs. Wayland leaves opacity to the compositor,
    // which Qt cannot ask, and offscreen shows nothing.
    const QString platform = QGuiApplication::platformName();
    const bool composed = platform == u"windows" || platform == u"cocoa"
        || (platform == u"xcb" && x11CompositorRunning());
    if (!composed)
        throw HostError(QStringLiteral("この環境ではウィンドウを半透明にできません。"));
    window->setWindowOpacity(alpha / 255.0);
}

// done gets either addresses and an empty reason, or no addresses and a reason. It is not called
// once context is destroyed.
void QtHost::lookupHost(const QString &name, QObject *context, LookupDone done)
{
    QHostAddress literal;
    if (literal.setAddress(name)) {
        // Queued, so that done runs from the event loop after this method has returned, as it does
        // for a real lookup.
        QMetaObject::invokeMethod(
            context, [done, literal] { done({literal}, QString()); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(name, context, [done](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            done({}, Reason::hostNotFound);
        else
            done(info.addresses(), QString());
    });
}

ProxyVariables QtHost::proxyVariables()
{
    // The lower-case name wins; one that is set but empty counts as unset and falls back to the
    // upper-case name.
    const auto variable = [](const char *lower, const char *upper) {
        const QString value = qEnvironmentVariable(lower);
        return value.isEmpty() ? qEnvironmentVariable(upper) : value;
    };
    return {variable("http_proxy", "HTTP_PROXY"), variable("https_proxy", "HTTPS_PROXY"),
        variable("no_proxy", "NO_PROXY")};
}

CertificateVariables QtHost::certificateVariables()
{
    return {qEnvironmentVariable("SSL_CERT_FILE"), qEnvironmentVariable("SSL_CERT_DIR")};
}

// Empty when no full name can be formed: a bare "pc" without a domain gives an empty string, not
// "pc".
QString QtHost::fullyQualifiedHostName()
{
    // The name as the system has it, with the resolver's domain where it has none; no lookup,
    // which could hold the window up.
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty() || name.contains(u'.'))
        return name;
    const QString domain = QHostInfo::localDomainName();
    return domain.isEmpty() ? QString() : name + u'.' + domain;
}

// The first proxy the system names for url, as a URL with its user name and password. Empty means
// none, or a type other than HTTP and SOCKS5.
QString QtHost::desktopProxy(const QUrl &url)
{
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return QString();
    const QNetworkProxy &proxy = proxies.first();
    QString scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = QStringLiteral("http");
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = QStringLiteral("socks5");
        break;
    default:
        return QString();
    }
    QUrl address;
    address.setScheme(scheme);
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    address.setUserName(proxy.user());
    address.setPassword(proxy.password());
    // Full encoding keeps special characters in the credentials from being read as URL separators:
    // an @ in the password becomes %40.
    return address.toString(QUrl::FullyEncoded);
}
