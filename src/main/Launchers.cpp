/*
 * Resolves a list of candidate programs one by one and launches the first that can be found,
 * reporting failures in a box. EditorLauncher puts the desktop's own choice ahead of the built-in
 * editors, passes the list to startFirst, then signals and deletes itself.
 */
#include "main/Launchers.h"

#include "host/HostError.h"
#include "host/HostServices.h"

#include <QFileInfo>

namespace Launchers {

void startFirst(HostServices &host, const QList<LaunchCandidate> &candidates)
{
    for (const LaunchCandidate &candidate : candidates) {
        // An absolute name that is not an executable file becomes empty, so it is skipped like a
        // name the search did not find.
        const QString program = QFileInfo(candidate.name).isAbsolute()
            ? (QFileInfo(candidate.name).isExecutable() ? candidate.name : QString())
            : host.findProgram(candidate.name);
        if (program.isEmpty())
            continue;
        try {
            host.startDetached(program, candidate.arguments, candidate.minimised);
        } catch (const HostError &) {
            host.MsgBox(QStringLiteral("プログラムを起動できませんでした。\r\n")
                    + QFileInfo(candidate.name).fileName(),
                MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        }
        // A failed launch ends the search as well: later candidates are not tried.
        return;
    }
    host.MsgBox(QStringLiteral("起動できるプログラムが見つかりません。"),
        MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
}

} // namespace Launchers

EditorLauncher::EditorLauncher(HostServices &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{ }

void EditorLauncher::start()
{
    QList<LaunchCandidate> candidates = Launchers::textEditors();
    if (const std::optional<LaunchCandidate> preferred
        = Programs::defaultApplication(QStringLiteral("text/plain")))
        candidates.prepend(*preferred);
    Launchers::startFirst(m_host, candidates);
    Q_EMIT finished();
    // Deletion waits for the event loop because start() is still running on this object, which
    // must therefore come from new.
    deleteLater();
}
