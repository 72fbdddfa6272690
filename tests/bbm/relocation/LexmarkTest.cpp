// "Lexmark RBA style" on the engine stand-in: the table pages byte by byte in each swap mode,
// the replacement chain, the read-back of a programmed entry page, settings at their edges
// and the verify limits it hands the engine.
#include <gtest/gtest.h>

#include <random>
#include <set>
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

Geometry Lex() {
    Geometry g;
    g.pagesPerBlock = 64;
    g.imgBlocks = 2;
    return g;
}

const Settings kLex = {{"Lex: Manufactory ID", 0x2C}, {"Lex: Device ID", 0xDC}, {"Lex: Number of Reserved blocks", 80}};

BadMap Same(const std::set<uint32_t>& b) { return BadMap{b, b, b, b}; }

std::vector<uint8_t> Page(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t page) {
    auto blk = dev[d].find(0);
    if (blk == dev[d].end() || blk->second.count(page) == 0) return {};
    return blk->second.at(page).bytes;
}

std::vector<uint8_t> At(const std::vector<uint8_t>& p, std::size_t off, std::size_t n) {
    return std::vector<uint8_t>(p.begin() + off, p.begin() + off + n);
}

TEST(Lexmark, WorkedExampleInEachSwapMode) {
    struct Case {
        long mode;  // -1: absent (2)
        std::vector<uint8_t> entries;
    };
    for (const Case& c : {Case{-1, {0xFF, 0x0F, 0x05, 0x00, 0xFE, 0x0F, 0x64, 0x00}},
                          Case{1, {0x05, 0x00, 0xFF, 0x0F, 0x64, 0x00, 0xFE, 0x0F}},
                          Case{3, {0x00, 0x05, 0x0F, 0xFF, 0x00, 0x64, 0x0F, 0xFE}}}) {
        SCOPED_TRACE(c.mode);
        Rig rig(Lex());
        rig.SetImage();
        rig.Apply(kLex);
        if (c.mode >= 0) rig.Host().SetValue("Lex: Data Swap Mode", static_cast<unsigned long>(c.mode));
        rig.Build(222);
        ASSERT_FALSE(rig.PowerUp(Same({5, 100})));
        EXPECT_EQ(rig.Translate(5)[0], 4095u);
        EXPECT_EQ(rig.Translate(100)[3], 4094u);
        auto dev = rig.Receive();
        const uint8_t* img0 = rig.Host().Image().data();
        const uint8_t* img63 = img0 + 63 * 2112;
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> p0 = Page(dev, d, 0), p63 = Page(dev, d, 63);
            ASSERT_EQ(p0.size(), 2112u);
            ASSERT_EQ(p63.size(), 2112u);
            if (c.mode < 0) {
                EXPECT_EQ(At(p0, 68, 12), (std::vector<uint8_t>{0x2C, 0xDC, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x20}));
                EXPECT_EQ(At(p0, 104, 8), (std::vector<uint8_t>{0x50, 0, 0, 0, 0, 0xFC, 1, 0}));
                EXPECT_EQ(At(p0, 132, 4), (std::vector<uint8_t>{0, 8, 0, 0}));
            }
            EXPECT_EQ(At(p63, 1024, 8), c.entries);
            // Everything else is the image's, but for the 16 code bytes of each page.
            std::vector<uint8_t> want0(img0, img0 + 2112), want63(img63, img63 + 2112);
            for (int i : {68, 72, 76, 104, 108, 132})
                std::copy(p0.begin() + i, p0.begin() + i + 4, want0.begin() + i);
            std::copy(c.entries.begin(), c.entries.end(), want63.begin() + 1024);
            const auto code0 = reloc_test::LexCode(want0.data());
            const auto code63 = reloc_test::LexCode(want63.data() + 1024);
            std::copy(code0.begin() + 1, code0.end(), want0.begin() + 2049);  // the mark stays
            std::copy(code63.begin(), code63.end(), want63.begin() + 2048 + 32);
            EXPECT_EQ(p0, want0);
            EXPECT_EQ(p63, want63);
            EXPECT_EQ(p0[2048], img0[2048]);  // the code's first byte would lie on the bad-block mark
            EXPECT_EQ(p63[2048 + 32], 0x00);
            EXPECT_EQ(dev[d][0][1].imagePage, 1);
        }
    }
}

TEST(Lexmark, NoBadBlocksCarryTheHeaderAndTheCodesOnly) {
    Rig rig(Lex());
    rig.SetImage();
    rig.Apply(kLex);
    rig.Build(222);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    const uint8_t* img63 = rig.Host().Image().data() + 63 * 2112;
    auto p63 = Page(dev, 2, 63);
    EXPECT_TRUE(std::equal(p63.begin(), p63.begin() + 2048, img63));
    EXPECT_EQ(At(p63, 2048 + 32, 16), reloc_test::LexCode(img63 + 1024));
}

TEST(Lexmark, ReplacementChainAndRandomMaps) {
    Rig rig(Lex());
    rig.SetImage();
    rig.Apply(kLex);
    rig.Build(222);
    ASSERT_FALSE(rig.PowerUp(Same({10, 4095})));
    EXPECT_EQ(rig.Translate(10)[1], 4094u);  // through 4095, which is bad
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        BadMap bad;
        for (int d = 0; d < 4; ++d)
            while (bad[d].size() < rng() % 30) bad[d].insert(1 + rng() % (rng() % 2 ? 4095 : 40));
        ASSERT_FALSE(rig.PowerUp(bad));
        for (int d = 0; d < 4; ++d) {
            std::set<unsigned long> used;
            for (uint32_t b = 0; b < 60; ++b) {
                const unsigned long p = rig.Translate(b)[d];
                EXPECT_EQ(p, reloc_test::LexTranslate(bad[d], 4096, b));
                EXPECT_EQ(bad[d].count(static_cast<uint32_t>(p)), 0u);
                EXPECT_TRUE(used.insert(p).second);
            }
        }
    }
}

TEST(Lexmark, SettingsAtTheirEdges) {
    const char* kR = "Lex: Number of Reserved blocks";
    const char* kNext = "Lex: Next Block of Reserved Area";
    const char* kNextRange = "the value of 'Lex: Next Block of Reserved Area' is over range!";
    struct Case {
        const char* what;
        Settings drop;  // labels of kLex to leave out (value ignored)
        Settings add;
        uint32_t img;
        uint32_t code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"maker absent", {{"Lex: Manufactory ID", 0}}, {}, 2, 553, "Missed Special Feature 'Lex: Manufactory ID'"},
        {"device absent", {{"Lex: Device ID", 0}}, {}, 2, 553, "Missed Special Feature 'Lex: Device ID'"},
        {"reserve absent", {{kR, 0}}, {}, 2, 553, "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"reserve 0", {}, {{kR, 0}}, 2, 0, ""},
        {"reserve fills the entry area", {}, {{kR, 256}}, 2, 0, ""},
        {"reserve one over the entry area", {}, {{kR, 257}}, 2, 553, "No Enough space for the BB table\n"},
        {"reserve over the device", {}, {{kR, 4097}}, 2, 553, "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"reserve -1", {}, {{kR, 0xFFFFFFFFul}}, 2, 553, "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"next above the image", {}, {{kNext, 3000}}, 2, 0, ""},
        {"next pool in the image", {}, {{kNext, 3000}}, 4096, 553, kNextRange},
        {"next one over", {}, {{kNext, 4097}}, 2, 553, kNextRange},
        {"next below the reserve", {}, {{kNext, 79}}, 2, 553, kNextRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Lex();
        g.imgBlocks = c.img;
        Rig rig(g);
        for (const auto& kv : kLex)
            if (c.drop.count(kv.first) == 0) rig.Host().SetValue(kv.first, kv.second);
        rig.Apply(c.add);
        if (c.code == 0)
            EXPECT_NE(rig.Build(222), nullptr);
        else
            ExpectHostError([&] { rig.Build(222); }, c.code, c.text);
    }
}

TEST(Lexmark, CountRuleFailsOnlyThatDut) {
    Rig rig(Lex());
    rig.SetImage();
    rig.Apply(kLex);
    rig.Host().SetValue("Lex: Number of Reserved blocks", 2);
    rig.Build(222);
    BadMap bad;
    bad[0] = {3, 4};
    bad[3] = {3, 4, 5};
    EXPECT_FALSE(rig.PowerUp(bad));
    ASSERT_EQ(rig.NotifyLog().size(), 1u);
    EXPECT_EQ(rig.NotifyLog()[0], "Found too many bad blocks: 3, on DUT1, max allowed is 2 \n");
    EXPECT_EQ(rig.Translate(1)[3], 0xFFFFFFFFul);
    auto dev = rig.Receive();
    EXPECT_TRUE(Page(dev, 3, 63).empty());
    EXPECT_FALSE(Page(dev, 0, 63).empty());
}

// The entry page as programmed, read back at the next power-up in 16-bit bus words: an
// x8 device's byte in the low half of each.
std::vector<unsigned short> Words(const std::vector<uint8_t>& page) {
    return std::vector<unsigned short>(page.begin(), page.end());
}

TEST(Lexmark, ReadBackFindsTheProgrammedEntriesOnly) {
    for (unsigned long mode : {2ul, 1ul, 0ul}) {
        SCOPED_TRACE(mode);
        Rig rig(Lex());
        rig.SetImage();
        rig.Apply(kLex);
        rig.Host().SetValue("Lex: Data Swap Mode", mode);
        rig.Build(222);
        BadMap bad;
        bad[0] = {5, 100, 4095};
        bad[1] = {7};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        std::vector<unsigned short> w[4] = {Words(Page(dev, 0, 63)), Words(Page(dev, 1, 63)),
                                            Words(std::vector<uint8_t>(2112, 0xFF)),  // erased
                                            Words(Page(dev, 3, 63))};
        w[3][1030] ^= 1;  // a changed entry byte: the code no longer matches
        unsigned short* bufs[4] = {w[0].data(), w[1].data(), w[2].data(), w[3].data()};
        BadBlockMgr* s = rig.Scheme();
        EXPECT_TRUE(s->BB_InitialHandleBBMark());
        int block = -1, page = -1;
        ASSERT_EQ(s->BB_TableQueryPage(0, block, page), 1);
        EXPECT_EQ(block, 0);
        EXPECT_EQ(page, 63);
        EXPECT_EQ(s->BB_TableQueryPage(1, block, page), 0);
        EXPECT_EQ(s->BB_TableGetNumPages(), 1);
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, bufs), 1);
        std::vector<unsigned char> info(4096, 0xEE);
        // Sockets with an erased or damaged entry page have no table: the engine scans.
        EXPECT_FALSE(s->BB_GetBadBlockInfo(info.data()));
        rig.SetActive(0x3);
        EXPECT_TRUE(s->BB_InitialHandleBBMark());
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, bufs), 1);
        ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
        for (uint32_t b = 0; b < 4096; ++b) {
            const unsigned char want = (b == 5 || b == 100 || b == 4095 ? 1 : 0) | (b == 7 ? 2 : 0);
            ASSERT_EQ(info[b], want) << "block " << b;
        }
        EXPECT_FALSE(s->BB_GetBadBlockInfo(nullptr));
    }
}

TEST(Lexmark, VerifyLimitsPerBlock) {
    Rig rig(Lex());
    rig.Apply(kLex);
    rig.Build(222);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Only #-1 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "#0 Block(s) from #0 DO NOT allow error-bits\n"));
    EXPECT_EQ(rig.Scheme()->TotallyErrorBitsAllowedInBlock(7), -1);
    EXPECT_EQ(rig.Scheme()->ErrorBitsAllowedPerSector(0), -1);
    EXPECT_EQ(rig.Scheme()->BB_QueryStyle(), 2);
    rig.Destroy();
    rig.Apply({{"Max Error Bits Per Block", 6}, {"No Error Bits Area: Start Block", 100},
               {"No Error Bits Area: Num Blocks", 4}});
    rig.Build(222);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Only #6 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "#4 Block(s) from #100 DO NOT allow error-bits\n"));
    EXPECT_EQ(rig.Scheme()->TotallyErrorBitsAllowedInBlock(7), 6);
    for (int b : {99, 104}) EXPECT_EQ(rig.Scheme()->ErrorBitsAllowedPerSector(b), -1) << b;
    for (int b : {100, 103}) EXPECT_EQ(rig.Scheme()->ErrorBitsAllowedPerSector(b), 0) << b;
}

}  // namespace

namespace {

// Every host allocation of the family's schemes that can fail, and the error it gives.
TEST(RelocationFamily, FailedHostAllocations) {
    struct Case {
        unsigned long id;
        long okAllocs;  // allocations that succeed before the failing one
        uint32_t code;
        const char* text;
    };
    for (const Case& c : {Case{108, 0, 553, "No Enough memory allocated\n"}, Case{108, 7, 553, "No Enough memory allocated\n"},
                          Case{225, 3, 553, "No Enough memory allocated\n"}, Case{222, 0, 553, "No Enough memory allocated\n"},
                          Case{222, 12, 32, "assert failed: m_BadBlockInfo_p"},
                          Case{218, 0, 553, "No Enough memory allocated\n"},
                          Case{275, 8, 553, "No Enough memory allocated\n"},
                          Case{277, 8, 553, "No enough space for malloc m_PBankpage."},
                          Case{174, 0, 553, "No Enough memory allocated\n"}}) {
        SCOPED_TRACE(std::to_string(c.id) + " after " + std::to_string(c.okAllocs));
        Geometry g = Lex();
        g.imgBlocks = 1;
        Rig rig(g);
        rig.Apply(kLex);
        rig.Apply({{"MON: Number of Reserved blocks", 16}, {"RBA area: Number of blocks", 16}});
        rig.Host().FailAllocAfter(c.okAllocs);
        ExpectHostError([&] { rig.Build(c.id); }, c.code, c.text);
        rig.Host().FailAllocAfter(-1);
    }
}

}  // namespace
