#include "main/Launchers.h"

#include "host/HostError.h"
#include "host/HostServices.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace Launchers {

#ifdef Q_OS_WIN
// The programs that come with Windows: the calculator minimised with focus, the editor normally.
QList<LaunchCandidate> calculators()
{
    return {{QStringLiteral("calc.exe"), {}, true}};
}

QList<LaunchCandidate> textEditors()
{
    return {{QStringLiteral("notepad.exe"), {}}};
}
#else
QList<LaunchCandidate> calculators()
{
    // Only xcalc can be asked to start minimised; the others open normally.
    return {
        {QStringLiteral("gnome-calculator"), {}},
        {QStringLiteral("kcalc"), {}},
        {QStringLiteral("qalculate-gtk"), {}},
        {QStringLiteral("galculator"), {}},
        {QStringLiteral("xcalc"), {QStringLiteral("-iconic")}},
    };
}

QList<LaunchCandidate> textEditors()
{
    QList<LaunchCandidate> editors;
    for (const char *name :
        {"gedit", "gnome-text-editor", "kate", "kwrite", "mousepad", "featherpad", "pluma", "xed"})
        editors.append({QString::fromLatin1(name), {}});
    return editors;
}
#endif

namespace {

// The escapes every desktop-entry string value may hold.
QString unescapeValue(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case u's':
            result += u' ';
            break;
        case u'n':
            result += u'\n';
            break;
        case u't':
            result += u'\t';
            break;
        case u'r':
            result += u'\r';
            break;
        default: // "\\", and the Exec key's own escapes, which splitExec reads
            if (value[i] != u'\\')
                result += u'\\';
            result += value[i];
            break;
        }
    }
    return result;
}

// An argument with its field codes taken out; "%%" is a percent sign.
QString withoutFieldCodes(const QString &argument)
{
    QString result;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] != u'%') {
            result += argument[i];
            continue;
        }
        if (i + 1 < argument.size() && argument[i + 1] == u'%')
            result += u'%';
        ++i;
    }
    return result;
}

bool isFieldCode(const QString &argument)
{
    return argument.size() == 2 && argument[0] == u'%' && argument[1] != u'%';
}

} // namespace

QStringList splitExec(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar ch = exec[i];
        if (quoted) {
            if (ch == u'"')
                quoted = false;
            else if (ch == u'\\' && i + 1 < exec.size()
                && QStringView(u"\"`$\\").contains(exec[i + 1]))
                current += exec[++i];
            else
                current += ch;
        } else if (ch == u'"') {
            quoted = true;
            inArgument = true;
        } else if (ch == u' ' || ch == u'\t') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            current += ch;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

std::optional<QStringList> desktopEntryCommand(const QByteArray &contents)
{
    QString exec;
    bool inEntry = false;
    bool terminal = false;
    bool hidden = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || line.startsWith(u'#') || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Exec")
            exec = unescapeValue(value);
        else if (key == u"Terminal")
            terminal = value == u"true";
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    if (exec.isEmpty() || terminal || hidden)
        return std::nullopt;

    QStringList command;
    for (const QString &argument : splitExec(exec)) {
        if (!isFieldCode(argument))
            command << withoutFieldCodes(argument);
    }
    if (command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    return command;
}

void startFirst(HostServices &host, const QList<LaunchCandidate> &candidates)
{
    for (const LaunchCandidate &candidate : candidates) {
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
#ifdef Q_OS_WIN
    launch(std::nullopt);
#else
    const QString xdgMime = m_host.findProgram(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        launch(std::nullopt);
        return;
    }
    m_query = new QProcess(this);
    m_query->setProgram(xdgMime);
    m_query->setArguments(
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    m_query->setStandardInputFile(QProcess::nullDevice());
    m_query->setStandardErrorFile(QProcess::nullDevice());
    connect(m_query, &QProcess::finished, this, &EditorLauncher::query_Finished);
    connect(m_query, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            launch(std::nullopt);
    });
    // A query that hangs must not keep the editor from starting.
    QTimer::singleShot(QueryTimeoutMs, this, [this] {
        if (!m_done) {
            m_query->kill();
            launch(std::nullopt);
        }
    });
    m_query->start();
#endif
}

void EditorLauncher::query_Finished()
{
    if (m_done)
        return;
    const QString desktopId
        = QString::fromLocal8Bit(m_query->readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    const bool answered = m_query->exitStatus() == QProcess::NormalExit && m_query->exitCode() == 0;
    launch(answered ? defaultEditor(desktopId) : std::nullopt);
}

std::optional<LaunchCandidate> EditorLauncher::defaultEditor(const QString &desktopId) const
{
    if (!desktopId.endsWith(QStringLiteral(".desktop")) || desktopId.contains(u'/'))
        return std::nullopt;
    // A desktop id "vendor-app.desktop" may also stand as "vendor/app.desktop".
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (path.isEmpty() && desktopId.contains(u'-'))
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
            QString(desktopId).replace(desktopId.indexOf(u'-'), 1, u'/'));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QStringList> command = Launchers::desktopEntryCommand(file.readAll());
    if (!command)
        return std::nullopt;
    const LaunchCandidate candidate {command->first(), command->mid(1)};
    const QFileInfo program(candidate.name);
    const bool found = program.isAbsolute() ? program.isExecutable()
                                            : !m_host.findProgram(candidate.name).isEmpty();
    if (!found)
        return std::nullopt;
    return candidate;
}

void EditorLauncher::launch(const std::optional<LaunchCandidate> &preferred)
{
    if (m_done)
        return;
    m_done = true;
    QList<LaunchCandidate> candidates = Launchers::textEditors();
    if (preferred)
        candidates.prepend(*preferred);
    Launchers::startFirst(m_host, candidates);
    emit finished();
    deleteLater();
}
