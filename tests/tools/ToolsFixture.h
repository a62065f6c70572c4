#pragma once

#include "host/TextBox.h"
#include "support/MainFixture.h"

#include <QFile>
#include <QtTest>

// A main window holding a document loaded from the bytes given, as a user would open it: the
// breaks of the file are the document's, its final break is taken off.
struct ToolsFixture : MainFixture
{
    explicit ToolsFixture(const QByteArray &fileBytes = QByteArray())
    {
        const QString file = path(QStringLiteral("document.txt"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(fileBytes) != fileBytes.size())
            qFatal("cannot write the test document");
        out.close();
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
