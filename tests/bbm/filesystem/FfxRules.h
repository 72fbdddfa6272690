// The FlashFX block-map page read back from a device's bytes, and the reserved-area rule
// that says what each socket's page and replacements must be, both written from the page
// format and the rule alone.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ffx_test {

struct BmpPage {
    uint32_t usable = 0, sizeCode = 0, copy = 0, pageSize = 0, reserve = 0;
    std::vector<uint32_t> map;  // (main - 32) / 4 entries; entry k = block D - 1 - k
};

inline int Ones(uint32_t v) { return __builtin_popcount(v); }

// Null when the signature, a parity bit, a duplicated field or a filler is wrong.
inline std::optional<BmpPage> ReadBmpPage(std::vector<uint8_t> page, uint32_t mainBytes, uint32_t wordSize) {
    if (wordSize == 2)
        for (std::size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
    static const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    for (int i = 0; i < 8; ++i)
        if (page[i] != sig[i]) return std::nullopt;
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(page[at] | page[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (u32(8) != u32(16) || u16(12) != u16(20) || u16(26) != u16(28)) return std::nullopt;
    if (u16(24) != 0xFFFF || u16(30) != 0xFFFF) return std::nullopt;
    // Odd parity over each whole field.
    if (Ones(u32(8)) % 2 != 1 || Ones(u16(12)) % 2 != 1 || Ones(u16(26)) % 2 != 1) return std::nullopt;
    BmpPage p;
    p.usable = u32(8) & 0x7FFFFFFFu;
    p.sizeCode = u16(12) & 0x7FFFu;
    const uint32_t flag = u16(14);
    if (flag != 0 && flag != 0xFFFF) return std::nullopt;
    p.copy = flag == 0 ? 0 : 1;
    p.pageSize = u16(22);
    p.reserve = u16(26) & 0x7FFFu;
    for (uint32_t at = 32; at + 4 <= mainBytes; at += 4) p.map.push_back(u32(at));
    for (std::size_t i = mainBytes; i < page.size(); ++i)
        if (page[i] != 0xFF) return std::nullopt;
    return p;
}

// What the rule gives one socket of a device of `dev` blocks.
struct Expected {
    bool pairFound = false;
    uint32_t copy0 = 0;                     // the lower block of the pair; copy 1 above it
    std::map<uint32_t, uint32_t> replaced;  // bad block below the reserve -> reserve block
    std::vector<uint32_t> map;              // entries 0 .. R-1
};

inline uint32_t Reserve(uint32_t dev) { return (dev * 24u) >> 10; }

inline Expected Rule(uint32_t dev, const std::set<uint32_t>& bad) {
    const uint32_t r = Reserve(dev), top = dev - 1, first = dev - r;
    Expected e;
    e.map.assign(r, 0xFFFFFFFFu);
    for (uint32_t b : bad)
        if (b >= first) e.map[top - b] = 0x7FFFFFFEu;
    for (uint32_t k = 0; k + 3 <= r && !e.pairFound; ++k)
        if (e.map[k] == 0xFFFFFFFFu && e.map[k + 1] == 0xFFFFFFFFu) {
            e.map[k] = e.map[k + 1] = 0x7FFFFFFFu;
            e.pairFound = true;
            e.copy0 = top - k - 1;
        }
    // The lowest bad block takes the highest free reserve block.
    uint32_t next = top;
    for (uint32_t b : bad) {
        if (b >= first) continue;
        while (next >= first && e.map[top - next] != 0xFFFFFFFFu) --next;
        if (next < first) break;  // more than the reserve holds: the socket fails
        e.replaced[b] = next;
        e.map[top - next] = 0x80000000u | b;
        --next;
    }
    return e;
}

// The block-map page a socket must hold: fields from the device's geometry, its own map.
inline void ExpectPageMatches(const BmpPage& p, uint32_t dev, const Expected& e, uint32_t copy, uint32_t mainBytes,
                              uint32_t blockBytes) {
    const uint32_t r = Reserve(dev);
    EXPECT_EQ(p.usable, dev - r);
    uint32_t code = blockBytes & 0x7FFFu;  // a size without a code: the byte count
    for (uint32_t c = 15; c <= 21; ++c)
        if (blockBytes == 1u << c) code = c;
    EXPECT_EQ(p.sizeCode, code);
    EXPECT_EQ(p.copy, copy);
    EXPECT_EQ(p.pageSize, mainBytes <= 512 ? 512u : 2048u);
    EXPECT_EQ(p.reserve, r);
    for (uint32_t k = 0; k < p.map.size(); ++k)
        EXPECT_EQ(p.map[k], k < r ? e.map[k] : 0xFFFFFFFFu) << "entry " << k;
}

}  // namespace ffx_test

namespace ffx_test {

// The block-map page's sector code from its definition: six column parities and the
// interleaved line parities of byte indexes, three bytes as the 4.1 target reads them.
inline std::array<uint8_t, 3> SectorCode(const uint8_t* s) {
    auto par = [](uint32_t v) { return __builtin_popcount(v) & 1; };
    const uint32_t cols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t a = 0x3F, l1 = 0xFFFFFFFFu, l2 = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 512; ++i) {
        for (int k = 0; k < 6; ++k) a ^= static_cast<uint32_t>(par(s[i] & cols[k])) << k;
        if (par(s[i]) != 0) {
            l1 ^= i;
            l2 ^= ~i;
        }
    }
    uint32_t w = 0;
    for (int j = 0; j < 16; ++j) w |= ((l1 >> j) & 1u) << (2 * j + 1) | ((l2 >> j) & 1u) << (2 * j);
    const uint32_t e = (w << 6) | a;
    return {static_cast<uint8_t>(e >> 14), static_cast<uint8_t>(e >> 6), static_cast<uint8_t>((e & 0x3F) << 2 | 3)};
}

}  // namespace ffx_test

namespace ffx_test {

// The spare area the 4.1 scheme gives a block-map page (8-bit device) with these settings.
struct Spare41 {
    uint32_t ecc1 = 12, ecc2 = 8, status = 7;
    bool hw = false, header = true;
};

inline std::vector<uint8_t> ExpectedSpare41(const uint8_t* main, uint32_t mainBytes, uint32_t spareBytes,
                                            const Spare41& s) {
    std::vector<uint8_t> spare(spareBytes, 0xFF);
    if (!s.header) return spare;
    if (s.status < spareBytes) spare[s.status] = 0x0F;
    if (s.hw) return spare;
    const uint32_t gap = s.ecc1 > s.ecc2 ? s.ecc1 - s.ecc2 : s.ecc2 - s.ecc1;
    for (uint32_t i = 0; 512 * (i + 1) <= mainBytes && 3 * (i + 1) <= gap; ++i) {
        const auto code = SectorCode(main + 512 * i);
        for (uint32_t at : {s.ecc1 + 3 * i, s.ecc2 + 3 * i})
            if (at + 3 <= spareBytes)
                for (int k = 0; k < 3; ++k) spare[at + k] = code[k];
    }
    return spare;
}

}  // namespace ffx_test

namespace ffx_test {

// The sequential placement of the MarvelECC scheme: the top bad blocks, the pair, then per bad
// data block the bad reserve blocks passed and its replacement, in physical order from the
// top; every bad reserve block is marked bad. pairFound false: the placement leaves the
// reserve and the socket fails. The X-Loader layout places the same way with its own reserve,
// replaces only the blocks from `firstReplaced` on and gives their entries its own value.
template <class Entry>
Expected SequentialRule(uint32_t dev, const std::set<uint32_t>& bad, uint32_t r, uint32_t firstReplaced, Entry entry) {
    const uint32_t top = dev - 1, first = dev - r;
    Expected e;
    e.map.assign(r, 0xFFFFFFFFu);
    int64_t u = top, l = top - 1;
    for (auto it = bad.rbegin(); it != bad.rend(); ++it) {
        if (*it == u) {
            e.map[top - u] = 0x7FFFFFFEu;
            u -= 1, l -= 1;
        } else if (*it == l) {
            e.map[top - u] = e.map[top - l] = 0x7FFFFFFEu;
            u -= 2, l -= 2;
        } else {
            break;
        }
        if (l < first) return e;
    }
    e.map[top - u] = e.map[top - l] = 0x7FFFFFFFu;
    e.copy0 = static_cast<uint32_t>(l);
    int64_t next = l - 1;
    for (uint32_t b : bad) {
        if (b >= first || b < firstReplaced) continue;
        while (next >= first && bad.count(static_cast<uint32_t>(next)) != 0) --next;
        if (next < first) return e;
        e.replaced[b] = static_cast<uint32_t>(next);
        e.map[top - next] = entry(b);
        --next;
    }
    for (uint32_t b : bad)
        if (b >= first) e.map[top - b] = 0x7FFFFFFEu;
    e.pairFound = true;
    return e;
}

inline Expected SequentialRule(uint32_t dev, const std::set<uint32_t>& bad) {
    return SequentialRule(dev, bad, Reserve(dev), 0, [](uint32_t b) { return 0x80000000u | b; });
}

}  // namespace ffx_test
