#include "core/WindowPrefs.h"

#include "core/UserSettings.h"
#include "host/ErrorText.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

const QString geometryKey = QStringLiteral("window/geometry");
const QString maximizedKey = QStringLiteral("window/maximized");
const QString fontKey = QStringLiteral("view/font");
const QString zoomKey = QStringLiteral("view/zoom");
const QString recentKey = QStringLiteral("recent/files");

// No window is smaller than this or larger than any screen there is.
constexpr int MinimumSide = 50;
constexpr int MaximumSide = 100000;

} // namespace

WindowPrefs WindowPrefs::read(const QString &path)
{
    WindowPrefs prefs;
    // A damaged line elsewhere in the file (a FormatError) leaves the keys QSettings could read:
    // they count, as they do for every other reader of the file and for the next write, which
    // keeps them.
    const UserSettings store(path);
    if (store.status() == QSettings::AccessError)
        return prefs;

    const QVariant geometry = store.value(geometryKey);
    if (geometry.typeId() == QMetaType::QRect) {
        const QRect rect = geometry.toRect();
        if (rect.width() >= MinimumSide && rect.height() >= MinimumSide
            && rect.width() <= MaximumSide && rect.height() <= MaximumSide
            && qAbs(rect.x()) <= MaximumSide && qAbs(rect.y()) <= MaximumSide)
            prefs.geometry = rect;
    }
    const QVariant maximized = store.value(maximizedKey);
    prefs.maximized = maximized.toString() == u"true";

    prefs.font = store.value(fontKey).toString();

    bool ok = false;
    const int zoom = store.value(zoomKey).toInt(&ok);
    if (ok)
        prefs.zoom = zoom;

    const QVariant recent = store.value(recentKey);
    // One entry is written as a plain string, several as a list.
    const QVariantList entries
        = recent.typeId() == QMetaType::QString ? QVariantList {recent} : recent.toList();
    for (const QVariant &entry : entries) {
        // Only full paths were written: anything else is damage.
        if (entry.typeId() == QMetaType::QString && QDir::isAbsolutePath(entry.toString()))
            prefs.recentFiles << entry.toString();
    }
    return prefs;
}

QString WindowPrefs::write(const QString &path) const
{
    const QFileInfo file(path);
    errno = 0;
    if (!QDir().mkpath(file.absolutePath())) {
        const int error = errno;
        return Reason::folderNotMade + (error != 0 ? reasonForErrno(error) : QString());
    }
    UserSettings store(path);
    if (!store.usable())
        return store.refusal();
    if (geometry.isValid())
        store.setValue(geometryKey, geometry);
    store.setValue(maximizedKey, maximized);
    store.setValue(fontKey, font);
    store.setValue(zoomKey, zoom);
    store.setValue(recentKey, recentFiles);
    // A FormatError is the reading's: a damaged file is written anew, with what could be read.
    if (store.sync() != QSettings::AccessError)
        return QString();
    if (file.exists() && (!file.isReadable() || !file.isWritable()))
        return reasonForErrno(EACCES);
    if (!QFileInfo(file.absolutePath()).isWritable())
        return reasonForErrno(EACCES);
    return reasonForFileError(0, path);
}
