#pragma once

#include "text/TextMark.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The encodings a document can be read and written in. UTF-16 files always carry their
// byte-order mark; UTF-8 ones may or may not, and keep what they had. EUC-JP and ISO-2022-JP have
// none.
enum class Encoding : quint8 { Cp932, Utf8, Utf8Bom, Utf16LE, Utf16BE, EucJp, Iso2022Jp };

inline constexpr Encoding allEncodings[] = {Encoding::Cp932, Encoding::Utf8, Encoding::Utf8Bom,
    Encoding::Utf16LE, Encoding::Utf16BE, Encoding::EucJp, Encoding::Iso2022Jp};

// The name the user sees: "Shift_JIS (CP932)", "UTF-8", "UTF-8 (BOM)", "UTF-16 LE", …
QString encodingLabel(Encoding encoding);

// The mark written before the text, empty for encodings without one.
QByteArrayView byteOrderMark(Encoding encoding);

// Which encoding a file is in: its byte-order mark, or, without one, ISO-2022-JP, UTF-8 or EUC-JP
// when the bytes weigh for it (see Encoding.cpp for the rules) and CP932 otherwise. The bytes may
// come in pieces (a file read in blocks, a body off the network); the answer does not depend on
// where they are cut.
class EncodingDetector
{
public:
    // Takes the next piece. True once the answer is settled, so that the rest need not be read.
    bool feed(QByteArrayView piece);
    // The answer, once the last piece is in (or feed() returned true).
    Encoding finish();
    // What finish() would answer if the bytes fed so far were all (but for a sequence the next
    // piece would complete): a guess to read a file by while the rest of it is weighed.
    Encoding answerSoFar() const;

private:
    void takeStart();
    void take(QByteArrayView piece, bool atEnd);
    void takeChunk(QByteArrayView piece, bool atEnd);
    qsizetype scan(const uchar *bytes, qsizetype size, bool atEnd);
    void scanJapanese(const uchar *bytes, qsizetype size);
    void takeJapaneseByte(uchar byte);
    qint64 evidence() const { return m_longSequences + m_unlikelyPairs; }
    Encoding weighed() const; // the answer by the counts so far
    bool utf8Wins() const;
    bool utf8Throughout() const;
    bool eucJpWins() const;
    bool eucJpThroughout() const;
    bool eucJpRuledOut() const;

    std::optional<Encoding> m_settled;
    QByteArray m_start; // the first bytes, until they show whether a byte-order mark is there
    bool m_startTaken = false;
    QByteArray m_pending; // the start of a sequence the next piece completes
    qint64 m_longSequences = 0;
    qint64 m_unlikelyPairs = 0;
    qint64 m_invalidRuns = 0;
    qint64 m_twoByteSequences = 0;
    uchar m_previous = 0;
    bool m_latinLetterPending = false; // a Latin letter after no ASCII letter: one may follow
    bool m_inInvalidRun = false;
    // ISO-2022-JP: a designation of JIS X 0208 among bytes that are all below 0x80.
    bool m_sawHighByte = false;
    bool m_sawDesignation = false;
    uchar m_escapeState = 0; // 1 after ESC, 2 after ESC $
    // EUC-JP against CP932, read alongside until EUC-JP is out of the question.
    bool m_japaneseDone = false;
    uchar m_eucLead = 0; // the first byte of an open EUC-JP sequence
    uchar m_eucSecond = 0; // its second, for three-byte ones
    bool m_eucInBadRun = false;
    qint64 m_eucSequences = 0; // well-formed two- and three-byte sequences
    qint64 m_eucKana = 0; // of them, hiragana and katakana (rows 4 and 5)
    qint64 m_eucBadRuns = 0;
    qint64 m_eucUnassigned = 0; // two bytes in A1-FE that are no character
    qint64 m_eucBroken = 0; // bytes that fit no EUC-JP code, assigned or not
    bool m_eucSawHighPair = false; // a code with a byte E0-FE, which half-width katakana lack
    uchar m_cp932Lead = 0;
    bool m_cp932InBadRun = false;
    qint64 m_cp932BadRuns = 0;
    qint64 m_cp932Characters = 0; // of them not ASCII
    qint64 m_cp932Japanese = 0; // of those, kana and kanji
};

// The same for bytes that are all there.
Encoding detectEncoding(QByteArrayView bytes);

// A byte that is not valid where it stands is kept in the text as a lone low surrogate,
// U+DC80 to U+DCFF (U+DC00 + byte), and written back as that byte. The widget shows it as a
// replacement glyph; text leaving the program (the clipboard) turns it into U+FFFD.
inline constexpr char16_t byteEscape(uchar byte)
{
    return char16_t(0xDC00 + byte);
}
inline constexpr bool isByteEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}
inline constexpr uchar escapedByte(char16_t unit)
{
    return uchar(unit - 0xDC00);
}

// The text as it leaves the program (clipboard, printer): every lone surrogate, an escaped byte
// among them, becomes U+FFFD; surrogate pairs stay.
QString withoutLoneSurrogates(QString text);

// A character the target encoding cannot hold: where it stands in the text (UTF-16 index; -1 when
// there is none) and its code point (a surrogate pair is one character with its full code point).
struct Unencodable
{
    qsizetype position = -1;
    char32_t codePoint = 0;
};

// What an encoder writes for a character its encoding cannot hold.
enum class Unmappable : quint8 {
    // Every byte escape is written as its byte, even one that will not read back the same (an
    // escaped lead byte before a byte that pairs with it); any other such character as "?". For
    // callers that checked with findUnencodable first.
    Escape,
    // A "?" for each character that would not read back the same.
    Question,
};

// Where a decoder writes: a buffer with room for every unit the input can give, and the tally of
// the bytes it had to escape. `offset` is the number of units produced by earlier calls, so that
// firstInvalid and the marks count from the start of the whole text. When marks is given, the
// decoder notes there the units whose bytes a save could not tell from the unit alone (a second
// code of a character, a byte that was no unit), with what it read.
struct DecodeOutput
{
    char16_t *begin = nullptr;
    char16_t *cursor = nullptr;
    qsizetype offset = 0;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;
    std::vector<TextMark> *marks = nullptr;

    void put(char16_t unit) { *cursor++ = unit; }
    void putCodePoint(char32_t codePoint)
    {
        if (codePoint < 0x10000) {
            *cursor++ = char16_t(codePoint);
        } else {
            *cursor++ = char16_t(0xD7C0 + (codePoint >> 10));
            *cursor++ = char16_t(0xDC00 + (codePoint & 0x3FF));
        }
    }
    void putInvalid(uchar byte) { putInvalidUnit(byteEscape(byte)); }
    // Marks the unit at `unit` (in the buffer), if marks are kept.
    void mark(const char16_t *unit, quint16 value)
    {
        if (marks)
            marks->push_back({offset + (unit - begin), value});
    }
    // Input that is counted invalid but kept as some other unit than its escape.
    void putInvalidUnit(char16_t unit)
    {
        if (firstInvalid < 0)
            firstInvalid = offset + (cursor - begin);
        ++invalidCount;
        *cursor++ = unit;
    }
};
