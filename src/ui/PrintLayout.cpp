#include "ui/PrintLayout.h"

#include "text/Encoding.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

QStringList PrintLayout::linesOf(const QString &text)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normal.split(u'\n');
}

bool PrintLayout::draw(QPainter &painter, QPagedPaintDevice &device, const QStringList &lines,
    int firstPage, int lastPage, const GoOn &goOn) const
{
    if (firstPage <= 0) {
        firstPage = 1;
        lastPage = 0;
    }
    // Pages before the range are laid out and not drawn; after it nothing is laid out.
    int pageNumber = 1;
    const auto shown
        = [&] { return pageNumber >= firstPage && (lastPage <= 0 || pageNumber <= lastPage); };
    const QPageLayout page = device.pageLayout();
    const QRectF area = page.paintRectPixels(device.logicalDpiX());
    const qreal width = area.width();
    const qreal height = area.height();

    QFont font(m_font, &device);
    painter.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops as the screen shows them. QTextLayout counts tab stops in pixels of a 96 dpi
    // screen and scales them to the device itself.
    const qreal tabStop = m_tabColumns * QFontMetricsF(font, &device).horizontalAdvance(u' ');
    option.setTabStopDistance(tabStop * 96.0 / device.logicalDpiY());

    qreal y = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString &whole = lines[index];
        // A part ends before a low surrogate, so that no character is split; an empty line is
        // one printed line too.
        qsizetype from = 0;
        do {
            if (goOn && !goOn(index, pageNumber))
                return true;
            qsizetype to = qMin(whole.size(), from + PartUnits);
            if (to < whole.size() && whole[to].isLowSurrogate() && to - 1 > from)
                --to;
            const QString line = whole.sliced(from, to - from);
            from = to;
            QTextLayout layout(withoutLoneSurrogates(line), font, &device);
            layout.setTextOption(option);
            layout.beginLayout();
            qreal laidOut = 0;
            for (QTextLine textLine = layout.createLine(); textLine.isValid();
                 textLine = layout.createLine()) {
                textLine.setLineWidth(width);
                textLine.setPosition(QPointF(0, laidOut));
                laidOut += textLine.height();
            }
            layout.endLayout();

            // Each printed line goes on the page it fits on, so a wrapped line may span two pages.
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine textLine = layout.lineAt(i);
                if (y > 0 && y + textLine.height() > height) {
                    const bool wasShown = shown();
                    ++pageNumber;
                    if (lastPage > 0 && pageNumber > lastPage)
                        return true;
                    if (wasShown && !device.newPage())
                        return false;
                    y = 0;
                }
                if (shown())
                    textLine.draw(&painter, QPointF(0, y - textLine.y()));
                y += textLine.height();
            }
        } while (from < whole.size());
    }
    return true;
}
