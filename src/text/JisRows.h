#pragma once

#include <cstdint>

// The rows and cells of JIS X 0208 (1 to 94 each) as CP932 places them: two rows per lead byte,
// the odd row in trail bytes 40-9E (skipping 7F), the even one in 9F-FC. Rows past 94 go on in
// the same way into CP932's user-defined area and extensions (row 95 is lead F0).
namespace jisrows {

constexpr uint16_t cp932Code(int row, int cell)
{
    const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    int trail;
    if (row % 2 == 1)
        trail = cell + (cell <= 63 ? 0x3F : 0x40);
    else
        trail = cell + 0x9E;
    return uint16_t(lead << 8 | trail);
}

} // namespace jisrows
