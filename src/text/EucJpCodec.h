#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QStringView>

#include <span>

// EUC-JP as Windows and eucJP-ms write it, made from the CP932 tables, so that a character both
// hold maps the same way in both: JIS X 0208 (NEC row 13 included) in A1A1-FEFE as CP932's
// double-byte codes of the same row and cell, the user-defined area in rows 85-94 of both planes
// (F5A1-FEFE, 8FF5A1-8FFEFE) as CP932's F040-F9FC, and half-width katakana after 8E. Rows 89-92
// of plane 1 (F9A1-FCFE) read as the NEC-selected IBM extensions that Windows writes there (CP932's
// ED40-EEFC), and are written only where a file held them: each such character gets a mark with
// its code. The IBM extensions, which eucJP-ms puts in JIS X 0212 (plane 8F), are not held
// otherwise: CP932's tables do not say their JIS X 0212 codes; plane 8F outside the user-defined
// area reads as escapes.

// Decodes with the calling convention of decodeCp932. A character met in a code a save would not
// write (the symbols of JIS row 2 that NEC row 13 repeats, the NEC-selected IBM extensions) gets a
// mark with the code it had.
qsizetype decodeEucJp(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out);

// Appends text as EUC-JP, a marked unit in the code of its mark. Returns the first character that
// would not read back the same: one that EUC-JP lacks, or a byte escape that would join the bytes
// after it into a character.
Unencodable encodeEucJp(
    QStringView text, Unmappable how, QByteArray &out, std::span<const TextMark> marks = {});
Unencodable findUnencodableEucJp(QStringView text, std::span<const TextMark> marks = {});

// For the ISO-2022-JP codec, which shares the tables: the unit at row and cell (1-94) of JIS X 0208
// as EUC-JP reads it (0 where none is), whether a save writes that character with another code,
// and the two-byte code (A1A1-FEFE) a save writes a unit with, 0 when it has none there.
namespace eucjp {
char16_t plane1Unit(int row, int cell, bool *otherCode = nullptr);
quint16 plane1Code(char16_t unit);
// The other code (A1A1-FEFE) of a unit that has two in rows 1-84, 0 for others.
quint16 plane1OtherCode(char16_t unit);
// The code of a unit in rows 89-92 (F9A1-FCFE), where the NEC-selected IBM extensions are read;
// 0 for others.
quint16 necSelectedIbmCode(char16_t unit);
} // namespace eucjp
