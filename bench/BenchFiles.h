#pragma once

// The generated files the benchmarks of the window load. VELMORA_BENCH_DATA names their folder
// (default: velmora-bench in the temporary folder); a missing file is made by make_large_text.py
// beside this header, so every benchmark loads the same bytes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

inline QString dataFolder()
{
    const QString folder
        = qEnvironmentVariable("VELMORA_BENCH_DATA", QDir::tempPath() + "/velmora-bench");
    QDir().mkpath(folder);
    return folder;
}

// The generated file name in the data folder, made with the generator's arguments when missing.
inline QString generated(const QString &name, const QStringList &arguments)
{
    const QString path = dataFolder() + '/' + name;
    if (!QFile::exists(path)) {
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
            QStringList {
                QFileInfo(QStringLiteral(__FILE__)).dir().filePath("make_large_text.py"), path}
                + arguments);
    }
    return path;
}

// 100 MB of CP932 with CR LF lines; a line of 10 MB without a break; 100 MB of UTF-8.
inline QString bigFile()
{
    return generated("big.txt", {"100M"});
}
inline QString lineFile()
{
    return generated("line.txt", {"10M", "--single-line"});
}
inline QString bigUtf8File()
{
    return generated("big-utf8.txt", {"100M", "--encoding", "utf-8"});
}

} // namespace bench
