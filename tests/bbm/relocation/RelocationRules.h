// The relocation rules and the table reader of the relocation-table schemes, written from
// the schemes' descriptions for the tests: nothing here calls the module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ecc/BootRomEcc.h"
#include "ecc/RelocationEcc.h"

namespace reloc_test {

// Each bad block (ascending) with its replacement: the c-th block that is not bad, counting
// down from top - 1 (c its rank among the bad blocks), or up from `start` when `up`.
inline std::vector<std::pair<uint32_t, uint32_t>> PoolPairs(const std::set<uint32_t>& bad, uint32_t from, bool up) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    int64_t r = up ? static_cast<int64_t>(from) - 1 : from;
    for (uint32_t b : bad) {
        do r += up ? 1 : -1;
        while (bad.count(static_cast<uint32_t>(r)) != 0);
        pairs.emplace_back(b, static_cast<uint32_t>(r));
    }
    return pairs;
}

// The decoded NR relocation table of a page: nullopt when the signature is missing.
struct NrTable {
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // (bad block, replacement or 0xFFFF)
};

inline std::optional<NrTable> ReadNrTable(const uint8_t* page, int wordSize, uint32_t reserved) {
    auto get = [&](uint32_t off) -> uint32_t {
        return wordSize == 1 ? page[off] | (page[off + 1] << 8) : (page[off] << 8) | page[off + 1];
    };
    if (get(0) != 0x524E) return std::nullopt;  // 'N' 'R' as the x8 bus stores it
    const uint32_t n = get(2);
    if (n > reserved) return std::nullopt;
    NrTable t;
    for (uint32_t j = 0; j < n; ++j) t.entries.emplace_back(get(4 + 4 * j), get(6 + 4 * j));
    for (uint32_t off = 4 + 4 * n; off < 4 + 4 * reserved; ++off)
        if (page[off] != 0xFF) return std::nullopt;
    return t;
}

// The spare bytes of a table page from its main bytes (page) under each scheme's code, over
// the image's spare bytes in `spare`; the codecs themselves are checked against their
// worked values in the codec tests.
namespace spare {

inline void Monahans6(const std::vector<uint8_t>& page, std::vector<uint8_t>& spare, int ws) {
    for (int s = 0; s < 4; ++s) {
        unsigned char e[6];
        ECC_Monahans_6BYTE(page.data() + 512 * s, e, static_cast<unsigned char>(ws));
        for (int i = 0; i < 6; ++i) spare[40 + 6 * s + i] = e[ws == 1 ? i : i ^ 1];
    }
}
inline void Atmel(const std::vector<uint8_t>& page, std::vector<uint8_t>& spare, bool swapped) {
    for (int s = 0; s < 4; ++s) {
        unsigned char e[6];
        ECC_Monahans_2_3BByte(page.data() + 512 * s, e);
        for (int i = 0; i < 6; ++i) spare[40 + 6 * s + i] = e[swapped ? i ^ 1 : i];
    }
}
inline void OnChip(const std::vector<uint8_t>&, std::vector<uint8_t>& spare) {
    for (int s = 0; s < 4; ++s)
        for (int i = 8; i < 16; ++i) spare[16 * s + i] = 0xFF;
}
inline void BootRom(const std::vector<uint8_t>& page, std::vector<uint8_t>& spare, int ws, bool x8Order) {
    std::vector<uint8_t> in(page.begin(), page.begin() + 2048);
    in.insert(in.end(), spare.begin(), spare.begin() + 32);
    if (x8Order)
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) std::swap(in[i], in[i + 1]);
    unsigned char e[30];
    CalBootRomEcc(in.data(), e);
    for (int k = 0; k < 30; ++k) spare[32 + k] = e[29 - (ws == 2 ? (k ^ 1) : k)];
}

// The code of scheme `id` with its optional settings absent.
inline void Default(unsigned long id, int ws, const std::vector<uint8_t>& page, std::vector<uint8_t>& s) {
    switch (id) {
        case 108: case 233: Monahans6(page, s, ws); break;
        case 201: Atmel(page, s, ws == 2); break;
        case 230: OnChip(page, s); break;
        case 248: BootRom(page, s, ws, ws == 2); break;
        case 225: BootRom(page, s, ws, false); break;
        default: break;
    }
}

}  // namespace spare

}  // namespace reloc_test

namespace reloc_test {

// The Lexmark table's 32-bit fields in the byte order of "Lex: Data Swap Mode".
inline uint32_t LexGet32(const uint8_t* at, unsigned long mode) {
    if (mode == 2) return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
    if (mode == 1) return at[2] | at[3] << 8 | at[0] << 16 | static_cast<uint32_t>(at[1]) << 24;
    return at[3] | at[2] << 8 | at[1] << 16 | static_cast<uint32_t>(at[0]) << 24;
}

// The 16 code bytes of a Lexmark table page's sector: 00, the CRC byte three times, the
// Hamming word three times, over the sector read four bytes at a time in reverse order.
inline std::vector<uint8_t> LexCode(const uint8_t* sector) {
    uint8_t rev[512];
    for (int i = 0; i < 512; ++i) rev[i] = sector[(i & ~3) + 3 - (i & 3)];
    uint32_t e = 0;
    unsigned char c = 0;
    GenerateECCandCRC_512(rev, &e, &c);
    std::vector<uint8_t> code = {0, c, c, c};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(e >> (8 * i)));
    return code;
}

// Lexmark's replacements: the j-th lowest bad block gets N - 1 - j, bad or not, and a block
// translates along the chain of replacements to its end.
inline uint32_t LexTranslate(const std::set<uint32_t>& bad, uint32_t next, uint32_t logical) {
    std::map<uint32_t, uint32_t> repl;
    uint32_t j = 0;
    for (uint32_t b : bad) repl[b] = next - 1 - j++;
    uint32_t b = logical;
    for (std::size_t steps = 0; repl.count(b) != 0 && steps <= bad.size(); ++steps) b = repl[b];
    return b;
}

}  // namespace reloc_test
