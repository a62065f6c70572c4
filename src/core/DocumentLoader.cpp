#include "core/DocumentLoader.h"

#include "core/MemoryBudget.h"
#include "editor/Document.h"
#include "host/ErrorText.h"
#include "host/HostError.h"
#include "host/HostServices.h"
#include "text/HelperThreads.h"
#include "text/LineBreaks.h"

#include <QFileInfo>

#include <algorithm>
#include <future>
#include <new>

namespace {

// What the end of decoded text must keep back from the document until more text follows: a break
// (its CR may meet an LF, and the file's last break is not put in at all) or the first half of a
// surrogate pair.
qsizetype heldBackLength(QStringView text)
{
    if (text.endsWith(u"\r\n"))
        return 2;
    if (text.endsWith(u'\n') || text.endsWith(u'\r')
        || (!text.isEmpty() && text.back().isHighSurrogate()))
        return 1;
    return 0;
}

std::optional<LineBreak> finalLineBreak(QStringView text)
{
    if (text.endsWith(u"\r\n"))
        return LineBreak::CrLf;
    if (text.endsWith(u'\n'))
        return LineBreak::Lf;
    if (text.endsWith(u'\r'))
        return LineBreak::Cr;
    return std::nullopt;
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

void refuseWhenTooLarge(qint64 size)
{
    if (size > largestLoadableFile()) {
        throw HostError(
            QStringLiteral("ファイルが大きすぎます（%1 MB）。開けるのは %2 MB までです。")
                .arg(megabytes(size), megabytes(largestLoadableFile())));
    }
    const qint64 needed = memoryForDocument(size);
    const qint64 available = memoryAvailableToProcess();
    if (needed > available) {
        throw HostError(
            QStringLiteral(
                "ファイルが大きすぎます（%1 MB）。開くにはおよそ %2 MB のメモリが要りますが、"
                "使えるのは %3 MB ほどです。")
                .arg(megabytes(size), megabytes(needed), megabytes(qMax<qint64>(available, 0))));
    }
}

const QString outOfMemory = Reason::outOfMemory;

// The encoding the user asked for. UTF-8 is one choice whichever way the file begins: its mark, or
// none, stays as the file has it.
Encoding chosenEncoding(RegularFile &file, Encoding chosen)
{
    if (chosen != Encoding::Utf8 && chosen != Encoding::Utf8Bom)
        return chosen;
    QByteArray start(3, Qt::Uninitialized);
    start.truncate(qMax<qint64>(0, file.read(start.data(), start.size())));
    file.rewind();
    return start == byteOrderMark(Encoding::Utf8Bom) ? Encoding::Utf8Bom : Encoding::Utf8;
}

// The room a file's text may need: no encoding we read makes more than one UTF-16 unit of a byte,
// but for the few escapes ISO-2022-JP may add at its end (see StreamDecoder::unitsAtMost).
qsizetype roomFor(qint64 fileSize)
{
    return qsizetype(fileSize) + 64;
}

} // namespace

DocumentLoader::DocumentLoader(const QString &path, std::optional<Encoding> encoding)
    : m_source(path)
{
    m_size = m_source.size();
    refuseWhenTooLarge(m_size);
    m_file.format.encoding = encoding ? chosenEncoding(m_source, *encoding) : guessEncoding();
    m_decoder = StreamDecoder(m_file.format.encoding, &m_file.format.duplicates, &m_marks);
    m_nextPiece.setInterval(0);
    m_holdWhile = qEnvironmentVariable("VELMORA_TEST_HOLD_LOAD");
    connect(&m_nextPiece, &QTimer::timeout, this, &DocumentLoader::loadNextPiece);
}

// A small file is weighed whole, in pieces, before it is read again to be decoded. A large one is
// guessed from its first piece, which stays read for the first turn; the rest is weighed as it is
// decoded. Either way no more than a piece of its bytes is held at a time, so that they never add
// to the memory the document needs (see MemoryBudget.cpp).
Encoding DocumentLoader::guessEncoding()
{
    EncodingDetector detector;
    m_bytes.resize(PieceSize);
    if (m_size > ReadAtOnce) {
        readAhead();
        if (detector.feed(QByteArrayView(m_ahead.constData(), m_aheadSize)))
            return detector.finish();
        const Encoding guess = detector.answerSoFar();
        m_detector = std::move(detector);
        return guess;
    }
    for (qint64 read = 0; read < m_size;) {
        const qint64 got = m_source.read(m_bytes.data(), qMin(PieceSize, m_size - read));
        if (got <= 0 || detector.feed(QByteArrayView(m_bytes.constData(), got)))
            break;
        read += got;
    }
    m_source.rewind();
    return detector.finish();
}

// Once the weighing is done: true when its answer is not the encoding the text is being read in,
// and the load has started over in the right one.
bool DocumentLoader::restartUnlessGuessed(Encoding answer)
{
    m_detector.reset();
    if (answer == m_file.format.encoding)
        return false;
    m_file.format = TextFormat {answer, {}};
    m_marks.clear();
    m_decoder = StreamDecoder(answer, &m_file.format.duplicates, &m_marks);
    m_source.rewind();
    m_read = 0;
    m_aheadSize = -1;
    m_decoded = 0;
    m_putIn = 0;
    m_documentBreakKnown = false;
    m_documentBreak = LineBreak::CrLf;
    m_document->restartLoading();
    m_document->setDocumentBreak(m_documentBreak);
    m_document->reserve(roomFor(m_size));
    return true;
}

DocumentLoader::~DocumentLoader()
{
    if (m_next.valid()) // the helper works on this loader's buffers
        m_next.wait();
    // Given way to another load or a new document: the document is no longer waiting for this one.
    if (!m_finished && m_document && m_document->isLoading())
        m_document->endLoading();
}

int DocumentLoader::percentDone() const
{
    if (m_finished)
        return 100;
    return m_size > 0 ? int(qMin<qint64>(99, m_read * 100 / m_size)) : 0;
}

void DocumentLoader::start(Document &document, HostServices &host)
{
    m_document = &document;
    document.setText(QString());
    document.setDocumentBreak(m_documentBreak);
    document.beginLoading([this, &host] {
        host.beginBusy();
        finishNow();
        host.endBusy();
    });
    document.lendLoadRoom([this] {
        if (m_next.valid())
            m_next.wait();
    });
    try {
        document.reserve(roomFor(m_size));
    } catch (const std::bad_alloc &) {
        m_readError = outOfMemory;
        end();
        return;
    }
    if (m_size <= ReadAtOnce)
        finishNow();
    else
        m_nextPiece.start();
}

void DocumentLoader::loadNextPiece()
{
    // Text placed by code (a new document) took the load's place.
    if (!m_document || !m_document->isLoading()) {
        m_nextPiece.stop();
        if (m_next.valid())
            m_next.wait();
        m_source.close();
        return;
    }
    // A test that must act while a load is under way holds it here, between two pieces, for as
    // long as it needs, however fast the load would otherwise be over. What needs the whole text
    // (finishNow) does not wait for it.
    if (!m_holdWhile.isEmpty()) {
        const bool held = QFileInfo::exists(m_holdWhile);
        m_nextPiece.setInterval(held ? 10 : 0);
        if (held)
            return;
    }
    if (!readPiece()) {
        end();
        return;
    }
    // Text placed while the piece went in (a signal of the document's) took the load's place.
    if (m_document && m_document->isLoading())
        Q_EMIT progressed(percentDone());
}

void DocumentLoader::finishNow()
{
    if (m_finished || m_finishing || !m_document)
        return;
    m_finishing = true;
    while (readPiece()) { }
    end();
}

bool DocumentLoader::readPiece()
{
    try {
        return readAndPutIn();
    } catch (const HostError &error) {
        m_readError = error.reason();
    } catch (const std::bad_alloc &) {
        m_readError = outOfMemory;
    }
    return false;
}

// Reads the piece after the one being decoded (on this thread, while the helper decodes).
void DocumentLoader::readAhead()
{
    m_ahead.resize(PieceSize);
    // No more than the size the memory was checked for, should the file grow meanwhile.
    m_aheadSize = qMax<qint64>(0, m_source.read(m_ahead.data(), qMin(PieceSize, m_size - m_read)));
    m_read += m_aheadSize;
}

// The piece read ahead is decoded on a helper thread while this one puts the last piece into the
// document and reads the next, and the detector weighs it on a third meanwhile: the decoder, the
// detector, m_bytes and the document's room after the units decoded before belong to the helper
// until its result is taken. The piece is decoded where it stays, so that it is not copied.
void DocumentLoader::startNext()
{
    if (m_aheadSize < 0)
        readAhead();
    std::swap(m_bytes, m_ahead);
    const qint64 got = std::exchange(m_aheadSize, -1);
    char16_t *const room = m_document->loadRoom(m_decoder.unitsAtMost(got), m_decoded) + m_decoded;
    m_next = runOn(tasksThatWait(), [this, got, room] {
        Decoded next;
        next.got = got;
        if (got == 0)
            return next;
        const QByteArrayView piece(m_bytes.constData(), got);
        HelperResult<bool> settled;
        if (m_detector)
            settled
                = runOn(tasksThatDoNotWait(), [this, piece] { return m_detector->feed(piece); });
        try {
            next.units = m_decoder.decode(piece, room);
        } catch (...) {
            if (settled.valid())
                settled.wait(); // it reads the piece
            throw;
        }
        next.settled = settled.valid() && settled.get();
        return next;
    });
}

bool DocumentLoader::readAndPutIn()
{
    if (!m_next.valid())
        startNext();
    const Decoded next = m_next.get();
    m_decoded += next.units;
    if (next.settled && restartUnlessGuessed(m_detector->finish()))
        return true;
    if (next.got <= 0) {
        if (m_detector && restartUnlessGuessed(m_detector->finish()))
            return true;
        char16_t *const room = m_document->loadRoom(m_decoder.unitsAtMost(0), m_decoded);
        m_decoded += m_decoder.finish(room + m_decoded);
        QStringView text = decodedText();
        m_file.finalBreak = finalLineBreak(text);
        if (m_file.finalBreak)
            text.chop(lineBreakLength(*m_file.finalBreak));
        putIn(text);
        return false;
    }
    const qsizetype heldBack = heldBackLength(decodedText());
    startNext();
    putIn(decodedText().first(m_decoded - heldBack));
    readAhead();
    return true;
}

// What was decoded into the room and is not yet in the document.
QStringView DocumentLoader::decodedText()
{
    return QStringView(m_document->loadRoom(0, m_decoded), m_decoded);
}

// The first units of the room go in where they are; what follows them is then the room's start.
void DocumentLoader::putIn(QStringView ready)
{
    noteDocumentBreak(ready);
    m_document->appendWritten(ready.size());
    m_putIn += ready.size();
    m_decoded -= ready.size();
}

// The document's break is the first one of the file: what Enter types, from the first line on.
void DocumentLoader::noteDocumentBreak(QStringView ready)
{
    if (m_documentBreakKnown)
        return;
    const LineBreak first = LineBreakScanner(ready).next(0).kind;
    if (first == LineBreak::None)
        return;
    m_documentBreakKnown = true;
    m_documentBreak = first;
    m_document->setDocumentBreak(first);
}

void DocumentLoader::end()
{
    if (m_next.valid()) // a piece read ahead of a failure
        m_next.wait();
    m_nextPiece.stop();
    m_detector.reset();
    m_finished = true;
    m_source.close();
    if (!m_documentBreakKnown) {
        // No break but perhaps the final one, which the lines typed later then follow.
        m_documentBreak = m_file.finalBreak.value_or(LineBreak::CrLf);
        if (m_document)
            m_document->setDocumentBreak(m_documentBreak);
    }
    m_bytes = QByteArray();
    m_ahead = QByteArray();
    // Marks on the final break are the save's, which writes that break after the text.
    while (!m_marks.empty() && m_marks.back().position >= m_putIn) {
        m_file.finalBreakMarks.insert(m_file.finalBreakMarks.begin(),
            {m_marks.back().position - m_putIn, m_marks.back().value});
        m_marks.pop_back();
    }
    if (m_document && m_readError.isEmpty()) {
        m_document->setMarks(std::exchange(m_marks, {}));
        // The line of the first escape, for the report: the store's row index has it, so the
        // pieces were never counted for it.
        if (m_decoder.firstInvalid() >= 0)
            m_firstInvalidLine = m_document->store().lineAt(m_decoder.firstInvalid()) + 1;
    }
    if (m_document)
        m_document->endLoading();
    Q_EMIT finished();
}
