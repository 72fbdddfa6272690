// The "dBBM5.00" header read back from a device's bytes, and the rule that says where each
// socket's header blocks and replacements must be, written from the format and the rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ecc/NandEcc.h"

namespace dbbm_test {

struct Header {
    uint32_t serial = 0, pages = 0, log2Main = 0, area = 0, areaFirst = 0, next = 0;
    std::map<uint32_t, uint32_t> entries;  // physical block -> entry value, for k = 1 .. area
};

inline uint32_t ZlibCrc(const std::vector<uint8_t>& d) {
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : d) {
        reg ^= b;
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~reg;
}

// Null when the signature, a fixed field or the CRC is wrong. `bytes` starts at the header.
inline std::optional<Header> ReadHeader(std::vector<uint8_t> bytes, uint32_t devBlocks, uint32_t wordSize) {
    if (bytes.size() < 48) return std::nullopt;
    if (wordSize == 2)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    auto u = [&](std::size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    };
    if (std::string(bytes.begin(), bytes.begin() + 8) != "dBBM5.00") return std::nullopt;
    Header h;
    h.serial = u(8, 4);
    h.pages = u(16, 2);
    h.log2Main = bytes[18];
    h.area = u(28, 4);
    h.areaFirst = u(24, 4);
    h.next = u(36, 3);
    const uint32_t len = 4 * h.area + 48;
    if (u(12, 4) != 12 || bytes[19] != 0 || u(20, 2) != h.area || u(22, 2) != 0 || u(32, 4) != 1 || u(39, 4) != 0 ||
        bytes[43] != 0 || h.areaFirst != devBlocks - h.area || bytes.size() < len)
        return std::nullopt;
    std::vector<uint8_t> body(bytes.begin(), bytes.begin() + len);
    const uint32_t crc = u(44, 4);
    for (int i = 44; i < 48; ++i) body[i] = 0;
    if (ZlibCrc(body) != crc) return std::nullopt;
    for (uint32_t k = 1; k <= h.area; ++k) h.entries[devBlocks - k] = u(44 + 4 * k, 4);
    return h;
}

struct Expected {
    bool ok = true;
    uint32_t header = 0, next = 0;
    std::map<uint32_t, uint32_t> replaced;  // bad data block -> replacement
};

// Header blocks: the highest good blocks from the top; a data bad block takes the highest
// free block of the area below them, in ascending order of the bad blocks.
inline Expected Rule(uint32_t dev, uint32_t reserve, const std::set<uint32_t>& bad) {
    Expected e;
    const uint32_t areaFirst = dev - reserve - 2;
    e.next = dev - 1;
    while (bad.count(e.next) != 0) --e.next;
    e.header = e.next - 1;
    while (bad.count(e.header) != 0) --e.header;
    if ((e.next != dev - 1 && e.next <= dev - reserve) || (e.header != e.next - 1 && e.header < dev - reserve)) {
        e.ok = false;
        return e;
    }
    std::set<uint32_t> used = {e.header, e.next};
    uint32_t cand = dev - 1;
    for (uint32_t b : bad) {
        if (b >= areaFirst) continue;
        while (used.count(cand) != 0 || bad.count(cand) != 0) --cand;
        e.replaced[b] = cand;
        used.insert(cand);
    }
    return e;
}

// The header's entries a socket must have: replacements, the two header blocks with flag 1,
// the area's bad blocks as their own, every other block free.
inline std::map<uint32_t, uint32_t> Entries(uint32_t dev, uint32_t reserve, const std::set<uint32_t>& bad,
                                            const Expected& e) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t b = dev - reserve - 2; b < dev; ++b) m[b] = 0xFFFFFFFFu;
    for (uint32_t b : bad)
        if (b >= dev - reserve - 2) m[b] = b;
    for (const auto& r : e.replaced) m[r.second] = r.first;
    m[e.header] = 0x10000000u | e.header;
    m[e.next] = 0x10000000u | e.next;
    return m;
}

// The spare area of a header page under the 208 and 263 rules, from the image's spare.
inline std::vector<uint8_t> CtrlSpare(unsigned long id, const std::vector<uint8_t>& page, const uint8_t* imageSpare,
                               uint32_t offset) {
    std::vector<uint8_t> s(imageSpare, imageSpare + 64);
    if (id == 263) s[0] = 0xFF;
    s[1] = 0x0F;
    const uint8_t sig[4] = {0x42, 0x64, 0xD9, 0x12};
    std::copy(sig, sig + 4, s.begin() + 2);
    if (id == 263) s[44] = s[45] = 0xC2;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t e = ~NANDCalcSwEcc(page.data() + 512 * k, 512);
        for (uint32_t b = 0; b < 3; ++b)
            if (offset + 3 * k + b < 64) s[offset + 3 * k + b] = static_cast<uint8_t>(e >> (8 * b));
    }
    if (id == 208) {
        std::vector<uint8_t> area(512, 0xFF);
        std::copy(s.begin(), s.begin() + 32, area.begin());
        const uint32_t e = ~NANDCalcSwEcc(area.data(), 512);
        if (offset + 12 < 64) s[offset + 12] = static_cast<uint8_t>(e);
        if (offset + 13 < 64) s[offset + 13] = static_cast<uint8_t>(((e >> 12) & 0xF) | ((e >> 16) & 0xF) << 4);
    }
    return s;
}

}  // namespace dbbm_test
