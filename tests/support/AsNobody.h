#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Root ignores permission bits, so a test of them runs as the user "nobody" (group "nogroup").

// Where a test makes a folder that another user (nobody, a daemon's guest or filter user) must
// reach: the temporary folder where others may pass through it, else /tmp or /var/tmp. A user's
// own TMPDIR may be open to that user alone.
QString temporaryFolderOthersReach();

// Runs program again as nobody through setpriv, with the arguments given (test functions, options),
// HOME and TMPDIR in a fresh folder of nobody's own (whatever this process's TMPDIR is: one open to
// root alone would leave nobody no temporary folder) and no XDG_RUNTIME_DIR; its output goes to
// ours. A program nobody cannot reach (a build under /root) runs from a copy in that folder.
// Returns its exit status, or -1 when it could not be run, with the reason in why.
int runAsNobody(const QByteArray &program, const QList<QByteArray> &arguments, QByteArray *why);

// While it lives, a root process acts as nobody toward the file system (its effective user);
// for anyone else it does nothing.
class AsNobody
{
public:
    AsNobody();
    ~AsNobody();
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
