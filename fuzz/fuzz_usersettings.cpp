// The readers of the user's settings file (settings.ini) on any file: the window's preferences,
// the mail server's settings and the search keys each read values in their range, and what each
// writes into that same file (damaged as it may be) reads back as written, without changing what
// the others read.

#include "core/WindowPrefs.h"
#include "net/SmtpSettings.h"
#include "tools/FindKeys.h"

#include "FuzzCheck.h"
#include "FuzzFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QTemporaryDir *folder = nullptr;

const QString host = QStringLiteral("mail.example.jp");

// A field left out here could change in a write without the checks noticing.
bool operator==(const WindowPrefs &a, const WindowPrefs &b)
{
    return a.geometry == b.geometry && a.maximized == b.maximized && a.font == b.font
        && a.zoom == b.zoom && a.recentFiles == b.recentFiles;
}

bool operator==(const SmtpServerSettings &a, const SmtpServerSettings &b)
{
    return a.port == b.port && a.security == b.security && a.user == b.user
        && a.rememberPassword == b.rememberPassword && a.allowPlainAuth == b.allowPlainAuth;
}

// One reading of the file, held by value, so it stays as it was while the writers change the file.
struct Everything
{
    WindowPrefs prefs;
    SmtpServerSettings smtp;
    QString findWhat;
    QString replaceWith;
};

Everything readEverything(const QString &path)
{
    return {WindowPrefs::read(path), loadSmtpSettings(path, host), FindKeys::findWhat(path),
        FindKeys::replaceWith(path)};
}

// The callers pass the new reading as a and the expected one as b, so the printout shows new /
// expected. It comes before the checks so that the values are out when one fails.
void checkSame(const Everything &a, const Everything &b)
{
    if (!(a.prefs == b.prefs)) {
        std::fprintf(stderr,
            "geometry %d,%d %dx%d / %d,%d %dx%d; maximized %d / %d; zoom %d / %d\n",
            a.prefs.geometry.x(), a.prefs.geometry.y(), a.prefs.geometry.width(),
            a.prefs.geometry.height(), b.prefs.geometry.x(), b.prefs.geometry.y(),
            b.prefs.geometry.width(), b.prefs.geometry.height(), a.prefs.maximized,
            b.prefs.maximized, a.prefs.zoom, b.prefs.zoom);
        std::fprintf(stderr, "font [%s] / [%s]\nrecent [%s] / [%s]\n", qPrintable(a.prefs.font),
            qPrintable(b.prefs.font), qPrintable(a.prefs.recentFiles.join(u'|')),
            qPrintable(b.prefs.recentFiles.join(u'|')));
    }
    FUZZ_CHECK(a.prefs == b.prefs);
    FUZZ_CHECK(a.smtp == b.smtp);
    FUZZ_CHECK(a.findWhat == b.findWhat);
    FUZZ_CHECK(a.replaceWith == b.replaceWith);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = startWithAFolder(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("settings.ini"));
    {
        // The block ends the QFile's life, which flushes and closes it before the readers open the
        // same path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const Everything read = readEverything(path);
    const WindowPrefs &prefs = read.prefs;
    // A null rectangle (0x0) passes; otherwise both sides count: 50x50 passes, 49x600 does not.
    FUZZ_CHECK(
        prefs.geometry.isNull() || (prefs.geometry.width() >= 50 && prefs.geometry.height() >= 50));
    for (const QString &file : prefs.recentFiles)
        FUZZ_CHECK(QDir::isAbsolutePath(file));
    FUZZ_CHECK(read.smtp.port >= 1);
    // An enum can hold a number that none of its names has, hence the comparison as int. Tls is
    // taken as the highest value: a kind added after it would fail here.
    FUZZ_CHECK(int(read.smtp.security) >= 0 && int(read.smtp.security) <= int(SmtpSecurity::Tls));

    // Each writer in turn: the file then reads as it did.
    FUZZ_CHECK(prefs.write(path).isEmpty());
    // Each comparison is with the first reading, not the previous one, so small changes cannot add
    // up unseen over the writers.
    checkSame(readEverything(path), read);
    saveSmtpSettings(path, host, read.smtp);
    checkSame(readEverything(path), read);
    FindKeys::setFindWhat(path, read.findWhat);
    FindKeys::setReplaceWith(path, read.replaceWith);
    checkSame(readEverything(path), read);
    return 0;
}
