#include "main/Backup.h"

#include "core/AtomicFile.h"
#include "core/Module1.h"
#include "host/TextBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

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

} // namespace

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
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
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
            return true;
        case Held:
            continue;
        case Unwritable:
            return false; // no name in this folder will do
        }
    }
    return false;
}

BackupSlot::Outcome BackupSlot::take(const QString &backupPath)
{
    auto lock = std::make_unique<QLockFile>(lockPathFor(backupPath));
    // Only a lock whose process is gone counts as stale, never one that is merely old: an editor
    // may run for weeks.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_backupPath = backupPath;
        return Taken;
    }
    return lock->error() == QLockFile::LockFailedError ? Held : Unwritable;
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
{ }

Backup::~Backup() = default;

void Backup::start()
{
    QStringList folders = {m_module.folders.backupFolder()};
    if (!folders.contains(userDataFolder()))
        folders << userDataFolder();
    for (const QString &folder : folders) {
        if (m_slot.claim(folder))
            break;
    }
    if (m_slot.leftByCrash())
        offerRecovery();
}

void Backup::write()
{
    if (!m_slot.isClaimed() || !m_module.txtTextArea || m_module.txtTextArea->length() == 0)
        return;
    try {
        const QString text = m_module.txtTextArea->text();
        writeFileAtomically(m_slot.backupPath(), m_module.losslessBytes(text));
    } catch (...) {
        // A box every minute would stop the user typing; the previous backup stays whole.
    }
}

void Backup::offerRecovery()
{
    const QString path = m_slot.backupPath();
    m_slot.forgetCrash();
    const QString when
        = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    const QString prompt = QStringLiteral("前回、Velmora は正常に終了しませんでした。\r\n")
        + QStringLiteral("バックアップ（") + when + QStringLiteral("）を開きますか？");
    if (m_module.host.MsgBox(
            prompt, MsgBoxCode::YesNo | MsgBoxCode::Question, QStringLiteral("確認"))
        != vbYes)
        return;

    // An untitled document that holds the recovered text, modified: it was never saved.
    if (m_module.LoadTextFile(path, Module1::untitledName()))
        m_module.blnTextChanged = true;
}
