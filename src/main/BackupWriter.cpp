#include "main/BackupWriter.h"

#include "core/AtomicFile.h"
#include "host/HostError.h"

#include <QCryptographicHash>
#include <cerrno>

namespace {

std::function<void(qint64)> &pieceObserver()
{
    static std::function<void(qint64)> observer;
    return observer;
}

} // namespace

BackupWriter::BackupWriter(QObject *parent)
    : QObject(parent)
{ }

BackupWriter::~BackupWriter()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void BackupWriter::setPieceObserver(std::function<void(qint64)> observer)
{
    pieceObserver() = std::move(observer);
}

void BackupWriter::start(BackupJob job)
{
    waitForFinished();
    m_cancelled = false;
    m_done = false;
    m_thread = std::thread([this, job = std::move(job)] {
        run(job);
        m_done = true;
        QMetaObject::invokeMethod(this, &BackupWriter::deliver, Qt::QueuedConnection);
    });
}

void BackupWriter::cancel()
{
    m_cancelled = true;
    // Between pieces the thread holds no lock; within one it finishes the piece first.
    const std::lock_guard<std::mutex> waited(m_reading);
}

void BackupWriter::waitForFinished()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
    deliver();
}

void BackupWriter::deliver()
{
    // The queued call after waitForFinished() has delivered already finds nothing to do.
    if (!m_done)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_done = false;
    const Outcome outcome = std::move(m_outcome);
    emit finished(outcome.written, outcome.path, outcome.reason);
}

void BackupWriter::run(const BackupJob &job)
{
    m_outcome = {};
    std::unique_lock<std::mutex> reading(m_reading);
    bool cancelled = m_cancelled;
    QString path = job.backupPath;
    try {
        if (cancelled)
            throw HostError(QString());
        // What Save would write, and losslessly: text the document's encoding cannot hold makes
        // the backup UTF-8.
        TextFormat format = job.format;
        if (findUnencodable(job.text, format, job.marks).position >= 0)
            format.encoding = Encoding::Utf8Bom;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        qint64 written = 0;
        writeFileAtomically(path, [&](const FileSystem::PieceWriter &write) {
            return writeDocument(
                job.text, format, Unmappable::Question, job.marks,
                [&](QByteArrayView bytes) {
                    // The bytes are the encoder's own: the store may move while they are written.
                    reading.unlock();
                    digest.addData(bytes);
                    const bool ok = write(bytes);
                    written += bytes.size();
                    if (ok && pieceObserver())
                        pieceObserver()(written);
                    reading.lock();
                    if (m_cancelled) {
                        cancelled = true;
                        errno = ECANCELED;
                        return false;
                    }
                    return ok;
                },
                64 * 1024, job.ending);
        });
        reading.unlock();
        path = job.namePath;
        writeFileAtomically(path, digest.result().toHex() + '\n' + job.document.toUtf8());
        m_outcome.written = true;
    } catch (const HostError &error) {
        if (!cancelled)
            m_outcome = {false, path, error.reason()};
    } catch (const std::bad_alloc &) {
        m_outcome = {false, path, QStringLiteral("メモリが足りません。")};
    }
}
