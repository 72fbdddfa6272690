// The Monahans relocation-table schemes and "Boot Rom" on the engine stand-in: replacements,
// the table page byte by byte (decoded by the reader of RelocationRules.h), the spare-area
// codes of each variant, settings at their edges, the count rule and the on-chip ECC answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "RelocationRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using bbmtest::Settings;
using reloc_test::PoolPairs;
using reloc_test::ReadNrTable;
using namespace reloc_test::spare;

Geometry Small(uint32_t width = 8) {
    Geometry g;
    g.imgBlocks = 64;
    g.width = width;
    if (width == 16) {
        g.mainWords = 1024;
        g.spareWords = 32;
    }
    return g;
}

BadMap Same(const std::set<uint32_t>& b) { return BadMap{b, b, b, b}; }

// The bytes DUT d receives on the table page (block 0, last page).
std::vector<uint8_t> TablePage(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t pages) {
    auto blk = dev[d].find(0);
    if (blk == dev[d].end()) return {};
    auto pg = blk->second.find(pages - 1);
    if (pg == blk->second.end()) return {};
    return pg->second.bytes;
}

const uint8_t* ImagePage(Rig& rig, uint32_t page) { return rig.Host().Image().data() + page * rig.Geo().PageBytes(); }

TEST(Monahans, WorkedExampleTableAndReplacements) {
    Rig rig(Small());
    rig.SetImage();
    rig.Apply({{"MON: Number of Reserved blocks", 16}});
    rig.Build(108);
    ASSERT_FALSE(rig.PowerUp(Same({5, 100, 4095})));
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(rig.Translate(5)[d], 4094u);
        EXPECT_EQ(rig.Translate(6)[d], 6u);
    }
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 64u);
    auto dev = rig.Receive();
    const std::vector<uint8_t> want = {0x4E, 0x52, 0x03, 0x00, 0x05, 0x00, 0xFE, 0x0F,
                                       0x64, 0x00, 0xFD, 0x0F, 0xFF, 0x0F, 0xFF, 0xFF};
    for (int d = 0; d < 4; ++d) {
        std::vector<uint8_t> page = TablePage(dev, d, 2);
        ASSERT_EQ(page.size(), 2112u);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), page.begin()));
        for (uint32_t i = 16; i < 68; ++i) ASSERT_EQ(page[i], 0xFF) << i;
        // Behind the table, main and spare: the image's page (no "Spare area").
        EXPECT_TRUE(std::equal(page.begin() + 68, page.end(), ImagePage(rig, 1) + 68));
        // Page 0 of block 0 and the replaced block are the image's.
        EXPECT_EQ(dev[d][0][0].imagePage, 0);
        EXPECT_EQ(dev[d][4094][1].imagePage, 11);
    }
}

TEST(Monahans, LogicalRangeEndsBeforeTheFlaggedBlocks) {
    Geometry full = Small();
    full.imgBlocks = 4096;
    Rig whole(full);
    whole.Apply({{"MON: Number of Reserved blocks", 16}});
    whole.Build(108);
    EXPECT_EQ(whole.Scheme()->NumBlocksProgGet(), 4080u);
    EXPECT_EQ(whole.Scheme()->NumBlocksReadGet(), 4080u);
    // The blocks at the device end leave the host's program list, in one run.
    std::vector<bbmtest::FlagCall> flags;
    for (uint32_t b = 4080; b < 4096; ++b) flags.push_back({1, b, 0});
    flags.push_back({-1, 0, 0});
    EXPECT_EQ(whole.Host().flagCalls, flags);
}

// Random bad blocks per DUT in the image, at block 1, in runs and in the pool: every table
// decodes to that DUT's bad blocks with replacements of the rule, no block used twice.
TEST(Monahans, RandomMapsDecodeToEachDutsPairs) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        BadMap bad;
        for (int d = 0; d < 4; ++d) {
            const int n = static_cast<int>(rng() % 17);  // up to the limit of 16
            while (static_cast<int>(bad[d].size()) < n) {
                const uint32_t r = rng() % 4;
                bad[d].insert(r == 0 ? 4080 + rng() % 16 : r == 1 ? 1 + rng() % 3 : 1 + rng() % 63);
            }
        }
        Rig rig(Small());
        rig.SetImage();
        rig.Apply({{"MON: Number of Reserved blocks", 16}});
        rig.Build(seed % 2 == 0 ? 108 : 201);
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            const auto pairs = PoolPairs(bad[d], 4096, false);
            auto table = ReadNrTable(TablePage(dev, d, 2).data(), 1, 16);
            ASSERT_TRUE(table.has_value()) << "seed " << seed << " DUT " << d;
            ASSERT_EQ(table->entries.size(), pairs.size());
            std::set<uint32_t> used;
            for (std::size_t j = 0; j < pairs.size(); ++j) {
                EXPECT_EQ(table->entries[j].first, pairs[j].first);
                const uint32_t want = pairs[j].first >= 4080 ? 0xFFFF : pairs[j].second;
                EXPECT_EQ(table->entries[j].second, want) << "bad block " << pairs[j].first;
                if (pairs[j].first < 64) {
                    EXPECT_EQ(rig.Translate(pairs[j].first)[d], pairs[j].second);
                    EXPECT_EQ(bad[d].count(pairs[j].second), 0u);
                    EXPECT_GE(pairs[j].second, 4080u);
                }
            }
            for (const auto& blk : dev[d]) {
                EXPECT_EQ(bad[d].count(blk.first), 0u) << "data on bad block " << blk.first;
                EXPECT_TRUE(used.insert(blk.first).second);
            }
        }
    }
}

struct SettingCase {
    const char* what;
    Settings settings;
    uint32_t imgBlocks;
    uint32_t spareWords;
    uint32_t code;  // 0: passes
    const char* text;
};

TEST(Monahans, SettingsAtTheirEdges) {
    const char* kR = "MON: Number of Reserved blocks";
    const char* kNext = "MON: Next Block of Reserved Area";
    const char* kNextRange = "the value of 'MON: Next Block of Reserved Area' is over range!";
    const std::vector<SettingCase> cases = {
        {"absent", {}, 64, 64, 553, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"0", {{kR, 0}}, 64, 64, 0, ""},
        {"device size", {{kR, 4096}}, 64, 64, 553, "No Enough space for the BB table\n"},
        {"one over", {{kR, 4097}}, 64, 64, 553, "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"2^32-1", {{kR, 0xFFFFFFFFul}}, 64, 64, 553, "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"510 fits", {{kR, 510}}, 64, 64, 0, ""},
        {"511 is the page", {{kR, 511}}, 64, 64, 553, "No Enough space for the BB table\n"},
        {"small page", {{kR, 16}}, 64, 16, 553, "Only Large page devices supportted by this BBM now"},
        {"next above the image", {{kR, 16}, {kNext, 2000}}, 64, 64, 0, ""},
        {"next pool in the image", {{kR, 16}, {kNext, 2000}}, 4096, 64, 553, kNextRange},
        {"next just below the end", {{kR, 16}, {kNext, 4095}}, 4096, 64, 553, kNextRange},
        {"next at the end", {{kR, 16}, {kNext, 4096}}, 4096, 64, 0, ""},
        {"next one over", {{kR, 16}, {kNext, 4097}}, 64, 64, 553, kNextRange},
        {"next below the pool size", {{kR, 16}, {kNext, 15}}, 64, 64, 553, kNextRange},
        {"next -1", {{kR, 16}, {kNext, 0xFFFFFFFFul}}, 64, 64, 553, kNextRange},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Small();
        g.imgBlocks = c.imgBlocks;
        g.spareWords = c.spareWords;
        Rig rig(g);
        rig.Apply(c.settings);
        if (c.code == 0)
            EXPECT_NE(rig.Build(108), nullptr);
        else
            ExpectHostError([&] { rig.Build(108); }, c.code, c.text);
    }
}

TEST(Monahans, NextBlockMovesThePoolAndTheThreshold) {
    Rig rig(Small());
    rig.SetImage();
    rig.Apply({{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 2000}});
    rig.Build(108);
    ASSERT_FALSE(rig.PowerUp(Same({7, 1990, 1999, 4090})));
    EXPECT_EQ(rig.Translate(7)[0], 1998u);  // 1999 is bad
    auto t = ReadNrTable(TablePage(rig.Receive(), 0, 2).data(), 1, 16);
    ASSERT_TRUE(t.has_value());
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{7, 1998}, {1990, 0xFFFF}, {1999, 0xFFFF}, {4090, 0xFFFF}};
    EXPECT_EQ(t->entries, want);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 64u);
}

TEST(Monahans, CountRuleFailsOnlyThatDut) {
    Rig rig(Small());
    rig.SetImage();
    rig.Apply({{"MON: Number of Reserved blocks", 2}});
    rig.Build(108);
    BadMap bad;
    bad[0] = {3, 4};     // at the limit: passes
    bad[1] = {3, 4, 5};  // one over
    EXPECT_FALSE(rig.PowerUp(bad));
    ASSERT_EQ(rig.NotifyLog().size(), 1u);
    EXPECT_EQ(rig.NotifyLog()[0], "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n");
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 2);
    // The failed DUT has no replacements: its blocks go nowhere and it gets no table.
    EXPECT_EQ(rig.Translate(3)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(6)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(3)[0], 4095u);
    EXPECT_EQ(rig.Translate(4)[0], 4094u);
    auto dev = rig.Receive();
    EXPECT_FALSE(TablePage(dev, 0, 2).empty());
    EXPECT_TRUE(TablePage(dev, 1, 2).empty());

    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_TRUE(rig.PowerUp(bad));
}

TEST(Monahans, SecondScanLeavesNoStaleEntries) {
    Rig rig(Small());
    rig.SetImage();
    rig.Apply({{"MON: Number of Reserved blocks", 16}});
    rig.Build(108);
    ASSERT_FALSE(rig.PowerUp(Same({5, 6, 7, 4095})));
    ASSERT_FALSE(rig.PowerUp(Same({9})));
    auto page = TablePage(rig.Receive(), 2, 2);
    auto t = ReadNrTable(page.data(), 1, 16);
    ASSERT_TRUE(t.has_value());
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{9, 4095}};
    EXPECT_EQ(t->entries, want);
    EXPECT_EQ(rig.Translate(5)[2], 5u);
}

TEST(Monahans, ForceFfLeavesTheWindowBeforeTheTablePageErased) {
    for (unsigned long force : {1ul, 2ul}) {
        Geometry g = Small();
        g.pagesPerBlock = 64;
        g.imgBlocks = 4;
        Rig rig(g);
        rig.SetImage();
        rig.Apply({{"MON: Number of Reserved blocks", 16},
                   {"MON: Force filling FF to reserved bad block tables", force}});
        rig.Build(108);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        auto dev = rig.Receive();
        for (uint32_t p = 0; p < 64; ++p) {
            const bool window = force == 1 && p >= 40 && p <= 62;
            EXPECT_EQ(dev[0][0].count(p), window ? 0u : 1u) << "force " << force << " page " << p;
        }
        auto t = ReadNrTable(TablePage(dev, 3, 64).data(), 1, 16);
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(t->entries.empty());
    }
}

// ---- the spare-area codes of the table page

struct SpareCase {
    const char* what;
    unsigned long id;
    Settings extra;
    uint32_t width;
    // Expected spare bytes from the expected page's main bytes (the image with the table).
    std::function<void(const std::vector<uint8_t>& page, std::vector<uint8_t>& spare)> code;
};

TEST(MonahansVariants, TablePageSpareCodes) {
    const std::vector<SpareCase> cases = {
        {"108 x8", 108, {}, 8, [](auto& p, auto& s) { Monahans6(p, s, 1); }},
        {"108 x16", 108, {}, 16, [](auto& p, auto& s) { Monahans6(p, s, 2); }},
        {"201 x8", 201, {}, 8, [](auto& p, auto& s) { Atmel(p, s, false); }},
        {"201 x8 swap", 201, {{"ECC Byte Swap Enable", 1}}, 8, [](auto& p, auto& s) { Atmel(p, s, false); }},
        {"201 x16", 201, {}, 16, [](auto& p, auto& s) { Atmel(p, s, true); }},
        {"201 x16 swap", 201, {{"ECC Byte Swap Enable", 1}}, 16, [](auto& p, auto& s) { Atmel(p, s, false); }},
        {"230", 230, {}, 8, OnChip},
        {"233 count absent", 233, {}, 8, [](auto& p, auto& s) { Monahans6(p, s, 1); }},
        {"233 count 0", 233, {{"OMAP ECC Block Cnt", 0}}, 16, OnChip},
        {"233 count -1", 233, {{"OMAP ECC Block Cnt", 0xFFFFFFFFul}}, 8, OnChip},
        {"248 x8", 248, {}, 8, [](auto& p, auto& s) { BootRom(p, s, 1, false); }},
        {"248 x16", 248, {}, 16, [](auto& p, auto& s) { BootRom(p, s, 2, true); }},
        {"225 x8", 225, {}, 8, [](auto& p, auto& s) { BootRom(p, s, 1, false); }},
        {"225 x16", 225, {}, 16, [](auto& p, auto& s) { BootRom(p, s, 2, false); }},
    };
    for (const SpareCase& c : cases) {
        for (unsigned long spareArea : {0ul, 1ul}) {
            SCOPED_TRACE(std::string(c.what) + (spareArea != 0 ? " spare on" : " spare off"));
            Rig rig(Small(c.width));
            rig.SetImage();
            rig.Apply(c.extra);
            rig.Apply({{"MON: Number of Reserved blocks", 16}, {"RBA area: Number of blocks", 16}, {"Spare area", spareArea}});
            rig.Build(c.id);
            ASSERT_FALSE(rig.PowerUp(Same({3, 40})));
            auto page = TablePage(rig.Receive(), 1, 2);
            ASSERT_EQ(page.size(), 2112u);
            const int ws = c.width / 8;
            // Main bytes: the table, then the image.
            std::vector<uint8_t> want(ImagePage(rig, 1), ImagePage(rig, 1) + 2112);
            std::fill(want.begin(), want.begin() + 68, 0xFF);
            const uint8_t x8[] = {0x4E, 0x52, 2, 0, 3, 0, 0xFF, 0x0F, 40, 0, 0xFE, 0x0F};
            for (int i = 0; i < 12; ++i) want[i] = x8[ws == 1 ? i : i ^ 1];
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2048, page.begin()));
            std::vector<uint8_t> spare(want.begin() + 2048, want.end());
            if (spareArea != 0 || c.id == 225) c.code(want, spare);
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), spare);
        }
    }
}

TEST(MonahansVariants, OnChipEccStatePerBlock) {
    struct Case {
        unsigned long id;
        long count;  // "OMAP ECC Block Cnt", -2: absent
        std::vector<std::pair<int, int>> answers;
    };
    const std::vector<Case> cases = {
        {108, -2, {{0, 0}, {1, 0}}},
        {201, -2, {{0, 0}, {4000, 0}}},
        {248, -2, {{0, 0}, {4000, 0}}},
        {225, -2, {{0, 0}, {4000, 0}}},
        {230, -2, {{0, 15}, {1, 15}, {4095, 15}}},
        {233, -2, {{0, 0}, {1, 15}, {4095, 15}}},
        {233, 0, {{0, 15}, {1, 15}}},
        {233, -1, {{0, 15}, {1, 15}}},
        {233, 5, {{4, 0}, {5, 15}}},
    };
    for (const Case& c : cases) {
        Rig rig(Small());
        rig.Apply({{"MON: Number of Reserved blocks", 16}, {"RBA area: Number of blocks", 16}});
        if (c.count != -2) rig.Host().SetValue("OMAP ECC Block Cnt", static_cast<unsigned long>(c.count));
        rig.Build(c.id);
        for (const auto& a : c.answers)
            EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(a.first), a.second) << c.id << " block " << a.first;
    }
}

TEST(MonahansVariants, NamesAndFiles) {
    struct Entry {
        unsigned long id;
        const char* name;
        const char* file;
    };
    Rig rig(Small());
    for (const Entry& e : {Entry{108, "Monahans BBM", "..\\BBMgr_Monahans"},
                           Entry{201, "Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC"},
                           Entry{230, "Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC"},
                           Entry{233, "Monahans with InternalECC V2", "..\\BBMgr_Monahans_InternalECC_V2"},
                           Entry{248, "Monahans with BCH ECC", "..\\BBMgr_Monahans_with_BCH_ECC"},
                           Entry{225, "Boot Rom", "..\\BBMgr_BootRom"}}) {
        BadBlockMgr::BB_QUERY_FN q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(e.id), &q)) << e.id;
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), e.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), e.file);
    }
}

// ---- "Boot Rom"

TEST(BootRom, UpwardPoolFromTheStartBlock) {
    Geometry g = Small();
    g.imgBlocks = 100;  // the pool lies above the image
    Rig rig(g);
    rig.SetImage();
    rig.Apply({{"RBA area: Number of blocks", 16}, {"RBA area: Start block", 100}, {"Reserved block direction", 2}});
    rig.Build(225);
    ASSERT_FALSE(rig.PowerUp(Same({5, 101})));
    EXPECT_EQ(rig.Translate(5)[0], 100u);
    auto dev = rig.Receive();
    auto page = TablePage(dev, 0, 2);
    const std::vector<uint8_t> want = {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0x64, 0x00, 0x65, 0x00, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(want.begin(), want.end(), page.begin()));
    // No window before the table page: page 0 of block 0 is the image's.
    EXPECT_EQ(dev[0][0][0].imagePage, 0);
    EXPECT_EQ(bbmtest::Rig::Console().find("m_usBadBlkFound[skt] 2") != std::string::npos, true);
}

TEST(BootRom, DownwardPoolAndItsTop) {
    // Start + count at the device end leaves the top at the device end.
    Rig rig(Small());
    rig.SetImage();
    rig.Apply({{"RBA area: Number of blocks", 16}, {"RBA area: Start block", 4080}, {"Reserved block direction", 1}});
    rig.Build(225);
    ASSERT_FALSE(rig.PowerUp(Same({5, 4080, 4095})));
    EXPECT_EQ(rig.Translate(5)[3], 4094u);
    auto t = ReadNrTable(TablePage(rig.Receive(), 3, 2).data(), 1, 16);
    ASSERT_TRUE(t.has_value());
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{5, 4094}, {4080, 0xFFFF}, {4095, 0xFFFF}};
    EXPECT_EQ(t->entries, want);
}

TEST(BootRom, SettingsAtTheirEdges) {
    const char* kN = "RBA area: Number of blocks";
    const char* kStart = "RBA area: Start block";
    const char* kDir = "Reserved block direction";
    const char* kStartRange = "the value of 'RBA area: Start block' is over range!";
    const std::vector<SettingCase> cases = {
        {"count absent", {}, 64, 64, 553, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"count one over", {{kN, 4097}}, 64, 64, 553, "the value of 'RBA area: Number of blocks' is over range!"},
        {"count -1", {{kN, 0xFFFFFFFFul}}, 64, 64, 553, "the value of 'RBA area: Number of blocks' is over range!"},
        {"table fills the page", {{kN, 511}}, 64, 64, 553, "No Enough space for the BB table\n"},
        {"510 fits", {{kN, 510}}, 64, 64, 0, ""},
        {"small page", {{kN, 16}}, 64, 16, 553, "Only Large page devices supportted by this BBM now"},
        {"low pool in the image", {{kN, 16}, {kStart, 100}}, 4096, 64, 553, kStartRange},
        {"low upward pool in the image", {{kN, 16}, {kStart, 100}, {kDir, 0}}, 4096, 64, 553, kStartRange},
        {"default upward pool in the image", {{kN, 16}, {kDir, 0}}, 4096, 64, 553, kStartRange},
        {"default upward pool above the image", {{kN, 16}, {kDir, 0}}, 64, 64, 0, ""},
        {"upward pool past the end", {{kN, 16}, {kStart, 4090}, {kDir, 0}}, 64, 64, 553, kStartRange},
        {"start one over", {{kN, 16}, {kStart, 4097}}, 64, 64, 553, kStartRange},
        {"start -1", {{kN, 16}, {kStart, 0xFFFFFFFFul}}, 64, 64, 553, kStartRange},
        {"downward default", {{kN, 16}}, 4096, 64, 0, ""},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Small();
        g.imgBlocks = c.imgBlocks;
        g.spareWords = c.spareWords;
        Rig rig(g);
        rig.Apply(c.settings);
        if (c.code == 0)
            EXPECT_NE(rig.Build(225), nullptr);
        else
            ExpectHostError([&] { rig.Build(225); }, c.code, c.text);
    }
}

}  // namespace
