// The two EFS layout variants at the harness: what the MSM6280 variant counts against the
// padding, and how the Skip variant lays and drops the gap's image blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/BBMgr_QualcommEFS.h"

namespace {

using bbmtest::BadMap;
using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Dev(uint32_t badMax = 130) {
    Geometry g;
    g.devBlocks = 4096;
    g.imgBlocks = 4096;
    g.badMax = badMax;
    return g;
}

std::set<uint32_t> Range(uint32_t from, uint32_t n) {
    std::set<uint32_t> s;
    for (uint32_t b = from; b < from + n; ++b) s.insert(b);
    return s;
}

TEST(Qualcomm6280EFS, EveryBadBlockCountsAgainstThePadding) {
    struct Case {
        const char* what;
        BadMap bad;
        std::vector<std::string> log;
        std::vector<uint8_t> masks;
    };
    const std::vector<Case> cases = {
        {"124 in the file system", {{{}, {}, Range(2000, 124), {}}},
         {"Reserved block array too small, need:124 blocks on DUT2 \n"}, {4}},
        {"123 anywhere", {{Range(1, 100), {}, {}, Range(3000, 23)}}, {}, {}},
        {"the file system's first block", {{{1023}, {}, {}, {}}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        auto* s = dynamic_cast<BBMgr_QualcommEFS*>(rig.Build(56));
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(rig.PowerUp(c.bad));
        EXPECT_EQ(rig.NotifyLog(), c.log);
        std::vector<uint8_t> masks;
        for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
        EXPECT_EQ(masks, c.masks);
        if (c.bad[0].count(1023) != 0) {
            EXPECT_EQ(s->BlockMap(0)[1023], 1024u);
        }
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\n"
                                  "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
}

TEST(QualcommSkipEFS, TheGapFollowsTheCodeRegionAsFarAsTheFileSystem) {
    Rig rig(Dev());
    rig.Apply({{"EFS: Image Start block", 950}});
    auto* s = dynamic_cast<BBMgr_QualcommEFS*>(rig.Build(43));
    ASSERT_NE(s, nullptr);
    // DUT 0: two bad blocks in the code region; DUT 1: 74 in the padding, so the gap's last
    // block would reach the file system; DUT 2: the file system's first block, not checked.
    BadMap bad = {{{3, 4}, Range(948, 74), {1023}, {}}};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(rig.NotifyLog().empty());
    for (uint32_t l = 900; l < 950; ++l) {
        EXPECT_EQ(s->BlockMap(0)[l], l + 2) << l;
        EXPECT_EQ(s->BlockMap(3)[l], l) << l;
    }
    // DUT 1: 900 .. 947 in place, then past the 74 bad blocks 948 .. 1021: 948 -> 1022, 949
    // would be 1023, the file system's start.
    EXPECT_EQ(s->BlockMap(1)[947], 947u);
    EXPECT_EQ(s->BlockMap(1)[948], 1022u);
    EXPECT_EQ(s->BlockMap(1)[949], 0xFFFFFFFFu);
    EXPECT_EQ(s->BlockMap(2)[950], 1024u);  // the file system's first image block
    // The host's programming list: the gap's blocks in it but the one some socket dropped.
    const std::set<uint32_t>& list = rig.Host().BlockFlags(1);
    for (uint32_t l = 900; l < 950; ++l) EXPECT_EQ(list.count(l), l == 949 ? 0u : 1u) << l;
    // Too many bad blocks up to the file system's start.
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

TEST(QualcommSkipEFS, PaddingCheckOnly) {
    Rig rig(Dev());
    EXPECT_FALSE(rig.Build(43) == nullptr);
    BadMap bad = {{{1023}, Range(900, 124), {}, {}}};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"There are too many bad blocks before the FS start on the "
                                                        "device need:124 blocks of padding on DUT3 \n"});
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 2);
}

}  // namespace
