#pragma once

#include "text/Cp932Codec.h"
#include "text/Encoding.h"
#include "text/Iso2022JpCodec.h"

#include <QByteArray>
#include <QString>

// Decodes text that arrives in pieces (a socket, a file read in blocks): a character cut between
// two pieces is decoded whole, and what is still open at the end comes out of finish() as escapes.
// The byte-order mark of an encoding that has one is skipped at the very start.
class StreamDecoder
{
public:
    // When `seen` is given, the duplicate-code forms met are noted there, and when `marks` is, the
    // units a save must write in another way than their encoding's own (see DecodeOutput): what a
    // document keeps so that a save writes back what was read.
    explicit StreamDecoder(Encoding encoding = Encoding::Cp932, DuplicateForms *seen = nullptr,
        std::vector<TextMark> *marks = nullptr);

    QString decode(QByteArrayView piece);
    QString finish();
    // The same, appending to `text`, for large inputs.
    void decode(QByteArrayView piece, QString &text);
    void finish(QString &text);
    // The same, writing straight into out (room where the text will stay, such as a document's
    // gap), which has room for unitsAtMost(piece.size()) units; returns the units written.
    qsizetype decode(QByteArrayView piece, char16_t *out);
    qsizetype finish(char16_t *out); // room for unitsAtMost(0)
    // No encoding makes more than one unit per byte, but for the designations ISO-2022-JP keeps
    // at the end.
    qsizetype unitsAtMost(qsizetype pieceBytes) const { return m_pending.size() + pieceBytes + 16; }

    Encoding encoding() const { return m_encoding; }
    // Bytes kept as escapes so far, and the index of the first in the whole output (-1: none).
    qsizetype invalidCount() const { return m_invalidCount; }
    qsizetype firstInvalid() const { return m_firstInvalid; }

private:
    qsizetype decodeBytes(const QByteArray &bytes, bool atEnd, DecodeOutput &out);
    qsizetype decodeBytes(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);
    void decodeInto(QByteArrayView piece, bool atEnd, QString &text);
    qsizetype decodeInto(QByteArrayView piece, bool atEnd, char16_t *out);
    QByteArrayView takeByteOrderMark(QByteArrayView piece);

    Encoding m_encoding;
    DuplicateForms *m_seen;
    std::vector<TextMark> *m_marks;
    QByteArray m_pending; // the start of a sequence the next piece completes
    bool m_lookingForMark; // still at the start, where a byte-order mark may stand
    qsizetype m_produced = 0;
    qsizetype m_invalidCount = 0;
    qsizetype m_firstInvalid = -1;
    Iso2022JpState m_iso2022Jp;
};
