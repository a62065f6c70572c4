#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where a window remembered at saved goes, given the screens there are now (their available
// areas). The size is kept as far as the screen it lands on holds it. The place is kept when
// enough of the window's top (where its title bar is) lies on one of the screens to grab it;
// otherwise there is no place, and the window goes where new windows go, as when nothing was
// remembered: a window is never put where no screen shows it.
struct WindowPlacement
{
    QSize size;
    std::optional<QPoint> place;

    static WindowPlacement fit(const QRect &saved, const QList<QRect> &screens);
    // The available areas of the screens of this session.
    static QList<QRect> availableScreens();
};
