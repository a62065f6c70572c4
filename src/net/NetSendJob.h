#pragma once

#include "net/NetSendMessage.h"
#include "net/WaitRule.h"

#include <QObject>
#include <QStringList>

class QProcess;

// Runs the command of one message without blocking the UI thread and reports how it ended. No
// shell is involved: the program gets its arguments as a list and the message on standard input.
class NetSendJob : public QObject
{
    Q_OBJECT
public:
    explicit NetSendJob(QObject *parent = nullptr);
    ~NetSendJob() override;

    // Put after the command's own arguments. Code sets this (a test points smbclient at a port
    // and a configuration file); nothing the user types ever goes here.
    QStringList extraArguments;
    // A command still running after this long is stopped and the send reported as timed out.
    int deadlineMs = 60000;

    bool isRunning() const { return m_process != nullptr; }

    // Starts the command; finished() follows, also when the program is missing.
    void start(const NetSendCommand &command);
    // Stops a running command without reporting it.
    void abandon();

Q_SIGNALS:
    void finished(bool delivered, const QString &reason);

private:
    void process_finished();
    void process_errorOccurred();
    void deadline_timeout();
    void finish(const NetSendOutcome &outcome);

    QProcess *m_process = nullptr;
    WaitRule *m_wait = nullptr;
    QString m_program;
    bool m_timedOut = false;
};
