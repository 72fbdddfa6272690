// A reader of the GBBM and XSR control pages, written from their layout alone: what a
// target finds in a header, a map sector, a partition page and an EPIA page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pcbread {

inline uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

inline bool AllAre(const uint8_t* p, std::size_t n, uint8_t v) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

struct Header {
    std::string tag;
    uint32_t version = 0;
    uint32_t block = 0;
    bool wellFormed = false;  // bytes 12-19 zero and the rest of `bytes` 0xFF
};
// A header in the first `bytes` bytes (one sector, or a whole main area).
inline Header ReadHeader(const uint8_t* p, std::size_t bytes = 512) {
    Header h;
    h.tag.assign(reinterpret_cast<const char*>(p), 8);
    h.version = Le16(p + 8);
    h.block = Le16(p + 10);
    h.wellFormed = AllAre(p + 12, 8, 0x00) && AllAre(p + 20, bytes - 20, 0xFF);
    return h;
}

struct Map {
    uint32_t third = 0;  // the signature's third byte (1, or 0 for a locked XSR map)
    bool signature = false;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // bad block, replacement - RBA start
    bool restFF = false;
};
// One 512-byte map sector: FE FC x 00, entries until an erased one or 127 of them.
inline Map ReadMapSector(const uint8_t* p) {
    Map m;
    m.signature = p[0] == 0xFE && p[1] == 0xFC && p[3] == 0x00;
    m.third = p[2];
    uint32_t k = 0;
    for (; k < 127 && !AllAre(p + 4 + 4 * k, 4, 0xFF); ++k) m.entries.emplace_back(Le16(p + 4 + 4 * k), Le16(p + 6 + 4 * k));
    m.restFF = AllAre(p + 4 + 4 * k, 508 - 4 * k, 0xFF);
    return m;
}

struct Partition {
    uint32_t id, attr, start, length;
    bool operator==(const Partition& o) const {
        return id == o.id && attr == o.attr && start == o.start && length == o.length;
    }
};
struct PartitionPage {
    std::string tag;
    uint32_t version = 0;
    uint32_t count = 0;
    std::vector<Partition> entries;
    bool restIs = false;  // the rest of the sector is `fill`
};
inline PartitionPage ReadPartitionPage(const uint8_t* p, uint8_t fill, std::size_t bytes = 512) {
    PartitionPage pp;
    pp.tag.assign(reinterpret_cast<const char*>(p), 8);
    pp.version = Le32(p + 8);
    pp.count = Le32(p + 12);
    const uint32_t n = pp.count <= 31 ? pp.count : 31;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = p + 16 + 16 * i;
        pp.entries.push_back({Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)});
    }
    pp.restIs = AllAre(p + 16 + 16 * n, bytes - 16 - 16 * n, fill);
    return pp;
}

}  // namespace pcbread
