// Skip with DPS through the engine stand-in: the DPS blocks from the device end, the
// patched page 0 and the special bad-block mark.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

uint32_t SlotAt(int j) { return j <= 8 ? 104 + 48 * j : 120 + 48 * j; }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(Dps, TopBlocksFromTheDeviceEnd) {
    Geometry g;  // 4096 blocks, image 4096, max 80
    Rig rig(g);
    rig.Build(84);
    BadMap bad;
    bad[1] = {4095};
    bad[2] = {4093, 7};
    rig.PowerUp(bad);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4016u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 4012u);
    EXPECT_EQ(rig.Translate(4015), (std::array<unsigned long, 4>{4095, 4094, 4095, 4095}));
    EXPECT_EQ(rig.Translate(4014), (std::array<unsigned long, 4>{4094, 4093, 4094, 4094}));
    EXPECT_EQ(rig.Translate(4013), (std::array<unsigned long, 4>{4093, 4092, 4092, 4093}));
    EXPECT_EQ(rig.Translate(4012), (std::array<unsigned long, 4>{4092, 4091, 4091, 4092}));
    EXPECT_EQ(rig.Translate(4011), (std::array<unsigned long, 4>{4011, 4011, 4012, 4011}));
    // The special mark: the high byte at the mark and 53 words on.
    const unsigned short* m = rig.Scheme()->GetSpecialBBmark();
    ASSERT_TRUE(rig.Scheme()->HasSpecialBBmark());
    for (int i = 0; i < 55; ++i) EXPECT_EQ(m[i], i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0) << i;
}

TEST(Dps, PageZeroOfTheDpsBlocksIsPatchedPerSocket) {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 12;
    g.badMax = 4;
    Rig rig(g);
    std::vector<uint8_t> img = bbmtest::MakeImage(g, 12);
    const uint32_t pb = g.PageBytes();
    const uint32_t t[16] = {10, 20, 30, 5, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 62};
    for (uint32_t blk = 8; blk < 12; ++blk) {
        uint8_t* p = &img[blk * g.pagesPerBlock * pb];
        Put32(p + 52, 25);
        for (int j = 0; j < 16; ++j) Put32(p + SlotAt(j), t[j]);
    }
    rig.Host().SetImage(img);
    rig.Build(84);
    BadMap bad;
    bad[0] = {3, 9, 21, 63};
    rig.PowerUp(bad);
    auto dev = rig.Receive();
    // Socket 4 (DUT 0): the DPS blocks at 62, 61, 60, 59.
    for (uint32_t k = 1; k <= 4; ++k) {
        const uint32_t phys = 63 - k;
        ASSERT_EQ(dev[0].count(phys), 1u) << k;
        const std::vector<uint8_t>& p = dev[0][phys][0].bytes;
        ASSERT_EQ(p.size(), pb);
        EXPECT_EQ(Get32(&p[52]), 28u);  // past 3, 9 and 21
        EXPECT_EQ(Get32(&p[68]), 4u);
        EXPECT_EQ(Get32(&p[SlotAt(0)]), 12u);
        EXPECT_EQ(Get32(&p[SlotAt(1)]), 23u);
        EXPECT_EQ(Get32(&p[SlotAt(2)]), 33u);
        for (int j = 3; j < 15; ++j) EXPECT_EQ(Get32(&p[SlotAt(j)]), t[j]) << j;
        EXPECT_EQ(Get32(&p[SlotAt(15)]), 61u);  // 62 moved below 63 (bad)
        // Page 1 is the image's own.
        EXPECT_EQ(dev[0][phys][1].imagePage, static_cast<int64_t>((12 - k) * g.pagesPerBlock + 1));
    }
    // A socket without bad blocks keeps the numbers and gets count 0; the ECC bytes are
    // those of the patched data, FF FF FF for an erased sector.
    const std::vector<uint8_t>& q = dev[1][63][0].bytes;
    EXPECT_EQ(Get32(&q[52]), 25u);
    EXPECT_EQ(Get32(&q[68]), 0u);
    EXPECT_EQ(Get32(&q[SlotAt(15)]), 62u);
}

TEST(Dps, SectorEccOfErasedAndClearedSectors) {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 8;
    g.badMax = 4;
    Rig rig(g);
    std::vector<uint8_t> img = bbmtest::MakeImage(g, 8);
    uint8_t* p = &img[4 * g.pagesPerBlock * g.PageBytes()];
    std::memset(p, 0xFF, g.PageBytes());
    std::memset(p + 528, 0x00, 512);  // sector 1 cleared: the patch leaves it alone
    rig.Host().SetImage(img);
    rig.Build(84);
    rig.PowerUp(BadMap{});
    auto dev = rig.Receive();
    const std::vector<uint8_t>& q = dev[2][63][0].bytes;
    // Sector 1's data is all zero and its ECC FF FF FF.
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + 528 + 518, q.begin() + 528 + 521), std::vector<uint8_t>(3, 0xFF));
}

TEST(Dps, OtherGeometriesAreRefused) {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 8;
    g.mainWords = 512;
    g.spareWords = 16;
    Rig rig(g);
    ExpectHostError([&] { rig.Build(84); }, 553, "Not supported NAND GEOMETRY ");
}

}  // namespace
