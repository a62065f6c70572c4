#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

// The zoom of a text view: the view's font is its base font scaled by a percentage, one of Steps.
// Ctrl with the mouse wheel over the view zooms too (one step per notch, high-resolution wheels
// summed up to a notch). Only the view's font changes: the view lays out the rows in sight again,
// whatever the document's size.
class ViewZoom : public QObject
{
    Q_OBJECT
public:
    static constexpr int Steps[]
        = {50, 60, 70, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
    static constexpr int Normal = 100;

    explicit ViewZoom(QAbstractScrollArea *view);

    QFont baseFont() const { return m_base; }
    void setBaseFont(const QFont &font);
    int percent() const { return m_percent; }
    // Takes the nearest step; zero or less (a damaged setting) gives Normal.
    void setPercent(int percent);

    void zoomIn();
    void zoomOut();
    void reset() { setPercent(Normal); }

    // The font the view shows at percent of base.
    static QFont scaled(const QFont &base, int percent);

Q_SIGNALS:
    void changed(int percent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QPointer<QAbstractScrollArea> m_view;
    QFont m_base;
    int m_percent = Normal;
    int m_wheelRemainder = 0;
};
