#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QStringView>

#include <array>
#include <span>
#include <vector>

// The ranges of CP932 that give some characters a second (or third) code.
enum class Cp932Range : quint8 {
    Jis, // JIS X 0208 (and everything else that is no duplicate)
    NecRow13, // 8740-879C
    NecSelectedIbm, // ED40-EEFC, the NEC-selected IBM extensions
    Ibm, // FA40-FC4B, the IBM extensions
};
Cp932Range cp932RangeOf(quint16 code);

// Which code a document uses for the characters CP932 can write in two ways. For each pair of
// ranges, the document keeps the one it met first; where it met neither, Windows' choice (JIS,
// then NEC row 13, then IBM, then NEC-selected IBM). Default-constructed, it is Windows' choice
// throughout, as for a new document. A character met in another form than the one its document
// writes is marked where it stands (see decodeCp932), so that open-then-save writes the same bytes
// even where a file mixes both forms.
struct DuplicateForms
{
    // Indexed by pairIndex(a, b): the range met first, or -1 when the document met neither.
    std::array<qint8, 6> firstMet {-1, -1, -1, -1, -1, -1};
    // The two characters with three codes (U+2235, U+FFE2), for which the pairs may disagree
    // among themselves: the code each was first met in, 0 when it was not. Once met, a character
    // keeps that form, so a mark decided while decoding stays right to the end of the file.
    std::array<quint16, 2> firstOfThree {0, 0};

    bool isWindowsChoice() const { return firstMet == decltype(firstMet) {-1, -1, -1, -1, -1, -1}; }
    // The decoder met `code`, a code of `codePoint` that has other codes. True when the document
    // writes codePoint in another form from here on, so that this one needs a mark.
    bool noteMet(quint16 code, char16_t codePoint);
    // The code to write for a character with several codes.
    quint16 codeFor(char16_t codePoint, quint16 windowsCode) const;

    static int pairIndex(Cp932Range a, Cp932Range b);
    friend bool operator==(const DuplicateForms &, const DuplicateForms &) = default;
};

// Decodes CP932 from bytes[0, size) into out, which has room for `size` units. Without atEnd, a
// lead byte that ends the input is left for the next call: the return value is the number of bytes
// used. Every byte that is not valid where it stands becomes one escape; decoding goes on at the
// byte after it, but for a lead byte and a byte that is not ASCII that make no character together,
// which become two escapes, as one unreadable unit. The forms met are noted in *seen when given,
// and a character met in another form than the one *seen makes the document write gets a mark (in
// out.marks) with the code it had.
qsizetype decodeCp932(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out, DuplicateForms *seen);

// A code with other codes that a decoder met without noting it: the place of its unit in the
// decoder's output, the code and the unit.
struct MetDuplicate
{
    qsizetype position;
    quint16 code;
    char16_t unit;
};
// The same, for a part of the text decoded apart from the parts before it: the codes with other
// codes are listed in `met`, not noted, and nothing is marked. meetDuplicates() then notes them
// in *seen in the order of the text, as the whole would have, with the part's output at `at`.
qsizetype decodeCp932(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out,
    std::vector<MetDuplicate> &met);
void meetDuplicates(
    std::span<const MetDuplicate> met, const char16_t *at, DecodeOutput &out, DuplicateForms *seen);

// Appends text as CP932 to out, each character with several codes in the form `forms` chose, or,
// where it has a mark that is one of its codes, in that code. Returns the first character that
// would not read back the same: one that CP932 lacks, or a byte escape that would read back as
// something else (an escaped lead byte before a byte it pairs with, or the escape of a byte that
// is a character on its own). Marks are in ascending order of position.
Unencodable encodeCp932(QStringView text, const DuplicateForms &forms, Unmappable how,
    QByteArray &out, std::span<const TextMark> marks = {});
Unencodable findUnencodableCp932(
    QStringView text, const DuplicateForms &forms, std::span<const TextMark> marks = {});

// For the network dialogs: the text in CP932, "?" for each character that does not fit.
QByteArray encodeCp932(QStringView text, const DuplicateForms &forms = {});
