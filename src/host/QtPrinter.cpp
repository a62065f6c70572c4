#include "host/QtPrinter.h"

#include "host/Appearance.h"
#include "host/HostError.h"
#include "host/PrintLayout.h"

#include <QDir>
#include <QLibrary>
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

// Qt's own CUPS engine hands its PDF to the spooler and ignores the answer, so a queue that refuses
// jobs would look printed. Where the CUPS library is there, the job goes in through it instead and
// a refusal is reported.
class CupsLibrary
{
public:
    CupsLibrary()
        : m_library(QStringLiteral("cups"), 2)
    {
        m_printFile = reinterpret_cast<PrintFile>(m_library.resolve("cupsPrintFile"));
        m_lastError = reinterpret_cast<LastError>(m_library.resolve("cupsLastErrorString"));
    }

    bool isLoaded() const { return m_printFile && m_lastError; }

    void printFile(const QString &printer, const QString &pdfFile, const QString &title)
    {
        // Qt names a printer's instance "queue/instance"; the spooler takes the queue.
        const QByteArray queue = printer.section(u'/', 0, 0).toUtf8();
        const int job = m_printFile(queue.constData(), QFile::encodeName(pdfFile).constData(),
            title.toUtf8().constData(), 0, nullptr);
        if (job == 0)
            throw HostError(
                cannotPrint + QStringLiteral("\r\n") + QString::fromUtf8(m_lastError()));
    }

private:
    using PrintFile = int (*)(const char *, const char *, const char *, int, void *);
    using LastError = const char *(*)();
    QLibrary m_library;
    PrintFile m_printFile = nullptr;
    LastError m_lastError = nullptr;
};

} // namespace

QtPrinter::QtPrinter(const QString &pdfFile)
    : m_pdfFile(pdfFile)
{
    if (!m_pdfFile.isEmpty())
        return;
    // Without a printer Qt would quietly print to nowhere.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty())
        throw HostError(noPrinter);
    m_printerName = info.printerName();
}

void QtPrinter::setCurrentX(int) { }

void QtPrinter::setCurrentY(int) { }

void QtPrinter::print(const QString &text)
{
    // Every kind of break starts a new printed line.
    QString normal = text;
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
    const bool drawn = PrintLayout(japaneseFont(10.5)).draw(painter, printer, m_lines);
    if (!painter.end() || !drawn)
        throw HostError(cannotPrint);
}

void QtPrinter::endDoc()
{
    const QString title = m_lines.isEmpty() ? QStringLiteral("Velmora") : m_lines.first();
    if (!m_pdfFile.isEmpty()) {
        writePdf(m_pdfFile, QPageSize(QPageSize::A4));
    } else if (CupsLibrary cups; cups.isLoaded()) {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw HostError(cannotPrint);
        const QString job = folder.filePath(QStringLiteral("job.pdf"));
        const QPrinterInfo info = QPrinterInfo::printerInfo(m_printerName);
        writePdf(job, info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize());
        cups.printFile(m_printerName, job, title);
    } else {
        printNatively();
    }
    m_lines.clear();
}
