#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Holds every load in pieces started while it lives between two of its pieces (the loader's
// VELMORA_TEST_HOLD_LOAD), so that a test acts "while a file loads" however fast the load would be
// over; release() lets the pieces go on. What needs the whole text still finishes the load.
class HeldLoad
{
public:
    HeldLoad()
        : m_file(m_dir.filePath(QStringLiteral("hold")))
    {
        QFile(m_file).open(QIODevice::WriteOnly);
        qputenv("VELMORA_TEST_HOLD_LOAD", QFile::encodeName(m_file));
    }
    ~HeldLoad()
    {
        release();
        qunsetenv("VELMORA_TEST_HOLD_LOAD");
    }
    HeldLoad(const HeldLoad &) = delete;
    HeldLoad &operator=(const HeldLoad &) = delete;

    bool isValid() const { return m_dir.isValid() && QFile::exists(m_file); }
    void release() { QFile::remove(m_file); }

private:
    QTemporaryDir m_dir;
    QString m_file;
};
