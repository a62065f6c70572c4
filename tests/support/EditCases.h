#pragma once

// What the tests of the document and of its view both edit: texts with every break kind, a pair
// and an escape, and the positions a caret may stand at. Works on anything with the document's
// setters (Document, TextBox).

#include "text/LineBreak.h"

#include <QList>
#include <QString>

namespace editcases {

inline const QString Mixed = QStringLiteral("ab\r\ncd\nef\rgh");
inline const QString Emoji = QStringLiteral("\U0001F600");
inline const QString Escape = QString(QChar(0xDC81)); // an undecodable byte 0x81 kept in the text

template<typename Doc>
void load(Doc &doc, const QString &text, LineBreak documentBreak)
{
    doc.setDocumentBreak(documentBreak);
    doc.setText(text);
}

template<typename Doc>
void select(Doc &doc, qsizetype start, qsizetype length = 0)
{
    doc.setSelStart(start);
    doc.setSelLength(length);
}

inline QString replaced(const QString &text, qsizetype start, qsizetype length, const QString &with)
{
    return text.left(start) + with + text.mid(start + length);
}

// Positions that split neither a CR LF nor a surrogate pair.
inline QList<qsizetype> wholePositions(const QString &text)
{
    QList<qsizetype> positions;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool insideCrLf
            = i > 0 && i < text.size() && text[i - 1] == u'\r' && text[i] == u'\n';
        const bool insidePair = i > 0 && i < text.size() && text[i].isLowSurrogate();
        if (!insideCrLf && !insidePair)
            positions << i;
    }
    return positions;
}

} // namespace editcases
