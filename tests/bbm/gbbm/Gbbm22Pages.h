// The six control blocks of the GBBM v2.2 layout on 2048-byte pages of an 8-bit device,
// checked through the test's reader for one socket.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GbbmRule.h"
#include "PcbReader.h"
#include "ecc/NandEcc.h"

namespace gbbm22pages {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

struct Epia {
    uint32_t id, size;
    std::string text1, text2;  // as the host holds them
};

// Marker bytes and, at 8-10, the complemented sector code of the sector placed beside it.
inline Bytes Quarter(const uint8_t* sector) {
    Bytes q = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EccGen3(sector, true);
    q[8] = ecc_gen[0], q[9] = ecc_gen[1], q[10] = ecc_gen[2];
    return q;
}

inline Bytes EpiaBytes(const Epia& e) {
    Bytes b(512, 0xFF);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(e.id >> (8 * i)), b[4 + i] = uint8_t(e.size >> (8 * i));
    auto text = [&](const std::string& t, std::size_t at) {
        if (t.empty()) return;  // no text: the bytes stay 0xFF
        for (std::size_t i = 0; i < 252; ++i) b[at + i] = i < t.size() ? uint8_t(t[i]) : 0x00;
    };
    text(e.text1, 8);
    text(e.text2, 260);
    return b;
}

inline void ExpectControlBlocks(const std::function<Bytes(uint32_t, uint32_t)>& page, uint32_t pages,
                                const gbbmrule::Controls& c, const Entries& unlocked, const Entries& locked,
                                const std::vector<pcbread::Partition>& parts, const Epia& epia,
                                const std::string& who) {
    auto allFF = [](const Bytes& p) { return pcbread::AllAre(p.data(), p.size(), 0xFF); };
    auto quarter = [](const Bytes& p, int q) { return Bytes(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q); };
    for (uint32_t p = 0; p < pages; ++p) {
        EXPECT_TRUE(allFF(page(c.bottom[0], p)) && allFF(page(c.bottom[1], p))) << who << " RBA head, page " << p;
        EXPECT_TRUE(allFF(page(c.top[1], p))) << who << " second LPCB, page " << p;
    }
    const Bytes epiaBytes = EpiaBytes(epia);
    for (uint32_t k : {2u, 3u, 4u}) {
        const uint32_t b = k == 4 ? c.top[0] : c.bottom[k];
        const std::string at = who + " control block " + std::to_string(k);
        const Bytes p0 = page(b, 0), p1 = page(b, 1);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(quarter(p0, s), Quarter(p0.data() + 512 * s)) << at << " page 0 quarter " << s;
            EXPECT_EQ(quarter(p1, s), Quarter(p1.data() + 512 * s)) << at << " page 1 quarter " << s;
        }
        for (int s = 0; s < 2; ++s) {
            const pcbread::Header h = pcbread::ReadHeader(p0.data() + 512 * s);
            EXPECT_EQ(h.tag, k == 4 ? "LOCKPCHD" : "ULOCKPCH") << at;
            EXPECT_EQ(h.block, k == 2 ? c.bottom[3] : k == 3 ? c.bottom[2] : c.top[1]) << at;
            EXPECT_TRUE(h.wellFormed && h.version == 1) << at;
        }
        for (int s = 2; s < 4; ++s) {
            if (k == 4) {
                const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(p0.data() + 512 * s, 0xFF);
                EXPECT_EQ(pp.tag, "XSRPARTI") << at;
                EXPECT_EQ(pp.version, 0x00011000u) << at;
                EXPECT_EQ(pp.count, parts.size()) << at;
                EXPECT_EQ(pp.entries, parts) << at;
                EXPECT_TRUE(pp.restIs) << at;
            } else {
                EXPECT_TRUE(std::equal(epiaBytes.begin(), epiaBytes.end(), p0.begin() + 512 * s)) << at << " EPIA";
            }
        }
        // The map: its first sector in S0 and S1, its second in S2 and S3.
        const Entries& all = k == 4 ? locked : unlocked;
        for (int s = 0; s < 4; ++s) {
            const pcbread::Map m = pcbread::ReadMapSector(p1.data() + 512 * s);
            EXPECT_TRUE(m.signature && m.third == 1 && m.restFF) << at << " map sector " << s;
            const std::size_t from = s < 2 ? 0 : 127, n = s < 2 ? std::min<std::size_t>(all.size(), 127)
                                                                 : (all.size() > 127 ? all.size() - 127 : 0);
            EXPECT_EQ(m.entries, Entries(all.begin() + long(from), all.begin() + long(from + n))) << at << " sector " << s;
        }
        for (uint32_t p = 2; p < pages; ++p) EXPECT_TRUE(allFF(page(b, p))) << at << " page " << p;
    }
}

}  // namespace gbbm22pages
