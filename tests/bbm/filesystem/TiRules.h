// The X-Loader and FlashFX 3.0 layout as a socket must receive it, written from the layout's
// rules alone: two image partitions with skipping inside their padding, then the file-system
// area with its reserve of R blocks at the top, placed in physical order from the top, whose
// replacement entries count from the area's first block with an odd-parity bit 31.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FfxRules.h"

namespace ti_test {

struct Layout {
    uint32_t img1Start = 0, img1Blocks = 52, img2Start = 53, img2Blocks = 56, fsStart = 165;
    uint32_t dev = 4096, reserve = 80;
};

// Bit 31 set when the low 31 bits have an even number of ones (the whole word is odd).
inline uint32_t OddParity31(uint32_t v) {
    v &= 0x7FFFFFFFu;
    return __builtin_popcount(v) % 2 == 0 ? v | 0x80000000u : v;
}

struct Expected {
    // Empty when the socket is laid out; else the event-log line that fails it.
    std::string failure;
    std::map<uint32_t, uint32_t> front;     // logical block below the file system -> physical
    uint32_t copy0 = 0;                     // the lower block-map block; copy 1 above it
    std::map<uint32_t, uint32_t> replaced;  // bad file-system block -> reserve block
    std::vector<uint32_t> map;              // entries 0 .. R-1, entry k = block dev - 1 - k
};

inline Expected Rule(const Layout& t, const std::set<uint32_t>& bad, int socket) {
    Expected e;
    const uint32_t pad1 = t.img2Start - t.img1Start - t.img1Blocks, pad2 = t.fsStart - t.img2Start - t.img2Blocks;
    uint32_t before = 0, c1 = 0, c2 = 0;
    for (uint32_t b : bad) {
        if (b < t.img1Start) ++before;
        if (b >= t.img1Start && b < t.img2Start) ++c1;
        if (b >= t.img2Start && b < t.fsStart) ++c2;
    }
    const std::string tail = " blocks of padding on DUT" + std::to_string(socket) + " \n";
    if (c1 > pad1)
        e.failure = "There are too many bad blocks in Image 1 on the device need:" + std::to_string(c1) + tail;
    else if (c2 > pad2)
        e.failure = "There are too many bad blocks in Image 2 on the device need:" + std::to_string(c2) + tail;
    else if (before > 0)
        e.failure = "There are too many bad blocks before Image 1 on the device need:" + std::to_string(before) + tail;
    if (!e.failure.empty()) return e;
    // Each partition from its own start, passing its bad blocks.
    auto walk = [&](uint32_t start, uint32_t count) {
        uint32_t phys = start;
        for (uint32_t l = start; l < start + count; ++l, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            e.front[l] = phys;
        }
    };
    walk(0, t.img1Start);
    walk(t.img1Start, t.img1Blocks);
    walk(t.img2Start, t.img2Blocks);
    // The reserve: the MarvelECC placement with a reserve of R, replacing the file-system
    // area's bad blocks alone, each entry the block's number in the area with its parity.
    const uint32_t n = static_cast<uint32_t>(bad.size());
    const ffx_test::Expected p = ffx_test::SequentialRule(t.dev, bad, t.reserve, t.fsStart,
                                                          [&](uint32_t b) { return OddParity31(b - t.fsStart); });
    if (n + 2 > t.reserve || !p.pairFound) {
        e.failure = "Reserved block array too small, need:" + std::to_string(n) + " blocks on DUT" +
                    std::to_string(5 - socket) + " \n";
        return e;
    }
    e.copy0 = p.copy0;
    e.replaced = p.replaced;
    e.map = p.map;
    return e;
}

}  // namespace ti_test
