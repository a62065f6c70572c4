// GLib's headers name struct members "signals", which Qt defines as a keyword: they come first.
// The build finds GIO on the desktops that have it (never on Windows).
#ifdef VELMORA_HAS_GIO
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#endif

#include "host/platform/Programs.h"

#include "host/HostError.h"

#include <QProcess>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace Programs {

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

#ifdef VELMORA_HAS_GIO

namespace {

bool isFieldCode(const QString &argument)
{
    return argument.size() == 2 && argument[0] == u'%' && argument[1] != u'%';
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

template<typename T, void (*Free)(T *)>
struct Owned
{
    T *pointer;
    ~Owned()
    {
        if (pointer)
            Free(pointer);
    }
};

void unrefObject(GAppInfo *info)
{
    g_object_unref(info);
}

} // namespace

std::optional<LaunchCandidate> defaultApplication(const QString &mimeType)
{
    // GIO leaves out the entries whose program is not installed.
    const Owned<GAppInfo, unrefObject> info {
        g_app_info_get_default_for_type(mimeType.toUtf8().constData(), FALSE)};
    if (!info.pointer)
        return std::nullopt;
    // A hidden entry stands for one the user deleted; a terminal program would start with no
    // window to show it.
    if (G_IS_DESKTOP_APP_INFO(info.pointer)) {
        GDesktopAppInfo *entry = G_DESKTOP_APP_INFO(info.pointer);
        if (g_desktop_app_info_get_is_hidden(entry)
            || g_desktop_app_info_get_boolean(entry, "Terminal"))
            return std::nullopt;
    }
    const char *commandLine = g_app_info_get_commandline(info.pointer);
    if (!commandLine)
        return std::nullopt;
    // The quoting GIO itself reads an Exec line by when it starts the entry.
    int count = 0;
    char **words = nullptr;
    if (!g_shell_parse_argv(commandLine, &count, &words, nullptr))
        return std::nullopt;
    const Owned<char *, g_strfreev> wordsOwned {words};
    QStringList command;
    for (int i = 0; i < count; ++i) {
        const QString argument = QString::fromUtf8(words[i]);
        if (!isFieldCode(argument))
            command << withoutFieldCodes(argument);
    }
    if (command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    return LaunchCandidate {command.first(), command.mid(1)};
}

#else

std::optional<LaunchCandidate> defaultApplication(const QString &)
{
    return std::nullopt;
}

#endif

void startDetached(const QString &program, const QStringList &arguments, bool minimised)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    if (minimised) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
        });
    }
#else
    Q_UNUSED(minimised); // X11 has no such request; the lists pass an option where one exists
#endif
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw HostError(process.errorString());
}

} // namespace Programs
