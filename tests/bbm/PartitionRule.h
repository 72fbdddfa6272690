// The 16-partition layout rule, written from its description for the tests to compare with.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"

namespace bbmtest {

struct Part {
    uint32_t start, end, length;
};

// The 48 settings: the given partitions first, the rest unused (start and end -1, length 0).
inline Settings QmpSettings(const std::vector<Part>& parts) {
    Settings s;
    for (int p = 0; p < 16; ++p) {
        const std::string n = std::to_string(p + 1);
        const bool used = p < static_cast<int>(parts.size());
        s["QMP Partition " + n + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        s["QMP Partition " + n + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        s["QMP Partition " + n + " Length"] = used ? parts[p].length : 0;
    }
    return s;
}

// The bad blocks a scheme knows of after the power-up checks: the first `limit` in
// ascending order.
inline std::set<uint32_t> Listed(const std::set<uint32_t>& bad, uint32_t limit) {
    std::set<uint32_t> out;
    for (uint32_t b : bad)
        if (out.size() < limit) out.insert(b);
    return out;
}

// Logical block -> physical block: within each partition the k-th block (data and reserve)
// is the k-th block from the partition's start that is not bad; none outside partitions.
inline std::vector<uint32_t> PartitionMap(uint32_t devBlocks, const std::vector<Part>& parts,
                                          const std::set<uint32_t>& bad) {
    std::vector<uint32_t> map(devBlocks, 0xFFFFFFFFu);
    for (const Part& p : parts) {
        uint32_t phys = p.start;
        for (uint32_t l = p.start; l <= p.end; ++l, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            map[l] = phys;
        }
    }
    return map;
}

// Physical block -> image block of what is programmed: each partition's data blocks.
inline std::map<uint32_t, uint32_t> PartitionLayout(uint32_t devBlocks, const std::vector<Part>& parts,
                                                    const std::set<uint32_t>& bad) {
    std::vector<uint32_t> map = PartitionMap(devBlocks, parts, bad);
    std::map<uint32_t, uint32_t> layout;
    for (const Part& p : parts)
        for (uint32_t l = p.start; l < p.start + p.length; ++l) layout[map[l]] = l;
    return layout;
}

}  // namespace bbmtest
