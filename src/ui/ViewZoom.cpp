/*
 * Keeps a text view's font at its base font scaled by the current percentage. Zooming by steps and
 * by wheel both go through setPercent, which emits changed only when the step differs. The font is
 * computed from the unscaled base every time, so repeated zooming adds up no rounding error.
 */
#include "ui/ViewZoom.h"

#include <QAbstractScrollArea>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

ViewZoom::ViewZoom(QAbstractScrollArea *view)
    : QObject(view)
    , m_view(view)
    , m_base(view->font())
{
    // The wheel reaches the viewport first; the scroll area would scroll by pages with Ctrl.
    view->viewport()->installEventFilter(this);
}

QFont ViewZoom::scaled(const QFont &base, int percent)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * percent / 100.0);
    else if (base.pixelSize() > 0)
        font.setPixelSize(qMax(1, int(std::lround(base.pixelSize() * percent / 100.0))));
    return font;
}

void ViewZoom::setBaseFont(const QFont &font)
{
    m_base = font;
    apply();
}

void ViewZoom::setPercent(int percent)
{
    // On a tie the smaller step wins: 105 gives 100. The subtraction is done in 64 bits because a
    // far negative percent, possible here, would overflow int.
    const int *nearest = std::min_element(std::begin(Steps), std::end(Steps),
        [percent](int a, int b) { return qAbs(qint64(a) - percent) < qAbs(qint64(b) - percent); });
    const int step = percent <= 0 ? Normal : *nearest;
    if (step == m_percent)
        return;
    m_percent = step;
    apply();
    Q_EMIT changed(m_percent);
}

void ViewZoom::zoomIn()
{
    const int *next = std::upper_bound(std::begin(Steps), std::end(Steps), m_percent);
    if (next != std::end(Steps))
        setPercent(*next);
}

void ViewZoom::zoomOut()
{
    const int *at = std::lower_bound(std::begin(Steps), std::end(Steps), m_percent);
    if (at != std::begin(Steps))
        setPercent(*(at - 1));
}

void ViewZoom::apply()
{
    if (m_view)
        m_view->setFont(scaled(m_base, m_percent));
}

bool ViewZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) {
        // A part of a notch left from zooming must not count towards a later Ctrl turn.
        m_wheelRemainder = 0;
        return false;
    }
    // One notch is 120; a touchpad or a fine wheel sends parts of one.
    constexpr int Notch = QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder += wheel->angleDelta().y();
    // Deltas of 50, 50 and 50 give one step and leave 30 for the next event.
    while (m_wheelRemainder >= Notch) {
        m_wheelRemainder -= Notch;
        zoomIn();
    }
    while (m_wheelRemainder <= -Notch) {
        m_wheelRemainder += Notch;
        zoomOut();
    }
    wheel->accept();
    // Stops the event here, so the view does not scroll as well.
    return true;
}
