#pragma once

#include <QString>
#include <stdexcept>

// A platform call that failed, with the reason to show the user (in Japanese where we know it).
class HostError : public std::runtime_error
{
public:
    explicit HostError(const QString &reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    { }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// A file dialog the user cancelled while its CancelError was set.
class DialogCancelled : public HostError
{
public:
    DialogCancelled()
        : HostError(QStringLiteral("キャンセルされました。"))
    { }
};

// The user chose not to go on (for example Cancel in a question before a save). The caller's error
// path runs, but there is nothing to report.
class OperationCancelled : public HostError
{
public:
    OperationCancelled()
        : HostError(QString())
    { }
};

// Printing was asked for and the system has no printer at all.
class NoPrinterError : public HostError
{
public:
    NoPrinterError()
        : HostError(QStringLiteral("プリンタがありません。"))
    { }
};
