/*
 * Lets a root process test permission bits in two ways: by running a program as nobody in a child
 * process, or by switching this process's effective user while an object lives. The first way
 * makes a folder for nobody under a base that others may pass through, copies the program there if
 * its own path is closed, waits for the child, then removes the folder. Outside Unix, running
 * reports failure and the object stays inactive.
 */
#include "support/AsNobody.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const Setpriv = "/usr/bin/setpriv";

// The folders on the way to program and program itself must be open to others.
bool othersCanRun(const QByteArray &program)
{
    // Walks up from the full path to just below the root folder: for /root/build/test it checks
    // the file, /root/build and /root. One step without the execute bit for others, or one that
    // stat cannot read, is enough to refuse.
    const QFileInfo info(QFile::decodeName(program));
    for (QString path = info.absoluteFilePath(); path != QStringLiteral("/");
         path = QFileInfo(path).path()) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// A fresh folder of nobody's own, where nobody can reach it whatever TMPDIR is (see
// temporaryFolderOthersReach). Empty when none could be made.
QByteArray nobodysFolder()
{
    const passwd *nobody = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    if (!nobody || !nogroup)
        return {};
    // mkdtemp replaces the six X in place and makes the folder with mode 0700 for the caller,
    // hence the change of owner and mode below.
    QByteArray folder = QFile::encodeName(temporaryFolderOthersReach()) + "/velmora-nobody-XXXXXX";
    if (!mkdtemp(folder.data()))
        return {};
    // Open to others too: the copy of a program put there is checked as anyone's to run.
    if (::chown(folder.constData(), nobody->pw_uid, nogroup->gr_gid) != 0
        || ::chmod(folder.constData(), 0755) != 0) {
        ::rmdir(folder.constData());
        return {};
    }
    return folder;
}

// Runs program as nobody, with HOME and TMPDIR in folder (nobody's own).
int run(const QByteArray &program, const QList<QByteArray> &arguments, const QByteArray &folder)
{
    // Made before the fork: the child of a program with threads may only exec.
    std::vector<QByteArray> owned
        = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program};
    for (const QByteArray &argument : arguments)
        owned.push_back(argument);
    std::vector<char *> argv;
    for (QByteArray &argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // rfind at position 0 matches only a prefix: HOME=/root is dropped, MYHOME=/x stays. With
        // the old entries gone, the ones added below are the only HOME and TMPDIR.
        if (variable.rfind("HOME=", 0) != 0 && variable.rfind("XDG_RUNTIME_DIR=", 0) != 0
            && variable.rfind("TMPDIR=", 0) != 0)
            environment.push_back(variable);
    }
    environment.push_back("HOME=" + folder.toStdString());
    environment.push_back("TMPDIR=" + folder.toStdString());
    // Filled only when environment is complete: a short std::string may keep its characters inside
    // the object, so a vector growing later could leave these pointers dangling.
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        execve(Setpriv, argv.data(), envp.data());
        // Reached only when execve failed; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    // 127 marks a failed start, so a program that exits with 127 itself also gives -1, as does one
    // killed by a signal.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) == 127)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

QString temporaryFolderOthersReach()
{
    for (const QByteArray &base :
        {QFile::encodeName(QDir::tempPath()), QByteArray("/tmp"), QByteArray("/var/tmp")}) {
        if (othersCanRun(base))
            return QFile::decodeName(base);
    }
    return QDir::tempPath();
}

int runAsNobody(const QByteArray &program, const QList<QByteArray> &arguments, QByteArray *why)
{
    QByteArray self = QFile::encodeName(QFileInfo(QFile::decodeName(program)).absoluteFilePath());
    if (access(Setpriv, X_OK) != 0) {
        *why = QByteArray(Setpriv) + " is missing (util-linux)";
        return -1;
    }
    const QByteArray folder = nobodysFolder();
    if (folder.isEmpty()) {
        *why = "no folder that nobody can reach for its temporary files";
        return -1;
    }
    if (!othersCanRun(self)) {
        const QByteArray copy
            = folder + "/" + QFile::encodeName(QFileInfo(QFile::decodeName(self)).fileName());
        if (QFile::copy(QFile::decodeName(self), QFile::decodeName(copy))
            && ::chmod(copy.constData(), 0755) == 0)
            self = copy;
    }
    // Stays -1 when the copy above failed too, since self then still names the closed path.
    int status = -1;
    if (!othersCanRun(self))
        *why = "nobody cannot reach " + self;
    else if ((status = run(self, arguments, folder)) < 0)
        *why = "setpriv failed";
    QDir(QFile::decodeName(folder)).removeRecursively();
    return status;
}

AsNobody::AsNobody()
{
    if (geteuid() != 0)
        return;
    const passwd *nobody = getpwnam("nobody");
    // The real user stays root, which lets the destructor switch back; the groups do not change.
    m_active = nobody && seteuid(nobody->pw_uid) == 0;
}

AsNobody::~AsNobody()
{
    if (m_active && seteuid(0) != 0)
        qFatal("cannot become root again");
}

#else

QString temporaryFolderOthersReach()
{
    return QDir::tempPath();
}

int runAsNobody(const QByteArray &, const QList<QByteArray> &, QByteArray *why)
{
    *why = "no user nobody on this system";
    return -1;
}

AsNobody::AsNobody() = default;
AsNobody::~AsNobody() = default;

#endif
