#include "main/BackupWriter.h"

#include "core/AtomicFile.h"
#include "host/HostError.h"

#include <QCryptographicHash>
#include <cerrno>
#include <memory>
#include <system_error>

namespace {

std::function<void(qint64)> &pieceObserver()
{
    static std::function<void(qint64)> observer;
    return observer;
}

// Units [from, to) of text.
TextSpans partOf(const TextSpans &text, qsizetype from, qsizetype to)
{
    const qsizetype split = text.front.size();
    TextSpans part;
    if (from < split)
        part.front = text.front.sliced(from, std::min(to, split) - from);
    if (to > split) {
        const qsizetype start = std::max(from, split) - split;
        part.back = text.back.sliced(start, to - split - start);
    }
    return part;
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
    auto write = [this](const BackupJob &job) {
        run(job);
        m_done = true;
        QMetaObject::invokeMethod(this, &BackupWriter::deliver, Qt::QueuedConnection);
    };
    const auto held = std::make_shared<const BackupJob>(std::move(job));
    try {
        m_thread = std::thread([write, held] { write(*held); });
    } catch (const std::system_error &) {
        // No thread could be started: the backup is written here, the editor waiting for it,
        // rather than never, and its outcome still comes after this call returns.
        write(*held);
    }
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

bool BackupWriter::holdsAll(
    const BackupJob &job, std::unique_lock<std::mutex> &reading, bool &cancelled)
{
    // Looked at in parts, the store let go between them: an edit waits for one part at most.
    constexpr qsizetype PartUnits = qsizetype(1) << 20;
    const qsizetype total = job.text.size();
    std::vector<TextMark> marks;
    auto mark = job.marks.begin();
    for (qsizetype from = 0; from < total;) {
        qsizetype to = std::min(total, from + PartUnits);
        // A surrogate pair stays whole: its halves alone would be characters no encoding holds.
        if (to < total && QChar::isHighSurrogate(job.text.at(to - 1)))
            --to;
        marks.clear();
        for (; mark != job.marks.end() && mark->position < to; ++mark)
            marks.push_back({mark->position - from, mark->value});
        if (findUnencodable(partOf(job.text, from, to), job.format, marks).position >= 0)
            return false;
        from = to;
        reading.unlock();
        reading.lock();
        if (m_cancelled) {
            cancelled = true;
            throw HostError(QString());
        }
    }
    return true;
}

void BackupWriter::run(const BackupJob &job)
{
    m_outcome = {};
    bool cancelled = m_cancelled;
    QString path = job.backupPath;
    try {
        if (cancelled)
            throw HostError(QString());
        // The name first: a kill before the backup's own line is written still finds the
        // document's name. It reads nothing of the store, so it is written before the lock is
        // taken; a failure is told as the backup's, which it stops.
        if (job.pendingNameRecord)
            writeFileAtomically(job.namePath, job.pendingNameRecord());
    } catch (const HostError &error) {
        if (!cancelled)
            m_outcome = {false, path, error.reason()};
        return;
    } catch (const std::bad_alloc &) {
        m_outcome = {false, path, QStringLiteral("メモリが足りません。")};
        return;
    }
    std::unique_lock<std::mutex> reading(m_reading);
    cancelled = m_cancelled;
    try {
        if (cancelled)
            throw HostError(QString());
        // What Save would write, and losslessly: text the document's encoding cannot hold makes
        // the backup UTF-8.
        TextFormat format = job.format;
        if (!holdsAll(job, reading, cancelled))
            format.encoding = Encoding::Utf8Bom;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        qint64 written = 0;
        writeFileAtomically(path, [&](const FileSystem::PieceWriter &write) {
            const bool whole = writeDocument(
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
            // The store is read no more: an edit need not wait for the flush and the rename.
            if (reading.owns_lock())
                reading.unlock();
            return whole;
        });
        path = job.namePath;
        writeFileAtomically(path, job.nameRecord(digest.result().toHex()));
        m_outcome.written = true;
    } catch (const HostError &error) {
        if (!cancelled)
            m_outcome = {false, path, error.reason()};
    } catch (const std::bad_alloc &) {
        m_outcome = {false, path, QStringLiteral("メモリが足りません。")};
    }
}
