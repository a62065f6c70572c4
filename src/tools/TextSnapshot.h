#pragma once

#include <QObject>
#include <QString>

class TextBox;

// The Text of a text box, read once and kept until the box changes. Reading Text copies the whole
// document, which takes long on a large one; the tools search and count many times between two
// edits, so they share this copy instead. It is dropped at the next change, so an idle editor does
// not hold a second copy of a document the user is typing in.
class TextSnapshot : public QObject
{
    Q_OBJECT
public:
    // The snapshot of box, made on first use; it lives as long as the box.
    static TextSnapshot &of(TextBox &box);

    // The box's Text as it is now.
    const QString &text();

private:
    explicit TextSnapshot(TextBox &box);
    void box_Change();

    TextBox &m_box;
    QString m_text;
    bool m_valid = false;
};
