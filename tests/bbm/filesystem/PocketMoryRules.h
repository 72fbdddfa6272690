// "Samsung PocketMory Filesystem" written from its layout rules alone: the seven areas and
// banks, the VFL context record a bank's bad blocks give, each socket's block map, the
// blocks left programmed, the spare bytes of the scheme's own pages, and a reader of the
// context record. Where the rules leave a choice or would misplace data this follows what
// the module decided: an End of 0xFFFFFFFF is the bank's last block, the list lookup
// compares block numbers inside the bank, area 3 packs within its area, a block a rule
// leaves on a bad block is placed nowhere, and a bad reserve block or a bad context block
// fails the socket.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pm_test {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kCxtBytes = 2012;

struct Areas {
    // Areas 1..7 at index 0..6.
    std::array<uint32_t, 7> start{}, end{}, length{};
    uint32_t option1 = 0;

    uint32_t Banks() const { return ((option1 & 0x0F000000u) ? 2u : 1u) * ((option1 & 0xF0000000u) ? 2u : 1u); }
    uint32_t Planes() const { return (option1 & 0x000F0000u) ? 2u : 1u; }
    uint32_t BankBlocks(uint32_t dev) const { return dev / Banks(); }
    uint32_t End(int a, uint32_t dev) const { return end[a] == kNone ? BankBlocks(dev) - 1 : end[a]; }
    uint32_t BankStart(uint32_t j, uint32_t dev) const { return j * (End(6, dev) + 1); }
    uint32_t BankFirst(uint32_t j, uint32_t dev) const { return j * BankBlocks(dev); }

    std::map<std::string, unsigned long> Settings() const {
        std::map<std::string, unsigned long> s;
        for (int n = 0; n < 7; ++n) {
            const std::string p = "PocketMory " + std::to_string(n + 1) + " ";
            s[p + "Start"] = start[n];
            s[p + "End"] = end[n];
            s[p + "Length"] = length[n];
            s[p + "Option"] = n == 0 ? option1 : 0;
        }
        return s;
    }
};

// The small one-bank layout of the tests: area 1 1-2, TOC 3-5, area 3 6-13 (4 blocks), area
// 4 14-21 (6), the context area 22-25, the reserve 26-33, area 7 from 34 (10 blocks) to the
// end; two planes.
inline Areas SmallAreas() {
    Areas a;
    a.start = {1, 3, 6, 14, 22, 26, 34};
    a.end = {2, 5, 13, 21, 25, 33, kNone};
    a.length = {2, 1, 4, 6, 1, 8, 10};
    a.option1 = 0x00010000;
    return a;
}

inline void Put16(std::vector<uint8_t>& r, std::size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The record of bank j from the socket's bad blocks (physical numbers).
inline std::vector<uint8_t> Record(const Areas& a, uint32_t dev, const std::set<uint32_t>& bad, uint32_t j,
                                   std::vector<uint32_t>* listOut = nullptr) {
    std::vector<uint8_t> r(kCxtBytes, 0xFF);
    const uint32_t f = a.BankFirst(j, dev);
    auto isBad = [&](uint64_t b) { return bad.count(static_cast<uint32_t>(f + b)) != 0; };
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(j >> (8 * i));
    for (uint32_t i = 0; i < 10; ++i) Put16(r, 4 + 2 * i, a.start[6] / a.Planes() + i);
    Put16(r, 134, 0);
    for (int i = 140; i < 144; ++i) r[i] = i == 140 ? 3 : 0;
    for (int i = 144; i < 1752; ++i) r[i] = 0;
    uint32_t count = 0;
    for (uint64_t b = a.start[5]; b < a.start[6] && b < dev; ++b) {
        if (isBad(b)) ++count;
        if (b - a.start[5] < 800) Put16(r, 152 + 2 * (b - a.start[5]), isBad(b) ? 0xFFFF : 0);
    }
    std::vector<uint32_t> list;
    auto scan = [&](uint64_t from, uint64_t to) {
        for (uint64_t b = from; b < to && b < dev; ++b)
            if (isBad(b)) {
                ++count;
                list.push_back(static_cast<uint32_t>(b));
                r[1752 + (b >> 6)] &= static_cast<uint8_t>(~(1u << (7 - ((b >> 3) & 7))));
            }
    };
    scan(a.start[3], a.start[4]);
    for (uint64_t b = a.start[4]; b < a.start[5] && b < dev; b += a.Planes()) {
        if (isBad(b)) ++count;
        if ((b - a.start[4]) / 2 < 4) r[2008 + (b - a.start[4]) / 2] = isBad(b) ? 1 : 0;
    }
    scan(a.start[6], dev);
    for (std::size_t k = 0; k < list.size() && k < 800; ++k) Put16(r, 152 + 2 * k, list[k]);
    Put16(r, 144, count);
    Put16(r, 150, a.Planes() == 1 ? count : (count + 1) / 2);
    // The context pointer: the first good status.
    for (uint32_t s = 0; s < 4; ++s)
        if (r[2008 + s] == 0) {
            for (int i = 0; i < 4; ++i) r[140 + i] = static_cast<uint8_t>(((s + 3) & 3) >> (8 * i));
            break;
        }
    if (listOut != nullptr) *listOut = list;
    return r;
}

struct Placement {
    std::vector<uint32_t> map;  // logical -> physical, kNone: nowhere
    bool tocShort = false, reserveShort = false, noContext = false, systemBad = false;
    bool Fails() const { return tocShort || reserveShort || noContext || systemBad; }
};

inline uint64_t Listed(const std::set<uint32_t>& bad, uint64_t lo, uint64_t hi) {
    uint64_t n = 0;
    for (uint32_t b : bad) n += b >= lo && b <= hi;
    return n;
}

inline Placement Place(const Areas& a, uint32_t dev, const std::set<uint32_t>& bad) {
    Placement out;
    std::vector<uint32_t>& m = out.map;
    m.assign(dev, kNone);
    const uint32_t banks = a.Banks(), size = a.BankBlocks(dev);
    auto set = [&](uint64_t l, uint64_t p) {
        if (l < dev) m[l] = p < dev ? static_cast<uint32_t>(p) : kNone;
    };
    auto isBad = [&](uint64_t p) { return bad.count(static_cast<uint32_t>(p)) != 0; };
    const auto& S = a.start;
    const auto& L = a.length;
    auto E = [&](int i) { return static_cast<uint64_t>(a.End(i, dev)); };
    for (uint32_t j = 0; j < banks; ++j) {
        out.systemBad = out.systemBad || isBad(a.BankFirst(j, dev));
        for (uint64_t k = 0; k < size; ++k) set(a.BankStart(j, dev) + k, a.BankFirst(j, dev) + k);
    }
    out.tocShort = static_cast<int64_t>(Listed(bad, S[1], E(1))) > static_cast<int64_t>(E(1)) - S[1] - L[1] + 1;
    for (uint32_t j = 0; j < banks; ++j) {
        const uint64_t f = a.BankFirst(j, dev);
        if (static_cast<int64_t>(Listed(bad, f + S[3], f + E(3)) + Listed(bad, f + S[6], f + E(6))) >
            static_cast<int64_t>(E(5)) - S[5])
            out.reserveShort = true;
        for (uint64_t b = S[1]; b <= E(1) && b < size; ++b)
            if (!isBad(f + b)) {
                set(a.BankStart(j, dev) + S[1], f + b);
                break;
            }
    }
    uint64_t l = S[2];
    for (uint64_t b = S[2]; b <= uint64_t{S[2]} + L[2] && b + 1 <= E(2) && b + 1 < dev; b += 2)
        if (!isBad(b) && !isBad(b + 1)) {
            set(l, b);
            set(l + 1, b + 1);
            l += 2;
        }
    for (int area : {3, 6})
        for (uint32_t j = 0; j < banks; ++j) {
            std::vector<uint32_t> list;
            Record(a, dev, bad, j, &list);
            const uint64_t f = a.BankFirst(j, dev);
            // Pairs b, b + 1 for b = Start, Start + 2, ... up to Start + Length.
            const uint64_t last = uint64_t{S[area]} + L[area] - (L[area] % 2) + 1;
            for (uint64_t q = S[area]; q <= last && q <= E(area) && q < size; ++q) {
                uint64_t p = f + q;
                if (isBad(p)) {
                    uint64_t k = 0;
                    while (k < list.size() && k < 800 && list[k] != q) ++k;
                    const uint64_t rep = uint64_t{S[5]} + k;
                    if (k == list.size() || k >= 800 || rep > E(5) || rep >= size || isBad(f + rep))
                        out.reserveShort = true;
                    else
                        p = f + rep;
                }
                set(a.BankStart(j, dev) + q, p);
            }
        }
    for (uint32_t j = 0; j < banks; ++j) {
        const std::vector<uint8_t> r = Record(a, dev, bad, j);
        uint32_t A = 4;
        for (uint32_t s = 0; s < 4 && A == 4; ++s)
            if (r[2008 + s] == 0) A = s;
        const uint64_t at = uint64_t{S[4]} + (A < 4 ? A : 0);
        if (A < 4) set(a.BankStart(j, dev) + S[4], a.BankFirst(j, dev) + at);
        if (A == 4 || isBad(a.BankFirst(j, dev) + at)) out.noContext = true;
    }
    for (uint32_t& p : m)
        if (p != kNone && isBad(p)) p = kNone;
    return out;
}

// The logical blocks whose program flag the layout leaves on, among `blocks`.
inline std::set<uint32_t> Programmed(const Areas& a, uint32_t dev, const std::vector<uint32_t>& blocks) {
    std::set<uint32_t> on(blocks.begin(), blocks.end());
    for (uint32_t j = 0; j < a.Banks(); ++j) {
        const uint64_t bank = a.BankStart(j, dev);
        for (int i = 0; i < 7; ++i) {
            uint64_t lo = i == 0 ? bank : bank + a.start[i - 1] + a.length[i - 1];
            uint64_t hi = i == 6 ? bank + a.End(6, dev) + 1 : bank + a.start[i];
            if (i == 6) lo = bank + a.start[6] + a.length[6];
            for (uint64_t b = lo; b < hi && b < dev; ++b) on.erase(static_cast<uint32_t>(b));
        }
    }
    for (uint32_t j = 0; j < a.Banks(); ++j) on.insert(a.BankStart(j, dev) + a.start[4]);
    on.insert(0);
    return on;
}

// The 7-byte code, one bit at a time from the polynomial x^53 + 0x1CF650C4FC8BFD.
inline std::array<uint8_t, 7> Code(const uint8_t* data, std::size_t n) {
    uint64_t r = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            const uint64_t fb = ((r >> 52) ^ (data[i] >> k)) & 1u;
            r = (r << 1) & ((uint64_t{1} << 53) - 1);
            if (fb != 0) r ^= 0x1CF650C4FC8BFDull;
        }
    std::array<uint8_t, 7> c{};
    for (int i = 0; i < 7; ++i) c[i] = static_cast<uint8_t>((r << 3) >> (8 * (6 - i)));
    return c;
}

// The 64 spare bytes of a scheme page of 2048 main bytes (kind 0 marker, 1 context).
inline std::vector<uint8_t> Spare2048(const uint8_t* main, int kind) {
    std::vector<uint8_t> s(64, 0xFF);
    s[1] = 0x00;
    s[8] = kind == 0 ? 0xFF : 0x00;
    for (int i = 0; i < 4; ++i) {
        const auto c = Code(main + 512 * i, 512);
        for (int k = 0; k < 7; ++k) s[16 + 8 * i + k] = c[k];
        s[23 + 8 * i] = 0x00;
    }
    std::vector<uint8_t> block(512, 0xFF);
    for (int i = 4; i < 48; ++i) block[i - 4] = s[i];
    const auto c = Code(block.data(), 512);
    for (int k = 0; k < 7; ++k) s[48 + k] = c[k];
    s[55] = 0x00;
    for (int k = 0; k < 8; ++k) s[56 + k] = s[48 + k];
    return s;
}

// What a reader of the context page finds.
struct Cxt {
    uint32_t bank = 0, pointer = 0;
    std::vector<uint32_t> values;  // bytes 4-23
    uint32_t count = 0, planeCount = 0;
    std::vector<uint32_t> entries;  // the 800 entries
    std::set<uint32_t> bitmapCleared;  // (byte << 3) | bit of every cleared bitmap bit
    std::array<uint8_t, 4> status{};
    bool fillerOk = false;
};

inline Cxt ReadCxt(const std::vector<uint8_t>& page) {
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(page[at] | page[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    Cxt c;
    c.bank = u32(0);
    for (int i = 0; i < 10; ++i) c.values.push_back(u16(4 + 2 * i));
    c.fillerOk = u16(134) == 0 && u32(136) == 0xFFFFFFFFu && u16(146) == 0 && u16(148) == 0;
    for (std::size_t i = 24; i < 134; ++i) c.fillerOk = c.fillerOk && page[i] == 0xFF;
    for (std::size_t i = kCxtBytes; i < 2048; ++i) c.fillerOk = c.fillerOk && page[i] == 0x00;
    c.pointer = u32(140);
    c.count = u16(144);
    c.planeCount = u16(150);
    for (int k = 0; k < 800; ++k) c.entries.push_back(u16(152 + 2 * k));
    for (int i = 0; i < 256; ++i)
        for (int bit = 0; bit < 8; ++bit)
            if ((page[1752 + i] & (1u << bit)) == 0) c.bitmapCleared.insert(static_cast<uint32_t>(i << 3 | bit));
    for (int i = 0; i < 4; ++i) c.status[i] = page[2008 + i];
    return c;
}

}  // namespace pm_test
