// The Voicemate2 layouts (ids 51 and 65) written from their rules alone: each socket's
// translation, the management page's slots, a reader of that page, the 24-bit code bit by
// bit, and the address-table rewrite. Blocks whose rule would clamp them onto a region's
// last block (or onto block 192 / 128) have no physical block; a socket whose regions run
// into each other where the image has data is one the scheme fails.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vm2_test {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The code from its definition: every set bit j of byte i flips one line bit per index bit
// (2k for bit k of i clear, 2k + 1 for set) and three column bits.
inline uint32_t Ecc(const uint8_t* d, std::size_t n) {
    const int indexBits = n == 4 ? 2 : 7;
    uint32_t ecc = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (int j = 0; j < 8; ++j) {
            if (((d[i] >> j) & 1) == 0) continue;
            for (int k = 0; k < indexBits; ++k) ecc ^= 1u << (2 * k + ((i >> k) & 1));
            ecc ^= 1u << (j % 2 == 0 ? 16 : 17);
            ecc ^= 1u << ((j & 2) == 0 ? 18 : 19);
            ecc ^= 1u << (j < 4 ? 20 : 21);
        }
    return ecc;
}

inline uint32_t Be(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
inline void PutBe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct Socket {
    uint32_t dev = 4096;
    std::set<uint32_t> bad;
    bool Good(uint32_t b) const { return b < dev && bad.count(b) == 0; }
    // The first block p >= from with p ... p + n - 1 all good (dev when none).
    uint32_t Run(uint32_t from, uint32_t n) const {
        for (uint32_t p = from; p + n <= dev; ++p) {
            uint32_t k = 0;
            while (k < n && Good(p + k)) ++k;
            if (k == n) return p;
        }
        return dev;
    }
    // Logical blocks first, first + 1 ... up to `last` on the good blocks from a on, in turn;
    // those that find none up to z get kNone.
    void Skip(std::vector<uint32_t>& map, uint32_t first, uint32_t last, uint32_t a, uint32_t z) const {
        uint32_t p = a;
        for (uint32_t l = first; l <= last; ++l) {
            while (p <= z && !Good(p)) ++p;
            map[l] = p <= z ? p++ : kNone;
        }
    }
};

struct Expected {
    std::vector<uint32_t> map;          // logical -> physical, kNone: left out
    std::map<uint32_t, uint32_t> slots;  // slot -> block (its address is block x block address)
    // Table blocks whose every address moves onto one block: table, ECC block, target.
    struct Rebase {
        uint32_t table, ecc, target;
    };
    std::vector<Rebase> rebases;
    std::vector<uint32_t> regions;  // B(r)
    bool consistent = true;         // no physical block twice, none bad or past the device
};

inline void LargeRegions(const Socket& s, Expected& e, uint32_t first, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t B = first + 398 * r, A = s.Run(B, 2), A2 = s.Run(A + 2, 2);
        e.regions.push_back(B);
        const uint32_t q = 100 + 6 * r, f = s.Run(B + 68, 1);
        e.slots[q] = A;
        e.slots[q + 1] = A2;
        e.slots[q + 2] = B + 68;
        e.slots[q + 3] = f;
        e.slots[q + 4] = s.Run(f + 1, 1);
        e.slots[q + 5] = B + 398;
        for (uint32_t c = 0; c < 4; ++c) e.map[B + c] = c < 2 ? A + c : A2 + c - 2;
        s.Skip(e.map, B + 4, B + 67, A2 + 2, B + 67);
        s.Skip(e.map, B + 68, B + 397, B + 68, B + 397);
    }
}

// A block laid on a physical block that is bad, past the device or already taken (a
// dynamic region that ran into the next one) keeps it only if it has data; an erased one
// is left out instead, one with data makes the socket inconsistent.
template <class Blank>
void Resolve(const Socket& s, Expected& e, Blank blank) {
    std::set<uint32_t> used;
    for (uint32_t b = 0; b < e.map.size(); ++b) {
        const uint32_t p = e.map[b];
        if (p == kNone) continue;
        if (s.Good(p) && used.insert(p).second) continue;
        if (blank(b))
            e.map[b] = kNone;
        else
            e.consistent = false;
    }
}

inline Expected Rule51(const Socket& s) {
    const uint32_t D = s.dev;
    Expected e;
    e.map.assign(D, kNone);
    uint32_t P[8], from = 65;
    for (int k = 1; k <= 7; ++k) {
        P[k] = s.Run(from, 2);
        from = P[k] + 2;
    }
    const uint32_t T = s.Run(from, 3);
    e.slots = {{0, s.Run(1, 1)}, {1, 65},   {16, T},  {17, T + 3},          {18, T + 3}, {19, 193},
               {20, s.Run(193, 1)}, {21, 449}, {22, s.Run(449, 1)}, {23, 513}, {24, D - 330}, {25, D}};
    for (int k = 1; k <= 7; ++k) {
        e.slots[2 * k] = P[k];
        e.slots[2 * k + 1] = P[k] + 2;
    }
    s.Skip(e.map, 0, 0, 0, D - 1);
    s.Skip(e.map, 1, 64, 1, 64);
    for (uint32_t b = 65; b <= 78; ++b) e.map[b] = P[(b - 65) / 2 + 1] + (b % 2 == 0);
    for (uint32_t b = 79; b <= 81; ++b) e.map[b] = T + b - 79;
    if (s.Good(192)) e.map[192] = 192;
    s.Skip(e.map, 193, 448, 193, 448);
    s.Skip(e.map, 449, 512, 449, 512);
    s.Skip(e.map, 513, D - 1525, 513, D - 1525);
    s.Skip(e.map, D - 330, D - 1, D - 330, D - 1);
    LargeRegions(s, e, D - 1524, 3);
    e.rebases.push_back({79, 80, T + 2});
    return e;
}

inline Expected Rule65(const Socket& s, uint32_t L) {
    const uint32_t D = s.dev, B0 = D - 398 * L;
    Expected e;
    e.map.assign(D, kNone);
    const uint32_t S = s.Run(65, 1);
    uint32_t P[8], from = S + 1;
    for (int k = 1; k <= 7; ++k) {
        P[k] = s.Run(from, 2);
        from = P[k] + 2;
    }
    const uint32_t Q1 = s.Run(from, 4), Q2 = s.Run(Q1 + 4, 4);
    e.slots = {{0, s.Run(1, 1)}, {1, 65}, {2, S},      {17, Q1},           {18, Q1 + 4}, {19, Q2},
               {20, Q2 + 4},    {21, Q2 + 4}, {22, 129}, {23, s.Run(129, 1)}, {24, 385},   {25, s.Run(385, 1)},
               {26, 449}};
    for (int k = 1; k <= 7; ++k) {
        e.slots[2 * k + 1] = P[k];
        e.slots[2 * k + 2] = P[k] + 2;
    }
    s.Skip(e.map, 0, 0, 0, D - 1);
    s.Skip(e.map, 1, 64, 1, 64);
    e.map[65] = S;
    for (uint32_t b = 66; b <= 79; ++b) e.map[b] = P[(b - 64) / 2] + (b % 2 == 1);
    for (uint32_t b = 80; b <= 83; ++b) e.map[b] = Q1 + b - 80;
    for (uint32_t b = 84; b <= 87; ++b) e.map[b] = Q2 + b - 84;
    if (s.Good(128)) e.map[128] = 128;
    s.Skip(e.map, 129, 384, 129, 384);
    s.Skip(e.map, 385, 448, 385, 448);
    s.Skip(e.map, 449, B0 - 1, 449, B0 - 1);
    LargeRegions(s, e, B0, L);
    e.rebases.push_back({80, 81, Q1 + 2});
    e.rebases.push_back({84, 85, Q2 + 2});
    return e;
}

// The management page as the target reads it.
struct Page {
    std::string header;
    std::map<uint32_t, uint32_t> slots;  // slot -> address, erased slots left out (0-99, 100-199)
    bool ecc0 = false, ecc1 = false;     // each half's stored code matches the half
    std::vector<uint32_t> bad;           // addresses of the bad-block list, to the first erased entry
};

inline Page ReadPage(const std::vector<uint8_t>& pg) {
    Page r;
    r.header.assign(pg.begin(), pg.begin() + 10);
    for (uint32_t a = 0; 10 + 4 * a + 4 <= 124; ++a)
        if (Be(&pg[10 + 4 * a]) != 0xFFFFFFFFu) r.slots[a] = Be(&pg[10 + 4 * a]);
    for (uint32_t a = 100; 128 + 4 * (a - 100) + 4 <= 252; ++a)
        if (Be(&pg[128 + 4 * (a - 100)]) != 0xFFFFFFFFu) r.slots[a] = Be(&pg[128 + 4 * (a - 100)]);
    for (int h = 0; h < 2; ++h) {
        std::vector<uint8_t> half(pg.begin() + 128 * h, pg.begin() + 128 * h + 128);
        for (int i = 124; i < 128; ++i) half[i] = 0xFF;
        const uint32_t want = Ecc(half.data(), 128);
        const bool ok = pg[128 * h + 124] == 0 && Be(&pg[128 * h + 124]) == want;
        (h == 0 ? r.ecc0 : r.ecc1) = ok;
    }
    for (uint32_t k = 0; k < 200 && Be(&pg[256 + 4 * k]) != 0xFFFFFFFFu; ++k) r.bad.push_back(Be(&pg[256 + 4 * k]));
    return r;
}

// A table block of `bytes` holding addresses of the blocks listed, each at its own 4-byte
// word, the rest erased.
inline void PutTable(uint8_t* block, std::size_t bytes, const std::vector<std::pair<std::size_t, uint32_t>>& words) {
    for (std::size_t i = 0; i < bytes; ++i) block[i] = 0xFF;
    for (const auto& w : words) PutBe(block + w.first, w.second);
}

// What socket's copy of a table block and of its ECC block hold after the rewrite: every
// address w != 0xFFFFFFFF of block b moves onto `target(b)` (kNone or b itself: unchanged),
// and its code, high byte first, goes to the ECC block at the same offset.
template <class Target>
void Rewrite(const uint8_t* table, std::size_t bytes, uint32_t blockAddr, Target target, std::vector<uint8_t>& outTable,
             std::vector<uint8_t>& outEcc) {
    for (std::size_t o = 0; o + 4 <= bytes; o += 4) {
        const uint32_t w = Be(table + o);
        if (w == 0xFFFFFFFFu) continue;
        const uint32_t b = w / blockAddr, p = target(b);
        if (p == kNone || p == b) continue;
        const uint32_t moved = w - b * blockAddr + p * blockAddr;
        uint8_t bytes4[4];
        PutBe(bytes4, moved);
        PutBe(&outTable[o], moved);
        PutBe(&outEcc[o], Ecc(bytes4, 4));
    }
}

}  // namespace vm2_test

namespace vm2_test {

// Blocks the target keeps free at each region's end (and 82 ... 191 / 88 ... 127): the
// image leaves them erased, so a few bad blocks per region cost nothing.
inline std::vector<uint32_t> FreeBlocks(unsigned long id, uint32_t D, uint32_t L) {
    std::vector<uint32_t> v;
    auto add = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b <= to; ++b) v.push_back(b);
    };
    add(57, 64);
    add(441, 448);
    const uint32_t first = id == 51 ? D - 1524 : D - 398 * L, regions = id == 51 ? 3 : L;
    if (id == 51) {
        add(82, 192);
        add(505, 512);
        add(D - 1532, D - 1525);
        add(D - 8, D - 1);
    } else {
        add(88, 128);
        add(377, 384);
        add(first - 8, first - 1);
    }
    for (uint32_t r = 0; r < regions; ++r) {
        add(first + 398 * r + 60, first + 398 * r + 67);
        add(first + 398 * r + 390, first + 398 * r + 397);
    }
    return v;
}

// The table blocks and the blocks their addresses name (within the block, an offset each).
inline std::map<uint32_t, std::vector<uint32_t>> Tables(unsigned long id, uint32_t D, uint32_t L) {
    std::map<uint32_t, std::vector<uint32_t>> t;
    const uint32_t first = id == 51 ? D - 1524 : D - 398 * L, regions = id == 51 ? 3 : L;
    if (id == 51) {
        t[79] = {79, 80, 81, 200, 79};
    } else {
        t[80] = {80, 81, 82, 83, 300};
        t[84] = {84, 85, 86, 87, 84};
    }
    for (uint32_t r = 0; r < regions; ++r) {
        const uint32_t B = first + 398 * r;
        t[B] = {B + 4, B + 5, B + 6, B + 7, B + 8, B + 9, B + 10, B + 30, B + 59};
        t[B + 1] = {B + 4, B + 40, B + 41, B + 42, B};
        t[B + 68] = {B + 68, B + 69, B + 70, B + 71, B + 100, B + 389};
    }
    return t;
}

// Erases the free blocks and writes the tables into an image of `blocks` blocks that starts
// at image block `at`.
inline void PrepareImage(std::vector<uint8_t>& img, unsigned long id, uint32_t D, uint32_t L, uint32_t blockBytes,
                         uint32_t blockAddr, uint32_t at = 0) {
    const std::size_t end = at + img.size() / blockBytes;
    auto data = [&](uint32_t b) { return img.begin() + (std::size_t{b} - at) * blockBytes; };
    for (uint32_t b : FreeBlocks(id, D, L))
        if (b >= at && b < end) std::fill(data(b), data(b) + blockBytes, 0xFF);
    for (const auto& t : Tables(id, D, L)) {
        if (t.first < at || t.first >= end) continue;
        std::vector<std::pair<std::size_t, uint32_t>> words;
        for (std::size_t i = 0; i < t.second.size(); ++i)
            words.emplace_back(60 * i + 4 * (i % 3), t.second[i] * blockAddr + static_cast<uint32_t>(0x20 * i));
        PutTable(&*data(t.first), blockBytes, words);
    }
}

// Whether the scheme keeps the socket: its regions consistent, and no image block with
// data left without a physical block (`blank(b)` tells an erased image block).
template <class Blank>
bool Kept(const Expected& e, Blank blank) {
    if (!e.consistent) return false;
    for (uint32_t b = 0; b < e.map.size(); ++b)
        if (e.map[b] == kNone && !blank(b)) return false;
    return true;
}

// Socket's expected contents of the held blocks: the image's (it starts at image block `at`;
// a block it does not reach is erased), with the tables rewritten.
inline std::map<uint32_t, std::vector<uint8_t>> HeldBlocks(const Expected& e, const std::vector<uint8_t>& img,
                                                           uint32_t blockBytes, uint32_t blockAddr, uint32_t at = 0) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    const std::size_t end = at + img.size() / blockBytes;
    auto block = [&](uint32_t b) {
        if (out.count(b) == 0) {
            if (b >= at && b < end)
                out[b].assign(img.begin() + (std::size_t{b} - at) * blockBytes,
                              img.begin() + (std::size_t{b} - at + 1) * blockBytes);
            else
                out[b].assign(blockBytes, 0xFF);
        }
        return b;
    };
    for (uint32_t B : e.regions) {
        const uint32_t pairs[3][2] = {{B, B + 2}, {B + 1, B + 3}, {B + 68, B + 69}};
        for (const auto& pr : pairs) {
            block(pr[0]);
            block(pr[1]);
            std::vector<uint8_t> src = out[pr[0]];
            Rewrite(src.data(), blockBytes, blockAddr, [&](uint32_t b) { return b < e.map.size() ? e.map[b] : kNone; },
                    out[pr[0]], out[pr[1]]);
        }
    }
    for (const Expected::Rebase& r : e.rebases) {
        block(r.table);
        block(r.ecc);
        std::vector<uint8_t> src = out[r.table];
        Rewrite(src.data(), blockBytes, blockAddr, [&](uint32_t) { return r.target; }, out[r.table], out[r.ecc]);
    }
    return out;
}

}  // namespace vm2_test
