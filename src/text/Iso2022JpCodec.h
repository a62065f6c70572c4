#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QStringView>

#include <span>

// ISO-2022-JP (JIS), made from the CP932 tables: ESC ( B ASCII, ESC ( J JIS X 0201 Roman, ESC $ B
// and ESC $ @ JIS X 0208 as CP932 reads the same row and cell (rows 1-84, NEC row 13 included, as
// Windows writes it, and rows 89-92, the NEC-selected IBM extensions, which a save writes there
// only where the file held them: they have a mark). JIS X 0201 Roman reads as ASCII, as CP932
// reads its single bytes. What the encoding cannot hold is not written: half-width katakana (which
// ISO-2022-JP has no set for; the save question offers to replace them), the IBM extensions but
// where a file held them, and the user-defined area.
//
// A save writes a canonical form: ESC $ B before JIS X 0208, ESC ( B before ASCII and at the end.
// Where a file departs from it (ESC ( J, ESC $ @, a designation with no effect, a line break inside
// JIS X 0208, no return to ASCII at the end), the unit after the escapes gets a mark with the
// escapes that stood before it, so that a save writes the same bytes. A byte that is no character
// where it stands, ESC and the bytes below 0x80 among them, is kept as U+DC00 + byte.

// What a decoder keeps from one piece to the next.
struct Iso2022JpState
{
    quint8 set = 0; // the set designated last (see Iso2022JpCodec.cpp)
    quint8 written = 0; // the set a save would be in at this point
    quint8 pendingCount = 0; // designations since the last unit
    quint16 pending = 0; // their codes, three bits each, the first in the low bits
    qsizetype lastUnit = -1; // index of the last unit, with the designations a save would write
    quint16 lastCanonical = 0; // before it unasked (as a mark value)
    bool lastMarked = false;
};

qsizetype decodeIso2022Jp(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out, Iso2022JpState &state);
// After the last piece: designations that no unit followed, and a text that stays in JIS X 0208,
// are kept as units and marks. Writes at most 12 units.
void finishIso2022Jp(DecodeOutput &out, Iso2022JpState &state);

// Appends text as ISO-2022-JP. Returns the first character that would not read back the same.
Unencodable encodeIso2022Jp(
    QStringView text, Unmappable how, QByteArray &out, std::span<const TextMark> marks = {});
Unencodable findUnencodableIso2022Jp(QStringView text, std::span<const TextMark> marks = {});
