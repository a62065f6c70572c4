#include "text/DocumentCodec.h"

#include "text/EncodingUtf.h"

DecodedDocument decodeDocument(QByteArrayView bytes)
{
    DecodedDocument document;
    document.format.encoding = detectEncoding(bytes);
    StreamDecoder decoder(document.format.encoding, &document.format.duplicates, &document.marks);
    decoder.decode(bytes, document.text);
    decoder.finish(document.text);
    document.text.squeeze(); // the decoder reserved a unit per byte
    document.invalidCount = decoder.invalidCount();
    document.firstInvalid = decoder.firstInvalid();
    return document;
}

Unencodable findUnencodable(
    QStringView text, const TextFormat &format, std::span<const TextMark> marks)
{
    switch (format.encoding) {
    case Encoding::Cp932:
        return findUnencodableCp932(text, format.duplicates, marks);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return findUnencodableUtf8(text);
    case Encoding::EucJp:
        return findUnencodableEucJp(text, marks);
    case Encoding::Iso2022Jp:
        return findUnencodableIso2022Jp(text, marks);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return {};
}

QByteArray encodeDocument(
    QStringView text, const TextFormat &format, Unmappable how, std::span<const TextMark> marks)
{
    QByteArray bytes = byteOrderMark(format.encoding).toByteArray();
    switch (format.encoding) {
    case Encoding::Cp932:
        encodeCp932(text, format.duplicates, how, bytes, marks);
        break;
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        encodeUtf8(text, how, bytes);
        break;
    case Encoding::Utf16LE:
        encodeUtf16(text, false, bytes, marks);
        break;
    case Encoding::Utf16BE:
        encodeUtf16(text, true, bytes, marks);
        break;
    case Encoding::EucJp:
        encodeEucJp(text, how, bytes, marks);
        break;
    case Encoding::Iso2022Jp:
        encodeIso2022Jp(text, how, bytes, marks);
        break;
    }
    bytes.squeeze();
    return bytes;
}

namespace {

// A piece may end after any unit that is no surrogate: no encoder looks past such a unit (only an
// escape looks at the units after it), and no surrogate pair or run of escapes is cut.
bool safeCutAfter(QStringView text, qsizetype cut)
{
    return cut == 0 || !QChar::isSurrogate(text[cut - 1].unicode());
}

// Calls piece(units, offset) for consecutive pieces of text[from, to), about pieceUnits long, cut
// where safeCutAfter allows; to must be such a place or the end of the whole text.
template<typename Piece>
bool forPiecesOf(QStringView text, qsizetype from, qsizetype to, qsizetype offset,
    qsizetype pieceUnits, Piece &piece)
{
    while (from < to) {
        qsizetype cut = qMin(to, from + pieceUnits);
        if (cut < to) {
            qsizetype back = cut;
            while (back > from && !safeCutAfter(text, back))
                --back;
            if (back == from) {
                while (cut < to && !safeCutAfter(text, cut))
                    ++cut;
            } else {
                cut = back;
            }
        }
        if (!piece(text.sliced(from, cut - from), offset + from))
            return false;
        from = cut;
    }
    return true;
}

// Every piece of the whole text in order. Where the gap falls inside a run of surrogates (a pair
// split by it), the run is copied into one small piece of its own.
template<typename Piece>
bool forPieces(const TextSpans &text, qsizetype pieceUnits, Piece piece)
{
    const QStringView front = text.front;
    const QStringView back = text.back;
    if (back.isEmpty() || safeCutAfter(front, front.size())) {
        return forPiecesOf(front, 0, front.size(), 0, pieceUnits, piece)
            && forPiecesOf(back, 0, back.size(), front.size(), pieceUnits, piece);
    }
    qsizetype frontEnd = front.size();
    while (frontEnd > 0 && !safeCutAfter(front, frontEnd))
        --frontEnd;
    qsizetype backStart = 1;
    while (backStart < back.size() && !safeCutAfter(back, backStart))
        ++backStart;
    QString seam;
    seam.append(front.sliced(frontEnd));
    seam.append(back.first(backStart));
    return forPiecesOf(front, 0, frontEnd, 0, pieceUnits, piece)
        && piece(QStringView(seam), frontEnd)
        && forPiecesOf(back, backStart, back.size(), front.size(), pieceUnits, piece);
}

// The marks that fall in [offset, offset + units), counted from offset; marks is moved past them.
std::span<const TextMark> marksIn(std::span<const TextMark> &marks, qsizetype offset,
    qsizetype units, std::vector<TextMark> &into)
{
    into.clear();
    while (!marks.empty() && marks.front().position < offset)
        marks = marks.subspan(1);
    while (!marks.empty() && marks.front().position < offset + units) {
        into.push_back({marks.front().position - offset, marks.front().value});
        marks = marks.subspan(1);
    }
    return into;
}

} // namespace

bool writeDocument(const TextSpans &text, const TextFormat &format, Unmappable how,
    std::span<const TextMark> marks, const ByteSink &sink, qsizetype pieceUnits, QStringView ending)
{
    if (!sink(byteOrderMark(format.encoding)))
        return false;
    QByteArray bytes;
    if (format.encoding == Encoding::Iso2022Jp) {
        // Its bytes depend on the set the text before left designated, and a save returns to
        // ASCII only at the very end: text and ending are one run for the encoder. Files in this
        // encoding are mail-sized, so the copy costs little.
        QString whole;
        whole.reserve(text.size() + ending.size());
        whole.append(text.front).append(text.back).append(ending);
        encodeIso2022Jp(whole, how, bytes, marks);
        return sink(bytes);
    }
    std::vector<TextMark> pieceMarks;
    const qsizetype total = text.size();
    const bool written = forPieces(text, pieceUnits, [&](QStringView piece, qsizetype offset) {
        bytes.resize(0); // keeps the room for the next piece
        std::span<const TextMark> inPiece = marksIn(marks, offset, piece.size(), pieceMarks);
        switch (format.encoding) {
        case Encoding::Cp932:
            encodeCp932(piece, format.duplicates, how, bytes, inPiece);
            break;
        case Encoding::Utf8:
        case Encoding::Utf8Bom:
            encodeUtf8(piece, how, bytes);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            // Only the text's very last unit can be an odd byte of its file.
            if (offset + piece.size() < total)
                inPiece = {};
            encodeUtf16(piece, format.encoding == Encoding::Utf16BE, bytes, inPiece);
            break;
        case Encoding::EucJp:
            encodeEucJp(piece, how, bytes, inPiece);
            break;
        case Encoding::Iso2022Jp:
            break;
        }
        return sink(bytes);
    });
    if (!written || ending.isEmpty())
        return written;
    const QByteArray tail
        = encodeDocument(ending, format, how, marksIn(marks, total, ending.size(), pieceMarks));
    return sink(QByteArrayView(tail).sliced(byteOrderMark(format.encoding).size()));
}

Unencodable findUnencodable(const TextSpans &text, const TextFormat &format,
    std::span<const TextMark> marks, qsizetype pieceUnits)
{
    Unencodable first;
    std::vector<TextMark> pieceMarks;
    forPieces(text, pieceUnits, [&](QStringView piece, qsizetype offset) {
        first = findUnencodable(piece, format, marksIn(marks, offset, piece.size(), pieceMarks));
        if (first.position < 0)
            return true;
        first.position += offset;
        return false;
    });
    return first;
}
