#include "core/DocumentLoader.h"

#include "core/MemoryBudget.h"
#include "editor/Document.h"
#include "host/ErrorText.h"
#include "host/HostError.h"
#include "text/LineBreaks.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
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

const QString outOfMemory = QStringLiteral("メモリが足りません。");

// The encoding of the whole file. Its bytes are let go before the text is made, so that they never
// add to the memory the document needs (see MemoryBudget.cpp).
Encoding encodingOf(RegularFile &file)
{
    return detectEncoding(file.readAll());
}

} // namespace

DocumentLoader::DocumentLoader(const QString &path)
    : m_source(path)
{
    m_size = m_source.size();
    refuseWhenTooLarge(m_size);
    m_file.format.encoding = encodingOf(m_source);
    m_decoder = StreamDecoder(m_file.format.encoding, &m_file.format.duplicates, &m_marks);
    m_nextPiece.setInterval(0);
    connect(&m_nextPiece, &QTimer::timeout, this, &DocumentLoader::loadNextPiece);
}

DocumentLoader::~DocumentLoader()
{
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

void DocumentLoader::start(Document &document)
{
    m_document = &document;
    document.setText(QString());
    document.setDocumentBreak(m_documentBreak);
    document.beginLoading([this] {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        finishNow();
        QGuiApplication::restoreOverrideCursor();
    });
    try {
        // No encoding we read makes more than one UTF-16 unit of a byte.
        document.reserve(qsizetype(m_size));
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
        m_source.close();
        return;
    }
    if (!readPiece()) {
        end();
        return;
    }
    emit progressed(percentDone());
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

bool DocumentLoader::readAndPutIn()
{
    m_bytes.resize(PieceSize);
    // No more than the size the memory was checked for, should the file grow meanwhile.
    const qint64 got = m_source.read(m_bytes.data(), qMin(PieceSize, m_size - m_read));
    if (got <= 0) {
        m_decoder.finish(m_text);
        m_file.finalBreak = finalLineBreak(m_text);
        if (m_file.finalBreak)
            m_text.chop(lineBreakLength(*m_file.finalBreak));
        putIn(m_text.size());
        return false;
    }
    m_read += got;
    m_decoder.decode(QByteArrayView(m_bytes.constData(), got), m_text);
    putIn(m_text.size() - heldBackLength(m_text));
    return true;
}

void DocumentLoader::putIn(qsizetype readyLength)
{
    const QStringView ready = QStringView(m_text).first(readyLength);
    noteDocumentBreak(ready);
    // The line of the first escape, for the report at the end: breaks are counted until it is in.
    if (m_firstInvalidLine == 0) {
        const qsizetype firstInvalid = m_decoder.firstInvalid();
        if (firstInvalid >= 0 && firstInvalid < m_putIn + readyLength)
            m_firstInvalidLine = m_breaksPutIn + lineNumberAt(ready, firstInvalid - m_putIn);
        else
            m_breaksPutIn += countLineBreaks(ready);
    }
    m_document->appendLoaded(ready);
    m_putIn += readyLength;
    m_text.remove(0, readyLength);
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
    m_nextPiece.stop();
    m_finished = true;
    m_source.close();
    if (!m_documentBreakKnown) {
        // No break but perhaps the final one, which the lines typed later then follow.
        m_documentBreak = m_file.finalBreak.value_or(LineBreak::CrLf);
        if (m_document)
            m_document->setDocumentBreak(m_documentBreak);
    }
    m_bytes = QByteArray();
    m_text = QString();
    if (m_document && m_readError.isEmpty())
        m_document->setMarks(std::exchange(m_marks, {}));
    if (m_document)
        m_document->endLoading();
    emit finished();
}
