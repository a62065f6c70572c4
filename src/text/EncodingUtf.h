#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QStringView>

// UTF-8 and UTF-16 with the same promise as CP932: what was read is written back byte for byte.

// The length (2 to 4) of the well-formed multi-byte UTF-8 sequence at p, with its code point; 0
// when the byte at p starts none (an ASCII byte included); -1 when the input ends before the
// sequence could be told complete or broken.
int utf8SequenceAt(const uchar *p, const uchar *end, char32_t &codePoint);

// Decoders with the calling convention of decodeCp932: out has room for `size` units (UTF-8) or
// 3 * size / 2 units (UTF-16); an incomplete sequence at the end is left for the next call unless
// atEnd. UTF-8 keeps each byte that starts no well-formed sequence as an escape and goes on at the
// next byte. UTF-16 keeps every unit as it is, lone surrogates included; an odd last byte
// becomes U+FFFD and is counted invalid. Both load the widget markers as the escapes of their UTF-8
// bytes.
qsizetype decodeUtf8(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);
qsizetype decodeUtf16(
    const uchar *bytes, qsizetype size, bool bigEndian, bool atEnd, DecodeOutput &out);

// UTF-8 cannot hold a lone surrogate, nor an escape that would join the bytes after it into a
// character. Writing returns the first such character.
Unencodable encodeUtf8(QStringView text, Unmappable how, QByteArray &out);
Unencodable findUnencodableUtf8(QStringView text);

// UTF-16 holds everything: each unit is written as it is, the escapes of a widget marker as the
// marker. (So a UTF-16 file whose own lone surrogates spell such escapes would be written back
// with the marker instead: the one input this cannot tell apart, and not one a program writes.)
void encodeUtf16(QStringView text, bool bigEndian, QByteArray &out);
