#pragma once

#include <QString>

// The key of the last search and the text of the last replacement, kept in the user's settings
// file (group [find]), so that 次を検索 and the replace dialog know them after a restart too.
namespace FindKeys {

QString findWhat(const QString &settingsFile);
void setFindWhat(const QString &settingsFile, const QString &key);
QString replaceWith(const QString &settingsFile);
void setReplaceWith(const QString &settingsFile, const QString &replacement);

} // namespace FindKeys
