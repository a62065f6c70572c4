/*
 * Keeps the whole text in the label and shortens it only while painting, so the size hints and the
 * tooltip are always worked out from the full text. Setting a different text and resizing both
 * refresh the tooltip.
 */
#include "main/StatusField.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

namespace {

// Room on either side of a field's text, so that neighbours do not run together.
constexpr int Padding = 8;
// A longer text may be elided down to about this many full-width characters.
constexpr int LeastCharacters = 4;

} // namespace

StatusField::StatusField(QWidget *parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void StatusField::setFullText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    offerWholeText();
}

int StatusField::textWidth() const
{
    return fontMetrics().horizontalAdvance(text()) + Padding;
}

QSize StatusField::sizeHint() const
{
    return {textWidth(), QLabel::sizeHint().height()};
}

QSize StatusField::minimumSizeHint() const
{
    // If あ were 12 pixels wide, least would be 4 * 12 + 8 = 56: a 30-pixel text keeps its full 38,
    // while a 200-pixel one may shrink to 56.
    const int least = fontMetrics().horizontalAdvance(QString(LeastCharacters, u'あ')) + Padding;
    return {qMin(textWidth(), least), QLabel::minimumSizeHint().height()};
}

void StatusField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shown, foregroundRole());
}

void StatusField::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    offerWholeText();
}

void StatusField::offerWholeText()
{
    // Compares with the same width paintEvent() elides to, so the tooltip appears when the text is
    // cut.
    const bool fits = fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
    setToolTip(fits ? QString() : text());
}
