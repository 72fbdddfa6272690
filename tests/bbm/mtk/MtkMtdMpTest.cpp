// The packed-partition scheme through the engine stand-in: placement, the host's list and
// its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// Settings at their edges: absent, 0, 1, the device size, one over, -1 and 2^32-1, each as
// the first partition's start with one block of data; what logical block 0 becomes.
TEST(MtkMtdMp, PhysicalStartAtItsEdges) {
    struct C {
        const char* what;
        bool given;
        unsigned long value;
        long block;  // -1: translation is error 40
    };
    const std::vector<C> cases = {
        {"absent", false, 0, -2},  // -2: no partition, the block leaves the list
        {"0", true, 0, 0},
        {"1 byte", true, 1, 0},
        {"one block", true, kBlock, 1},
        {"last block", true, 4095 * kBlock, 4095},
        {"device size", true, 4096 * kBlock, -1},
        {"-1", true, static_cast<unsigned long>(-1), -1},
        {"2^32-1", true, 0xFFFFFFFFul, -1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        if (c.given) rig.Apply({{"Partition 0 Physical Start", c.value}});
        rig.Apply({{"Partition 0 Data Size", kBlock}});
        rig.SetImage();
        rig.Build(213);
        rig.PowerUp(BadMap{});
        EXPECT_EQ(rig.Host().BlockFlags(1).count(0), c.block == -2 ? 0u : 1u);
        if (c.block >= 0)
            EXPECT_EQ(rig.Translate(0)[0], static_cast<unsigned long>(c.block));
        else
            ExpectHostError([&] { rig.Translate(0); }, 40, "");
    }
}

TEST(MtkMtdMp, DataSizeAtItsEdges) {
    for (unsigned long size : {0ul, kBlock - 1, static_cast<unsigned long>(-1), 0xFFFFFFFFul}) {
        SCOPED_TRACE(size);
        Rig rig(Dev());
        rig.Apply({{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", size}});
        rig.SetImage();
        rig.Build(213);
        const uint32_t blocks = static_cast<uint32_t>(std::min(size, 0xFFFFFFFFul) / kBlock);
        for (uint32_t b = 0; b < 20; ++b)
            EXPECT_EQ(rig.Host().BlockFlags(1).count(b), b < blocks ? 1u : 0u) << b;
    }
}

}  // namespace
