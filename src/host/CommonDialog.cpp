/*
 * Turns the caller's properties into one request for the host's file dialog and takes the answer
 * back: the chosen path goes into FileName, the chosen filter's position into m_filterIndex, which
 * preselects it next time.
 */
#include "host/CommonDialog.h"

#include "host/HostError.h"

QStringList CommonDialog::qtFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // A label left without a pattern is dropped: "A|*.txt;*.*|B" gives the single filter "A (*.txt
    // *)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            if (pattern.trimmed() == u"*.*")
                pattern = QStringLiteral("*");
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

void CommonDialog::show(FileDialogKind kind)
{
    FileDialogRequest request;
    request.kind = kind;
    request.title = DialogTitle;
    request.fileName = FileName;
    request.filters = qtFilters(Filter);
    // An index beyond a list that is now shorter falls back to the first filter.
    if (!request.filters.isEmpty())
        request.selectedFilter = request.filters.value(m_filterIndex, request.filters.first());

    const QString chosen = m_host.fileDialog(request);
    if (chosen.isEmpty()) {
        if (CancelError)
            throw DialogCancelled();
        return;
    }
    FileName = chosen;
    const qsizetype index = request.filters.indexOf(request.selectedFilter);
    if (index >= 0)
        m_filterIndex = int(index);
}
