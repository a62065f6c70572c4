#pragma once

#include <QLabel>

// A field of the status bar. It asks for the room of its text, and makes do with less when the
// bar has not that much (a narrow window while a load shows its progress): then it draws the text
// elided and offers the whole of it as its tooltip, rather than being drawn over its neighbours. A
// short text is never squeezed, so that a break kind or the change mark always reads in full.
// text() is always the whole text.
class StatusField : public QLabel
{
public:
    explicit StatusField(QWidget *parent);

    void setFullText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textWidth() const;
    void offerWholeText();
};
