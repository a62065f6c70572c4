#pragma once

#include "host/HostServices.h"

#include <QPageSize>
#include <QStringList>

// Prints on the default printer, without a dialog: lines wrapped at the page's width and pages
// broken, so nothing of the text is cut off. Given a file name, it writes that PDF file instead.
class QtPrinter : public HostPrinter
{
public:
    // Throws HostError when printing to the default printer and there is none.
    explicit QtPrinter(const QString &pdfFile = QString());

    void setCurrentX(int x) override;
    void setCurrentY(int y) override;
    void print(const QString &text) override;
    // Throws HostError when the job could not be written or the spooler refused it.
    void endDoc() override;

private:
    void writePdf(const QString &path, const QPageSize &pageSize) const;
    void printNatively() const;

    QString m_pdfFile;
    QString m_printerName;
    QStringList m_lines;
};
