/*
 * Declares the host services as the application gets them through Qt, with one printer object as
 * the only state. Callers work through the HostServices interface, so a change to a signature here
 * must follow that base class.
 */
#pragma once

#include "host/HostServices.h"

#include <memory>

// Declared only, so that including this header does not pull in the printing headers.
class QtPrinter;

// The Qt binding of the host seam, installed by the application.
class QtHost : public HostServices
{
public:
    QtHost();
    ~QtHost() override;

    int MsgBox(const QString &prompt, int buttons, const QString &title,
        const QStringList &buttonTexts) override;
    QString fileDialog(FileDialogRequest &request) override;
    QString programFolder() override;
    QString findProgram(const QString &name) override;
    void startDetached(
        const QString &program, const QStringList &arguments, bool minimised) override;
    bool clipboardHasText() override;
    QString clipboardText() override;
    void setClipboardText(const QString &text) override;
    void offerClipboardText(std::function<QString()> text) override;
    HostPrinter &printer() override;
    void printWithDialog(
        PrintDialog kind, QWidget *parent, const QStringList &lines, int tabColumns) override;
    void setWindowAlpha(QWidget *window, int alpha) override;
    void lookupHost(const QString &name, QObject *context, LookupDone done) override;
    ProxyVariables proxyVariables() override;
    CertificateVariables certificateVariables() override;
    QString fullyQualifiedHostName() override;
    QString desktopProxy(const QUrl &url) override;
    bool chooseFont(QFont &font, const QString &title) override;
    void beginBusy() override;
    void endBusy() override;

private:
    // Empty until printer() is first called, then owns the object whose reference printer()
    // returned last. printWithDialog does not use it.
    std::unique_ptr<QtPrinter> m_printer;
};
