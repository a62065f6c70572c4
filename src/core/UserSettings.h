#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

// The user's settings file through QSettings, but only while it is a regular file or not there yet.
// QSettings opens it with a plain blocking open(): a FIFO put in its place would hang the window
// until some other program wrote to it, and a device would be read without end. Anything else reads
// as the defaults, and what is set is dropped: the file is never replaced by one of ours.
class UserSettings
{
public:
    explicit UserSettings(const QString &path);

    // False when the path names something other than a regular file; refusal() then says what.
    bool usable() const { return m_store.has_value(); }
    QString refusal() const;

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    // NoError when unusable: nothing was read, so nothing failed.
    QSettings::Status status() const;
    // Writes what was set and tells whether that worked (NoError when unusable).
    QSettings::Status sync();

private:
    QString m_path;
    std::optional<QSettings> m_store;
};
