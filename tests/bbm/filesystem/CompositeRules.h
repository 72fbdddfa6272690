// Where the composite schemes put each logical block on one socket, from the rules of their
// inner schemes alone: the Monahans pool (or the v2.1 partitions) at the front, the FlashFX
// Pro 4.1 reserve and block-map pair in the FX area, shifted into device numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "FfxRules.h"
#include "../relocation/RelocationRules.h"

namespace mix_test {

constexpr uint8_t kFxSignature[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

// What one socket's device holds under the composite.
struct Layout {
    uint32_t shift = 0;     // the FX area's first block
    uint32_t fxDev = 0;     // the FX scheme's device blocks
    uint32_t n = 0;         // its data blocks and two block-map blocks
    uint32_t blocks = 0;    // logical blocks programmed
    uint32_t bmp = 0;       // the first block-map block, logical
    ffx_test::Expected fx;  // the FX scheme's reserve, in its own numbers
    std::map<uint32_t, uint32_t> phys;                  // logical block programmed -> physical
    bool hasTable = false;                              // block 0's last page holds the table (236)
    std::vector<std::pair<uint32_t, uint32_t>> table;   // its entries
};

// The FX area's bad blocks in FX numbers, and the FX scheme's placement of FX data block k.
inline uint32_t FxPlace(const Layout& l, const std::set<uint32_t>& fxBad, uint32_t k) {
    return (fxBad.count(k) != 0 ? l.fx.replaced.at(k) : k) + l.shift;
}

inline void FxArea(Layout& l, uint32_t dev, uint32_t img, uint32_t span, const std::set<uint32_t>& fxBad) {
    l.fxDev = dev - span;
    const uint32_t fxImg = img - span;
    l.n = fxImg - ffx_test::Reserve(l.fxDev) + 2;
    l.fx = ffx_test::Rule(l.fxDev, fxBad);
    l.blocks = std::min({l.n + l.shift, dev, img});
    l.bmp = l.n + l.shift - 2;
    l.phys[l.bmp] = l.fx.copy0 + l.shift;
    l.phys[l.bmp + 1] = l.fx.copy0 + 1 + l.shift;
}

// Id 236: front blocks 0 to m - 1 and the pool of r blocks at the device end are the Monahans
// scheme's, with the bad blocks of those two areas; the blocks between are the FX area.
inline Layout Mix(uint32_t dev, uint32_t img, uint32_t m, uint32_t r, const std::set<uint32_t>& bad) {
    Layout l;
    l.shift = m;
    l.hasTable = true;
    std::set<uint32_t> mon, fxBad;
    for (uint32_t b : bad) {
        if (b >= m && b < dev - r)
            fxBad.insert(b - m);
        else
            mon.insert(b);
    }
    for (const auto& p : reloc_test::PoolPairs(mon, dev, false))
        l.table.emplace_back(p.first & 0xFFFF, p.first >= dev - r ? 0xFFFF : p.second & 0xFFFF);
    std::map<uint32_t, uint32_t> pool;
    for (const auto& p : reloc_test::PoolPairs(mon, dev, false)) pool[p.first] = p.second;
    FxArea(l, dev, img, m + r, fxBad);
    for (uint32_t b = 0; b < m; ++b) l.phys[b] = pool.count(b) != 0 ? pool[b] : b;
    for (uint32_t b = m; b < l.bmp; ++b) l.phys[b] = FxPlace(l, fxBad, b - m);
    return l;
}

struct QmpPart {
    uint32_t start, end, length;
};

// Id 279: the v2.1 partitions below the last one take the bad blocks below its start, each
// window (image blocks Start + f to Start + Length + f - 1) on the good blocks from its Start
// up; the last partition's window fills the FX data blocks from 0, below the block maps.
inline Layout QmpFx(uint32_t dev, uint32_t img, const std::vector<QmpPart>& parts, uint32_t f,
                    const std::set<uint32_t>& bad) {
    Layout l;
    const QmpPart& last = parts.back();
    l.shift = last.start;
    std::set<uint32_t> qmp, fxBad;
    for (uint32_t b : bad) {
        if (b < last.start)
            qmp.insert(b);
        else
            fxBad.insert(b - last.start);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        uint32_t phys = parts[i].start;
        for (uint32_t b = parts[i].start + f; b < parts[i].start + parts[i].length + f; ++b, ++phys) {
            while (qmp.count(phys) != 0) ++phys;
            l.phys[b] = phys;
        }
    }
    FxArea(l, dev, img, last.start, fxBad);
    for (uint32_t b = last.start + f; b < last.start + f + last.length && b < l.bmp; ++b)
        l.phys[b] = FxPlace(l, fxBad, b - f - last.start);
    return l;
}

}  // namespace mix_test
