#pragma once

#include "main/Backup.h"
#include "main/Main.h"
#include "support/FakeHost.h"
#include "ui/TextBox.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

// A main window on the fake host, its program folder and the user's folders inside a temporary
// folder of its own, loaded with the command-line argument given.
// One tick of the backup timer, and the backup it starts written: the write runs on a thread of
// its own, and a test looks at what it left.
inline void tickBackup(Main &main)
{
    main.tmrBackup_Timer();
    main.backup()->waitForWrite();
}

struct MainFixture
{
    QTemporaryDir dir;
    FakeHost host;
    std::unique_ptr<Main> main;

    explicit MainFixture(const QString &commandLineArgument = QString(), bool load = true)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        host.programFolderPath = dir.filePath(QStringLiteral("program"));
        main = std::make_unique<Main>(host, host.programFolderPath);
        if (load)
            main->Form_Load(commandLineArgument);
    }

    Module1 &module() { return main->module(); }
    // The window's caption and the text its box shows.
    QString caption() const { return main->windowTitle(); }
    QString text() const { return main->txtTextArea->text(); }
    QString path(const QString &name) const { return dir.filePath(name); }
};
