#pragma once

// What a TextStore must agree on with a plain string of its text after any edit: the same units,
// rows that put the text together again, one row boundary for every break of the string (of its
// kind), cuts only where a cut may stand, rowAt counting the rows that start at or before a
// position and lineAt the breaks before it. Shared by the unit tests and the fuzz target, which
// both drive a store and a string.

#include "text/LineBreaks.h"
#include "text/TextStore.h"

#include <QString>

#include <algorithm>

// The first property the store breaks, or an empty string.
inline QString textStoreProblem(const TextStore &store, const QString &model)
{
    if (!store.checkInvariants())
        return QStringLiteral("the store's own invariants fail");
    if (store.length() != model.size() || store.text() != model)
        return QStringLiteral("text differs");
    if (store.rowStart(0) != 0)
        return QStringLiteral("row 0 starts at %1").arg(store.rowStart(0));

    const QList<Line> lines = splitLines(model);
    qsizetype line = 0;
    qsizetype cuts = 0;
    qsizetype position = 0;
    for (qsizetype row = 0; row < store.rowCount(); ++row) {
        const QString where = QStringLiteral(" (row %1)").arg(row);
        if (store.rowStart(row) != position)
            return QStringLiteral("start %1, expected %2").arg(store.rowStart(row)).arg(position)
                + where;
        const qsizetype length = store.rowLength(row);
        if (length < 0 || store.rowText(row) != model.mid(position, length))
            return QStringLiteral("row text") + where;
        position += length;
        const LineBreak kind = store.breakAfter(row);
        const bool last = row + 1 == store.rowCount();
        if (kind == LineBreak::None && !last) {
            ++cuts;
            const QChar before = position > 0 ? model[position - 1] : QChar();
            const QChar after = position < model.size() ? model[position] : QChar();
            if (position <= 0 || position >= model.size() || before == u'\r' || before == u'\n'
                || after == u'\r' || after == u'\n'
                || (before.isHighSurrogate() && after.isLowSurrogate()))
                return QStringLiteral("cut at %1 may not stand there").arg(position) + where;
            if (length == 0)
                return QStringLiteral("two boundaries at %1").arg(position) + where;
            if (!store.isCutAfter(row))
                return QStringLiteral("isCutAfter") + where;
            continue;
        }
        // The row ends where the model's line does: at a break of the same kind, or at the end.
        const Line &expected = lines.value(line);
        if (line >= lines.size() || expected.start + expected.length != position
            || expected.breakAfter != kind || (kind == LineBreak::None) != last)
            return QStringLiteral("break at %1 is not the model's").arg(position) + where;
        ++line;
        position += lineBreakLength(kind);
    }
    if (line != lines.size() || position != model.size())
        return QStringLiteral("rows cover %1 of %2 lines").arg(line).arg(lines.size());
    if (store.breakCount() != lines.size() - 1)
        return QStringLiteral("breakCount %1, expected %2")
            .arg(store.breakCount())
            .arg(lines.size() - 1);
    if (store.rowCount() != lines.size() + cuts)
        return QStringLiteral("rowCount");
    if (store.breakUnits() != model.count(u'\r') + model.count(u'\n'))
        return QStringLiteral("breakUnits %1").arg(store.breakUnits());
    const TextStore::BreakKinds kinds = store.breakKinds();
    const qsizetype crLfs = model.count(u"\r\n");
    if (kinds.crLf != crLfs || kinds.cr != model.count(u'\r') - crLfs
        || kinds.lf != model.count(u'\n') - crLfs)
        return QStringLiteral("breakKinds %1 %2 %3").arg(kinds.crLf).arg(kinds.lf).arg(kinds.cr);

    // Every position of a short text, a spread of them in a long one.
    const qsizetype step = std::max<qsizetype>(1, model.size() / 512);
    qsizetype row = 0;
    qsizetype cutsBefore = 0;
    for (qsizetype at = 0; at <= model.size(); at += step) {
        while (row + 1 < store.rowCount() && store.rowStart(row + 1) <= at)
            cutsBefore += store.isCutAfter(row++);
        if (store.rowAt(at) != row)
            return QStringLiteral("rowAt(%1) is %2, expected %3")
                .arg(at)
                .arg(store.rowAt(at))
                .arg(row);
        if (store.lineAt(at) != row - cutsBefore)
            return QStringLiteral("lineAt(%1) is %2, expected %3")
                .arg(at)
                .arg(store.lineAt(at))
                .arg(row - cutsBefore);
    }
    if (store.rowAt(model.size()) != store.rowCount() - 1)
        return QStringLiteral("rowAt(length) is not the last row");
    return {};
}
