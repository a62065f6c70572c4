#pragma once

#include <QFont>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;
class QPainter;

// Lays out printed lines on pages: each line starts a new printed line, a line longer than the
// page is wrapped (Japanese text has no spaces, so anywhere a line may break), and a page ends
// where the next printed line would no longer fit. Nothing of the text is cut off.
class PrintLayout
{
public:
    // Tab stops every tabColumns widths of a space, as the view sets them (タブ幅).
    static constexpr int DefaultTabColumns = 8;
    explicit PrintLayout(const QFont &font, int tabColumns = DefaultTabColumns)
        : m_font(font)
        , m_tabColumns(tabColumns)
    { }

    // Asked before each line (and each part of a long one) is laid out, with the line's index and
    // the page it starts on: false stops
    // the drawing there (a preview that was cancelled or has no memory left).
    using GoOn = std::function<bool(qsizetype line, int page)>;

    // Draws lines from the top left of the first page on; returns false when the device could not
    // start a new page. Given a page range (from 1), only those pages are drawn, the first of them
    // on the device's current page. A line is laid out in parts of at most PartUnits, so that a
    // document of one endless line costs the layout of a part at a time.
    bool draw(QPainter &painter, QPagedPaintDevice &device, const QStringList &lines,
        int firstPage = 0, int lastPage = 0, const GoOn &goOn = {}) const;

    static constexpr qsizetype PartUnits = 32 * 1024;

    // The printed lines of a text: every kind of break starts a new one.
    static QStringList linesOf(const QString &text);

private:
    QFont m_font;
    int m_tabColumns;
};
