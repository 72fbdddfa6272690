// A reader of the 4-bit BCH writer's flash bad-block table page, written from the table's
// description: physical bytes 520i .. 520i+511 hold table bytes 512i .. 512i+511 and
// 520i+512 .. 520i+519 their 8 BCH parity bytes (i = 0..3); 2080-2103 0xFF, the signature at
// 2104-2107, the version at 2108, 2109-2111 0xFF. Block b is table byte b / 4, bit pair
// 2 (b mod 4): 11 good, 00 bad.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "ecc/Bch4m13.h"

namespace multipartition {

struct Bch4Table {
    std::string problem;
    std::string magic;
    int version = -1;
    std::set<uint32_t> bad;
};

inline Bch4Table ReadBch4Table(const uint8_t* page, uint32_t devBlocks) {
    Bch4Table t;
    std::ostringstream why;
    uint8_t table[2048];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 512; ++k) table[512 * i + k] = page[520 * i + k];
        if (!BCH_4bits_m13_Check(table + 512 * i, 512, page + 520 * i + 512)) why << "sector " << i << " parity; ";
    }
    for (int k = 2080; k < 2104; ++k)
        if (page[k] != 0xFF) why << "byte " << k << "; ";
    for (int k = 2109; k < 2112; ++k)
        if (page[k] != 0xFF) why << "byte " << k << "; ";
    t.magic.assign(reinterpret_cast<const char*>(page + 2104), 4);
    t.version = page[2108];
    for (uint32_t b = 0; b < 8192; ++b) {
        const unsigned pair = (table[b / 4] >> (2 * (b % 4))) & 3u;
        if (pair == 0 && b < devBlocks)
            t.bad.insert(b);
        else if (pair != 3)
            why << "block " << b << " pair " << pair << "; ";
    }
    t.problem = why.str();
    return t;
}

}  // namespace multipartition
