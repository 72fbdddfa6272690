// Skip_SG_BBT through the engine stand-in: both table copies read back by a reader written
// from their layout, on sockets with bad blocks at the device end and at the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "tests/jobs/skip/SkipReaders.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Dev() {
    Geometry g;
    g.devBlocks = 256;
    g.imgBlocks = 256;
    g.pagesPerBlock = 4;
    g.badMax = 8;
    return g;
}

uint32_t Le32(const std::vector<uint8_t>& p, std::size_t at) {
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (uint32_t{p[at + 3]} << 24);
}

void ReadCopy(const std::vector<uint8_t>& h, const std::vector<uint8_t>& map, uint32_t copy,
              const std::set<uint32_t>& bad, uint32_t blocks) {
    ASSERT_EQ(h.size(), 2112u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 3), "BBT");
    for (int i = 3; i < 8; ++i) EXPECT_EQ(h[i], 0);
    EXPECT_EQ(Le32(h, 8), copy);
    EXPECT_EQ(Le32(h, 12), 0x200u);
    EXPECT_EQ(Le32(h, 16), bad.size());
    for (int i = 20; i < 31; ++i) EXPECT_EQ(h[i], 0);
    for (int i = 31; i < 2048; ++i) ASSERT_EQ(h[i], 0xFF) << i;
    for (uint32_t b = 0; b < 2048 * 4; ++b) {
        const uint32_t bits = (map[b / 4] >> (2 * (b % 4))) & 3;
        ASSERT_EQ(bits, b < blocks && bad.count(b) != 0 ? 0u : 3u) << "block " << b;
    }
    for (const auto* p : {&h, &map}) {
        for (uint32_t m = 0; m < 8; ++m)
            EXPECT_EQ((*p)[2048 + 2 * m] | ((*p)[2049 + 2 * m] << 8), skipreaders::TableCode(p->data() + 256 * m)) << m;
        for (std::size_t i = 2064; i < 2112; ++i) ASSERT_EQ((*p)[i], 0xFF);
    }
}

TEST(SgBbt, TwoCopiesInTheTwoHighestGoodBlocks) {
    const Geometry g = Dev();
    Rig rig(g);
    rig.SetImage();
    rig.Build(227);
    EXPECT_EQ(rig.MarkOffset(), 48u);
    BadMap bad;
    bad[0] = {};
    bad[1] = {255};                          // BBT0 one down
    bad[2] = {5, 250, 252, 253, 254};
    bad[3] = {1, 2, 3, 4, 5, 6, 7, 8};       // the most allowed, all low
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const uint32_t bbt0[4] = {255, 254, 255, 255};
    const uint32_t bbt1[4] = {254, 253, 251, 254};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(rig.Translate(255)[d], bbt0[d]);
        EXPECT_EQ(rig.Translate(254)[d], bbt1[d]);
        ReadCopy(dev[d][bbt0[d]][0].bytes, dev[d][bbt0[d]][1].bytes, 0, bad[d], 256);
        ReadCopy(dev[d][bbt1[d]][0].bytes, dev[d][bbt1[d]][1].bytes, 1, bad[d], 256);
        // Pages 2 and up come from the image.
        EXPECT_EQ(dev[d][bbt0[d]][2].imagePage, 255 * 4 + 2);
        EXPECT_EQ(dev[d][bbt1[d]][3].imagePage, 254 * 4 + 3);
    }
    EXPECT_EQ(dev[2][bbt0[2]][1].bytes[1], 0xF3);  // block 5
    // The last image block stays below the tables on the socket at the limit.
    EXPECT_EQ(rig.Translate(245)[3], 253u);
    for (uint32_t b = 246; b < 254; ++b) EXPECT_EQ(rig.Translate(b)[0], 0xFFFFFFFFul) << b;
}

TEST(SgBbt, UnmappedBlocksLeaveTheProgrammingList) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(227);
    std::vector<bbmtest::FlagCall> want;
    for (uint32_t b = 246; b < 254; ++b) want.push_back({1, b, 0});
    want.push_back({1, 255, 1});
    want.push_back({1, 254, 1});
    want.push_back({-1, 0, 0});
    EXPECT_EQ(rig.Host().flagCalls, want);
}

TEST(SgBbt, WorkSpaceAndGeometry) {
    {
        Rig rig(Dev());
        rig.Host().SetWorkBufBytes(33791);
        ExpectHostError([&] { rig.Build(227); }, 545, "Work Space not large enough, check Database !!!");
    }
    {
        Rig rig(Dev());
        rig.Host().SetWorkBufBytes(33792);
        EXPECT_NE(rig.Build(227), nullptr);
    }
    Geometry g = Dev();
    g.mainWords = 512;
    g.spareWords = 16;
    Rig rig(g);
    ExpectHostError([&] { rig.Build(227); }, 553, "Not supported NAND GEOMETRY ");
}

}  // namespace
