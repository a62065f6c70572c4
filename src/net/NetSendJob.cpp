#include "net/NetSendJob.h"
#include "host/ErrorText.h"

#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>

NetSendJob::NetSendJob(QObject *parent)
    : QObject(parent)
    , m_wait(new WaitRule(this))
{
    connect(m_wait, &WaitRule::expired, this, &NetSendJob::deadline_timeout);
}

NetSendJob::~NetSendJob()
{
    abandon();
}

void NetSendJob::start(const NetSendCommand &command)
{
    abandon();
    m_program = command.program;
    m_timedOut = false;

    // Looked up on PATH each time, so that installing smbclient while the dialog is open helps.
    const QString path = QStandardPaths::findExecutable(command.program);
    if (path.isEmpty()) {
        // Reported from the event loop, as every other outcome is.
        const NetSendOutcome outcome {false, NetSendMessage::notFoundReason(command.program)};
        QMetaObject::invokeMethod(
            this, [this, outcome] { Q_EMIT finished(outcome.delivered, outcome.reason); },
            Qt::QueuedConnection);
        return;
    }

    m_process = new QProcess(this);
    m_process->setProgram(path);
    m_process->setArguments(command.arguments + extraArguments);
    connect(m_process, &QProcess::finished, this, &NetSendJob::process_finished);
    connect(m_process, &QProcess::errorOccurred, this, &NetSendJob::process_errorOccurred);
    m_process->start();
    if (!m_process)
        return; // it failed to start and has been reported
    // Buffered until the program runs; closing tells it the message is complete.
    m_process->write(command.input);
    m_process->closeWriteChannel();
    m_wait->startPhase(0, deadlineMs); // smbclient may well stay silent until it ends
}

void NetSendJob::abandon()
{
    m_wait->stop();
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Deleting a running QProcess would block until it has died: let it go once it has.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
        process->setParent(nullptr);
    } else {
        process->deleteLater();
    }
}

void NetSendJob::process_finished()
{
    const bool crashed = m_process->exitStatus() == QProcess::CrashExit;
    const NetSendOutcome outcome = m_timedOut
        ? NetSendOutcome {false, Reason::timedOut}
        : NetSendMessage::readOutcome(m_process->exitCode(), crashed,
            m_process->readAllStandardOutput(), m_process->readAllStandardError());
    finish(outcome);
}

void NetSendJob::process_errorOccurred()
{
    // A crash or a kill also ends in finished(), which reads the outcome; only a program that
    // never ran ends here.
    if (m_process->error() != QProcess::FailedToStart)
        return;
    finish({false,
        QStringLiteral("%1 を起動できませんでした（%2）。")
            .arg(m_program, m_process->errorString())});
}

void NetSendJob::deadline_timeout()
{
    if (!m_process)
        return;
    m_timedOut = true;
    m_process->kill();
}

void NetSendJob::finish(const NetSendOutcome &outcome)
{
    abandon();
    Q_EMIT finished(outcome.delivered, outcome.reason);
}
