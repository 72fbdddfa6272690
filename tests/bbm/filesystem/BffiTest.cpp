// "Samsung Windows CE style" on the engine stand-in: the image shifted by one page, the table
// block and the replacements of each socket against the rule of BffiRules.h, the table read
// back from the table block's pages (8-bit and 16-bit bus), the count rule that fails a socket
// and the layout errors.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "BffiRules.h"
#include "FsRig.h"
#include "ecc/NandEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

constexpr uint32_t kDev = 2048, kPagesPerBlock = 4, kLimit = 80;
constexpr uint32_t kTableLogical = kDev - kLimit - 1;  // 1967

Geometry Small(uint32_t width = 8) {
    Geometry g = width == 16 ? fs_test::SixteenBit() : Geometry();
    g.devBlocks = g.imgBlocks = kDev;
    g.pagesPerBlock = kPagesPerBlock;
    g.badMax = kLimit;
    return g;
}

std::array<uint8_t, 3> Code(const uint8_t* sector) {
    make_ecc_512(sector);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

// The image's first page as the test made it.
std::vector<uint8_t> ImagePage0(const Geometry& g) {
    std::vector<uint8_t> img = bbmtest::MakeImage(g, 1);
    return std::vector<uint8_t>(img.begin(), img.begin() + g.PageBytes());
}

// Each socket: its table block holds the image's first page and the table the rule gives, its
// blocks hold the image shifted by one page, where the rule's replacements put them.
void ExpectSockets(Rig& rig, const BadMap& bad) {
    const Geometry& g = rig.Geo();
    const uint32_t main = g.mainWords * g.width / 8, spare = g.PageBytes() - main;
    const std::vector<uint8_t> page0 = ImagePage0(g);
    const std::vector<uint8_t> imageSpare(page0.begin() + main, page0.end());
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const bffi_test::Expected e = bffi_test::Rule(g.devBlocks, g.badMax, bad[d]);
        if (e.failed) {
            EXPECT_TRUE(dev[d].empty());
            continue;
        }
        EXPECT_EQ(rig.Translate(kTableLogical)[d], e.table);
        const auto& tb = dev[d][e.table];
        ASSERT_EQ(tb.size(), kPagesPerBlock);
        EXPECT_EQ(tb.at(0).bytes, page0);  // the scheme's copy of the image's first page
        std::vector<uint8_t> bytes;
        for (uint32_t p = 1; p < kPagesPerBlock; ++p) {
            ASSERT_EQ(tb.at(p).imagePage, -1);
            bytes.insert(bytes.end(), tb.at(p).bytes.begin(), tb.at(p).bytes.end());
        }
        auto t = bffi_test::ReadTable(bytes, main, spare, g.devBlocks, imageSpare, Code);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->count, e.used);
        for (uint32_t l = 0; l < g.devBlocks; ++l) {
            auto r = e.replaced.find(l);
            ASSERT_EQ(t->entries[l], r == e.replaced.end() ? 0xFFFFu : r->second) << "entry " << l;
        }
        // Logical block b on its block, device page p holding image page p + 1 of the image
        // from block b on.
        for (uint32_t b = 0; b < kTableLogical; ++b) {
            auto r = e.replaced.find(b);
            const uint32_t phys = r == e.replaced.end() ? b : r->second;
            ASSERT_EQ(rig.Translate(b)[d], phys) << "logical " << b;
            const auto& blk = dev[d][phys];
            for (uint32_t p = 0; p < kPagesPerBlock; ++p)
                ASSERT_EQ(blk.at(p).imagePage, static_cast<int64_t>(b * kPagesPerBlock + p + 1)) << b << "/" << p;
        }
    }
}

TEST(SamsungWinCe, NoBadBlocksShiftsTheImageAndPutsTheTableInTheLastBlock) {
    Rig rig(Small());
    rig.SetImage();
    rig.Build(16);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), kDev - kLimit);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), kDev - kLimit);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    for (uint32_t b : {0u, 10u, kTableLogical - 1})
        for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.Translate(b)[d], b);
    EXPECT_EQ(rig.Translate(kTableLogical)[0], kDev - 1);
    ExpectSockets(rig, BadMap{});
    auto dev = rig.Receive();
    // Count 0 and every entry 0xFFFF; the first table page's spare area is the image's first
    // spare area with the code of the page's first sector at bytes 8-10.
    const std::vector<uint8_t>& t1 = dev[2][kDev - 1][1].bytes;
    ASSERT_EQ(t1.size(), 2112u);
    EXPECT_EQ(t1[0], 0x00);
    EXPECT_EQ(t1[1], 0x00);
    for (uint32_t i = 2; i < 2048; ++i) ASSERT_EQ(t1[i], 0xFF) << i;
    const std::vector<uint8_t> page0 = ImagePage0(rig.Geo());
    const auto c = Code(t1.data());
    for (uint32_t i = 2048; i < 2112; ++i)
        EXPECT_EQ(t1[i], i >= 2056 && i < 2059 ? c[i - 2056] : page0[i]) << i;
    rig.Destroy();
    EXPECT_NE(Rig::Console().find("BBMgr_SamMS: dtor\n"), std::string::npos);
}

TEST(SamsungWinCe, BadBlocksTakeBlocksBelowTheTableBlock) {
    Rig rig(Small());
    rig.SetImage();
    rig.Build(16);
    BadMap bad;
    bad[0] = {10};                    // entry 10 = D - 2
    bad[1] = {kDev - 1};              // the table moves to D - 2, replacements start at D - 3
    bad[2] = {5, kDev - 2, kDev - 3};  // a run of bad candidates
    bad[3] = {1023, 1024, kDev - 2};  // entries across the first table pages' boundary
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(10)[0], kDev - 2);
    EXPECT_EQ(rig.Translate(kTableLogical)[1], kDev - 2);
    EXPECT_EQ(rig.Translate(kTableLogical)[0], kDev - 1);
    EXPECT_EQ(rig.Translate(5)[2], kDev - 4);
    EXPECT_EQ(rig.Translate(1023)[3], kDev - 3);
    auto dev = rig.Receive();
    // Entry 10 low byte first: 2046 = 0x07FE; the count 1.
    const std::vector<uint8_t>& t0 = dev[0][kDev - 1][1].bytes;
    EXPECT_EQ(t0[0], 1);
    EXPECT_EQ(t0[1], 0);
    EXPECT_EQ(t0[2 + 2 * 10], 0xFE);
    EXPECT_EQ(t0[3 + 2 * 10], 0x07);
    // On this 8-bit bus entry 1023 opens the second table page, past the first page's spare.
    const std::vector<uint8_t>& t3 = dev[3][kDev - 1][2].bytes;
    EXPECT_EQ(t3[0], static_cast<uint8_t>(kDev - 3));
    EXPECT_EQ(t3[1], static_cast<uint8_t>((kDev - 3) >> 8));
    EXPECT_EQ(dev[3][kDev - 1][1].bytes[2048], ImagePage0(rig.Geo())[2048]);
    ExpectSockets(rig, bad);
}

// The count holds the table block search, every bad block and every bad candidate passed, so
// bad blocks at the top count twice: two of them reach a limit of four.
TEST(SamsungWinCe, TheCountReachingTheLimitFailsTheSocket) {
    Geometry g = Small();
    g.badMax = 4;
    Rig rig(g);
    rig.SetImage();
    rig.Build(16);
    BadMap bad;
    bad[0] = {kDev - 1, kDev - 2};                      // 2 in the search, 2 again at the walk: 4
    bad[1] = {kDev - 1, kDev - 2, kDev - 3, kDev - 4};  // the search alone counts 4
    bad[2] = {3, kDev - 1};                             // 1 + 2 = 3: laid out
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Number of bad blocks exceeds maximum on dut4"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Number of bad blocks exceeds maximum on dut3"));
    EXPECT_FALSE(bbmtest::Logged(rig.Host(), "Number of bad blocks exceeds maximum on dut2"));
    for (int d : {0, 1}) EXPECT_EQ(rig.Translate(0)[d], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(3)[2], kDev - 3);
    EXPECT_TRUE(bffi_test::Rule(kDev, 4, bad[0]).failed);
    EXPECT_FALSE(bffi_test::Rule(kDev, 4, bad[2]).failed);
}

// On a 16-bit bus the table's entries are one per bus word of each page's main area, as on
// the 8-bit bus of the same page size.
TEST(SamsungWinCe, SixteenBitBus) {
    Rig rig(Small(16));
    rig.SetImage();
    rig.Build(16);
    BadMap bad;
    bad[1] = {7, 1023};
    ASSERT_FALSE(rig.PowerUp(bad));
    ExpectSockets(rig, bad);
}

// An image shorter than the user area ends before the table block: no table is programmed.
TEST(SamsungWinCe, ShortImageProgramsNoTableAndTheLastPageComesFromTheImage) {
    Geometry g = Small();
    g.imgBlocks = 6;
    Rig rig(g);
    rig.SetImage();
    rig.Build(16);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 6u);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    EXPECT_EQ(dev[0].count(kDev - 1), 0u);
    EXPECT_EQ(dev[0][4][kPagesPerBlock - 1].imagePage, 5 * kPagesPerBlock);
}

// The limit at its ends: 0 leaves no count below it, so every socket fails (the count rule as
// it stands); the device's size leaves no user area and nothing to program.
TEST(SamsungWinCe, LimitAtItsEnds) {
    for (uint32_t limit : {0u, kDev, kDev + 1}) {
        SCOPED_TRACE(limit);
        Geometry g = Small();
        g.badMax = limit;
        Rig rig(g);
        rig.SetImage(8);
        rig.Build(16);
        BadMap bad;
        bad[1] = {kDev - 1, kDev - 2};
        ASSERT_FALSE(rig.PowerUp(bad));
        if (limit == 0) {
            EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Number of bad blocks exceeds maximum on dut4"));
            EXPECT_EQ(rig.Translate(0)[0], 0xFFFFFFFFul);
            continue;
        }
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 0u);
        EXPECT_TRUE(rig.Receive()[0].empty());
        // The search finds the table block at D - 3 and the walk still replaces the top blocks.
        EXPECT_EQ(rig.Translate(kDev - 1)[1], bffi_test::Rule(kDev, limit, bad[1]).replaced.at(kDev - 1));
        EXPECT_EQ(rig.Translate(kDev - 1)[1], kDev - 5);
    }
}

TEST(SamsungWinCe, LayoutErrors) {
    {
        Geometry g;  // two pages a block: one table page holds 1023 entries of 4096
        Rig rig(g);
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(16); }, 553, "BFFI table exceeds its block.");
    }
    Rig rig(Small());
    rig.SetImage();
    rig.Build(16);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4] = {};
    ExpectHostError([&] { rig.Scheme()->PageDataGet(kTableLogical, kPagesPerBlock, mode, data, info); }, 553,
                    "Bad pBFFI");
}

}  // namespace
