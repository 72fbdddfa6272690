// The layout rule of the partition schemes described in pages, written from their
// description: each partition skips its own bad blocks from its start; inside a paired
// range that lies wholly in a partition, a pair of logical blocks goes to the next two
// consecutive good blocks.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "JobTestUtil.h"

namespace smptest {

struct Range {
    uint32_t first = 1, last = 0;  // empty unless first <= last
};

// Logical -> physical block of one socket for `logical` blocks; 0xFFFFFFFF outside.
inline std::vector<uint64_t> SmpMap(const std::vector<jobtest::Part>& parts, const std::set<uint32_t>& bad,
                                    uint32_t logical, Range pairs = {}) {
    std::vector<uint64_t> map(logical, 0xFFFFFFFFu);
    for (const jobtest::Part& p : parts) {
        const bool paired = pairs.first <= pairs.last && p.start <= pairs.first && pairs.last <= p.end;
        uint64_t m = p.start;
        for (uint32_t k = p.start; k <= p.end;) {
            if (paired && k >= pairs.first && k <= pairs.last) {
                while (bad.count(static_cast<uint32_t>(m)) != 0 || bad.count(static_cast<uint32_t>(m + 1)) != 0) m += 2;
                if (k < logical) map[k] = m;
                if (k + 1 < logical) map[k + 1] = m + 1;
                k += 2;
                m += 2;
                continue;
            }
            while (bad.count(static_cast<uint32_t>(m)) != 0) ++m;
            if (k < logical) map[k] = m;
            ++k;
            ++m;
        }
    }
    return map;
}

// Whether every partition's data stays inside it and its bad blocks within its reserve.
inline bool Fits(const std::vector<jobtest::Part>& parts, const std::set<uint32_t>& bad,
                 const std::vector<uint64_t>& map) {
    for (const jobtest::Part& p : parts) {
        uint32_t n = 0;
        for (uint32_t b : bad) n += b >= p.start && b <= p.end ? 1 : 0;
        if (n > p.end - p.start + 1 - p.length) return false;
        if (p.length != 0 && map[p.start + p.length - 1] > p.end) return false;
    }
    return true;
}

}  // namespace smptest
