#pragma once

#include <QString>
#include <QStringList>

// What the program's arguments ask for, decided before any window system is needed.
struct CommandLine
{
    enum class Action {
        Edit, // open the window on `document` (an untitled one when it is empty)
        Help, // print usage() on standard output and end with status 0
        Version, // print the version on standard output and end with status 0
        Refuse, // print `error` and usage() on standard error and end with status 2
    };

    Action action = Action::Edit;
    // The argument naming the document, as given: the start-up load removes quotes around it.
    QString document;
    QString error; // one line for the user, naming the argument refused
    qsizetype line = 0; // "+N" or "--line N": the 1-based line to open at; 0 when none was given
    bool readOnly = false; // "--read-only": typing is refused until the menu item lifts it

    // `arguments` without the program's name. Options may stand anywhere before "--", which ends
    // them; Qt's own options (and their values) are left to Qt.
    static CommandLine parse(const QStringList &arguments);
    static QString usage();
};
