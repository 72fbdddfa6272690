// The i.MX NFC table schemes as the tests see them, written from the schemes' descriptions:
// where each partition's blocks go, where the table copies go, and readers of the two table
// pages (the i.MX35 page of four 528-byte sectors with their Reed-Solomon code, and the
// i.MX27 page with the table in its first Q bytes and two Hamming codes behind the
// signature).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ecc/ReedSolomonGf9.h"

namespace nfc {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part {
    uint32_t start, end, length;
};

// The 16 "QMP Partition %d" settings of a job: `parts` first, the rest unused.
inline void PartitionSettings(std::map<std::string, unsigned long>& values, const std::vector<Part>& parts) {
    for (std::size_t p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        const bool used = p < parts.size();
        values[n + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        values[n + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        values[n + " Length"] = used ? parts[p].length : 0;
    }
}

// Logical -> physical block of one socket: each ordinary partition skips its own bad blocks
// from its start (running past its end when it must); the table area (the last partition)
// puts the table block (device - 1) on its highest good block and, with a mirror, device - 2
// on the next good one below; the area's other blocks stay in place unless bad or taken by a
// copy. Blocks outside every partition stay in place.
inline std::vector<uint32_t> Map(const std::vector<Part>& parts, bool tableArea, bool mirror, const std::set<uint32_t>& bad,
                                 uint32_t devBlocks) {
    std::vector<uint32_t> map(devBlocks);
    for (uint32_t b = 0; b < devBlocks; ++b) map[b] = b;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (tableArea && i + 1 == parts.size()) {
            std::vector<uint32_t> good;
            for (uint32_t b = p.end + 1; b-- > p.start;)
                if (bad.count(b) == 0) good.push_back(b);
            const bool twoCopies = mirror && devBlocks - 2 >= p.start && devBlocks - 2 <= p.end;
            for (uint32_t b = p.start; b <= p.end; ++b)
                if (bad.count(b) != 0 || (!good.empty() && b == good[0]) || (twoCopies && good.size() > 1 && b == good[1]))
                    map[b] = kNone;
            map[devBlocks - 1] = good.empty() ? kNone : good[0];
            if (twoCopies) map[devBlocks - 2] = good.size() > 1 ? good[1] : kNone;
            continue;
        }
        uint32_t phys = p.start;
        for (uint32_t l = p.start; l <= p.end; ++l, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            map[l] = phys;
        }
    }
    return map;
}

// The logical blocks the host programs: each partition's first `length` blocks, the table
// area's from its end (`fromEnd`) or its start.
inline std::vector<uint32_t> Programmed(const std::vector<Part>& parts, bool tableArea, bool fromEnd) {
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const bool area = tableArea && i + 1 == parts.size();
        for (uint32_t k = 0; k < p.length; ++k) out.push_back(area && fromEnd ? p.end - k : p.start + k);
    }
    return out;
}

struct Table {
    std::string problem;  // empty when the page is a sound table
    std::string magic;
    std::set<uint32_t> bad;
};

inline std::string Hex(const uint8_t* p, int n) {
    std::ostringstream s;
    s << std::hex;
    for (int k = 0; k < n; ++k) s << (k ? " " : "") << static_cast<int>(p[k]);
    return s.str();
}

// The i.MX35 page: sector s is page bytes 528 s .. 528 s + 527; its bytes 0-511 hold table
// bytes 512 s .. 512 s + 511, sector 0's bytes 512-518 the signature, 0x01, 0xFF, 0xFF
// (0xFF in the other sectors), bytes 519-527 the code of the sector's first 519 bytes and
// the 6 low bits of byte 519, that byte read as 0xFF (it holds the code). Block b is pair
// 2 (b mod 4) of table byte b / 4; 11 good, 00 bad.
inline Table ReadImx35(const uint8_t* page, uint32_t devBlocks) {
    Table t;
    std::ostringstream why;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t sector[520];
        for (int k = 0; k < 520; ++k) sector[k] = page[528 * s + k];
        sector[519] = 0xFF;
        unsigned char code[9];
        RsGf9Parity(sector, 520, code);
        for (int k = 0; k < 9; ++k)
            if (code[k] != page[528 * s + 519 + k]) {
                why << "sector " << s << " code " << Hex(page + 528 * s + 519, 9) << " want " << Hex(code, 9) << "; ";
                break;
            }
        for (int k = s == 0 ? 4 : 0; k < 7; ++k) {
            const uint8_t want = s == 0 && k == 4 ? 0x01 : 0xFF;
            if (page[528 * s + 512 + k] != want) why << "sector " << s << " spare byte " << k << "; ";
        }
    }
    t.magic.assign(reinterpret_cast<const char*>(page + 512), 4);
    for (uint32_t b = 0; b < 8192; ++b) {
        const unsigned pair = (page[b / 4 + 16 * (b / 2048)] >> (2 * (b % 4))) & 3u;
        if (pair == 0 && b < devBlocks)
            t.bad.insert(b);
        else if (pair != 3)
            why << "block " << b << " pair " << pair << "; ";
    }
    t.problem = why.str();
    return t;
}

// The i.MX27 page's codes as defined: 24 accumulators that start at 1; per byte x0..x7 (x0
// the least significant) and its parity P, column bits C0 ^= x0^x2^x4^x6, C1 ^= x1^x3^x5^x7,
// C2 ^= x0^x1^x4^x5, C3 ^= x2^x3^x6^x7, C4 ^= x0^x1^x2^x3, C5 ^= x4^x5^x6^x7, and line bits
// Lk0 / Lk1 ^= P when bit k of the byte's index is 0 / 1.
inline uint32_t Code(const uint8_t* d, uint32_t n, uint32_t lineBits, bool tenBit) {
    unsigned c[6] = {1, 1, 1, 1, 1, 1};
    unsigned l0[9], l1[9];
    for (int k = 0; k < 9; ++k) l0[k] = l1[k] = 1;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned x[8];
        unsigned p = 0;
        for (int k = 0; k < 8; ++k) p ^= x[k] = (d[i] >> k) & 1u;
        c[0] ^= x[0] ^ x[2] ^ x[4] ^ x[6];
        c[1] ^= x[1] ^ x[3] ^ x[5] ^ x[7];
        c[2] ^= x[0] ^ x[1] ^ x[4] ^ x[5];
        c[3] ^= x[2] ^ x[3] ^ x[6] ^ x[7];
        c[4] ^= x[0] ^ x[1] ^ x[2] ^ x[3];
        c[5] ^= x[4] ^ x[5] ^ x[6] ^ x[7];
        for (uint32_t k = 0; k < lineBits; ++k) ((i >> k) & 1u ? l1[k] : l0[k]) ^= p;
    }
    uint32_t r = 0;
    if (tenBit) {  // L10 L11 C0..C5 L00 L01
        r = l0[1] | l1[1] << 1;
        for (int k = 0; k < 6; ++k) r |= c[k] << (2 + k);
        return r | l0[0] << 8 | l1[0] << 9;
    }
    for (uint32_t k = 1; k <= 8; ++k) r |= l0[k] << (2 * k - 2) | l1[k] << (2 * k - 1);
    for (int k = 0; k < 6; ++k) r |= c[k] << (16 + k);
    return r | l0[0] << 22 | l1[0] << 23;
}

// The i.MX27 page: table bytes 0 .. Q-1 (block b in byte b / 4, pair 2 (b mod 4)), then
// "Bbt0", 0x01, 0xFF, the 24-bit code of bytes 0-511 and the 10-bit code of bytes Q .. Q+2,
// each least significant byte first. The table holds 4Q blocks.
inline Table ReadImxEcc(const uint8_t* page, uint32_t q, uint32_t devBlocks) {
    Table t;
    std::ostringstream why;
    t.magic.assign(reinterpret_cast<const char*>(page + q), 4);
    if (page[q + 4] != 0x01 || page[q + 5] != 0xFF) why << "version bytes; ";
    const uint32_t c24 = page[q + 6] | page[q + 7] << 8 | static_cast<uint32_t>(page[q + 8]) << 16;
    if (c24 != Code(page, 512, 9, false)) why << "24-bit code; ";
    const uint32_t c10 = page[q + 9] | page[q + 10] << 8;
    if (c10 != Code(page + q, 3, 2, true)) why << "10-bit code; ";
    for (uint32_t b = 0; b < 4 * q; ++b) {
        const unsigned pair = (page[b / 4] >> (2 * (b % 4))) & 3u;
        if (pair == 0 && b < devBlocks)
            t.bad.insert(b);
        else if (pair != 3)
            why << "block " << b << " pair " << pair << "; ";
    }
    t.problem = why.str();
    return t;
}

}  // namespace nfc
