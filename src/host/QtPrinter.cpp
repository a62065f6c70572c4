#include "host/QtPrinter.h"

#include "host/HostError.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

QtPrinter::QtPrinter(const QString &outputFile)
    : m_outputFile(outputFile)
{ }

void QtPrinter::setCurrentX(int) { }

void QtPrinter::setCurrentY(int) { }

void QtPrinter::print(const QString &text)
{
    // Every kind of break starts a new printed line.
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    m_lines << normal.split(u'\n');
}

void QtPrinter::endDoc()
{
    QPrinter printer(QPrinter::HighResolution);
    if (m_outputFile.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            throw HostError(QStringLiteral("プリンタがありません。"));
        printer.setPrinterName(info.printerName());
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_outputFile);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw HostError(QStringLiteral("印刷を開始できませんでした。"));
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal width = page.width();
    const QFontMetricsF metrics(painter.font());
    qreal y = 0;
    for (const QString &line : std::as_const(m_lines)) {
        QTextLayout layout(line, painter.font(), &printer);
        layout.beginLayout();
        for (QTextLine textLine = layout.createLine(); textLine.isValid();
             textLine = layout.createLine()) {
            textLine.setLineWidth(width);
            if (y + textLine.height() > page.height()) {
                printer.newPage();
                y = 0;
            }
            textLine.setPosition(QPointF(0, y));
            y += textLine.height();
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(0, 0));
    }
    if (!painter.end())
        throw HostError(QStringLiteral("印刷できませんでした。"));
    m_lines.clear();
}
