// Turns data/cp932.tsv into the C++ arrays declared in src/text/Cp932Tables.h.
//
// Usage: cp932gen <table.tsv> <output.cpp>
//
// The table lists every byte sequence that decodes (one or two bytes in hex, a tab, U+XXXX). Where
// a character has several codes, the encode table holds Windows' choice: the code from JIS X 0208,
// else from NEC row 13 (87xx), else from the IBM extensions (FA40-FC4B), and never one of the
// NEC-selected IBM extensions (ED40-EEFC), whose characters all have an IBM code as well.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kLeadByte = 0xFFFF;
constexpr uint16_t kInvalidByte = 0xFFFD;
constexpr uint16_t kUnmapped = 0xFFFF;
constexpr uint32_t kStepTwoBytes = 1u << 16;
constexpr uint32_t kStepSpecial = 1u << 17;

int fail(const std::string &message)
{
    std::fprintf(stderr, "cp932gen: %s\n", message.c_str());
    return 1;
}

// Lower is preferred when encoding.
int windowsRank(uint16_t code)
{
    if (code < 0x100)
        return 0;
    if (code >= 0x8740 && code <= 0x879C)
        return 1; // NEC row 13
    if (code >= 0xFA40 && code <= 0xFC4B)
        return 2; // IBM extensions
    if (code >= 0xED40 && code <= 0xEEFC)
        return 3; // NEC-selected IBM extensions
    return 0; // JIS X 0208 and the user-defined area
}

bool preferred(uint16_t a, uint16_t b)
{
    const int rankA = windowsRank(a), rankB = windowsRank(b);
    return rankA != rankB ? rankA < rankB : a < b;
}

void writeArray(
    std::ostream &out, const char *declaration, const std::vector<uint32_t> &values, int digits)
{
    out << declaration << " = {\n";
    for (size_t i = 0; i < values.size(); ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "0x%0*X,", digits, static_cast<unsigned>(values[i]));
        out << item << ((i % 16 == 15 || i + 1 == values.size()) ? "\n" : " ");
    }
    out << "};\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail("usage: cp932gen <table.tsv> <output.cpp>");
    std::ifstream in(argv[1]);
    if (!in)
        return fail(std::string("cannot read ") + argv[1]);

    std::vector<uint32_t> singleByte(256, kInvalidByte);
    std::vector<uint32_t> doubleByte(65536, 0);
    std::map<uint16_t, std::vector<uint16_t>> codesOf; // code point -> its codes

    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string bytes, point;
        if (!(fields >> bytes >> point) || point.rfind("U+", 0) != 0
            || (bytes.size() != 2 && bytes.size() != 4))
            return fail("malformed line " + std::to_string(lineNumber));
        const auto code = static_cast<uint16_t>(std::stoul(bytes, nullptr, 16));
        const unsigned long codePoint = std::stoul(point.substr(2), nullptr, 16);
        if (codePoint >= 0xFFFD || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return fail("code point out of range on line " + std::to_string(lineNumber));
        if (bytes.size() == 2) {
            singleByte[code] = static_cast<uint32_t>(codePoint);
        } else {
            if (codePoint == 0)
                return fail("a pair decodes to U+0000 on line " + std::to_string(lineNumber));
            doubleByte[code] = static_cast<uint32_t>(codePoint);
        }
        codesOf[static_cast<uint16_t>(codePoint)].push_back(code);
    }
    // The decoder tells lead bytes by arithmetic (see Cp932Codec.cpp): the table must agree.
    const auto isLeadByte = [](int byte) { return uint8_t((byte ^ 0x20) - 0xA1) < 0x3C; };
    for (int lead = 0; lead < 256; ++lead) {
        const bool hasPairs = std::any_of(doubleByte.begin() + lead * 256,
            doubleByte.begin() + lead * 256 + 256, [](uint32_t v) { return v != 0; });
        if (!hasPairs)
            continue;
        if (singleByte[lead] != kInvalidByte)
            return fail("byte " + std::to_string(lead) + " is both a character and a lead byte");
        if (!isLeadByte(lead))
            return fail("lead byte " + std::to_string(lead) + " outside 81-9F and E0-FC");
        singleByte[lead] = kLeadByte;
    }
    for (int byte = 0; byte < 256; ++byte) {
        if ((singleByte[byte] < kInvalidByte) == isLeadByte(byte))
            return fail("byte " + std::to_string(byte)
                + " is a lead byte and a character, or neither, outside 81-9F and E0-FC");
    }

    std::vector<uint32_t> encode(65536, kUnmapped);
    std::vector<uint32_t> duplicateCodeBits(65536 / 32, 0), duplicateCodePointBits(65536 / 32, 0);
    std::ostringstream duplicates;
    int duplicateCount = 0;
    for (auto &[codePoint, codes] : codesOf) {
        std::sort(codes.begin(), codes.end(), preferred);
        encode[codePoint] = codes.front();
        if (codes.size() == 1)
            continue;
        if (codes.size() > 3)
            return fail("more than three codes for one character");
        ++duplicateCount;
        duplicateCodePointBits[codePoint >> 5] |= 1u << (codePoint & 31);
        char row[64];
        std::snprintf(row, sizeof row, "{0x%04X, {0x%04X, 0x%04X, 0x%04X}},\n", codePoint, codes[0],
            codes[1], codes.size() > 2 ? codes[2] : 0);
        duplicates << row;
        for (const uint16_t code : codes)
            duplicateCodeBits[code >> 5] |= 1u << (code & 31);
    }

    // The decoder's step for the two bytes at its position: the unit to put, whether it used both
    // bytes, and whether the step needs a closer look (a bad byte to escape and count, or a
    // duplicate code to note). A lead byte whose pair is no character takes a byte that is not
    // ASCII with it, as one unreadable unit of two escapes (as WHATWG's decoder and Windows read
    // it: the byte after it is no character of its own there); before ASCII, or for any other bad
    // byte, it uses one byte, so that the next one starts afresh.
    std::vector<uint32_t> decodeStep(65536);
    for (uint32_t index = 0; index < 65536; ++index) {
        const uint32_t lead = index >> 8;
        if (singleByte[lead] < kInvalidByte)
            decodeStep[index] = singleByte[lead];
        else if (doubleByte[index] != 0)
            decodeStep[index] = doubleByte[index] | kStepTwoBytes
                | ((duplicateCodeBits[index >> 5] >> (index & 31)) & 1u ? kStepSpecial : 0);
        else if (isLeadByte(int(lead)) && (index & 0xFF) >= 0x80)
            decodeStep[index] = (0xDC00 + lead) | kStepSpecial | kStepTwoBytes;
        else
            decodeStep[index] = (0xDC00 + lead) | kStepSpecial;
    }

    std::ofstream out(argv[2], std::ios::binary);
    out << "// Generated by cmake/cp932gen from data/cp932.tsv. Do not edit.\n"
           "#include \"text/Cp932Tables.h\"\n\n";
    writeArray(out, "const char16_t cp932SingleByte[256]", singleByte, 4);
    writeArray(out, "const char16_t cp932DoubleByte[65536]", doubleByte, 4);
    writeArray(out, "const uint16_t cp932EncodeTable[65536]", encode, 4);
    writeArray(out, "const uint32_t cp932DecodeStep[65536]", decodeStep, 5);
    out << "const Cp932Duplicate cp932Duplicates[] = {\n" << duplicates.str() << "};\n\n";
    out << "const int cp932DuplicateCount = " << duplicateCount << ";\n\n";
    writeArray(
        out, "const uint32_t cp932DuplicateCodePointBits[65536 / 32]", duplicateCodePointBits, 8);
    out.close();
    if (!out)
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
