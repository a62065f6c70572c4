#pragma once

#include "core/Module1.h"
#include "editor/Document.h"
#include "support/FakeHost.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The logic of the main window without the window: Module1 and its document on the fake host, the
// program folder and the user's folders inside a temporary folder of its own, started with the
// command-line argument given (as MainFixture, whose window shows the same module). The captions
// the module sets are kept in their order.
struct ModuleFixture
{
    QTemporaryDir dir;
    FakeHost host;
    std::unique_ptr<Module1> owned;
    QStringList captions;

    explicit ModuleFixture(const QString &commandLineArgument = QString(), bool start = true)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        host.programFolderPath = dir.filePath(QStringLiteral("program"));
        remake();
        if (start)
            module().startUp(commandLineArgument);
    }

    // A fresh module, as a new main window makes (the settings' folder rule is decided here).
    void remake()
    {
        owned.reset();
        owned = std::make_unique<Module1>(host, host.programFolderPath);
        owned->setCaption = [this](const QString &caption) { captions << caption; };
    }

    Module1 &module() { return *owned; }
    Document &document() { return *owned->document; }
    QString text() const { return owned->document->text(); }
    QString caption() const { return captions.value(captions.size() - 1); }
    QString path(const QString &name) const { return dir.filePath(name); }
};
