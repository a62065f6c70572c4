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
    // start a new page.
    bool draw(QPainter &painter, QPagedPaintDevice &device, const QStringList &lines) const;

private:
    QFont m_font;
};
