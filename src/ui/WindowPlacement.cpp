/*
 * Fits a remembered window rectangle to the screens there are now, taking the first screen with
 * enough of its top edge in sight, else only bounding its size by the first in the list.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Enough of the title bar to take hold of it with the mouse.
constexpr int GripWidth = 100;
constexpr int GripHeight = 20;

} // namespace

WindowPlacement WindowPlacement::fit(const QRect &saved, const QList<QRect> &screens)
{
    WindowPlacement placement;
    placement.size = saved.size();
    if (screens.isEmpty())
        return placement;

    const QRect top(saved.topLeft(), QSize(saved.width(), qMin(saved.height(), GripHeight)));
    const QRect *home = nullptr;
    for (const QRect &screen : screens) {
        const QRect seen = screen.intersected(top);
        // A window at x 1850 on a screen 1920 wide shows 70 pixels, too few unless it is itself no
        // wider than that.
        if (seen.width() >= qMin(GripWidth, saved.width()) && seen.height() >= top.height()) {
            home = &screen;
            break;
        }
    }
    const QRect &bounds = home ? *home : screens.first();
    placement.size = saved.size().boundedTo(bounds.size());
    if (home)
        placement.place = saved.topLeft();
    return placement;
}

QList<QRect> WindowPlacement::availableScreens()
{
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    // The primary screen goes first because fit falls back on the first area.
    if (primary)
        areas << primary->availableGeometry();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas << screen->availableGeometry();
    }
    return areas;
}
