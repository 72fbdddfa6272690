// "HYUNDAI" and "RBALGE25" on the engine stand-in: replacements from the top of the RBA, the
// block maps, the table pages byte by byte under their codes, the table blocks and filler
// pages, and the sockets their rules fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "ecc/Bch4Ecc.h"
#include "ecc/NandEcc.h"
#include "ecc/ReedSolomonEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// badMax 300 lies above the schemes' own limits, such as the 80 reserved blocks of HYUNDAI, so
// that their rules are what fails a socket here and not the general count.
Geometry Dev(uint32_t blocks = 4096) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;  // the table blocks' pages come with the image's
    g.badMax = 300;
    return g;
}

BadMap Same(const std::set<uint32_t>& b) { return BadMap{b, b, b, b}; }

// The mode starts as COMMON, so a scheme that leaves it alone counts as giving one page for all
// sockets. end_data_p points at the last image byte, not past it. The result is a copy, which lets
// a test hold the pages of two calls and compare them.
std::vector<uint8_t> PageOf(Rig& rig, unsigned long block, unsigned long page, int d, BadBlockMgr::DATA_MODE_E want) {
    ImagePageInfo info{};
    const auto& img = rig.Host().Image();
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    unsigned char* data[4] = {};
    rig.Scheme()->PageDataGet(block, page, mode, data, info);
    EXPECT_EQ(mode, want);
    return std::vector<uint8_t>(data[d], data[d] + 2112);
}

std::vector<uint8_t> TablePage(Rig& rig, unsigned long block, int d) {
    return PageOf(rig, block, 0, d, BadBlockMgr::DATA_MODE_PER_SOCKET);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
std::vector<uint8_t> At(const std::vector<uint8_t>& p, std::size_t off, std::size_t n) {
    return std::vector<uint8_t>(p.begin() + off, p.begin() + off + n);
}

// ---- HYUNDAI

std::vector<uint8_t> HyundaiSpare(const std::vector<uint8_t>& page) {
    std::vector<uint8_t> s(64, 0xFF);
    // EccGen3 leaves its result in the shared ecc_gen, which the next call overwrites, so it is
    // copied out at once. The three bytes go to spare bytes 6 to 8 and the rest of the spare stays
    // 0xFF.
    EccGen3(page.data(), true);
    std::memcpy(&s[6], ecc_gen, 3);
    return s;
}

TEST(Hyundai, WorkedExampleMapTableAndCode) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(218);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Device Total Blocks=4096, Reserved Area Blocks = 80"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "User Block Start=0"));
    ASSERT_FALSE(rig.PowerUp(Same({5, 4093})));
    // The RBA is 4014 to 4093 and is used from the top. 4093 is bad, so block 5 takes 4092.
    EXPECT_EQ(rig.Translate(5)[2], 4092u);
    EXPECT_EQ(rig.Translate(4094)[2], 4094u);
    EXPECT_EQ(rig.Translate(4095)[2], 4095u);
    EXPECT_EQ(rig.Translate(6)[2], 6u);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4096u);
    for (unsigned long table : {4094ul, 4095ul}) {
        auto p = TablePage(rig, table, 1);
        // After the two signature bytes come the count 2 and the pairs, low byte first: 5 with
        // 0x0FFC = 4092, then 4093 with 0, since a bad block inside the RBA is listed but needs no
        // replacement.
        EXPECT_EQ(At(p, 0, 12), Bytes({0x81, 0x7E, 2, 0, 5, 0, 0xFC, 0x0F, 0xFD, 0x0F, 0, 0}));
        for (std::size_t i = 12; i < 2048; ++i) ASSERT_EQ(p[i], 0xFF) << i;
        EXPECT_EQ(At(p, 2048, 64), HyundaiSpare(p));
    }
    // The table blocks' other pages are the image's, or nothing beyond the image.
    std::vector<bbmtest::FlagCall> flags = {{1, 4094, 1}, {1, 4095, 1}, {-1, 0, 0}};
    // The calls are compared in order: the two table blocks are switched on and committed, then
    // the 80 RBA blocks are switched off and committed.
    for (uint32_t b = 4014; b <= 4093; ++b) flags.push_back({1, b, 0});
    flags.push_back({-1, 0, 0});
    EXPECT_EQ(rig.Host().flagCalls, flags);
}

TEST(Hyundai, CodeOfTheTablePage) {
    std::vector<uint8_t> page(512, 0);
    unsigned char e[3];
    EccGen3(page.data(), true);
    std::memcpy(e, ecc_gen, 3);
    // Zero data gives all ones, so the code is stored inverted. Setting the lowest bit of byte 0
    // then flips one bit of each pair, which turns 0xFF into 0xAA.
    EXPECT_EQ(Bytes({e[0], e[1], e[2]}), Bytes({0xFF, 0xFF, 0xFF}));
    page[0] = 1;
    EccGen3(page.data(), true);
    EXPECT_EQ(Bytes({ecc_gen[0], ecc_gen[1], ecc_gen[2]}), Bytes({0xAA, 0xAA, 0xAA}));
}

TEST(Hyundai, NoBadBlocksAndSecondScanLeavesNoStaleEntries) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(218);
    ASSERT_FALSE(rig.PowerUp(Same({3, 9, 4050})));
    // The table page has to be built afresh on each scan; a count or pair from the first map would
    // break the 0xFF check from byte 4 on.
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto p = TablePage(rig, 4094, 0);
    EXPECT_EQ(At(p, 0, 4), Bytes({0x81, 0x7E, 0, 0}));
    for (std::size_t i = 4; i < 2048; ++i) ASSERT_EQ(p[i], 0xFF) << i;
    EXPECT_EQ(rig.Translate(3)[0], 3u);
}

TEST(Hyundai, RandomMapsUseEveryReplacementOnce) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        BadMap bad;
        // The size drawn is at most 59, fewer than the 80 blocks of the RBA, so replacements
        // cannot run out. Blocks 4094 and 4095 are never drawn, because a bad table block fails
        // its socket.
        for (int d = 0; d < 4; ++d)
            while (bad[d].size() < rng() % 60) bad[d].insert(1 + rng() % (rng() % 2 ? 4093 : 100));
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(218);
        ASSERT_FALSE(rig.PowerUp(bad));
        for (int d = 0; d < 4; ++d) {
            // The rule: user-area bad blocks in order take the good blocks from 4093 down.
            uint32_t f = 4093;
            std::set<unsigned long> used;
            for (uint32_t b : bad[d]) {
                // The loop ends past 4014, not at it, so a bad block 4014 is expected to have a
                // replacement too, although it is the lowest block of the RBA.
                if (b > 4014) break;
                while (bad[d].count(f) != 0) --f;
                EXPECT_EQ(rig.Translate(b)[d], f) << "seed " << seed << " block " << b;
                --f;
            }
            // Every user block must reach a good physical block that no other user block shares;
            // two on one place would overwrite each other.
            for (uint32_t b = 0; b < 4014; ++b) {
                if (bad[d].count(b) != 0 && b >= 4014) continue;
                const unsigned long p = rig.Translate(b)[d];
                EXPECT_EQ(bad[d].count(static_cast<uint32_t>(p)), 0u) << b;
                EXPECT_TRUE(used.insert(p).second) << "physical " << p << " twice";
            }
            auto t = TablePage(rig, 4095, d);
            std::size_t j = 0;
            for (uint32_t b : bad[d]) {
                if (b >= 4094) break;
                // Pair j starts at byte 4 + 4 * j with the bad block, in ascending order and with
                // those inside the RBA listed as well. Its replacement half is covered by the
                // Translate checks above.
                EXPECT_EQ(t[4 + 4 * j] | t[5 + 4 * j] << 8, static_cast<int>(b));
                ++j;
            }
        }
    }
}

TEST(Hyundai, ASocketWhoseReplacementsRunOutFailsAlone) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        const char* line;
    };
    std::set<uint32_t> eighty;
    for (uint32_t b = 100; b < 180; ++b) eighty.insert(b);
    // 80 bad blocks already fail an RBA of 80: 100 to 178 take 4093 down to 4015, and 4014 is not
    // handed out after a good candidate, so 179 gets nothing. In the second case block 7 could be
    // replaced, but a bad table block is enough to fail the socket.
    const std::vector<Case> cases = {
        {"as many as the RBA", eighty, "Not enough reserved blocks for bad block 179 on DUT2 \n"},
        {"a table block bad", {7, 4095}, "Not enough blocks for bad block table area 4095 on DUT2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(218);
        BadMap bad;
        bad[2] = c.bad;
        bad[0] = {100};
        EXPECT_FALSE(rig.PowerUp(bad));
        ASSERT_EQ(rig.NotifyLog().size(), 1u);
        // The number in the text is not the DUT index. The texts in this file fit 4 - d, so index
        // 2 reads as DUT2, index 1 as DUT3 and index 0 as DUT4, while bit d of socketMask stands
        // for index d.
        EXPECT_EQ(rig.NotifyLog()[0], c.line);
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 4);
        // DUT 0 has one bad block and keeps its normal map while DUT 2 fails.
        EXPECT_EQ(rig.Translate(100)[0], 4093u);
        // Never block 0 for a block without a replacement.
        for (uint32_t b : c.bad)
            if (b < 4014) {
                EXPECT_NE(rig.Translate(b)[2], 0u) << b;
            }
    }
}

// The RBA's first block goes out only when the candidate above it is bad.
TEST(Hyundai, TheFirstRbaBlockAfterABadCandidate) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(218);
    BadMap bad;
    for (uint32_t b = 100; b < 179; ++b) bad[0].insert(b);
    bad[0].insert(4015);
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(rig.NotifyLog().empty());
    // Block 100 takes 4093, so 177 takes 4093 - 77 = 4016. For 178 the next candidate, 4015, is
    // bad, and the search goes on to 4014. With 4015 good, 178 would take it and 4014 would stay
    // unused.
    EXPECT_EQ(rig.Translate(177)[0], 4016u);
    EXPECT_EQ(rig.Translate(178)[0], 4014u);
}

TEST(Hyundai, SmallDevices) {
    for (uint32_t blocks : {1024u, 2048u}) {
        Rig rig(Dev(blocks));
        rig.SetImage();
        rig.Build(218);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        // The tables follow the device size and sit in its last two blocks, 1022 and 1023 or 2046
        // and 2047.
        EXPECT_EQ(At(TablePage(rig, blocks - 2, 0), 0, 2), Bytes({0x81, 0x7E}));
    }
    // Below 1024 blocks there is no RBA: any bad block fails its socket in the framework.
    Rig rig(Dev(512));
    rig.SetImage();
    rig.Build(218);
    BadMap bad;
    bad[1] = {9};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Host().FailReports().size(), 1u);
}

// ---- RBALGE25

std::vector<uint8_t> Lge25Spare(const std::vector<uint8_t>& page) {
    // The spare must be 0xFF before the codes are made, because each code covers 512 data bytes
    // and the first nine spare bytes of its 16-byte field, 521 in all. The seven code bytes then
    // fill the field from byte 9.
    std::vector<uint8_t> s(64, 0xFF);
    for (int p = 0; p < 4; ++p) {
        unsigned char m[521];
        std::memcpy(m, page.data() + 512 * p, 512);
        std::memcpy(m + 512, s.data() + 16 * p, 9);
        nand_calculate_ecc_BRCM_bch(m, &s[16 * p + 9]);
    }
    return s;
}

TEST(RbaLge25, WorkedExampleMapTableAndCode) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(275);
    ASSERT_FALSE(rig.PowerUp(Same({5, 1976, 4095})));
    // 4095 is bad, so the first replacement is 4094. The two tables share physical blocks 1976 to
    // 1983: the first takes the lowest good block, here 1977 as 1976 is bad, and the second the
    // highest, 1983.
    EXPECT_EQ(rig.Translate(5)[0], 4094u);
    EXPECT_EQ(rig.Translate(1976)[0], 1977u);
    EXPECT_EQ(rig.Translate(1977)[0], 1983u);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 1978u);
    auto p = TablePage(rig, 1976, 3);
    // The 32-bit fields are high byte first: signature, count 2, the next free replacement 0x0FFC
    // = 4092, then the pairs 5 with 4094 and 1976 with 4093. Block 1976 is listed with an RBA
    // block even though its table moves to 1977.
    EXPECT_EQ(At(p, 0, 36), Bytes({0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 2, 0, 0, 0x0F, 0xFC, 0, 0, 0, 5, 0, 0, 0x0F, 0xFE,
                                   0, 0, 0x07, 0xB8, 0, 0, 0x0F, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (std::size_t i = 36; i < 2048; ++i) ASSERT_EQ(p[i], 0x00) << i;
    EXPECT_EQ(At(p, 2048, 64), Lge25Spare(p));
    EXPECT_EQ(TablePage(rig, 1977, 3), p);
    // The other pages of the table blocks: zeros under the code.
    const std::vector<uint8_t> filler = PageOf(rig, 1977, 1, 0, BadBlockMgr::DATA_MODE_COMMON);
    // The four fields cover the same input, 512 zeros and nine 0xFF, so their codes are equal.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(At(filler, 2048 + 16 * c, 16),
                  Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
}

TEST(RbaLge25, NoBadBlocksTablesInPlace) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(275);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    // With nothing replaced the next free block is still the top one, 0x0FFF = 4095.
    EXPECT_EQ(At(TablePage(rig, 1976, 0), 0, 12), Bytes({0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF}));
    EXPECT_EQ(rig.Translate(1976)[0], 1976u);
    EXPECT_EQ(rig.Translate(1977)[0], 1983u);
    std::vector<bbmtest::FlagCall> flags;
    // First everything from 1976 to the device end is switched off and committed, then the two
    // table blocks are switched on again. In the other order the wide range would switch the
    // tables off as well.
    for (uint32_t b = 1976; b < 4096; ++b) flags.push_back({1, b, 0});
    flags.push_back({-1, 0, 0});
    flags.push_back({1, 1976, 1});
    flags.push_back({1, 1977, 1});
    flags.push_back({-1, 0, 0});
    EXPECT_EQ(rig.Host().flagCalls, flags);
}

TEST(RbaLge25, RulesThatFailASocketOrTheJob) {
    {
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(275);
        BadMap bad;
        bad[1] = {0};
        EXPECT_FALSE(rig.PowerUp(bad));
        // A bad block 0 gives two lines, one from the general check and one from the scheme's own
        // map.
        EXPECT_EQ(rig.NotifyLog(), (std::vector<std::string>{"Block 0 is bad on Skt3", "0 block is bad block on DUT3 \n"}));
    }
    {
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(275);
        // Seven of the eight table places are bad. One good block cannot hold two tables, and here
        // the error ends the job instead of failing single sockets.
        ExpectHostError([&] { rig.PowerUp(Same({1976, 1977, 1978, 1979, 1980, 1981, 1982})); }, 553, ".");
    }
    // 255 bad blocks: one more than the table page holds fails the socket.
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(275);
    BadMap bad;
    // A pair takes eight bytes after a 12-byte head, so a 2048-byte page holds (2048 - 12) / 8 =
    // 254 whole pairs.
    for (uint32_t b = 1; b <= 255; ++b) bad[2].insert(b);
    EXPECT_FALSE(rig.PowerUp(bad));
    ASSERT_EQ(rig.NotifyLog().size(), 1u);
    EXPECT_EQ(rig.NotifyLog()[0], "To many bad blocks on Skt2, need:256 blocks");
}

// With an image that reaches the table blocks, the program walk puts the table page on page
// 0 of each table block's physical place and the filler (or the image) on the others.
TEST(ReservedAreaTable, FullImagesCarryTheTablesToTheirBlocks) {
    {
        Geometry g = Dev(1024);
        g.imgBlocks = 1024;
        Rig rig(g);
        rig.SetImage();
        rig.Build(218);
        ASSERT_FALSE(rig.PowerUp(Same({4, 1010})));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            for (uint32_t t : {1022u, 1023u}) {
                ASSERT_EQ(dev[d][t][0].bytes.size(), 2112u);
                EXPECT_EQ(At(dev[d][t][0].bytes, 0, 12), Bytes({0x81, 0x7E, 1, 0, 4, 0, 0xFD, 0x03, 0xF2, 0x03, 0, 0}));
                // Blocks have two pages here, so image page 2 * t + 1 is page 1 of block t:
                // HYUNDAI replaces page 0 of a table block only.
                EXPECT_EQ(dev[d][t][1].imagePage, 2 * t + 1);
            }
            EXPECT_EQ(dev[d][1021][0].imagePage, 8);  // block 4 on the top candidate
            EXPECT_EQ(dev[d].count(1010), 0u);  // bad, in the RBA
            EXPECT_EQ(dev[d].count(1005), 0u);  // the RBA is not programmed
        }
    }
    Geometry g = Dev(2048);
    g.imgBlocks = 1978;
    Rig rig(g);
    rig.SetImage();
    rig.Build(275);
    BadMap bad;
    bad[0] = {9, 1976, 1983};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    EXPECT_EQ(dev[0][2047][0].imagePage, 18);  // block 9 on the top of the RBA
    // With 1976 and 1983 bad, the search from below stops at 1977 and the one from above at 1982.
    // Their other pages are zero filler, although the image has data for logical blocks 1976 and
    // 1977.
    for (uint32_t t : {1977u, 1982u}) {
        EXPECT_EQ(At(dev[0][t][0].bytes, 0, 4), Bytes({0x81, 0x92, 0xA5, 0xA7}));
        const auto& filler = dev[0][t][1].bytes;
        ASSERT_EQ(filler.size(), 2112u);
        EXPECT_TRUE(std::all_of(filler.begin(), filler.begin() + 2048, [](uint8_t v) { return v == 0; }));
    }
    EXPECT_EQ(dev[0].count(1976), 0u);
    EXPECT_EQ(dev[1][1976][0].bytes.size(), 2112u);  // the others' tables in place
    EXPECT_EQ(dev[1][1983][0].bytes.size(), 2112u);
}

// ---- RBALGE14

// The expected page: 528-byte units of zero data and 0xFF spare, the linear table in the
// data parts, the device's mark byte (page byte 2048) 0xFF, and each unit's code.
std::vector<uint8_t> Lge14Page(const std::vector<uint8_t>& table) {
    std::vector<uint8_t> p(2112);
    for (int u = 0; u < 4; ++u) {
        std::fill(p.begin() + 528 * u, p.begin() + 528 * u + 512, 0x00);
        std::fill(p.begin() + 528 * u + 512, p.begin() + 528 * u + 528, 0xFF);
        // The table runs on from one unit's data part to the next, so table byte 512 lands on page
        // byte 528. An empty table leaves the zeros and gives the filler page.
        for (int i = 0; i < 512 && 512 * u + i < static_cast<int>(table.size()); ++i) p[528 * u + i] = table[512 * u + i];
    }
    // Page byte 2048 lies inside the data part of unit 3, at 2048 - 3 * 528 = 464. It has to be
    // set after the table is copied and before the codes are made, since the code of unit 3 covers
    // it.
    p[2048] = 0xFF;
    for (int u = 0; u < 4; ++u) RsGf10Calculate_ECC(&p[528 * u], &p[528 * u + 512]);
    return p;
}

TEST(RbaLge14, WorkedExampleMapTableAndFiller) {
    Geometry g = Dev();
    g.imgBlocks = 960;
    Rig rig(g);
    rig.SetImage();
    rig.Build(277);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "User Block Start=1"));
    ASSERT_FALSE(rig.PowerUp(Same({3, 4095})));
    // The user area starts at physical block 1, so logical block n normally goes to n + 1. Logical
    // 2 meets the bad block 3 and takes 4094, as 4095 is bad too.
    EXPECT_EQ(rig.Translate(2)[0], 4094u);  // physical block 3
    EXPECT_EQ(rig.Translate(958)[0], 959u);
    EXPECT_EQ(rig.Translate(959)[0], 0u);   // the table
    // Logical block 0 goes to the user area's first block, not onto the table's block 0.
    EXPECT_EQ(rig.Translate(0)[0], 1u);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 960u);
    // This table is low byte first, unlike that of RBALGE25: the signature bytes run the other
    // way, and 0xFD 0x0F is 4093, the next free block after 4094 went to block 3.
    const auto table = Bytes({0xA6, 0xA5, 0x92, 0x81, 2, 0, 0, 0, 0xFD, 0x0F, 0, 0, 3, 0, 0, 0, 0xFE, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(TablePage(rig, 959, 2), Lge14Page(table));
    const auto filler = PageOf(rig, 959, 1, 0, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(filler, Lge14Page({}));
    // Unit 3 is left out because its 0xFF mark byte changes its code.
    for (int u = 0; u < 3; ++u)  // the units away from the mark carry the worked code
        EXPECT_EQ(At(filler, 528 * u + 518, 10), Bytes({0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}));
    // Every unit's data part but the mark byte is zero: block 0 keeps a good mark.
    EXPECT_EQ(filler[2048], 0xFF);
    auto dev = rig.Receive();
    EXPECT_EQ(dev[1][0][0].bytes, Lge14Page(table));
    // Physical block 1 carries image page 0, and 4094 carries page 4, the first page of logical
    // block 2 at two pages a block.
    EXPECT_EQ(dev[1][1][0].imagePage, 0);  // logical block 0
    EXPECT_EQ(dev[1][4094][0].imagePage, 4);
    std::set<uint32_t> phys;
    for (const auto& kv : dev[1]) EXPECT_TRUE(phys.insert(kv.first).second);
    EXPECT_EQ(dev[1].count(3), 0u);
}

TEST(RbaLge14, NoBadBlocksAndItsOwnFirstStep) {
    Geometry g = Dev();
    g.imgBlocks = 960;
    Rig rig(g);
    rig.SetImage();
    // The settings go in before Build and cover blocks 10 to 14, so bad block 12 on DUT 3 breaks
    // the rule.
    rig.Host().SetValue("Required good block area: Start block", 10);
    rig.Host().SetValue("Required good block area: Number of blocks", 5);
    rig.Build(277);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    EXPECT_EQ(At(TablePage(rig, 959, 0), 0, 12), Bytes({0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x0F, 0, 0}));
    BadMap bad;
    bad[0] = {0};   // block 0: the map's rule, not the framework's
    bad[3] = {12};  // in the required-good area
    EXPECT_FALSE(rig.PowerUp(bad));
    // The required-good check reports before the map's rule, so the line for DUT 3 comes ahead of
    // the one for DUT 0.
    EXPECT_EQ(rig.NotifyLog(), (std::vector<std::string>{"Bad block in Required good block area on Skt1",
                                                         "0 block is bad block on DUT4 \n"}));
}

TEST(ReservedAreaTable, SettingsOfTheDevice) {
    struct Case {
        unsigned long id;
        uint32_t blocks, img;
        const char* text;
    };
    // 1984 and 960 blocks are just enough for the user area and the table places, 1976 to 1983 for
    // id 275, but leave no block for the RBA, so Build refuses them.
    for (const Case& c : {Case{275, 1984, 1984, "RBA area exceeds device size."}, Case{275, 1000, 1000, "RBA area exceeds device size."},
                          Case{277, 960, 960, "RBA area exceeds device size."},
                          Case{218, 4096, 4097, "Image blks exceed device blks"},
                          Case{275, 4096, 4097, "Image blks exceed device blks"}}) {
        Geometry g = Dev(c.blocks);
        g.imgBlocks = c.img;
        Rig rig(g);
        ExpectHostError([&] { rig.Build(c.id); }, 553, c.text);
    }
}

}  // namespace
