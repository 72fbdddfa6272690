// The HiFFS layouts written from their description: the reserve map of "ADI With HiFFS
// System" and a reader of the HiFFS map page.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "PcbReader.h"

namespace hiffsrule {

constexpr uint32_t kFree = 0x00FFFFFF, kBad = 0x00FFFFF9, kMap = 0x00FFFFFC;

struct MapPage {
    bool signature = false;
    uint32_t sequence = 0, index = 0;
    std::vector<uint32_t> entries;  // 120
    bool zeros = false;             // bytes 492-507
    bool checksum = false;
};
inline MapPage ReadMapPage(const uint8_t* p) {
    MapPage m;
    m.signature = p[0] == 0x0E && p[1] == 0xC7 && p[2] == 0xB3 && p[3] == 0x5D;
    m.sequence = pcbread::Le32(p + 4);
    m.index = pcbread::Le32(p + 8);
    for (int j = 0; j < 120; ++j) m.entries.push_back(pcbread::Le32(p + 12 + 4 * j));
    m.zeros = pcbread::AllAre(p + 492, 16, 0x00);
    uint32_t sum = 0;
    for (int w = 0; w < 127; ++w) sum += pcbread::Le32(p + 4 * w);
    m.checksum = pcbread::Le32(p + 508) == sum;
    return m;
}

struct Reserve {
    uint32_t S = 0, N = 0;
    std::vector<uint32_t> mapBlocks;
    std::vector<uint32_t> slots;
    std::map<uint32_t, uint32_t> repl;  // bad block below S + M -> replacement
};

// "ADI With HiFFS System": the first M good reserve blocks are the map blocks; bad blocks
// of the image area (from block 8) below S + M take blocks from the device's top down,
// past the reserve's bad blocks; every bad reserve block reads as bad.
inline Reserve Compute(uint32_t D, uint32_t B, uint32_t M, const std::set<uint32_t>& bad) {
    Reserve r;
    r.N = B + M;
    r.S = D - r.N;
    r.slots.assign(r.N, kFree);
    for (uint32_t b : bad)
        if (b >= r.S) r.slots[b - r.S] = kBad;
    for (uint32_t b = r.S; r.mapBlocks.size() < M; ++b)
        if (bad.count(b) == 0) r.mapBlocks.push_back(b);
    for (uint32_t b : r.mapBlocks) r.slots[b - r.S] = kMap;
    uint32_t next = D - 1;
    for (uint32_t b : bad) {
        if (b >= r.S + M) break;
        if (b < 8) continue;
        while (bad.count(next) != 0) --next;
        r.repl[b] = next;
        r.slots[next - r.S] = b;
        --next;
    }
    return r;
}

}  // namespace hiffsrule
