#pragma once

#include "host/platform/Programs.h"

#include <QList>
#include <QObject>
#include <QString>

class HostServices;

// The programs the Special menu starts, in the order they are tried.
namespace Launchers {

// Calculators, each started minimised where it lets us.
using Programs::calculators;
// Text editors tried when the user's default one cannot be used.
using Programs::textEditors;

// Starts the first candidate that findProgram finds (an absolute name is taken as it is). Says so
// in an error box when none is found, and names the program when it is found but fails to start.
void startFirst(HostServices &host, const QList<LaunchCandidate> &candidates);

} // namespace Launchers

// Starts the user's default text editor, the desktop's default application for text/plain, or
// else the first of Launchers::textEditors(). The launch is done when start() returns; the
// launcher deletes itself then.
class EditorLauncher : public QObject
{
    Q_OBJECT
public:
    EditorLauncher(HostServices &host, QObject *parent);

    void start();

Q_SIGNALS:
    void finished();

private:
    HostServices &m_host;
};
