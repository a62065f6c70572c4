#pragma once

#include "host/HostServices.h"

#include <QPageSize>
#include <QStringList>

// Prints on the default printer, without a dialog: lines wrapped at the page's width and pages
// broken, so nothing of the text is cut off. Given a file name, it writes that PDF file instead.
class QPrinter;
class QWidget;

class QtPrinter : public HostPrinter
{
public:
    // Qt's print preview of lines on printer's pages, modal on parent.
    static void preview(QWidget *parent, const QStringList &lines, QPrinter &printer);
    // Qt's print dialog (printer, copies, pages), modal on parent; when accepted, lines are printed
    // on the printer and in the pages chosen. Throws HostError when they could not be.
    static void printWithDialog(QWidget *parent, const QStringList &lines, QPrinter &printer);
    // The page the default printing uses, on the printer's paper, and the job named by the first
    // line: where the dialogs start from.
    static void setUpPage(QPrinter &printer, const QStringList &lines);
    // The pages of lines in the printer's page range, on its current page layout.
    static bool drawOn(QPrinter &printer, const QStringList &lines);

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
