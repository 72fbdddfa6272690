// A reader of the U-Boot writer's flash bad-block table page, written from the table's
// description: four 528-byte sectors (512 data + 16 spare bytes); table byte x at page
// offset x + 16 (x / 512); block b in table byte b / 4, bit pair 2 (b mod 4), 11 good and
// 00 bad; sector 0's spare bytes 0-6 hold the signature, version 0x01, 0xFF, 0xFF (the other
// sectors' 0xFF); spare bytes 7-15 of each sector the Reed-Solomon parity of the sector's
// data and spare bytes 0-6.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "ecc/ReedSolomonGf9.h"

namespace multipartition {

struct UbootTable {
    std::string problem;  // empty when the page is a sound table
    std::string magic;
    int version = -1;
    std::set<uint32_t> bad;
};

inline UbootTable ReadUbootTable(const uint8_t* page, uint32_t devBlocks) {
    UbootTable t;
    std::ostringstream why;
    for (uint32_t s = 0; s < 4; ++s) {
        const uint8_t* sector = page + 528 * s;
        unsigned char parity[9];
        RsGf9Parity(sector, 519, parity);
        for (int k = 0; k < 9; ++k)
            if (parity[k] != sector[519 + k]) {
                why << "sector " << s << " parity byte " << k << "; ";
                break;
            }
        if (s > 0)
            for (int k = 0; k < 7; ++k)
                if (sector[512 + k] != 0xFF) why << "sector " << s << " spare byte " << k << "; ";
    }
    t.magic.assign(reinterpret_cast<const char*>(page + 512), 4);
    t.version = page[516];
    if (page[517] != 0xFF || page[518] != 0xFF) why << "bytes 517-518 not 0xFF; ";
    for (uint32_t b = 0; b < 4 * 2048; ++b) {
        const uint32_t x = b / 4;
        const unsigned pair = (page[x + 16 * (x / 512)] >> (2 * (b % 4))) & 3u;
        if (pair == 0 && b < devBlocks)
            t.bad.insert(b);
        else if (pair != 3)
            why << "block " << b << " pair " << pair << "; ";
    }
    t.problem = why.str();
    return t;
}

}  // namespace multipartition
