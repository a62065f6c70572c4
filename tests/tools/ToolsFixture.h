#pragma once

#include "host/TextBox.h"
#include "support/FileBytes.h"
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

// One control of a dialog as its layout gives it: name, caption (the text property) and place.
struct ControlPlace
{
    QWidget *widget;
    const char *name;
    QString caption;
    QRect place;
};

inline void checkControls(std::initializer_list<ControlPlace> controls)
{
    for (const ControlPlace &control : controls) {
        QCOMPARE(control.widget->objectName(), QString::fromLatin1(control.name));
        QCOMPARE(control.widget->geometry(), control.place);
        QCOMPARE(control.widget->property("text").toString(), control.caption);
    }
}
