#pragma once

// The ASCII stretches of the Japanese encodings, sixteen bytes at a time where the processor has
// SSE2: text in these encodings is mostly ASCII around runs of two-byte characters, so the runs
// decide the speed of the whole codec.

#include <QtGlobal>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace asciiruns {

// Widens the bytes below 0x80 from p on into units at o; returns how many there were. It may write
// up to 15 units beyond them: the caller has room for a unit per byte.
inline qsizetype widen(const uchar *p, const uchar *end, char16_t *o)
{
    const uchar *const start = p;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(bytes, zero));
        if (const unsigned high = unsigned(_mm_movemask_epi8(bytes)))
            return p - start + std::countr_zero(high);
        p += 16;
        o += 16;
    }
#endif
    while (p < end && *p < 0x80)
        *o++ = char16_t(*p++);
    return p - start;
}

// Narrows the units below 0x80 from p on (but at most up to `end`) into bytes at o; returns how
// many there were. It may write up to 15 bytes beyond them: the caller has room for them.
inline qsizetype narrow(const char16_t *p, const char16_t *end, char *o)
{
    const char16_t *const start = p;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
        const __m128i outside = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(a, b));
        p += 16;
        o += 16;
    }
#endif
    while (p < end && *p < 0x80)
        *o++ = char(*p++);
    return p - start;
}

} // namespace asciiruns
