#pragma once

#include "editor/DocumentFile.h"
#include "host/RegularFile.h"
#include "text/Encoding.h"
#include "text/HelperThreads.h"
#include "text/StreamDecoder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <future>
#include <optional>

class Document;
class HostServices;

// Reads a document file into a Document in pieces, one piece per turn of the event loop, so that
// the window shows at once and goes on answering while a large file fills in. A small file is read
// whole at once. Whatever needs the whole text meanwhile (a save, a tool, an edit) makes the
// document wait: it calls finishNow(), which reads the rest without returning to the event loop,
// under a busy cursor.
//
// The document gets exactly the text a whole read would give it: one stateful decoder runs over the
// pieces, a break is never split between two pieces (a CR that ends one and the LF that starts the
// next are one CR LF), and the final break of the file is held back and noted, not put in.
//
// The encoding of a large file is found as it is read, so that the file is read once and the
// window answers from the start: the first piece gives a guess to decode by. Each piece is
// decoded on a helper thread while the UI thread puts the piece before into the document and reads
// the one after, and weighed for the encoding on another meanwhile. When the whole file (or a
// settled answer before its end) rules the guess out, the load starts over in the right encoding:
// the same text as if it had been known before, at the cost of a second read for such files alone.
class DocumentLoader : public QObject
{
    Q_OBJECT

public:
    // Bytes read and decoded per piece: big enough that a 100 MB file takes about fifty turns (each
    // turn costs something of its own), small enough that each turn stays within a few frames.
    static constexpr qint64 PieceSize = qint64(1) << 21;
    // Files up to this size are read in one go, before LoadTextFile returns.
    static constexpr qint64 ReadAtOnce = 2 * PieceSize;

    // Opens path, checks that its document fits into memory and finds its encoding. Throws
    // HostError with the reason when the file cannot be read, is no regular file or is too large.
    // Given an encoding, reads the file in that one instead (UTF-8 with the mark if it has one).
    explicit DocumentLoader(const QString &path, std::optional<Encoding> encoding = std::nullopt);
    ~DocumentLoader() override;

    const QString &path() const { return m_source.path(); }

    const TextFormat &format() const { return m_file.format; }

    // Empties the document and starts filling it. A small file is in when this returns (finished,
    // perhaps with a readError()). host shows its busy cursor while a wait for the rest is on.
    void start(Document &document, HostServices &host);
    // Reads and puts in everything that is left, now.
    void finishNow();

    bool isFinished() const { return m_finished; }
    int percentDone() const;

    // Known once finished: the break Enter makes (the document has it already) and the one that
    // ended the file (file(), which names no file); the escaped bytes and the 1-based line of the
    // first; the reason when reading failed half way (the document then holds only the start of
    // the file).
    LineBreak documentBreak() const { return m_documentBreak; }
    const DocumentFile &file() const { return m_file; }
    qsizetype invalidCount() const { return m_decoder.invalidCount(); }
    qsizetype firstInvalidLine() const { return m_firstInvalidLine; }
    const QString &readError() const { return m_readError; }

Q_SIGNALS:
    void progressed(int percent);
    void finished();

private:
    Encoding guessEncoding();
    bool restartUnlessGuessed(Encoding answer);
    void loadNextPiece();
    bool readPiece(); // false at the end of the file, or when reading failed (readError())
    bool readAndPutIn();
    void readAhead();
    void startNext();
    QStringView decodedText();
    void putIn(QStringView ready);
    void noteDocumentBreak(QStringView ready);
    void end();

    RegularFile m_source;
    qint64 m_size = 0;
    qint64 m_read = 0;
    DocumentFile m_file;
    LineBreak m_documentBreak = LineBreak::CrLf;
    StreamDecoder m_decoder;
    std::vector<TextMark> m_marks; // for the document, once the text is in
    QPointer<Document> m_document;
    QTimer m_nextPiece;
    // For tests: while a file of this name exists, the pieces wait (see loadNextPiece).
    QString m_holdWhile;

    std::optional<EncodingDetector> m_detector; // while the encoding is a guess
    QByteArray m_bytes; // the piece being decoded
    QByteArray m_ahead; // the one after it, read meanwhile
    qint64 m_aheadSize = -1; // its bytes, 0 at the end of the file; -1 before it is read
    // Units decoded into the document's room (see Document::loadRoom) and not yet put in: the
    // end of the piece before, held back, and the piece last decoded. The next piece is decoded
    // after them while they go in.
    qsizetype m_decoded = 0;
    qsizetype m_putIn = 0; // units of the text already in the document
    qsizetype m_firstInvalidLine = 0;
    bool m_documentBreakKnown = false;
    bool m_finished = false;
    bool m_finishing = false;
    QString m_readError;

    struct Decoded
    {
        qint64 got = 0; // bytes read, 0 at the end of the file
        qsizetype units = 0; // decoded from them
        bool settled = false; // the detector's answer is known
    };
    // The next piece on its way. Last, so that it is waited for before anything it uses goes.
    HelperResult<Decoded> m_next;
};
