#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The encodings a document can be read and written in. UTF-16 files always carry their
// byte-order mark; UTF-8 ones may or may not, and keep what they had.
enum class Encoding : quint8 { Cp932, Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The mark written before the text, empty for encodings without one.
QByteArrayView byteOrderMark(Encoding encoding);

// Which encoding a whole file is in: its byte-order mark, or, without one, UTF-8 when the bytes
// look like UTF-8 (see Encoding.cpp for the rule) and CP932 otherwise.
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

// Characters that the editor widget takes as its own block and line separators. Met in a file,
// they must not reach the text as themselves: they are loaded as byte escapes of their UTF-8 form
// and written back as the character.
inline constexpr bool isWidgetMarker(char32_t codePoint)
{
    return codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0xFDD0 || codePoint == 0xFDD1;
}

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
// firstInvalid counts from the start of the whole text.
struct DecodeOutput
{
    char16_t *begin = nullptr;
    char16_t *cursor = nullptr;
    qsizetype offset = 0;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;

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
    // Input that is counted invalid but kept as some other unit than its escape.
    void putInvalidUnit(char16_t unit)
    {
        if (firstInvalid < 0)
            firstInvalid = offset + (cursor - begin);
        ++invalidCount;
        *cursor++ = unit;
    }
};
