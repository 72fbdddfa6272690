// The "File System style" table page read back from block 0, and the reserve rule, written
// from the page format and the rule alone.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace fstable_test {

// (bad block, replacement) pairs from byte 8 until an erased entry; 8-bit bus, low byte first.
inline std::vector<std::pair<uint32_t, uint32_t>> ReadTable(const std::vector<uint8_t>& page) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (std::size_t at = 8; at + 4 <= page.size(); at += 4) {
        const uint32_t b = page[at] | page[at + 1] << 8, r = page[at + 2] | page[at + 3] << 8;
        if (b == 0xFFFF && r == 0xFFFF) break;
        out.emplace_back(b, r);
    }
    return out;
}

// The j-th bad block (ascending) takes reserve block D - B + j, pushed up past the reserve
// blocks that are bad.
inline std::map<uint32_t, uint32_t> Rule(uint32_t dev, uint32_t reserve, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> m;
    uint32_t next = dev - reserve;
    for (uint32_t b : bad) {
        while (bad.count(next) != 0) ++next;
        m[b] = next++;
    }
    return m;
}

}  // namespace fstable_test
