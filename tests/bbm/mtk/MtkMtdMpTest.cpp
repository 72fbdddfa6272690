// The packed-partition scheme through the engine stand-in: placement, the host's list and
// its errors.
#include <gtest/gtest.h>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

constexpr unsigned long kBlock = 2048ul * 2;  // main bytes of a harness block (2 pages)

Geometry Dev() {
    Geometry g;
    g.imgBlocks = 20;
    return g;
}

BadBlockMgr* Build(Rig& rig) {
    rig.Apply({{"Partition 0 Physical Start", 0},
               {"Partition 0 Data Size", 10 * kBlock},
               {"Partition 1 Physical Start", 100 * kBlock},
               {"Partition 1 Data Size", 5 * kBlock + kBlock - 1}});
    rig.SetImage();
    return rig.Build(213);
}

TEST(MtkMtdMp, PartitionsStartAtTheirOwnBlocks) {
    Rig rig(Dev());
    BadBlockMgr* s = Build(rig);
    EXPECT_EQ(s->NumBlocksProgGet(), 20u);
    BadMap bad;
    bad[1] = {3};
    bad[2] = {100, 102};
    EXPECT_FALSE(rig.PowerUp(bad));
    for (unsigned long l = 0; l < 15; ++l) {
        SCOPED_TRACE(l);
        const auto p = rig.Translate(l);
        const unsigned long plain = l < 10 ? l : 100 + (l - 10);
        EXPECT_EQ(p[0], plain);
        // A bad block of partition 0 moves only partition 0's later blocks: partition 1 is
        // found by the target at its own start.
        EXPECT_EQ(p[1], l < 3 ? l : l < 10 ? l + 1 : plain);
        EXPECT_EQ(p[2], l < 10 ? l : l == 10 ? 101 : 103 + (l - 11));
    }
    // Data sizes round down to whole blocks: logical 15 on is in no partition.
    for (unsigned long b = 15; b < 20; ++b) EXPECT_EQ(rig.Host().BlockFlags(1).count(static_cast<uint32_t>(b)), 0u) << b;
    ExpectHostError([&] { rig.Translate(15); }, 40, "");
    EXPECT_NE(Rig::Console().find("blk = #15, doesn't belongs to any partition!\n"), std::string::npos);
}

TEST(MtkMtdMp, ATranslationPastTheDeviceIsError40) {
    Rig rig(Dev());
    rig.Apply({{"Partition 0 Physical Start", 4090 * kBlock}, {"Partition 0 Data Size", 6 * kBlock}});
    rig.SetImage();
    rig.Build(213);
    BadMap bad;
    bad[3] = {4091};
    rig.PowerUp(bad);
    EXPECT_EQ(rig.Translate(4)[3], 4095u);
    ExpectHostError([&] { rig.Translate(5); }, 40, "");
}

}  // namespace
