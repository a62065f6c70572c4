#pragma once

#include <cstdint>

// The CP932 tables, generated at build time from data/cp932.tsv (see cmake/cp932gen). Plain C++
// types, so the generated file compiles without Qt.

// cp932SingleByte: what one byte decodes to on its own, or one of these two markers.
inline constexpr char16_t kCp932LeadByte = 0xFFFF; // starts a two-byte code
inline constexpr char16_t kCp932InvalidByte = 0xFFFE; // neither a character nor a lead byte

// cp932EncodeTable: the code written for a BMP code point (one byte when below 0x100), or this.
inline constexpr uint16_t kCp932Unmapped = 0xFFFF;

extern const char16_t cp932SingleByte[256];
// Indexed by lead << 8 | trail; 0 for a pair that is no character (only the byte 00 decodes to 0).
extern const char16_t cp932DoubleByte[65536];
// Windows' choice for the characters that have more than one code.
extern const uint16_t cp932EncodeTable[65536];

// A character with two or three codes. codes[0] is Windows' choice; unused slots are 0.
struct Cp932Duplicate
{
    char16_t codePoint;
    uint16_t codes[3];
};
extern const Cp932Duplicate cp932Duplicates[]; // sorted by code point
extern const int cp932DuplicateCount;

// One bit per code (lead << 8 | trail) that decodes to a character with another code, and one bit
// per code point that has several codes: the fast checks before a look-up in cp932Duplicates.
extern const uint32_t cp932DuplicateCodeBits[65536 / 32];
extern const uint32_t cp932DuplicateCodePointBits[65536 / 32];

inline bool cp932TestBit(const uint32_t *bits, uint16_t index)
{
    return (bits[index >> 5] >> (index & 31)) & 1u;
}
