#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class HostServices;
class QProcess;

// A program to start: the name it is looked up by, and its arguments.
struct LaunchCandidate
{
    QString name;
    QStringList arguments;
    bool minimised = false; // where the platform can start a program's window minimised
};

// The programs the Special menu starts, in the order they are tried, and the reading of the
// user's default text editor from its desktop entry.
namespace Launchers {

// Calculators, each started minimised where it lets us.
QList<LaunchCandidate> calculators();
// Text editors tried when the user's default one cannot be used.
QList<LaunchCandidate> textEditors();

// The command line of a desktop entry's Exec key, split into the program and its arguments, with
// the field codes (%f, %U, …) taken out: nothing is opened. Nothing when the entry has no Exec,
// runs in a terminal, or is hidden.
std::optional<QStringList> desktopEntryCommand(const QByteArray &contents);

// Splits an Exec value by its quoting rules: arguments separated by spaces, double quotes around
// an argument, and inside them a backslash before " ` $ or \.
QStringList splitExec(const QString &exec);

// Starts the first candidate that findProgram finds (an absolute name is taken as it is). Says so
// in an error box when none is found, and names the program when it is found but fails to start.
void startFirst(HostServices &host, const QList<LaunchCandidate> &candidates);

} // namespace Launchers

// Starts the user's default text editor, the one `xdg-mime query default text/plain` names, or
// else the first of Launchers::textEditors(). The query runs as a child process, so the launch
// finishes later, from the event loop; the launcher deletes itself then.
class EditorLauncher : public QObject
{
    Q_OBJECT
public:
    EditorLauncher(HostServices &host, QObject *parent);

    // At most this long for the query; after it the fallback list is used.
    static constexpr int QueryTimeoutMs = 5000;

    void start();

Q_SIGNALS:
    void finished();

private:
    void query_Finished();
    // The command of the default editor, or nothing to use the list.
    std::optional<LaunchCandidate> defaultEditor(const QString &desktopId) const;
    void launch(const std::optional<LaunchCandidate> &preferred);

    HostServices &m_host;
    QProcess *m_query = nullptr;
    bool m_done = false;
};
