// "TI X-Loader and FFX3.0" on the engine stand-in: the partition settings and their texts, the
// partition walks and their padding checks (bad blocks counted in the partition they lie in),
// the file-system area's block map and header decoded by the reader of FfxRules.h, and the
// layout errors of Initialize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "FfxRules.h"
#include "FsRig.h"
#include "TiRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

std::vector<uint8_t> PageOf(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t block, uint32_t page) {
    auto b = dev[d].find(block);
    if (b == dev[d].end()) return {};
    auto p = b->second.find(page);
    if (p == b->second.end()) return {};
    return p->second.bytes;
}

bbmtest::Settings SettingsOf(const ti_test::Layout& t) {
    return {{"TI Parition: 1st Image Start Block", t.img1Start},
            {"TI Partition: 2nd Image Start Block", t.img2Start},
            {"TI Partition: FS Image Start Block", t.fsStart},
            {"TI Partition: 1st Image Code Size (blocks)", t.img1Blocks},
            {"TI Partition: 2nd Image Code Size (blocks)", t.img2Blocks}};
}

// Every socket of the rig against the rule: its translations below the file system, its
// replacements and both block-map pages, or its failure line and nothing translated.
void ExpectSockets(Rig& rig, const ti_test::Layout& t, const BadMap& bad) {
    auto dev = rig.Receive();
    const uint32_t n = static_cast<uint32_t>(rig.Scheme()->NumBlocksProgGet()) - 2;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const ti_test::Expected e = ti_test::Rule(t, bad[d], 4 - d);
        if (!e.failure.empty()) {
            EXPECT_TRUE(bbmtest::Logged(rig.Host(), e.failure)) << e.failure;
            for (unsigned long l : {0ul, static_cast<unsigned long>(t.img2Start), static_cast<unsigned long>(n)})
                EXPECT_EQ(rig.Translate(l)[d], 0xFFFFFFFFul) << l;
            EXPECT_TRUE(dev[d].empty());
            continue;
        }
        for (const auto& f : e.front) ASSERT_EQ(rig.Translate(f.first)[d], f.second) << "logical " << f.first;
        for (const auto& r : e.replaced) EXPECT_EQ(rig.Translate(r.first)[d], r.second) << "bad " << r.first;
        EXPECT_EQ(rig.Translate(n)[d], e.copy0);
        EXPECT_EQ(rig.Translate(n + 1)[d], e.copy0 + 1);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            std::vector<uint8_t> page = PageOf(dev, d, e.copy0 + copy, 0);
            ASSERT_EQ(page.size(), rig.Geo().PageBytes());
            auto bmp = ffx_test::ReadBmpPage(page, 2048, 1);  // the spare area all 0xFF too
            ASSERT_TRUE(bmp.has_value());
            EXPECT_EQ(bmp->usable, t.dev - t.fsStart - t.reserve);
            EXPECT_EQ(bmp->reserve, t.reserve);
            EXPECT_EQ(bmp->copy, copy);
            for (uint32_t k = 0; k < bmp->map.size(); ++k)
                EXPECT_EQ(bmp->map[k], k < t.reserve ? e.map[k] : 0xFFFFFFFFu) << "entry " << k;
        }
    }
}

// The defaults on this device's 4096 blocks with a limit of 80: partitions 0-51, 53-108 and
// the file system from 165; the header describes the file-system area of 3931 blocks.
TEST(TiXloader, DefaultsGiveThePartitionsTheFlagsAndTheExactHeader) {
    Geometry g;
    g.pagesPerBlock = 64;
    g.imgBlocks = 260;
    Rig rig(g);
    rig.SetImage();
    rig.Build(141);
    for (const char* line : {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
                             "FFX ptn, start at blk #165\n"})
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), line)) << line;
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 182u);  // N = 260 - 80, and the pair
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 180u);
    EXPECT_FALSE(rig.Scheme()->HasSpecialBBmark());
    // The padding off, then the block-map blocks on and one commit.
    std::vector<bbmtest::FlagCall> want = {{1, 52, 0}};
    for (uint32_t b = 109; b < 165; ++b) want.push_back({1, b, 0});
    want.push_back({1, 180, 1});
    want.push_back({1, 181, 1});
    want.push_back({-1, 0, 0});
    std::vector<bbmtest::FlagCall> got(rig.Host().flagCalls.end() - static_cast<long>(want.size()),
                                       rig.Host().flagCalls.end());
    EXPECT_TRUE(got == want);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        std::vector<uint8_t> c0 = PageOf(dev, d, 4094, 0), c1 = PageOf(dev, d, 4095, 0);
        ASSERT_EQ(c0.size(), 2112u);
        // Usable 3931 - 80 = 3851 (0xF0B, seven ones); the block of 131072 main bytes as its
        // code 17 (0x11, even: bit 15 set); the reserve 80 (0x50, even: bit 15 set).
        const std::vector<uint8_t> head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0x0B, 0x0F, 0x00,
                                           0x00, 0x11, 0x80, 0x00, 0x00, 0x0B, 0x0F, 0x00, 0x00, 0x11, 0x80,
                                           0x00, 0x08, 0xFF, 0xFF, 0x50, 0x80, 0x50, 0x80, 0xFF, 0xFF};
        EXPECT_TRUE(std::equal(head.begin(), head.end(), c0.begin()));
        for (uint32_t i = 32; i < 40; ++i) EXPECT_EQ(c0[i], i % 4 == 3 ? 0x7F : 0xFF) << i;
        for (uint32_t i = 40; i < 2112; ++i) ASSERT_EQ(c0[i], 0xFF) << i;
        EXPECT_EQ(c1[14], 0xFF);
        EXPECT_EQ(c1[15], 0xFF);
        EXPECT_EQ(dev[d].count(52), 0u);   // padding never programmed
        EXPECT_EQ(dev[d].count(164), 0u);
        EXPECT_EQ(dev[d][108][0].imagePage, 108 * 64);
    }
    rig.Destroy();
    EXPECT_NE(Rig::Console().find("BBMgr_TI_XL_FFX3: dtor\n"), std::string::npos);
}

TEST(TiXloader, PartitionsSkipInsideTheirPaddingAndFileSystemBlocksTakeRelativeEntries) {
    const ti_test::Layout t;
    Rig rig;
    rig.SetImage();
    rig.Build(141);
    BadMap bad;
    bad[0] = {20, 200};              // 20..51 move to 21..52; 200 is file-system block 35
    bad[1] = {52, 53, 165, 4095};    // image 1's padding and image 2's first block; the area's block 0
    bad[2] = {20, 30};               // two in image 1: one padding block is too few
    bad[3] = {108, 109, 110, 4090};  // image 2 runs into its padding; a reserve block no one reaches
    ASSERT_FALSE(rig.PowerUp(bad));
    // The worked values of the rule.
    EXPECT_EQ(rig.Translate(19)[0], 19u);
    EXPECT_EQ(rig.Translate(20)[0], 21u);
    EXPECT_EQ(rig.Translate(51)[0], 52u);
    EXPECT_EQ(rig.Translate(200)[0], 4093u);
    EXPECT_EQ(rig.Translate(53)[1], 54u);
    EXPECT_EQ(rig.Translate(108)[1], 109u);
    EXPECT_EQ(rig.Translate(165)[1], 4092u);
    EXPECT_EQ(rig.Translate(108)[3], 111u);
    EXPECT_EQ(ti_test::OddParity31(35), 35u);            // three ones: bit 31 clear
    EXPECT_EQ(ti_test::OddParity31(0), 0x80000000u);     // no ones: bit 31 set
    const ti_test::Expected e0 = ti_test::Rule(t, bad[0], 4);
    EXPECT_EQ(e0.map[2], 35u);
    EXPECT_EQ(ti_test::Rule(t, bad[1], 3).map[3], 0x80000000u);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(),
                                "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT2 \n"));
    ExpectSockets(rig, t, bad);
}

// A bad block is counted in the partition it lies in: image 2's first block in image 2, the
// file system's first block in neither; a bad block before image 1 fails the socket.
TEST(TiXloader, BadBlocksCountForThePartitionTheyLieIn) {
    ti_test::Layout t;
    t.img2Blocks = 112;  // image 2 fills 53-164: no padding
    {
        Rig rig;
        rig.Apply(SettingsOf(t));
        rig.SetImage();
        rig.Build(141);
        BadMap bad;
        bad[0] = {53};       // image 2 has no block to spare
        bad[1] = {165};      // a file-system block: replaced from the reserve
        bad[2] = {52};       // image 1's one padding block
        bad[3] = {1};        // image 1 starts at block 0: its blocks 1-51 move up by one
        ASSERT_FALSE(rig.PowerUp(bad));
        EXPECT_TRUE(bbmtest::Logged(
            rig.Host(), "There are too many bad blocks in Image 2 on the device need:1 blocks of padding on DUT4 \n"));
        EXPECT_EQ(rig.Translate(164)[1], 164u);
        EXPECT_EQ(rig.Translate(165)[1], 4093u);
        EXPECT_EQ(rig.Translate(51)[3], 52u);
        ExpectSockets(rig, t, bad);
    }
    t.img1Start = 4;
    t.img1Blocks = 48;
    {
        Rig rig;
        rig.Apply(SettingsOf(t));
        rig.SetImage();
        rig.Build(141);
        BadMap bad;
        bad[0] = {2};  // the blocks before image 1 have no padding
        bad[1] = {4};  // image 1's own first block
        ASSERT_FALSE(rig.PowerUp(bad));
        EXPECT_TRUE(bbmtest::Logged(
            rig.Host(), "There are too many bad blocks before Image 1 on the device need:1 blocks of padding on DUT4 \n"));
        EXPECT_EQ(rig.Translate(3)[1], 3u);
        EXPECT_EQ(rig.Translate(4)[1], 5u);
        ExpectSockets(rig, t, bad);
    }
}

// A 16-bit bus: no special mark (unlike the 3.0 scheme), the page pair-swapped.
TEST(TiXloader, SixteenBitBus) {
    Rig rig(fs_test::SixteenBit());
    rig.SetImage();
    rig.Build(141);
    EXPECT_FALSE(rig.Scheme()->HasSpecialBBmark());
    EXPECT_EQ(rig.Scheme()->GetSpecialBBmark(), nullptr);
    BadMap bad;
    bad[2] = {7, 200, 4095};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const ti_test::Expected e = ti_test::Rule(ti_test::Layout{}, bad[2], 2);
    ASSERT_TRUE(e.failure.empty());
    std::vector<uint8_t> page = PageOf(dev, 2, e.copy0, 0);
    ASSERT_EQ(page.size(), 2112u);
    EXPECT_EQ(page[0], 0xC0);
    EXPECT_EQ(page[1], 0xDB);
    auto bmp = ffx_test::ReadBmpPage(page, 2048, 2);
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(bmp->usable, 4096u - 165 - 80);
    for (uint32_t k = 0; k < 80; ++k) EXPECT_EQ(bmp->map[k], e.map[k]) << k;
    EXPECT_EQ(rig.Translate(7)[2], 8u);
    EXPECT_EQ(rig.Translate(200)[2], e.replaced.at(200));
}

TEST(TiXloader, LayoutErrors) {
    struct Case {
        const char* name;
        ti_test::Layout t;
        uint32_t img, badMax;
        const char* text;
    };
    auto with = [](uint32_t s1, uint32_t n1, uint32_t s2, uint32_t n2, uint32_t fs) {
        ti_test::Layout t;
        t.img1Start = s1, t.img1Blocks = n1, t.img2Start = s2, t.img2Blocks = n2, t.fsStart = fs;
        return t;
    };
    const Case cases[] = {
        {"image 2 before image 1", with(60, 4, 53, 4, 165), 4096, 80, "Image 1 followed by 2 then File System"},
        {"file system before image 2", with(0, 4, 53, 4, 53), 4096, 80, "Image 1 followed by 2 then File System"},
        {"image 1 into image 2", with(0, 54, 53, 56, 165), 4096, 80, "Image 1 followed by 2 then File System"},
        {"image 2 into the file system", with(0, 52, 53, 113, 165), 4096, 80, "Image 1 followed by 2 then File System"},
        {"file system past the device", with(0, 52, 53, 56, 4096), 4096, 80, "FFX ptn exceeds device size."},
        {"image shorter than the reserve", with(0, 52, 53, 56, 165), 70, 80, "Image blks fewer than RBA blks."},
        {"block map below the file system", with(0, 52, 53, 56, 165), 200, 80, "FFX ptn too small for the RBA area."},
        {"reserve over the file system", with(0, 52, 53, 56, 3700), 4096, 500, "FFX ptn too small for the RBA area."},
        {"reserve past its map", with(0, 52, 53, 56, 165), 4096, 505, "RBA area does not fit the block map."},
        {"no reserve", with(0, 52, 53, 56, 165), 4096, 0, "RBA area does not fit the block map."},
        {"a reserve of one block", with(0, 52, 53, 56, 165), 4096, 1, "RBA area does not fit the block map."},
        {"reserve past the device", with(0, 52, 53, 56, 165), 4096, 5000, "RBA area exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        g.imgBlocks = c.img;
        g.badMax = c.badMax;
        Rig rig(g);
        rig.Apply(SettingsOf(c.t));
        rig.SetImage(c.img < 300 ? c.img : 8);
        ExpectHostError([&] { rig.Build(141); }, 553, c.text);
    }
    // Settings at the ends of their range: -1 and 2^32-1.
    struct Raw {
        const char* label;
        unsigned long value;
        const char* text;
    };
    const Raw raws[] = {
        {"TI Partition: FS Image Start Block", ~0ul, "FFX ptn exceeds device size."},
        {"TI Partition: FS Image Start Block", 0xFFFFFFFFul, "FFX ptn exceeds device size."},
        {"TI Partition: 1st Image Code Size (blocks)", 0xFFFFFFFFul, "Image 1 followed by 2 then File System"},
        {"TI Partition: 2nd Image Code Size (blocks)", ~0ul, "Image 1 followed by 2 then File System"},
        {"TI Parition: 1st Image Start Block", 53, "Image 1 followed by 2 then File System"},
        {"TI Partition: 2nd Image Start Block", ~0ul, "Image 1 followed by 2 then File System"},
    };
    for (const Raw& c : raws) {
        SCOPED_TRACE(std::string(c.label) + " = " + std::to_string(c.value));
        Rig rig;
        rig.Apply({{c.label, c.value}});
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(141); }, 553, c.text);
    }
}

}  // namespace
