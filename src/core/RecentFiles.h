#pragma once

#include <QString>
#include <QStringList>

// The documents the user opened or saved under a name, newest first, at most Capacity of them;
// each path once. Paths are kept absolute and clean, so "a/../b.txt" and "b.txt" from the same
// folder are one entry.
class RecentFiles
{
public:
    static constexpr int Capacity = 10;

    RecentFiles() = default;
    // A list as it was remembered: blanks, duplicates and entries past Capacity are dropped.
    explicit RecentFiles(const QStringList &paths);

    const QStringList &paths() const { return m_paths; }
    bool isEmpty() const { return m_paths.isEmpty(); }

    // The path becomes the newest; the oldest goes when the list is full.
    void add(const QString &path);
    // True when the path was in the list.
    bool remove(const QString &path);
    void clear() { m_paths.clear(); }

    // The form the list keeps a path in.
    static QString normalized(const QString &path);
    // Whether two normalized paths name one file, as the platform compares names.
    static bool samePath(const QString &a, const QString &b);

private:
    qsizetype indexOf(const QString &normalizedPath) const;

    QStringList m_paths;
};
