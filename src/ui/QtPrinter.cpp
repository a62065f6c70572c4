#include "ui/QtPrinter.h"

#include "host/HostError.h"
#include "host/platform/PrintSpooler.h"
#include "host/platform/ProcessMemory.h"
#include "text/HelperThreads.h"
#include "ui/Appearance.h"
#include "ui/PrintLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString cannotPrint = QStringLiteral("印刷できませんでした。");

// The pages' look: one font, tab stops as the view has them.
PrintLayout printedLayout(int tabColumns)
{
    return PrintLayout(japaneseFont(10.5), tabColumns);
}

QPageLayout printedPage(const QPageSize &size)
{
    return QPageLayout(
        size, QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

} // namespace

QtPrinter::QtPrinter(const QString &pdfFile)
    : m_pdfFile(pdfFile)
{
    if (!m_pdfFile.isEmpty())
        return;
    // Without a printer Qt would quietly print to nowhere.
    m_printerName = PrintSpooler::isPresent() ? PrintSpooler::defaultPrinter()
                                              : QPrinterInfo::defaultPrinter().printerName();
    if (m_printerName.isEmpty())
        throw NoPrinterError();
}

void QtPrinter::setCurrentX(int) { }

void QtPrinter::setCurrentY(int) { }

void QtPrinter::print(const QString &text)
{
    m_lines << PrintLayout::linesOf(text);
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
    const bool drawn = printedLayout(m_tabColumns).draw(painter, writer, m_lines);
    if (!painter.end() || !drawn)
        throw HostError(cannotPrint + QDir::toNativeSeparators(path));
}

void QtPrinter::printNatively() const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(m_printerName);
    printer.setPageLayout(printedPage(printer.pageLayout().pageSize()));
    if (!m_lines.isEmpty())
        printer.setDocName(m_lines.first());
    QPainter painter;
    if (!painter.begin(&printer))
        throw HostError(cannotPrint);
    const bool drawn = printedLayout(m_tabColumns).draw(painter, printer, m_lines);
    if (!painter.end() || !drawn)
        throw HostError(cannotPrint);
}

void QtPrinter::endDoc()
{
    const QString title = m_lines.isEmpty() ? QStringLiteral("Velmora") : m_lines.first();
    if (!m_pdfFile.isEmpty()) {
        writePdf(m_pdfFile, QPageSize(QPageSize::A4));
    } else if (PrintSpooler::isPresent()) {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw HostError(cannotPrint);
        const QString job = folder.filePath(QStringLiteral("job.pdf"));
        const QPrinterInfo info = QPrinterInfo::printerInfo(m_printerName);
        writePdf(job, info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize());
        if (const std::optional<QString> refusal
            = PrintSpooler::submitPdf(m_printerName, job, title))
            throw HostError(cannotPrint + QStringLiteral("\r\n") + *refusal);
    } else {
        printNatively();
    }
    m_lines.clear();
}

namespace {

// The pages of lines that printer's page range names, drawn on device.
bool drawPages(
    QPagedPaintDevice &device, const QPrinter &printer, const QStringList &lines, int tabColumns)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const bool all = printer.printRange() != QPrinter::PageRange;
    const bool drawn = printedLayout(tabColumns)
                           .draw(painter, device, lines, all ? 0 : printer.fromPage(),
                               all ? 0 : printer.toPage());
    return painter.end() && drawn;
}

} // namespace

bool QtPrinter::drawOn(QPrinter &printer, const QStringList &lines, int tabColumns)
{
    return drawPages(printer, printer, lines, tabColumns);
}

QString QtPrinter::defaultPdfFile(const QString &documentName)
{
    const QFileInfo document(documentName);
    const QString name = document.completeBaseName().isEmpty()
        ? QStringLiteral("print.pdf")
        : document.completeBaseName() + QStringLiteral(".pdf");
    QStringList folders;
    if (document.isAbsolute())
        folders << document.absolutePath();
    folders << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            << QDir::homePath();
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.isWritable())
            return QDir(folder).filePath(name);
    }
    return QDir(QDir::homePath()).filePath(name);
}

void QtPrinter::setUpPage(QPrinter &printer, const QStringList &lines)
{
    printer.setPageLayout(printedPage(printer.pageLayout().pageSize()));
    if (!lines.isEmpty() && printer.docName().isEmpty())
        printer.setDocName(lines.first());
    // Qt's dialog would make the file of "print to file" from the home folder and the job's name,
    // which is the document's whole path: a name with "//" that cannot be written. The dialog
    // offers the file given here instead and still starts on the printer.
    if (printer.outputFileName().isEmpty() && !lines.isEmpty()) {
        const bool native = printer.outputFormat() == QPrinter::NativeFormat;
        printer.setOutputFileName(defaultPdfFile(lines.first()));
        if (native)
            printer.setOutputFormat(QPrinter::NativeFormat);
    }
}

namespace {

// The preview's pages, drawn between events behind a progress box; stops when it is cancelled or
// the memory left falls to the reserve. The page the drawing stopped on when memory stopped it,
// else 0.
int drawPreview(QPrinter &shown, const QStringList &lines, int tabColumns, QWidget *parent)
{
    QProgressDialog progress(QStringLiteral("印刷プレビューを作成しています..."),
        QStringLiteral("キャンセル"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("prgPrintPreview"));
    progress.setWindowTitle(QStringLiteral("印刷プレビュー"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    int pageAsked = 0;
    int stoppedOn = 0;
    const PrintLayout::GoOn goOn = [&](qsizetype line, int page) {
        if (page != pageAsked) {
            pageAsked = page;
            if (memoryLeftToProcess() < QtPrinter::PreviewReserveBytes) {
                stoppedOn = page;
                return false;
            }
        }
        // About a frame at a time, so that the box paints and takes its button; at once too, so
        // that a cancel already asked for is seen before anything is drawn.
        if (line == 0 || sinceEvents.elapsed() >= 16) {
            progress.setValue(int(line * 1000 / qMax<qsizetype>(lines.size(), 1)));
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return !progress.wasCanceled();
    };
    QPainter painter;
    if (!painter.begin(&shown))
        return 0;
    const bool all = shown.printRange() != QPrinter::PageRange;
    printedLayout(tabColumns)
        .draw(painter, shown, lines, all ? 0 : shown.fromPage(), all ? 0 : shown.toPage(), goOn);
    painter.end();
    return stoppedOn;
}

} // namespace

void QtPrinter::preview(QWidget *parent, const QStringList &lines, QPrinter &printer,
    const std::function<void(const QString &)> &tell, int tabColumns)
{
    setUpPage(printer, lines);
    keepQtDrawingThreads(); // done at the start where the program runs; here for other hosts
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("frmPrintPreview"));
    // The preview's own print button prints what it shows, through the same pages.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
        [&lines, &dialog, &tell, tabColumns](QPrinter *shown) {
            const int stoppedOn = drawPreview(*shown, lines, tabColumns, &dialog);
            if (stoppedOn > 0 && tell) {
                tell(QStringLiteral("メモリが足りないため、印刷プレビューには %1 ページ目までを"
                                    "表示します。")
                         .arg(stoppedOn));
            }
        });
    dialog.exec();
}

void QtPrinter::printWithDialog(
    QWidget *parent, const QStringList &lines, QPrinter &printer, int tabColumns)
{
    setUpPage(printer, lines);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("frmPrintDialog"));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printer.outputFormat() != QPrinter::NativeFormat || !PrintSpooler::isPresent()) {
        if (!drawOn(printer, lines, tabColumns))
            throw HostError(cannotPrint);
        return;
    }
    // Through the spooler, as the default printing goes, so that a queue's refusal is seen: the
    // chosen pages on the chosen paper, as a PDF job of the copies asked for.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw HostError(cannotPrint);
    const QString job = folder.filePath(QStringLiteral("job.pdf"));
    {
        QPdfWriter writer(job);
        writer.setResolution(600);
        writer.setPageLayout(printer.pageLayout());
        writer.setCreator(QStringLiteral("Velmora"));
        writer.setTitle(printer.docName());
        if (!drawPages(writer, printer, lines, tabColumns))
            throw HostError(cannotPrint);
    }
    if (const std::optional<QString> refusal = PrintSpooler::submitPdf(
            printer.printerName(), job, printer.docName(), printer.copyCount()))
        throw HostError(cannotPrint + QStringLiteral("\r\n") + *refusal);
}
