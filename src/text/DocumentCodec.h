#pragma once

// Reading and writing whole documents: which encoding a file is in, its text, and the bytes that
// give the same file back. Everything of the text encodings layer is reachable from here.

#include "text/Cp932Codec.h"
#include "text/Encoding.h"
#include "text/EucJpCodec.h"
#include "text/Iso2022JpCodec.h"
#include "text/StreamDecoder.h"
#include "text/TextSpans.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <span>

// How a document is written: its encoding, and for CP932 the codes it uses where a character has
// two. A new document is CP932 with Windows' choice.
struct TextFormat
{
    Encoding encoding = Encoding::Cp932;
    DuplicateForms duplicates;

    friend bool operator==(const TextFormat &, const TextFormat &) = default;
};

struct DecodedDocument
{
    QString text; // the whole file as UTF-16, its final line break still included
    TextFormat format;
    std::vector<TextMark>
        marks; // what a save needs besides text and format to write the same bytes
    qsizetype invalidCount = 0; // bytes kept as escapes
    qsizetype firstInvalid = -1; // index in text of the first escape, -1 when none
};

// Detects the encoding, drops the byte-order mark and decodes the rest.
DecodedDocument decodeDocument(QByteArrayView bytes);

// The first character of text that format's encoding cannot hold (or that would not read back the
// same); position -1 when all fit. Marks are those of the decoded document, moved with the edits
// of its text since (see TextStore), in ascending order of position.
Unencodable findUnencodable(
    QStringView text, const TextFormat &format, std::span<const TextMark> marks = {});

// The bytes of the file: the byte-order mark where the format has one, then the text, every
// marked unit as it was read.
QByteArray encodeDocument(QStringView text, const TextFormat &format,
    Unmappable how = Unmappable::Question, std::span<const TextMark> marks = {});

// Where a document's bytes go, piece after piece; false (with errno set) stops the writing.
using ByteSink = std::function<bool(QByteArrayView)>;

// The same bytes as encodeDocument of the text the spans hold, handed to sink in pieces of about
// pieceUnits units each, encoded straight from the spans: a save of a large document costs a
// piece's bytes, not a copy of the text and of its file. False when sink refused a piece. Ending
// (the file's final break) follows the text as if it were part of it; marks past the text are its.
bool writeDocument(const TextSpans &text, const TextFormat &format, Unmappable how,
    std::span<const TextMark> marks, const ByteSink &sink, qsizetype pieceUnits = 64 * 1024,
    QStringView ending = {});
// findUnencodable for the text the spans hold.
Unencodable findUnencodable(const TextSpans &text, const TextFormat &format,
    std::span<const TextMark> marks = {}, qsizetype pieceUnits = 64 * 1024);
