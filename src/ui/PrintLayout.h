#pragma once

#include <QFont>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

// Lays out printed lines on pages: each line starts a new printed line, a line longer than the
// page is wrapped (Japanese text has no spaces, so anywhere a line may break), and a page ends
// where the next printed line would no longer fit. Nothing of the text is cut off.
class PrintLayout
{
public:
    explicit PrintLayout(const QFont &font)
        : m_font(font)
    { }

    // Draws lines from the top left of the first page on; returns false when the device could not
    // start a new page. Given a page range (from 1), only those pages are drawn, the first of them
    // on the device's current page.
    bool draw(QPainter &painter, QPagedPaintDevice &device, const QStringList &lines,
        int firstPage = 0, int lastPage = 0) const;

    // The printed lines of a text: every kind of break starts a new one.
    static QStringList linesOf(const QString &text);

private:
    QFont m_font;
};
