#pragma once

#include "host/HostServices.h"
#include "ui/PrintLayout.h"

#include <QPageSize>
#include <QStringList>

#include <functional>

// Prints on the default printer, without a dialog: lines wrapped at the page's width and pages
// broken, so nothing of the text is cut off. Given a file name, it writes that PDF file instead.
class QPrinter;
class QWidget;

class QtPrinter : public HostPrinter
{
public:
    // Qt's print preview of lines on printer's pages, modal on parent. A preview keeps every page
    // it shows as drawn, so the pages are drawn behind a progress box that can be cancelled (the
    // preview then shows those drawn so far), and stop while the memory the process may still
    // take is about to run short: tell then says how many are shown.
    static void preview(QWidget *parent, const QStringList &lines, QPrinter &printer,
        const std::function<void(const QString &)> &tell = {},
        int tabColumns = PrintLayout::DefaultTabColumns);
    // What the preview keeps free of the memory left: the pages it paints on screen, the dialog.
    static constexpr qint64 PreviewReserveBytes = 128 * 1024 * 1024;
    // Qt's print dialog (printer, copies, pages), modal on parent; when accepted, lines are printed
    // on the printer and in the pages chosen. Throws HostError when they could not be.
    static void printWithDialog(QWidget *parent, const QStringList &lines, QPrinter &printer,
        int tabColumns = PrintLayout::DefaultTabColumns);
    // The page the default printing uses, on the printer's paper, and the job named by the first
    // line: where the dialogs start from.
    static void setUpPage(QPrinter &printer, const QStringList &lines);
    // Where "print to file" writes unless the user says otherwise: the document's name with .pdf,
    // in its folder when the user may write there, else in Documents, else in the home folder.
    static QString defaultPdfFile(const QString &documentName);
    // The pages of lines in the printer's page range, on its current page layout.
    static bool drawOn(QPrinter &printer, const QStringList &lines,
        int tabColumns = PrintLayout::DefaultTabColumns);

    // Throws HostError when printing to the default printer and there is none.
    explicit QtPrinter(const QString &pdfFile = QString());

    void setCurrentX(int x) override;
    void setCurrentY(int y) override;
    void print(const QString &text) override;
    void setTabColumns(int columns) override { m_tabColumns = columns; }
    // Throws HostError when the job could not be written or the spooler refused it.
    void endDoc() override;

private:
    void writePdf(const QString &path, const QPageSize &pageSize) const;
    void printNatively() const;

    QString m_pdfFile;
    QString m_printerName;
    QStringList m_lines;
    int m_tabColumns = PrintLayout::DefaultTabColumns;
};
