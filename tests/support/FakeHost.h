#pragma once

#include "host/HostServices.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

// The printer of the fake host: records what was printed; fails at EndDoc when told to.
class FakePrinter : public HostPrinter
{
public:
    QStringList calls; // "CurrentX=0", "CurrentY=0", "Print:<text>", "EndDoc"
    QStringList printed;
    bool fail = false;
    int documents = 0;

    void setCurrentX(int x) override { calls << QStringLiteral("CurrentX=%1").arg(x); }
    void setCurrentY(int y) override { calls << QStringLiteral("CurrentY=%1").arg(y); }
    void print(const QString &text) override
    {
        calls << QStringLiteral("Print:") + text;
        printed << text;
    }
    void setTabColumns(int columns) override { tabColumns = columns; }
    void endDoc() override;
    int tabColumns = 8;
};

// A host for tests: scripts the answers of boxes and dialogs and records what was shown.
class FakeHost : public HostServices
{
public:
    struct Box
    {
        QString prompt;
        int buttons = 0;
        QString title;
        QStringList buttonTexts; // the labels given in place of the platform's
    };

    FakeHost();
    ~FakeHost() override;

    // Boxes: every box shown, in order. Answers are taken from boxAnswers first; when it is empty,
    // from answerBox; else OK for OK boxes, Cancel for Yes/No/Cancel, No for Yes/No.
    QList<Box> boxes;
    QList<int> boxAnswers;
    std::function<int(const Box &)> answerBox;

    // File dialogs: every request, in order; the answers are paths, an empty one cancels. When the
    // list is empty the dialog is cancelled.
    QList<FileDialogRequest> dialogs;
    QStringList dialogAnswers;
    QString chosenFilter; // when set, the filter the "user" picks

    QString programFolderPath;

    QHash<QString, QString> programs; // name → full path, for findProgram
    QList<QPair<QString, QStringList>> started;
    bool failStart = false;

    bool clipboardHoldsText = false;
    QString clipboard;
    // What offerClipboardText() offered, asked only when the clipboard is read.
    std::function<QString()> offeredClipboard;

    FakePrinter fakePrinter;
    bool noPrinter = false;
    // The print preview and print dialog: each shown, with the lines it was given.
    QList<QPair<PrintDialog, QStringList>> printDialogs;
    int printDialogTabColumns = 0; // what the last of them was given
    bool printDialogFails = false;

    QList<int> alphas;
    bool alphaFails = false;

    // Name lookup: IP literals and "localhost" resolve; other names come from this table; anything
    // else is "not found".
    QHash<QString, QList<QHostAddress>> hostTable;

    // Sockets: each made is announced here before it connects. An address in silentAddresses
    // gets a socket that never connects nor fails, as an address that drops packets does.
    QList<QHostAddress> silentAddresses;
    std::function<void(const QHostAddress &, QSslSocket *)> socketMade;

    // Proxies: what the environment and the desktop say; every desktop query, in order.
    ProxyVariables proxies;
    // What certificateVariables and fullyQualifiedHostName answer.
    CertificateVariables certificates;
    QString fullyQualifiedName;
    QString desktopProxyAnswer;
    QList<QUrl> desktopQueries;

    // Font dialogs: the font each one opened on, in order; each answers with the next of
    // fontAnswers, or is cancelled when there is none.
    QList<QFont> fontDialogs;
    QList<QFont> fontAnswers;

    QString lastBoxPrompt() const { return boxes.isEmpty() ? QString() : boxes.last().prompt; }

    int MsgBox(const QString &prompt, int buttons, const QString &title,
        const QStringList &buttonTexts) override;
    QString fileDialog(FileDialogRequest &request) override;
    QString programFolder() override { return programFolderPath; }
    QString findProgram(const QString &name) override { return programs.value(name); }
    void startDetached(
        const QString &program, const QStringList &arguments, bool minimised) override;
    QList<bool> startedMinimised;
    bool clipboardHasText() override { return clipboardHoldsText; }
    QString clipboardText() override;
    void setClipboardText(const QString &text) override;
    void offerClipboardText(std::function<QString()> text) override;
    HostPrinter &printer() override;
    void printWithDialog(
        PrintDialog kind, QWidget *parent, const QStringList &lines, int tabColumns) override;
    void setWindowAlpha(QWidget *window, int alpha) override;
    void lookupHost(const QString &name, QObject *context, LookupDone done) override;
    QSslSocket *newSocket(const QHostAddress &address, QObject *parent) override;
    ProxyVariables proxyVariables() override { return proxies; }
    CertificateVariables certificateVariables() override { return certificates; }
    QString fullyQualifiedHostName() override { return fullyQualifiedName; }
    QString desktopProxy(const QUrl &url) override;
    bool chooseFont(QFont &font, const QString &title) override;
};
