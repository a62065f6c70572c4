#include "tools/TextSnapshot.h"

#include "host/TextBox.h"

TextSnapshot &TextSnapshot::of(TextBox &box)
{
    auto *snapshot = box.findChild<TextSnapshot *>(QString(), Qt::FindDirectChildrenOnly);
    if (!snapshot)
        snapshot = new TextSnapshot(box);
    return *snapshot;
}

TextSnapshot::TextSnapshot(TextBox &box)
    : QObject(&box)
    , m_box(box)
{
    connect(&box, &TextBox::change, this, &TextSnapshot::box_Change);
}

void TextSnapshot::box_Change()
{
    m_valid = false;
    m_text = QString(); // frees the copy now rather than at the next command
}

const QString &TextSnapshot::text()
{
    // The length is cheap to ask; a mismatch means a change the box did not announce.
    if (!m_valid || m_text.size() != m_box.length()) {
        m_text = QString();
        m_text = m_box.text();
        m_valid = true;
    }
    return m_text;
}
