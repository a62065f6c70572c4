#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

// Sizes and places of the windows are given in twips (1/1440 inch) at the screen's resolution.
inline int twipsToPixels(int twips)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(
        twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}
