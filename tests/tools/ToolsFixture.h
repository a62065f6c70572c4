#pragma once

#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QFile>
#include <QtTest>

// A main window holding a document loaded from the bytes given, as a user would open it: the
// breaks of the file are the document's, its final break is taken off.
struct ToolsFixture : MainFixture
{
    explicit ToolsFixture(const QByteArray &fileBytes = QByteArray())
    {
        const QString file = path(QStringLiteral("document.txt"));
        if (!writeBytes(file, fileBytes))
            qFatal("cannot write the test document");
        if (!module().LoadTextFile(file))
            qFatal("cannot load the test document");
        host.boxes.clear();
    }

    TextBox &text() { return *main->txtTextArea; }

    // The files in the program folder, where the counts once left temporary files.
    QStringList programFolderFiles() const
    {
        return QDir(host.programFolderPath).entryList(QDir::Files | QDir::Hidden);
    }
};
