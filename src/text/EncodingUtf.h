#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QStringView>

#include <span>

// UTF-8 and UTF-16 with the same promise as CP932: what was read is written back byte for byte.

// The length (2 to 4) of the well-formed multi-byte UTF-8 sequence at p, with its code point; 0
// when the byte at p starts none (an ASCII byte included); -1 when the input ends before the
// sequence could be told complete or broken.
int utf8SequenceAt(const uchar *p, const uchar *end, char32_t &codePoint);

// Decoders with the calling convention of decodeCp932: out has room for `size` units (UTF-8) or
// 3 * size / 2 units (UTF-16); an incomplete sequence at the end is left for the next call unless
// atEnd. UTF-8 keeps each byte that starts no well-formed sequence as an escape and goes on at the
// next byte. UTF-16 keeps every unit as it is, lone surrogates included; an odd last byte becomes
// its escape, counted invalid and marked (in out.marks) with the byte.
qsizetype decodeUtf8(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);
qsizetype decodeUtf16(
    const uchar *bytes, qsizetype size, bool bigEndian, bool atEnd, DecodeOutput &out);
// decodeUtf8 as a processor without SSSE3 runs it: for the tests, which hold the two to the same
// text.
// The paths of decodeUtf8, each of which the tests hold to the same text: Plain as a processor
// with SSE2 alone runs it, then with SSSE3's byte shuffle and with AVX2. decodeUtf8 takes the best
// the processor runs; utf8PathRuns tells which it can, and decodeUtf8On runs one it can.
enum class Utf8Path { Plain, Ssse3, Avx2 };
bool utf8PathRuns(Utf8Path path);
qsizetype decodeUtf8On(
    Utf8Path path, const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);
qsizetype decodeUtf8WithoutShuffles(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);

// UTF-8 cannot hold a lone surrogate, nor an escape that would join the bytes after it into a
// character. Writing returns the first such character.
Unencodable encodeUtf8(QStringView text, Unmappable how, QByteArray &out);
Unencodable findUnencodableUtf8(QStringView text);
// encodeUtf8 on one of its vector paths (Plain: SSE2's), which the processor must run.
Unencodable encodeUtf8On(Utf8Path path, QStringView text, Unmappable how, QByteArray &out);
// The same one unit at a time, as machines without vector units run it: for the tests, which hold
// the two to the same bytes.
Unencodable encodeUtf8Scalar(QStringView text, Unmappable how, QByteArray &out);

// UTF-16 holds everything: each unit is written as it is, but for an escape at the very end that
// is marked with its byte (an odd last byte of the file), which is written as that byte.
void encodeUtf16(
    QStringView text, bool bigEndian, QByteArray &out, std::span<const TextMark> marks = {});
