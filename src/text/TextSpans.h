#pragma once

#include <QStringView>

// A text held as two runs of units, one after the other: a gap buffer's text on either side of
// its gap, read where it lies. Either run may be empty; a character may be split between them (a
// surrogate pair, a CR LF, a match of a search).
struct TextSpans
{
    QStringView front;
    QStringView back;

    qsizetype size() const { return front.size() + back.size(); }
    char16_t at(qsizetype position) const
    {
        return position < front.size() ? front[position].unicode()
                                       : back[position - front.size()].unicode();
    }
};
