// Skip with one extra block: the counts around the room and the socket that cannot hold
// the extra block.
#include <gtest/gtest.h>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

Geometry Small(uint32_t imgBlocks) {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = imgBlocks;
    g.badMax = 8;
    return g;
}

TEST(ExtraBlock, CountsAroundTheRoom) {
    struct Case {
        uint32_t img;
        unsigned long count;
    };
    // Room 56: one block more than Skip's room, never a block past the image.
    for (const Case& c : {Case{20, 20}, Case{56, 56}, Case{57, 57}, Case{64, 57}}) {
        Rig rig(Small(c.img));
        rig.SetImage();
        rig.Build(242);
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), c.count) << c.img;
        EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), c.count) << c.img;
    }
}

TEST(ExtraBlock, SocketWithTheMostBadBlocksFailsAloneAndGetsNothingThere) {
    Rig rig(Small(64));
    rig.SetImage();
    rig.Build(242);
    BadMap bad;
    bad[1] = {3, 10, 11, 12, 40, 50, 60, 61};  // 8: the extra block would pass the end
    bad[2] = {3, 10, 11, 12, 40, 50, 60};      // 7: it just fits
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(Logged(rig.Host(), "No good block left for the extra block on Skt3"));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 2u);
    const auto last = rig.Translate(56);
    EXPECT_EQ(last[0], 56u);
    EXPECT_EQ(last[1], 0xFFFFFFFFul);
    EXPECT_EQ(last[2], 63u);
    EXPECT_EQ(rig.Translate(55)[1], 63u);
    // The rest of the gang gets every block, the extra one on its next good block.
    rig.SetActive(0xD);
    auto dev = rig.Receive();
    auto layout = Rig::BlockLayout(dev[2], 2);
    EXPECT_EQ(layout.size(), 57u);
    EXPECT_EQ(layout[63], 56u);
}

TEST(ExtraBlock, TranslationPastTheEndIsError40WithTheSchemesFile) {
    Rig rig(Small(64));
    rig.SetImage();
    rig.Build(242);
    BadMap bad;
    bad[0] = {1, 2};
    rig.PowerUp(bad);
    try {
        rig.Translate(62);
        ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.file, "BBMgr_Skip_With_ReedSolomonECC");
    }
}

}  // namespace
