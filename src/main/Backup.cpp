#include "main/Backup.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "host/ErrorText.h"
#include "host/FileSystem.h"
#include "host/HostError.h"
#include "host/RegularFile.h"
#include "main/BackupWriter.h"
#include "text/LineBreak.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

const QString crlf = QStringLiteral("\r\n");

QString lockPathFor(const QString &backupPath)
{
    return backupPath + QStringLiteral(".lock");
}

// The user's own data folder, where a non-portable install keeps its backup anyway.
QString userDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("velmora"));
}

QByteArray digestOf(RegularFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    while (const qint64 got = file.read(piece.data(), piece.size()))
        hash.addData(QByteArrayView(piece.constData(), got));
    return hash.result().toHex();
}

// The name file: a first line that tells its form, then a line for each backup it may stand
// beside, newest first: the digest of the backup's bytes, a tab, the document's path as the
// system's bytes in hex (empty for an untitled document). It is written before the backup, and
// keeps the lines of the backups before it, so that a run killed between the two writes leaves a
// name file that still names the backup that stands. The writer hashes the backup as it writes it,
// so the line written first names the document with no digest yet (`pendingDigest`); the line
// that replaces it once the backup stands has the digest. A backup no line's digest matches is
// the one the pending line was written for.
const QByteArray recordForm = "velmora-backup-name 2";
const QByteArray pendingDigest = "pending";
constexpr qsizetype KeptRecords = 4;

struct NameRecord
{
    QByteArray digest; // hex
    QString document;
};

// The lines of a name file, in either form; the first form (a digest, a line break, the path in
// UTF-8) has one.
std::vector<NameRecord> parseNameRecords(const QByteArray &bytes)
{
    std::vector<NameRecord> records;
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        return records;
    if (bytes.left(end) != recordForm) {
        // The first form: a digest, then the path. Its first line is nothing else, so no
        // pending line (the second form's) is read into it.
        const QByteArray digest = bytes.left(end);
        const bool hex = std::all_of(digest.begin(), digest.end(),
            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (digest.size() == 64 && hex)
            records.push_back({digest, QString::fromUtf8(bytes.mid(end + 1))});
        return records;
    }
    const QList<QByteArray> lines = bytes.mid(end + 1).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        records.push_back(
            {line.left(tab), FileSystem::decodeName(QByteArray::fromHex(line.mid(tab + 1)))});
    }
    return records;
}

QByteArray readNameFile(const QString &namePath)
{
    try {
        // Only a regular file is read: a FIFO put in its place would hold up the window.
        RegularFile name(namePath);
        QByteArray record(64 * 1024, Qt::Uninitialized);
        record.truncate(name.read(record.data(), record.size()));
        return record;
    } catch (const HostError &) {
        return QByteArray();
    }
}

// A lock that names no process (empty or cut short: its run was killed, or the disk was full,
// while QLockFile wrote it) would hold its name for ever, since only a lock whose process is gone
// counts as stale. QLockFile writes its lines right after it makes the file, so one that has stood
// unreadable for seconds is such a run's.
bool unreadableForAWhile(const QLockFile &lock, const QString &lockPath)
{
    constexpr qint64 WritingSeconds = 5;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return false;
    const QFileInfo file(lockPath);
    return file.isFile()
        && qAbs(file.lastModified().secsTo(QDateTime::currentDateTime())) > WritingSeconds;
}

} // namespace

QByteArray nameRecord(const QByteArray &digest, const QString &document, const QString &namePath)
{
    std::vector<NameRecord> records = {{digest, document}};
    for (NameRecord &before : parseNameRecords(readNameFile(namePath))) {
        if (qsizetype(records.size()) == KeptRecords)
            break;
        if (before.digest != digest && before.digest != pendingDigest)
            records.push_back(std::move(before));
    }
    QByteArray bytes = recordForm + '\n';
    for (const NameRecord &record : records)
        bytes += record.digest + '\t' + FileSystem::encodeName(record.document).toHex() + '\n';
    return bytes;
}

// The document the backup at backupPath holds, as its name file tells: a path, or empty for an
// untitled document; nothing when the name file is missing or names only other bytes.
std::optional<QString> recordedDocument(const QString &backupPath, const QString &namePath)
{
    // Only regular files are read: a FIFO put in their place would hold up the start, and a
    // device would never end.
    try {
        const std::vector<NameRecord> records = parseNameRecords(readNameFile(namePath));
        if (records.empty())
            return std::nullopt;
        RegularFile backup(backupPath);
        const QByteArray digest = digestOf(backup);
        for (const NameRecord &record : records) {
            if (record.digest == digest)
                return record.document;
        }
        // Killed after the backup stood and before its line did: the pending line is its.
        for (const NameRecord &record : records) {
            if (record.digest == pendingDigest)
                return record.document;
        }
        return std::nullopt;
    } catch (const HostError &) {
        return std::nullopt;
    }
}

BackupSlot::BackupSlot() = default;

BackupSlot::~BackupSlot() = default;

QString BackupSlot::backupName(int n)
{
    if (n <= 1)
        return QStringLiteral("Velmora_backup.txt");
    return QStringLiteral("Velmora_backup-%1.txt").arg(n);
}

bool BackupSlot::claim(const QString &folder)
{
    release();
    m_failure.clear();
    errno = 0;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        m_failure = Reason::folderNotMade + reasonForErrno(errno ? errno : ENOENT);
        return false;
    }
    const QDir dir(folder);

    // A name whose holder crashed comes first, wherever it stands, so that the very next start
    // offers its backup; otherwise the first name nobody holds.
    for (int n = 1; n <= MaxSlots; ++n) {
        const QString backupPath = dir.filePath(backupName(n));
        if (!QFileInfo::exists(lockPathFor(backupPath)) || QFileInfo(backupPath).size() == 0)
            continue;
        // A lock that stands can only be taken when its holder has gone.
        switch (take(backupPath)) {
        case Taken:
            m_leftByCrash = true;
            removeLeftovers();
            return true;
        case Held:
            continue;
        case Unwritable:
            return false;
        }
    }
    for (int n = 1; n <= MaxSlots; ++n) {
        switch (take(dir.filePath(backupName(n)))) {
        case Taken:
            removeLeftovers();
            return true;
        case Held:
            continue;
        case Unwritable:
            return false; // no name in this folder will do
        }
    }
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("すべてのバックアップ名が、ほかのウィンドウで使われています。");
    return false;
}

BackupSlot::Outcome BackupSlot::take(const QString &backupPath)
{
    auto lock = std::make_unique<QLockFile>(lockPathFor(backupPath));
    // Only a lock whose process is gone counts as stale, never one that is merely old: an editor
    // may run for weeks.
    lock->setStaleLockTime(0);
    errno = 0;
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_backupPath = backupPath;
        return Taken;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        if (!unreadableForAWhile(*lock, lockPathFor(backupPath)) || !lock->removeStaleLockFile()
            || !lock->tryLock(0))
            return Held;
        m_lock = std::move(lock);
        m_backupPath = backupPath;
        return Taken;
    }
    const int error = lock->error() == QLockFile::PermissionError ? EACCES : errno;
    m_failure = reasonForFileError(error, lockPathFor(backupPath));
    return Unwritable;
}

void BackupSlot::removeLeftovers() const
{
    // An atomic write names its temporary "<file>.XXXXXX" just before renaming it over the file
    // (or from the start where the file system has no unnamed files), so a run killed then leaves
    // it. The lock now held means no other instance writes these names.
    const QFileInfo backup(m_backupPath);
    QDir dir = backup.dir();
    for (const QString &file : {backup.fileName(), QFileInfo(namePath()).fileName()}) {
        const QRegularExpression leftover(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(file) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
        const QStringList candidates = dir.entryList({file + QStringLiteral(".??????")},
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString &name : candidates) {
            if (leftover.match(name).hasMatch())
                dir.remove(name);
        }
    }
}

void BackupSlot::release()
{
    m_lock.reset(); // QLockFile removes its file when it goes
    m_backupPath.clear();
    m_leftByCrash = false;
}

Backup::Backup(Module1 &module, QObject *parent)
    : QObject(parent)
    , m_module(module)
    , m_document(module.document)
    , m_writer(new BackupWriter(this))
{
    connect(m_writer, &BackupWriter::finished, this, &Backup::writerFinished);
    if (m_document) {
        const auto changed = [this] { m_changed = true; };
        connect(m_document, &Document::replaced, this, changed);
        connect(m_document, &Document::reset, this, changed);
    }
}

Backup::~Backup()
{
    // The writer goes with this; the store must not tell it anything afterwards.
    if (m_document)
        m_document->store().setBeforeUnitsMove(nullptr);
}

void Backup::start()
{
    QStringList folders = {m_module.folders.backupFolder()};
    if (!folders.contains(userDataFolder()))
        folders << userDataFolder();
    for (const QString &folder : folders) {
        m_lastFolder = folder;
        if (m_slot.claim(folder))
            break;
    }
    if (m_slot.leftByCrash())
        offerRecovery();
}

Backup::Written Backup::current() const
{
    const DocumentFile &file = m_document->file();
    return {m_slot.backupPath(),
        m_module.strFileName == Module1::untitledName() ? QString() : m_module.strFileName,
        file.format, file.finalBreak ? lineBreakText(*file.finalBreak).toString() : QString()};
}

void Backup::write()
{
    Document *document = m_document;
    if (!document || m_module.isLoading() || document->length() == 0)
        return;
    if (!m_slot.isClaimed()) {
        failed(m_lastFolder, m_slot.failure());
        return;
    }
    // A write still running takes the next tick's place; what changed meanwhile comes after.
    if (m_writer->isWriting())
        return;
    const Written now = current();
    if (!m_changed && m_written == now)
        return; // the backup already holds these bytes
    m_changed = false;
    m_writing = now;
    // The writer names the document first, with no digest yet: a kill before the backup's own
    // line is written still finds the document's name (see nameRecord).
    BackupJob job {now.path, m_slot.namePath(),
        [name = now.document, namePath = m_slot.namePath()] {
            return nameRecord(pendingDigest, name, namePath);
        },
        [name = now.document, namePath = m_slot.namePath()](
            const QByteArray &digest) { return nameRecord(digest, name, namePath); },
        document->textSpans(), m_module.documentMarks(), now.format, now.ending};
    // The writer reads the store in place: an edit (or a read that moves its gap) first stops it,
    // and the next tick writes again.
    document->store().setBeforeUnitsMove([writer = m_writer] { writer->cancel(); });
    m_writer->start(std::move(job));
}

void Backup::waitForWrite()
{
    m_writer->waitForFinished();
}

bool Backup::isWriting() const
{
    return m_writer->isWriting();
}

void Backup::writerFinished(bool written, const QString &path, const QString &reason)
{
    if (m_document)
        m_document->store().setBeforeUnitsMove(nullptr);
    if (written) {
        m_written = m_writing;
        m_failure.succeeded();
        return;
    }
    m_changed = true; // written again at the next tick
    if (!reason.isEmpty())
        failed(path, reason);
}

void Backup::failed(const QString &path, const QString &reason)
{
    // Marked before the box: the timer keeps ticking while it is open.
    if (!m_failure.failed(path + crlf + reason))
        return;
    m_module.host.MsgBox(QStringLiteral("バックアップを保存できませんでした。") + crlf + path + crlf
            + reason + crlf + QStringLiteral("前のバックアップはそのまま残ります。"),
        MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
}

void Backup::offerRecovery()
{
    const QString path = m_slot.backupPath();
    m_slot.forgetCrash();
    const QFileInfo backup(path);
    const std::optional<QString> document = recordedDocument(path, m_slot.namePath());
    QString prompt = QStringLiteral("前回、Velmora は正常に終了しませんでした。") + crlf
        + QStringLiteral("バックアップ（")
        + backup.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm"))
        + QStringLiteral("）を開きますか？");
    if (document && document->isEmpty()) {
        prompt += crlf + QStringLiteral("文書：") + Module1::untitledName();
    } else if (document) {
        prompt += crlf + QStringLiteral("文書：") + *document;
        // Saving goes to that name: say when that would replace something newer, or create it.
        const QFileInfo file(*document);
        if (!file.exists())
            prompt += crlf + QStringLiteral("この文書は、今はありません。保存すると作られます。");
        else if (file.lastModified() > backup.lastModified())
            prompt += crlf + QStringLiteral("この文書は、バックアップの後に保存されています。");
    }
    if (m_module.host.MsgBox(
            prompt, MsgBoxCode::YesNo | MsgBoxCode::Question, QStringLiteral("確認"))
        != vbYes)
        return;

    // The recovered text, modified: it was never saved. It keeps its document's name, so that Save
    // goes there; a document of unknown name is untitled.
    if (m_module.LoadTextFile(
            path, document && !document->isEmpty() ? *document : Module1::untitledName()))
        m_module.markModified();
}
