/*
 * Collects the lines of a document in memory and produces output only in endDoc(). That takes one
 * of three ways: into the PDF file named at construction, as a temporary PDF handed to the
 * spooler, or through Qt's own printer where no spooler is present. PrintLayout draws the pages in
 * all three, with the same margins and font.
 */
#include "host/QtPrinter.h"

#include "host/Appearance.h"
#include "host/HostError.h"
#include "host/PrintLayout.h"
#include "host/platform/PrintSpooler.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

namespace {

const QString noPrinter = QStringLiteral("プリンタがありません。");
const QString cannotPrint = QStringLiteral("印刷できませんでした。");

QPageLayout printedPage(const QPageSize &size)
{
    return QPageLayout(
        size, QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

} // namespace

QtPrinter::QtPrinter(const QString &pdfFile)
    : m_pdfFile(pdfFile)
{
    // Writing to a PDF file needs no printer, so none is looked for.
    if (!m_pdfFile.isEmpty())
        return;
    // Without a printer Qt would quietly print to nowhere.
    m_printerName = PrintSpooler::defaultPrinter();
    if (m_printerName.isEmpty())
        throw HostError(noPrinter);
}

// Print positions have no effect: the text starts at the top left of the printable area.
void QtPrinter::setCurrentX(int) { }

void QtPrinter::setCurrentY(int) { }

void QtPrinter::print(const QString &text)
{
    // Every kind of break starts a new printed line.
    QString normal = text;
    // The pair goes first, otherwise "\r\n" would turn into two breaks. "a\r\nb\rc" gives three
    // lines, and a break at the end adds an empty one.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    m_lines << normal.split(u'\n');
}

void QtPrinter::writePdf(const QString &path, const QPageSize &pageSize) const
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageLayout(printedPage(pageSize));
    writer.setCreator(QStringLiteral("Velmora"));
    if (!m_lines.isEmpty())
        writer.setTitle(m_lines.first());
    QPainter painter;
    if (!painter.begin(&writer))
        throw HostError(cannotPrint + QDir::toNativeSeparators(path));
    const bool drawn = PrintLayout(japaneseFont(10.5)).draw(painter, writer, m_lines);
    // end() is called even after a failed draw, and it completes the file before the caller passes
    // it on.
    if (!painter.end() || !drawn)
        throw HostError(cannotPrint + QDir::toNativeSeparators(path));
}

void QtPrinter::printNatively() const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(m_printerName);
    // Keeps the printer's own paper size and replaces only orientation and margins.
    printer.setPageLayout(printedPage(printer.pageLayout().pageSize()));
    if (!m_lines.isEmpty())
        printer.setDocName(m_lines.first());
    QPainter painter;
    if (!painter.begin(&printer))
        throw HostError(cannotPrint);
    const bool drawn = PrintLayout(japaneseFont(10.5)).draw(painter, printer, m_lines);
    if (!painter.end() || !drawn)
        throw HostError(cannotPrint);
}

void QtPrinter::endDoc()
{
    const QString title = m_lines.isEmpty() ? QStringLiteral("Velmora") : m_lines.first();
    if (!m_pdfFile.isEmpty()) {
        writePdf(m_pdfFile, QPageSize(QPageSize::A4));
    } else if (PrintSpooler::isPresent()) {
        // The folder and the PDF in it are deleted when this block is left, also by a throw, so
        // the job file lasts only until submitPdf has returned.
        QTemporaryDir folder;
        if (!folder.isValid())
            throw HostError(cannotPrint);
        const QString job = folder.filePath(QStringLiteral("job.pdf"));
        const QPrinterInfo info = QPrinterInfo::printerInfo(m_printerName);
        writePdf(job, info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize());
        // A value is the spooler's reason for refusing; no value means the job was accepted.
        if (const std::optional<QString> refusal
            = PrintSpooler::submitPdf(m_printerName, job, title))
            throw HostError(cannotPrint + QStringLiteral("\r\n") + *refusal);
    } else {
        printNatively();
    }
    // Reached only on success: after a throw the lines are still there. Clearing them lets the
    // next document start empty.
    m_lines.clear();
}
