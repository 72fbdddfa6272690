// The six control blocks of the XSR layouts on 2048-byte pages, checked through the
// test's reader: what each page of each control block must hold for one socket.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GbbmRule.h"
#include "PcbReader.h"
#include "ecc/XsrEcc.h"

namespace xsrpages {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

struct Style {
    uint32_t version;          // of the partition page
    bool pia;                  // PIA code in the spare (else ADI)
    bool emptyMapPage;         // map pages end with the empty map page and its own spare
    uint32_t lockedHeaderTop;  // the top block the locked header names
};

// The spare quarter of a large control page whose first sector is `sector`.
inline Bytes Quarter(const uint8_t* sector, bool pia) {
    Bytes q = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (pia)
        PiaSectorEcc(sector, q.data() + 8);
    else
        AdiSectorEcc(sector, 1, q.data() + 8);
    return q;
}

// `page(block, p)` gives the 2112 bytes socket's block `block` holds at page p.
inline void ExpectControlBlocks(const std::function<Bytes(uint32_t, uint32_t)>& page, uint32_t pages,
                                const gbbmrule::Controls& c, const Entries& unlocked, const Entries& locked,
                                const std::vector<pcbread::Partition>& parts, const Style& st,
                                const std::string& who) {
    const Bytes blankSector(512, 0xFF);
    auto quarter = [](const Bytes& p, int q) { return Bytes(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q); };
    auto allFF = [](const Bytes& p) { return pcbread::AllAre(p.data(), p.size(), 0xFF); };
    for (uint32_t k : {0u, 1u}) {
        for (uint32_t p = 0; p < pages; ++p) EXPECT_TRUE(allFF(page(c.bottom[k], p))) << who << " bottom " << k;
    }
    for (uint32_t p = 0; p < pages; ++p) {
        EXPECT_TRUE(allFF(page(c.bottom[3], p))) << who << " bottom 4";
        EXPECT_TRUE(allFF(page(c.top[1], p))) << who << " top 2";
    }
    const uint32_t ub = c.bottom[2], lb = c.top[0];
    const Bytes u0 = page(ub, 0), u1 = page(ub, 1), l0 = page(lb, 0), l1 = page(lb, 1);
    for (int s = 0; s < 2; ++s) {
        const std::string at = who + " sector " + std::to_string(s);
        pcbread::Header h = pcbread::ReadHeader(u0.data() + 512 * s);
        EXPECT_TRUE(h.tag == "ULOCKPCH" && h.version == 1 && h.wellFormed) << at;
        EXPECT_EQ(h.block, c.bottom[3]) << at;
        h = pcbread::ReadHeader(l0.data() + 512 * s);
        EXPECT_TRUE(h.tag == "LOCKPCHD" && h.version == 1 && h.wellFormed) << at;
        EXPECT_EQ(h.block, c.top[st.lockedHeaderTop]) << at;
        EXPECT_EQ(quarter(u0, s), Quarter(u0.data(), st.pia)) << at;
        EXPECT_EQ(quarter(l0, s), Quarter(l0.data(), st.pia)) << at;
        const pcbread::Map um = pcbread::ReadMapSector(u1.data() + 512 * s);
        const pcbread::Map lm = pcbread::ReadMapSector(l1.data() + 512 * s);
        EXPECT_TRUE(um.signature && um.third == 1 && um.restFF && lm.signature && lm.third == 1 && lm.restFF) << at;
        EXPECT_EQ(um.entries, unlocked) << at;
        EXPECT_EQ(lm.entries, locked) << at;
        EXPECT_EQ(quarter(u1, s), Quarter(u1.data(), st.pia)) << at;
        EXPECT_EQ(quarter(l1, s), Quarter(l1.data(), st.pia)) << at;
    }
    Bytes emptyMap(512, 0xFF);
    emptyMap[0] = 0xFE, emptyMap[1] = 0xFC, emptyMap[2] = 0x01, emptyMap[3] = 0x00;
    for (int s = 2; s < 4; ++s) {
        const std::string at = who + " sector " + std::to_string(s);
        EXPECT_TRUE(std::equal(blankSector.begin(), blankSector.end(), u0.begin() + 512 * s)) << at;
        EXPECT_EQ(quarter(u0, s), Bytes(16, 0xFF)) << at;
        const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(l0.data() + 512 * s, 0xFF);
        EXPECT_EQ(pp.tag, "XSRPARTI") << at;
        EXPECT_EQ(pp.version, st.version) << at;
        EXPECT_EQ(pp.count, parts.size()) << at;
        EXPECT_EQ(pp.entries, parts) << at;
        EXPECT_TRUE(pp.restIs) << at;
        EXPECT_EQ(quarter(l0, s), Quarter(l0.data() + 1024, st.pia)) << at;
        for (const Bytes* m : {&u1, &l1}) {
            EXPECT_TRUE(std::equal(emptyMap.begin(), emptyMap.end(), m->begin() + 512 * s)) << at;
            EXPECT_EQ(quarter(*m, s), st.emptyMapPage ? Quarter(emptyMap.data(), st.pia) : Quarter(m->data(), st.pia)) << at;
        }
    }
    for (uint32_t p = 2; p < pages; ++p) {
        EXPECT_TRUE(allFF(page(ub, p))) << who << " UPCB page " << p;
        EXPECT_TRUE(allFF(page(lb, p))) << who << " LPCB page " << p;
    }
}

}  // namespace xsrpages
