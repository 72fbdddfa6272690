// Skip HCC EFFS through the engine stand-in: the list that does not fit, the geometry it
// needs, and the one page it replaces.
#include <gtest/gtest.h>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

Geometry Dev() {
    Geometry g;
    g.devBlocks = 2048;
    g.imgBlocks = 4;
    g.pagesPerBlock = 8;
    g.badMax = 1500;
    return g;
}

TEST(HccEffs, ListLongerThanTheMainAreaFailsThatSocketOnly) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(166);
    BadMap bad;
    for (uint32_t b = 100; b < 1120; ++b) bad[3].insert(b);  // 1020 entries: two bytes too many
    for (uint32_t b = 100; b < 1119; ++b) bad[2].insert(b);  // 1019: exactly fits
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(Logged(rig.Host(), "Bad block list does not fit in one page on Skt1"));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 8u);
    auto dev = rig.Receive();
    const auto& p = dev[2][0][7].bytes;
    ASSERT_EQ(p.size(), 2112u);
    EXPECT_EQ(p[8] | (p[9] << 8), 1019);
    EXPECT_EQ(p[2046] | (p[2047] << 8), 1118);
    // Only the last page of block 0 is the scheme's.
    for (const auto& blk : dev[0])
        for (const auto& pg : blk.second) EXPECT_EQ(pg.second.imagePage < 0, blk.first == 0 && pg.first == 7);
}

TEST(HccEffs, PagesOtherThan2048PlusSpareAreRefused) {
    Geometry g = Dev();
    g.mainWords = 512;
    g.spareWords = 16;
    Rig rig(g);
    ExpectHostError([&] { rig.Build(166); }, 553, "Not supported NAND GEOMETRY ");
}

}  // namespace
