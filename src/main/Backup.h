#pragma once

#include "core/FailureNotice.h"
#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class BackupWriter;
class Document;
class Module1;
class QLockFile;

// The name file beside a backup (see Backup.cpp for its form) that names document for the backup
// whose bytes have digest (SHA-256 in hex), keeping what the name file at namePath says of the
// backups before it.
QByteArray nameRecord(const QByteArray &digest, const QString &document, const QString &namePath);
// The document the backup at backupPath holds, as its name file tells: a path, or empty for an
// untitled document; nothing when the name file is missing or names only other bytes.
std::optional<QString> recordedDocument(const QString &backupPath, const QString &namePath);

// One running instance's claim on a backup name in a folder: "Velmora_backup.txt", or while other
// instances hold that one, the next free "Velmora_backup-2.txt", "Velmora_backup-3.txt", … The
// claim is a QLockFile beside the backup, held as long as the instance runs. A lock whose process
// no longer exists (a crash, a kill) is taken over; when it guarded a backup that is not empty,
// that run did not end normally and its text may be worth having back. Whoever takes a name removes
// the temporary files a killed writer of that name left.
class BackupSlot
{
public:
    BackupSlot();
    ~BackupSlot();
    BackupSlot(const BackupSlot &) = delete;
    BackupSlot &operator=(const BackupSlot &) = delete;

    static constexpr int MaxSlots = 100;

    // Takes a name in folder, making the folder when it is missing: one whose holder crashed and
    // left a backup, else the first that no running instance holds. False when none can be taken
    // there (the folder cannot be made or written into, or all names are held); failure() then
    // says why.
    bool claim(const QString &folder);
    QString failure() const { return m_failure; }

    bool isClaimed() const { return m_lock != nullptr; }
    QString backupPath() const { return m_backupPath; }
    // Beside the backup: the name of the document it holds (see Backup).
    QString namePath() const { return m_backupPath + QStringLiteral(".name"); }

    // The name was held by a run that ended without letting it go, and its backup holds something.
    bool leftByCrash() const { return m_leftByCrash; }
    // Called once the left backup has been dealt with.
    void forgetCrash() { m_leftByCrash = false; }

    // Lets the name go; the backup file stays.
    void release();

    // The backup's name for slot n (1 for the first).
    static QString backupName(int n);

private:
    enum Outcome { Taken, Held, Unwritable };
    Outcome take(const QString &backupPath);
    // The temporary files that interrupted writes of this name's files left behind.
    void removeLeftovers() const;

    std::unique_ptr<QLockFile> m_lock;
    QString m_backupPath;
    bool m_leftByCrash = false;
    QString m_failure;
};

// The periodic backup of the text, written on the ticks of the main window's timer that follow a
// change. It holds what
// Save would write, losslessly, and never touches blnTextChanged: a backup is not a save, and the
// question at closing must still come for typing that was only backed up. Beside it a small file
// names the document, with a digest of the backup's bytes. It is written first and keeps the
// lines of the backups before, so that a run killed between the two writes leaves it naming the
// backup that stands; a name file that names other bytes only leaves the document unknown rather
// than wrong.
class Backup : public QObject
{
    Q_OBJECT
public:
    Backup(Module1 &module, QObject *parent = nullptr);
    ~Backup() override;

    // At start-up: claims this instance's backup name in the data folder (falling back to the
    // user's own data folder when a portable program folder cannot be written), and when the run
    // that held it last did not end normally, offers its backup.
    void start();

    // One tick: starts writing the text on the writer's thread, unless it is empty, a load is
    // running, or nothing changed since the last backup (the file holds those bytes already). A
    // failure leaves the previous backup whole and shows a box naming the file and the reason,
    // once per cause: a tick every minute must not bury the user in boxes.
    void write();
    // Waits for a backup being written and takes in its outcome.
    void waitForWrite();
    bool isWriting() const;

    // Where this instance writes; empty when no name could be claimed.
    QString path() const { return m_slot.backupPath(); }

private:
    // What decides the backup's bytes besides the text.
    struct Written
    {
        QString path;
        QString document;
        TextFormat format;
        QString ending;
        friend bool operator==(const Written &, const Written &) = default;
    };
    Written current() const;
    void writerFinished(bool written, const QString &path, const QString &reason);
    void offerRecovery();
    void failed(const QString &path, const QString &reason);

    Module1 &m_module;
    BackupSlot m_slot;
    QString m_lastFolder; // the last folder a name was sought in
    FailureNotice m_failure;
    QPointer<Document> m_document; // the store the writer reads
    BackupWriter *m_writer = nullptr;
    bool m_changed = true; // the text changed since the last backup that was written
    std::optional<Written> m_written; // what that backup was written with
    Written m_writing;
};
