#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// What the main window remembers between runs, in the user's settings file (never in
// "config.ini"): [window] geometry and maximized, [view] font and zoom, [recent] files. Each key
// stands alone: a key that is missing, damaged or out of range reads as its default, the others
// still count.
struct WindowPrefs
{
    QRect geometry; // the normal (not maximized) place of the client area; null: none remembered
    bool maximized = false;
    QString font; // QFont::toString() of the text's font; empty: the default
    int zoom = 100; // percent of the font's size
    QStringList recentFiles; // newest first

    // Reads path; a file that is missing, unreadable or not an INI file gives the defaults.
    static WindowPrefs read(const QString &path);
    // Writes these keys into path, leaving every other key of the file as it is (another window
    // may have written it meanwhile: the last writer wins, key by key). Returns the reason when
    // the file could not be written, else an empty string.
    QString write(const QString &path) const;
};
