// The MTK file-transfer layout as the target's loader sees it, written from the layout's
// rules for the tests: the logical-to-physical map of each socket, the pages the scheme
// builds, and readers that decode those pages from a device. Nothing here calls the module.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mtktest {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMain = 2048;
constexpr uint32_t kSpare = 64;


inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- the spare codes, bit by bit from their definitions

struct Parities {
    int rpe[9] = {}, rpo[9] = {}, cpe[3] = {}, cpo[3] = {}, all = 0;
};
inline Parities Count(const uint8_t* d, std::size_t n) {
    Parities r;
    for (std::size_t a = 0; a < n; ++a)
        for (int b = 0; b < 8; ++b) {
            if (((d[a] >> b) & 1) == 0) continue;
            r.all ^= 1;
            for (int k = 0; k < 9; ++k) ((a >> k) & 1 ? r.rpo : r.rpe)[k] ^= 1;
            for (int k = 0; k < 3; ++k) ((b >> k) & 1 ? r.cpo : r.cpe)[k] ^= 1;
        }
    return r;
}
// 4 bytes over 512: CPe0-2 and RPe0-4 in byte 0 from bit 0, RPe5-8 in byte 1; odd in 2, 3.
inline std::array<uint8_t, 4> EccVal(const uint8_t* d) {
    Parities p = Count(d, 512);
    std::array<uint8_t, 4> e{};
    for (int half = 0; half < 2; ++half) {
        const int* rp = half ? p.rpo : p.rpe;
        const int* cp = half ? p.cpo : p.cpe;
        unsigned lo = cp[0] | cp[1] << 1 | cp[2] << 2 | rp[0] << 3 | rp[1] << 4 | rp[2] << 5 | rp[3] << 6 | rp[4] << 7;
        unsigned hi = rp[5] | rp[6] << 1 | rp[7] << 2 | rp[8] << 3;
        e[2 * half] = static_cast<uint8_t>(lo);
        e[2 * half + 1] = static_cast<uint8_t>(hi);
    }
    return e;
}
// 3 bytes over 256, every parity complemented.
inline std::array<uint8_t, 3> Ecc256(const uint8_t* d) {
    Parities p = Count(d, 256);
    auto n = [](int v) { return 1 - v; };
    unsigned b0 = 0, b1 = 0, b2 = 0;
    for (int k = 1; k <= 7; ++k) b0 |= n(p.rpe[k]) << (k - 1);
    b1 = n(p.rpe[0]) << 7 | n(p.cpe[2]) << 6 | n(p.cpe[1]) << 5 | n(p.cpe[0]) << 4 | n(p.rpo[7]) << 2 |
         n(p.rpo[6]) << 1 | n(p.rpo[5]);
    for (int k = 0; k <= 4; ++k) b2 |= n(p.rpo[k]) << (3 + k);
    b2 |= n(p.cpo[2]) << 2 | n(p.cpo[1]) << 1 | n(p.cpo[0]);
    return {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)};
}
// 2 bytes over 8, every parity complemented.
inline std::array<uint8_t, 2> Ecc8(const uint8_t* d) {
    Parities p = Count(d, 8);
    auto n = [](int v) { return 1 - v; };
    unsigned b0 = n(p.all) << 6 | n(p.rpe[2]) << 5 | n(p.rpe[1]) << 4 | n(p.rpe[0]) << 3 | n(p.cpe[2]) << 2 |
                  n(p.cpe[1]) << 1 | n(p.cpe[0]);
    unsigned b1 = 1u << 6 | n(p.rpo[2]) << 5 | n(p.rpo[1]) << 4 | n(p.rpo[0]) << 3 | n(p.cpo[2]) << 2 |
                  n(p.cpo[1]) << 1 | n(p.cpo[0]);
    return {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1)};
}
inline uint16_t SpareSum(const uint8_t* spare) {
    uint32_t s = 0;
    for (int w = 0; w < 31; ++w) s += Le16(spare + 2 * w);
    return static_cast<uint16_t>(s);
}

// ---- the layout

struct MtkPart {
    uint32_t start = kNone, size = 0, code = 1, mflag = 0, maxBlocks = 0;
};

struct MtkLayout {
    std::vector<MtkPart> parts;  // 16 entries; the first with code 0 is the file system
    uint32_t devBlocks = 4096;
    uint32_t pages = 64;
    // FDM 4.5 only
    bool fdm45 = false;
    uint32_t version = 0;
    uint32_t feature = 1;  // bit 0: plain mode

    int FsIndex() const {
        for (std::size_t p = 0; p < parts.size(); ++p)
            if (parts[p].code == 0) return static_cast<int>(p);
        return -1;
    }
    uint32_t FsStart() const { return parts[FsIndex()].start; }
    uint32_t Regions() const { return parts[FsIndex()].size / 256; }
    uint32_t FsBlocks() const { return fdm45 ? parts[FsIndex()].maxBlocks : parts[FsIndex()].mflag; }
    uint32_t CodeParts() const { return static_cast<uint32_t>(FsIndex()); }
    uint32_t PatternBlock(uint32_t r) const { return FsStart() + FsBlocks() + r; }
    uint32_t TableBlock() const { return FsStart() + FsBlocks() + Regions(); }
    bool Fota() const { return fdm45 && (feature & 1) == 0; }

    std::map<std::string, unsigned long> Settings() const {
        std::map<std::string, unsigned long> s;
        for (int n = 1; n <= 16; ++n) {
            const MtkPart& p = parts[n - 1];
            const std::string b = "MTK Partition " + std::to_string(n) + " ";
            s[b + "Start"] = p.start;
            s[b + "Size"] = p.size;
            s[b + "CodeFlag"] = p.code;
            if (fdm45) {
                s[b + "MRFlag"] = p.mflag;
                s[b + "Max blocks"] = p.maxBlocks;
            } else {
                s[b + "MFlag"] = p.mflag;
            }
        }
        if (fdm45) {
            s["Version"] = version;
            s["Feature set"] = feature;
        }
        return s;
    }
};

// The k-th good block (k = 0: the first) from `from` on.
inline uint32_t KthGood(const std::set<uint32_t>& bad, uint32_t from, uint32_t k) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

// Logical block -> physical block of one socket, from the layout's rules (code area by skip
// or by the FDM 4.5 reservations, file-system regions from the position table).
inline std::vector<uint32_t> ExpectedMap(const MtkLayout& L, const std::set<uint32_t>& bad,
                                         const std::vector<uint32_t>& table) {
    std::vector<uint32_t> map(L.devBlocks, kNone);
    const uint32_t fs = L.FsStart();
    for (uint32_t i = 0; i < fs; ++i) map[i] = KthGood(bad, 0, i);
    if (L.Fota()) {
        // Partition 3 on: the first with max blocks set and those after it sit at fixed
        // distances, each from its predecessor's reservation.
        uint32_t E = 2;
        while (E < 16 && L.parts[E].code == 1) ++E;
        uint32_t P = 2;
        while (P < E && L.parts[P].maxBlocks == 0) ++P;
        if (P < E) {
            for (uint32_t i = L.parts[P].start; i < fs; ++i) map[i] = kNone;
            for (uint32_t i = P; i < E; ++i) {
                const MtkPart& q = L.parts[i - 1];
                uint32_t base = q.maxBlocks != 0 ? map[q.start] + q.maxBlocks : map[q.start + q.size - 1] + 1;
                for (uint32_t k = 0; k < L.parts[i].size; ++k) map[L.parts[i].start + k] = KthGood(bad, base, k);
            }
        }
    }
    const uint32_t regions = L.Regions();
    std::vector<int> capEnd(regions);
    int c = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        int b = 0;
        for (uint32_t x : bad) b += x >= fs + 256 * r && x < fs + 256 * r + 256;
        c += 244 - b;
        capEnd[r] = c;
    }
    std::vector<uint32_t> used(regions, 0);
    for (uint32_t j = 0; j < table.size(); ++j) {
        uint32_t r = 0;
        while (capEnd[r] <= static_cast<int>(table[j])) ++r;
        map[fs + j] = KthGood(bad, fs + 256 * r, ++used[r]);
    }
    for (uint32_t r = 0; r < regions; ++r) map[L.PatternBlock(r)] = KthGood(bad, fs + 256 * r, 0);
    return map;
}

inline uint32_t BadInRegion(const MtkLayout& L, const std::set<uint32_t>& bad, uint32_t r) {
    uint32_t n = 0;
    for (uint32_t x : bad) n += x >= L.FsStart() + 256 * r && x < L.FsStart() + 256 * r + 256;
    return n;
}

// The logical blocks the scheme programs: code-partition blocks up to the end of the last
// code partition, the file-system blocks and the pattern images.
inline std::vector<uint32_t> Programmed(const MtkLayout& L) {
    std::vector<uint32_t> v;
    const uint32_t C = L.CodeParts();
    const uint32_t codeEnd = C > 0 ? L.parts[C - 1].start + L.parts[C - 1].size : L.FsStart();
    // With FOTA reservations the blocks between the reserved partitions belong to none.
    uint32_t P = 0, E = 0;
    if (L.Fota()) {
        E = 2;
        while (E < 16 && L.parts[E].code == 1) ++E;
        P = 2;
        while (P < E && L.parts[P].maxBlocks == 0) ++P;
    }
    auto inReserved = [&](uint32_t b) {
        for (uint32_t i = P; i < E; ++i)
            if (b >= L.parts[i].start && b < L.parts[i].start + L.parts[i].size) return true;
        return false;
    };
    for (uint32_t b = 0; b < codeEnd && b < L.FsStart(); ++b)
        if (P == E || b < L.parts[P].start || inReserved(b)) v.push_back(b);
    for (uint32_t b = L.FsStart(); b < L.TableBlock(); ++b) v.push_back(b);
    return v;
}

// The first spare layout over a built page.
inline void FirstSpare(uint8_t* page, bool pattern, uint32_t value) {
    uint8_t* spare = page + kMain;
    for (int s = 0; s < (pattern ? 2 : 4); ++s) {
        auto e = EccVal(page + 512 * s);
        std::memcpy(spare + (pattern ? 8 + 16 * s : 44 + 4 * s), e.data(), 4);
    }
    if (pattern)
        Put32(spare + 4, value);
    else
        Put16(spare + 62, SpareSum(spare));
}
// The second (Version 2): two 3-byte codes per 512-byte sector, and for pattern pages the
// 2-byte code of the spare slice's first 8 bytes.
inline void SecondSpare(uint8_t* page, bool pattern) {
    uint8_t* spare = page + kMain;
    for (int s = 0; s < (pattern ? 2 : 4); ++s) {
        auto a = Ecc256(page + 512 * s);
        auto b = Ecc256(page + 512 * s + 256);
        std::memcpy(spare + 16 * s + 8, a.data(), 3);
        std::memcpy(spare + 16 * s + 11, b.data(), 3);
        if (pattern) {
            auto c = Ecc8(spare + 16 * s);
            std::memcpy(spare + 16 * s + 14, c.data(), 2);
        }
    }
}

}  // namespace mtktest
