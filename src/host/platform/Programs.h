#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A program to start: the name it is looked up by, and its arguments.
struct LaunchCandidate
{
    QString name;
    QStringList arguments;
    bool minimised = false; // where the platform can start a program's window minimised
};

// The programs of the platform that the Special menu starts, and how a program is started.
namespace Programs {

// Calculators, in the order they are tried, each started minimised where it lets us.
QList<LaunchCandidate> calculators();
// Text editors tried when the user's default one cannot be used.
QList<LaunchCandidate> textEditors();

// The command of the user's default application for a MIME type, as the desktop names it (the
// desktop entries and mimeapps.list of the XDG folders), with the entry's field codes (%f, %U, …)
// taken out: nothing is opened. Nothing when there is none, when it runs in a terminal, and on
// Windows, where the lists stand alone.
std::optional<LaunchCandidate> defaultApplication(const QString &mimeType);

// Starts program with arguments as they are, through no shell, without waiting for it and with
// nothing on its standard input. Throws HostError with the reason when it cannot be started.
void startDetached(const QString &program, const QStringList &arguments, bool minimised);

} // namespace Programs
