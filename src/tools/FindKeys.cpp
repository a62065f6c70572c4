/*
 * Keeps the search key, the replacement text and the option flags as entries under find/ in a
 * settings file. Each call opens its own UserSettings on the path it is given, so nothing is
 * cached here between calls. Loading and saving the options walk one table, which keeps the names
 * the same both ways.
 */
#include "tools/FindKeys.h"

#include "core/UserSettings.h"

namespace FindKeys {

namespace {

QString read(const QString &settingsFile, const char *name)
{
    const UserSettings settings(settingsFile);
    return settings.value(QStringLiteral("find/") + QLatin1StringView(name)).toString();
}

// A key the file already holds is not written again: every search and replace remembers its
// keys, and each write of the file syncs it to the disk.
void write(const QString &settingsFile, const char *name, const QString &value)
{
    UserSettings settings(settingsFile);
    const QString key = QStringLiteral("find/") + QLatin1StringView(name);
    const QVariant kept = settings.value(key);
    // A missing entry also reads as an empty string, so validity is tested too: an empty value is
    // still written the first time.
    if (!kept.isValid() || kept.toString() != value)
        settings.setValue(key, value);
}

} // namespace

QString findWhat(const QString &settingsFile)
{
    return read(settingsFile, "findWhat");
}

void setFindWhat(const QString &settingsFile, const QString &key)
{
    write(settingsFile, "findWhat", key);
}

QString replaceWith(const QString &settingsFile)
{
    return read(settingsFile, "replaceWith");
}

void setReplaceWith(const QString &settingsFile, const QString &replacement)
{
    write(settingsFile, "replaceWith", replacement);
}

namespace {

// A FindOptions flag without a row here is not saved and loads as its default.
struct OptionKey
{
    const char *name;
    bool FindOptions::*member;
};
constexpr OptionKey optionKeys[] = {
    {"matchCase", &FindOptions::matchCase},
    {"matchWidth", &FindOptions::matchWidth},
    {"wholeWord", &FindOptions::wholeWord},
    {"regex", &FindOptions::regex},
    {"wrap", &FindOptions::wrap},
};

} // namespace

FindOptions options(const QString &settingsFile)
{
    const UserSettings settings(settingsFile);
    FindOptions options;
    for (const OptionKey &key : optionKeys) {
        // The member still holds its default here and serves as the fallback: without an entry,
        // matchCase stays true and regex false.
        options.*key.member
            = settings
                  .value(QStringLiteral("find/") + QLatin1StringView(key.name), options.*key.member)
                  .toBool();
    }
    return options;
}

void setOptions(const QString &settingsFile, const FindOptions &options)
{
    // Absent entries compare as defaults, so saving the defaults to an empty file writes nothing.
    // The parameter hides the function's name, hence the qualified call.
    if (FindKeys::options(settingsFile) == options)
        return;
    UserSettings settings(settingsFile);
    for (const OptionKey &key : optionKeys)
        settings.setValue(
            QStringLiteral("find/") + QLatin1StringView(key.name), options.*key.member);
}

} // namespace FindKeys
