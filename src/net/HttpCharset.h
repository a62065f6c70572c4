#pragma once

#include "text/StreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8" gives "UTF-8"), without
// quotes; empty when there is none.
QByteArray charsetOfContentType(QByteArrayView contentType);

// Decodes an answer's body, which arrives in pieces, in the charset the server declared. CP932 and
// the Unicode forms go through the document codec, which keeps bad bytes as escapes; other
// charsets (EUC-JP, ISO-2022-JP, the Latin ones, ...) through ICU. A charset that neither knows is
// read as CP932, the ANSI code page.
//
// Without a charset the body's encoding is detected as a file's is, from the first SampleBytes
// from its first byte that is not ASCII (or from all of it, when shorter): ASCII reads the same in
// every candidate, so it is shown as it comes, and only what follows waits for the decision, made
// early when the server pauses (settle), so that a slow answer is not held back.
class HttpBodyDecoder
{
public:
    static constexpr qsizetype SampleBytes = 64 * 1024;

    explicit HttpBodyDecoder(QByteArrayView charset = {});

    void decode(QByteArrayView piece, QString &text);
    // Where the document codec decodes, the text of a piece can be written straight where it
    // stays: the room it needs, or -1 (ICU, or the encoding still undecided), and the decoding
    // into that room, which returns the units written.
    qsizetype unitsAtMost(qsizetype pieceBytes) const
    {
        return m_codec && !m_detecting ? m_codec->unitsAtMost(pieceBytes) : -1;
    }
    qsizetype decode(QByteArrayView piece, char16_t *out) { return m_codec->decode(piece, out); }
    void finish(QString &text);
    // No more bytes for now: an undecided encoding is decided on what has come.
    void settle(QString &text);

    // The decoder chosen: "CP932", "UTF-8", "UTF-16LE", "UTF-16BE", or the ICU name; empty while
    // the encoding of a body without a charset is still undecided.
    QString name() const { return m_name; }

private:
    void useCodec(Encoding encoding);
    void decide(QString &text, bool whole);

    bool m_detecting = false;
    bool m_asciiShown = false; // ASCII went ahead of the bytes held for the decision
    QByteArray m_held;
    std::optional<StreamDecoder> m_codec;
    QStringDecoder m_icu;
    QString m_name;
};
