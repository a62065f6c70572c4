#pragma once

#include "text/DocumentCodec.h"
#include "text/TextMark.h"
#include "text/TextSpans.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What one backup writes: the text where it lies in the document's store, and what the name file
// beside it records.
struct BackupJob
{
    QString backupPath;
    QString namePath;
    // The name file's bytes before the backup is written: the document named, with no digest yet
    // (none: the name file is written only after the backup).
    std::function<QByteArray()> pendingNameRecord;
    // The name file's bytes, given the digest (in hex) of the backup's.
    std::function<QByteArray(const QByteArray &digest)> nameRecord;
    TextSpans text;
    std::vector<TextMark> marks;
    TextFormat format;
    QString ending; // the file's final break
};

// Writes one backup at a time on a thread of its own, so that a minute's tick of a large document
// costs the window nothing: the name file first names the document, then the text is encoded from
// the store piece by piece into an atomic write, then the name file gets the backup's digest. The
// store is read in place, not copied; whoever starts a job calls cancel() before the store's units
// move, and cancel() waits at most for the piece being encoded. A cancelled or failed write leaves
// the previous backup whole.
class BackupWriter : public QObject
{
    Q_OBJECT
public:
    explicit BackupWriter(QObject *parent = nullptr);
    ~BackupWriter() override; // cancels a running write and waits for its thread

    bool isWriting() const { return m_thread.joinable(); }
    void start(BackupJob job);
    // From here on the running write reads nothing of the store; it ends as cancelled.
    void cancel();
    // Waits for the running write to end and tells finished() before it returns.
    void waitForFinished();

    // For tests: called on the writing thread after each piece of the backup went to its file.
    static void setPieceObserver(std::function<void(qint64 written)> observer);

Q_SIGNALS:
    // written false with an empty reason: cancelled. path is the file that failed.
    void finished(bool written, const QString &path, const QString &reason);

private:
    struct Outcome
    {
        bool written = false;
        QString path;
        QString reason;
    };
    void run(const BackupJob &job);
    // Whether the job's format holds every character of its text; throws when cancelled.
    bool holdsAll(const BackupJob &job, std::unique_lock<std::mutex> &reading, bool &cancelled);
    void deliver();

    std::thread m_thread;
    std::mutex m_reading; // held while the store is read
    std::atomic<bool> m_cancelled {false};
    std::atomic<bool> m_done {false};
    Outcome m_outcome; // the thread's, until m_done
};
