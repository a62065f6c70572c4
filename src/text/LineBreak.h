#pragma once

#include <QStringView>

// The kinds of line break a document keeps, line by line. None is a block boundary that the
// editor made itself (a very long line cut for speed): it writes nothing and counts nothing.
enum class LineBreak : quint8 { None = 0, CrLf = 1, Lf = 2, Cr = 3 };

inline QStringView lineBreakText(LineBreak kind)
{
    switch (kind) {
    case LineBreak::CrLf:
        return u"\r\n";
    case LineBreak::Lf:
        return u"\n";
    case LineBreak::Cr:
        return u"\r";
    case LineBreak::None:
        break;
    }
    return {};
}
