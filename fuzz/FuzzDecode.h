#pragma once

#include "text/DecodeInParts.h"
#include "text/DocumentCodec.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

// The fuzzer's input as the decoding targets read it: the first byte picks where the rest is cut
// into two pieces and how long the parts are; the rest is the bytes to decode.
struct DecodeInput
{
    QByteArrayView bytes;
    qsizetype cut = 0;
    qsizetype partBytes = 4;

    DecodeInput(const uint8_t *data, size_t size)
    {
        if (size == 0)
            return;
        bytes = QByteArrayView(data + 1, qsizetype(size - 1));
        cut = data[0] % (bytes.size() + 1);
        partBytes = 4 + data[0] % 64;
    }
};

// What a decoder made of the fuzzer's bytes in parts side by side, as a large piece of a load is
// decoded: the text and the tally of its escapes.
struct DecodedSideBySide
{
    QString text;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;
};

inline DecodedSideBySide decodeSideBySide(Encoding encoding, QByteArrayView bytes,
    qsizetype partBytes, DuplicateForms *forms, std::vector<TextMark> &marks)
{
    DecodedSideBySide decoded;
    decoded.text.resize(bytes.size());
    DecodeOutput out;
    out.begin = out.cursor = reinterpret_cast<char16_t *>(decoded.text.data());
    out.marks = &marks;
    decodeInParts(encoding, reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), true, out,
        forms, partBytes);
    decoded.text.truncate(out.cursor - out.begin);
    decoded.invalidCount = out.invalidCount;
    decoded.firstInvalid = out.firstInvalid;
    return decoded;
}

// What a stream decoder made of bytes: the text, its marks and the tally of its escapes.
struct StreamDecoded
{
    QString text;
    std::vector<TextMark> marks;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;

    bool operator==(const StreamDecoded &) const = default;
};

// Bytes through a stream decoder of encoding, cut before each of the given places and then, with
// everyByte, a byte at a time (where the decoder never has a whole block).
inline StreamDecoded decodeCut(
    Encoding encoding, QByteArrayView bytes, std::initializer_list<qsizetype> cuts, bool everyByte)
{
    StreamDecoded decoded;
    StreamDecoder decoder(encoding, nullptr, &decoded.marks);
    qsizetype from = 0;
    const auto upTo = [&](qsizetype cut) {
        decoder.decode(bytes.sliced(from, cut - from), decoded.text);
        from = cut;
    };
    for (const qsizetype cut : cuts)
        upTo(cut);
    while (everyByte && from < bytes.size())
        upTo(from + 1);
    upTo(bytes.size());
    decoder.finish(decoded.text);
    decoded.invalidCount = decoder.invalidCount();
    decoded.firstInvalid = decoder.firstInvalid();
    return decoded;
}
