#pragma once

#include "tools/TextFinder.h"

#include <QString>

// The key of the last search and the text of the last replacement, kept in the user's settings
// file (group [find]), so that 次を検索 and the replace dialog know them after a restart too.
namespace FindKeys {

QString findWhat(const QString &settingsFile);
void setFindWhat(const QString &settingsFile, const QString &key);
QString replaceWith(const QString &settingsFile);
void setReplaceWith(const QString &settingsFile, const QString &replacement);
// The find and replace dialogs' options, which 次を検索 and 前を検索 search with too.
FindOptions options(const QString &settingsFile);
void setOptions(const QString &settingsFile, const FindOptions &options);

} // namespace FindKeys
