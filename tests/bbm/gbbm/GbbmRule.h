// The reserved-area rule of the GBBM and XSR layouts, written from its description: which
// blocks of a socket are its control blocks, and which block replaces each bad block.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace gbbmrule {

struct Areas {
    uint32_t D;  // device blocks
    uint32_t R;  // RBA start
    uint32_t L;  // unlocked-area start
    uint32_t floor = 0;  // bad blocks below it are not replaced (the ADI boot area)
};

struct Controls {
    std::vector<uint32_t> bottom;        // the lowest good RBA blocks, ascending
    std::vector<uint32_t> top;           // the highest good blocks, descending
    std::map<uint32_t, uint32_t> repl;   // bad block -> the block holding its data
};

// Control blocks first; then, in ascending order of the bad blocks, a locked-area bad block
// takes the next good block below the lowest top control block, an unlocked-area one the
// next good block above the highest bottom control block, an RBA one itself.
inline Controls Compute(const Areas& a, uint32_t bottoms, uint32_t tops, const std::set<uint32_t>& bad) {
    Controls c;
    uint32_t t = a.D;
    auto nextDown = [&] {
        do --t;
        while (bad.count(t) != 0);
        return t;
    };
    uint32_t u = a.R - 1;
    auto nextUp = [&] {
        do ++u;
        while (bad.count(u) != 0);
        return u;
    };
    for (uint32_t k = 0; k < tops; ++k) c.top.push_back(nextDown());
    for (uint32_t k = 0; k < bottoms; ++k) c.bottom.push_back(nextUp());
    for (uint32_t b : bad) {
        if (b < a.floor) continue;
        c.repl[b] = b < a.L ? nextDown() : b < a.R ? nextUp() : b;
    }
    return c;
}

// The map entries (bad block, replacement - R) of bad blocks lo <= b < hi, ascending.
inline std::vector<std::pair<uint32_t, uint32_t>> MapOf(const Controls& c, const Areas& a, uint32_t lo, uint32_t hi) {
    std::vector<std::pair<uint32_t, uint32_t>> m;
    for (const auto& [b, r] : c.repl)
        if (b >= lo && b < hi && b >= a.floor) m.emplace_back(b & 0xFFFFu, (r - a.R) & 0xFFFFu);
    return m;
}

// A seeded random bad-block map with the blocks every case wants besides: `must`.
inline std::set<uint32_t> RandomBad(uint32_t seed, uint32_t count, uint32_t lo, uint32_t hi,
                                    const std::set<uint32_t>& must) {
    std::set<uint32_t> s = must;
    std::mt19937 rng(seed);
    while (s.size() < must.size() + count) s.insert(lo + static_cast<uint32_t>(rng() % (hi - lo)));
    return s;
}

}  // namespace gbbmrule
