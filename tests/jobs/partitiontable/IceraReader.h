// A reader of the ICERA header and bitmap pages, written from their description: the
// checksum, the two spare-area codes, the header's fields and the bitmap's bits.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace icera {

constexpr uint32_t kMain = 2048;
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectors = 4;  // 2112-byte pages

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t Checksum(const uint8_t* p, int n) {
    uint32_t s = 0;
    for (int i = 0; i + 4 <= n; i += 4) s += uint32_t{p[i + 1]} << 16 | uint32_t{p[i]} << 8 | p[i + 2];
    while (s > 0xFFFF) s = (s & 0xFFFF) | (s >> 16);
    return ~s;
}

inline uint32_t Code16(const uint8_t* p, uint32_t n) {
    uint32_t x = 0, pos = 0;
    for (uint32_t k = 0; k < n; ++k) {
        x ^= p[k];
        if (__builtin_popcount(p[k]) % 2 == 1) pos ^= k;
    }
    auto b = [&](int i) { return (x >> i) & 1u; };
    return pos << 4 | (b(0) ^ b(1) ^ b(5) ^ b(6) ^ b(7)) | (b(1) ^ b(3) ^ b(4) ^ b(7)) << 1 |
           (b(0) ^ b(1) ^ b(2) ^ b(4) ^ b(6)) << 2 | (b(0) ^ b(2) ^ b(3) ^ b(5)) << 3;
}

// The 52-bit right-shifting register over the bytes, each from its least significant bit.
inline uint64_t Parity52(const uint8_t* p, uint32_t bytes) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        for (int k = 0; k < 8; ++k) {
            const uint64_t f = ((p[i] >> k) & 1u) ^ (r & 1u);
            r = (r >> 1) ^ (f != 0 ? 0x000974798D860000ull : 0);
        }
    return r;
}

// Where the code of sector f lies, and how long it is.
inline uint32_t FieldAt(bool bch, uint32_t f) { return bch ? kMain + 16 * f + 8 : kMain + 8 + 16 * f; }
inline uint32_t FieldLen(bool bch) { return bch ? 8 : 2; }

// Whether the page's code fields hold its code (the page as the 8-bit device holds it).
inline bool CodeOk(std::vector<uint8_t> page, bool bch) {
    for (uint32_t f = 0; f < kSectors; ++f) {
        const uint32_t at = FieldAt(bch, f);
        if (bch) {
            const uint64_t r = Parity52(&page[kSector * f], f + 1 == kSectors ? kSector - 8 : kSector);
            for (int k = 0; k < 8; ++k)
                if (page[at + k] != static_cast<uint8_t>(r >> (8 * k))) return false;
        } else {
            const uint32_t stored = page[at] | page[at + 1] << 8;
            page[at] = page[at + 1] = 0;
            const uint32_t want = Code16(&page[kSector * f], kSector) & 0xFFFF;
            page[at] = static_cast<uint8_t>(stored);
            page[at + 1] = static_cast<uint8_t>(stored >> 8);
            if (stored != want) return false;
        }
    }
    return true;
}

inline bool InCodeField(bool bch, uint32_t o) {
    for (uint32_t f = 0; f < kSectors; ++f)
        if (o >= FieldAt(bch, f) && o < FieldAt(bch, f) + FieldLen(bch)) return true;
    return false;
}

struct Header {
    bool checksumOk;
    uint32_t devBlocks, copy;
    uint32_t address[5];
};

inline Header ReadHeader(const std::vector<uint8_t>& p) {
    Header h{};
    h.checksumOk = Le32(&p[0]) == Checksum(&p[4], 56) && p[2] == 0xFF && p[3] == 0xFF;
    h.devBlocks = Le32(&p[16]);
    h.copy = Le32(&p[20]);
    for (int a = 0; a < 4; ++a) h.address[a] = Le32(&p[24 + 4 * a]);
    h.address[4] = Le32(&p[56]);
    return h;
}

// The blocks the bitmap marks bad; false in `clean` when a spare byte outside the code
// fields is not 0xFF.
inline std::set<uint32_t> ReadBitmap(const std::vector<uint8_t>& p, bool bch, bool& clean) {
    std::set<uint32_t> bad;
    for (uint32_t j = 0; j < kMain; ++j)
        for (int k = 0; k < 8; ++k)
            if ((p[j] >> k) & 1u) bad.insert(8 * j + k);
    clean = true;
    for (uint32_t o = kMain; o < p.size(); ++o)
        if (!InCodeField(bch, o) && p[o] != 0xFF) clean = false;
    return bad;
}

}  // namespace icera
