#pragma once

#include <cstdint>

// The CP932 tables, generated at build time from data/cp932.tsv (see cmake/cp932gen). Plain C++
// types, so the generated file compiles without Qt.

// cp932SingleByte: what one byte decodes to on its own (always below Cp932NoCharacter), or one
// of these markers.
inline constexpr char16_t Cp932NoCharacter = 0xFFFD; // the lowest marker
inline constexpr char16_t Cp932InvalidByte = 0xFFFD; // neither a character nor a lead byte
inline constexpr char16_t Cp932LeadByte = 0xFFFF; // starts a two-byte code

// cp932EncodeTable: the code written for each BMP code point (a single byte when below 0x100;
// Windows' choice for the characters with several codes), or this.
inline constexpr uint16_t Cp932Unmapped = 0xFFFF;

extern const char16_t cp932SingleByte[256];
// Indexed by lead << 8 | trail; 0 for a pair that is no character (only the byte 00 decodes to 0).
extern const char16_t cp932DoubleByte[65536];
extern const uint16_t cp932EncodeTable[65536];

// The decoder's step at the bytes lead << 8 | next: the unit in the low 16 bits, and these flags.
// A lead byte (81-9F, E0-FC) whose pair is no character gives its escape and uses one byte before
// an ASCII byte; before any other it uses both, which become two escapes.
inline constexpr uint32_t Cp932StepTwoBytes = 1u << 16; // the step used both bytes
inline constexpr uint32_t Cp932StepSpecial = 1u << 17; // an escape, or a code with duplicates
extern const uint32_t cp932DecodeStep[65536];

// A character with two or three codes. codes[0] is Windows' choice; unused slots are 0.
struct Cp932Duplicate
{
    char16_t codePoint;
    uint16_t codes[3];
};
extern const Cp932Duplicate cp932Duplicates[]; // sorted by code point
extern const int cp932DuplicateCount;

// One bit per code point that has several codes: the encoder's quick check before a look-up in
// cp932Duplicates. (The decoder's is Cp932StepSpecial.)
extern const uint32_t cp932DuplicateCodePointBits[65536 / 32];

inline bool cp932TestBit(const uint32_t *bits, uint16_t index)
{
    return (bits[index >> 5] >> (index & 31)) & 1u;
}
