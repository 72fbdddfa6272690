// The multiple-style partition scheme (id 243) at the harness: its settings' checks, the
// three styles per socket, and the page data a socket without a block gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/schemes/multipartition/BBMgr_MBBS_MPF.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// Each test turns a list of start, length and size triples into partition settings, builds id 243
// on a 256-block rig and looks at the outcome. Settings errors show at Build; the bad blocks come
// in at PowerUp, after which a socket's block map holds a physical block or 0xFFFFFFFF for none.
// Those maps decide whether PageDataGet hands out common data or a pointer per socket.
struct MP {
    uint32_t start, length, size;
};

// The list index becomes the partition number in the setting names, so an absent entry still takes
// a number and leaves a hole.
bbmtest::Settings Mbbs(const std::vector<MP>& parts) {
    bbmtest::Settings s;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].start == 0xFFFFFFFFu) continue;  // absent: unused
        const std::string i = "ALG_MBBS: Partition " + std::to_string(p);
        s[i + " Start"] = parts[p].start;
        s[i + " Length"] = parts[p].length;
        s[i + " Size"] = parts[p].size;
    }
    return s;
}

Geometry Dev() {
    Geometry g;
    g.devBlocks = 256;
    g.imgBlocks = 256;
    g.badMax = 16;
    return g;
}

TEST(MBBS_MPF, SettingsChecks) {
    struct Case {
        const char* what;
        std::vector<MP> parts;
        bbmtest::Settings extra;
        std::string error;
    };
    // Overlap goes by size, not by data length: partition 1 holds 10-19, so a start of 19 clashes
    // although its data ends at 14. An end of 250 + 10 = 260 passes the 256 blocks.
    const std::vector<Case> cases = {
        {"length over size", {{0, 10, 9}}, {}, "Partition size too small for data."},
        {"partition 2 inside partition 1", {{0, 5, 10}, {10, 5, 10}, {19, 5, 10}}, {}, "Partition overlap."},
        {"partition 1 inside partition 0 passes", {{0, 5, 10}, {5, 5, 10}, {20, 5, 10}}, {}, ""},
        {"a used partition after an unused one", {{0, 5, 10}, {10, 5, 10}, {0xFFFFFFFFu, 0, 0}, {40, 5, 10}}, {},
         "Partition overlap."},
        {"an end past the device", {{0, 5, 10}, {250, 5, 10}}, {}, "Partition End Address exceeds device size."},
        {"an odd pair-style partition", {{0, 5, 10}, {10, 4, 5}}, {{"ALG_MBBS: BBS 1 partition", 1}},
         "Partition size must be even for the pair style."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.Apply(Mbbs(c.parts));
        rig.Apply(c.extra);
        if (c.error.empty())
            rig.Build(243);
        else
            ExpectHostError([&] { rig.Build(243); }, 553, c.error);
    }
    // A partition with only two of its three settings is unused.
    Rig rig(Dev());
    rig.Apply(Mbbs({{0, 5, 10}, {10, 5, 10}}));
    rig.Host().Unset("ALG_MBBS: Partition 1 Size");
    auto* s = dynamic_cast<BBMgr_MBBS_MPF*>(rig.Build(243));
    EXPECT_FALSE(s->IsPartitionUsed(1));
    EXPECT_TRUE(s->HasSpecialBBmark());
    EXPECT_TRUE(s->BBMDisturbBlankCheck());
    EXPECT_EQ(s->BbsLast(0), 0u);
    EXPECT_EQ(s->BbsLast(1), 0u);
}

TEST(MBBS_MPF, ThreeStylesPerSocket) {
    // Keep place 0-9, pairs 10-19, skip 20-39.
    Rig rig(Dev());
    rig.SetImage(64);
    rig.Apply(Mbbs({{0, 8, 10}, {10, 8, 10}, {20, 15, 20}}));
    // Each value is the last partition of its style: 0 keeps place, 1 goes by pairs, and partition
    // 2 after them skips.
    rig.Apply({{"ALG_MBBS: BBS 0 partition", 0}, {"ALG_MBBS: BBS 1 partition", 1}});
    auto* s = dynamic_cast<BBMgr_MBBS_MPF*>(rig.Build(243));
    const BadMap bad = {{{3}, {13}, {21, 22}, {}}};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(rig.NotifyLog().empty());
    const uint32_t* m0 = s->BlockMap(0);
    EXPECT_EQ(m0[3], 0xFFFFFFFFu);
    EXPECT_EQ(m0[4], 4u);
    const uint32_t* m1 = s->BlockMap(1);
    // Only 13 is bad, but the pair style drops both blocks of 12-13; the next pair stays where it
    // is.
    EXPECT_EQ(m1[12], 0xFFFFFFFFu);
    EXPECT_EQ(m1[13], 0xFFFFFFFFu);
    EXPECT_EQ(m1[14], 14u);
    EXPECT_EQ(m1[15], 15u);
    EXPECT_EQ(s->BlockMap(2)[21], 23u);
    // The page data of block 3: none for DUT 0 only.
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
    // The end pointer is inclusive, hence the - 1.
    info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
    info.num_blocks = 64;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    unsigned char* data[4] = {};
    s->PageDataGet(3, 1, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(data[0], nullptr);
    for (int d = 1; d < 4; ++d) EXPECT_NE(data[d], nullptr);
    // The mode still holds PER_SOCKET from the call before, so COMMON here shows that each call
    // sets it afresh.
    s->PageDataGet(4, 1, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST(MBBS_MPF, AStyleWithoutAGoodBlockFailsAndStops) {
    Rig rig(Dev());
    rig.Apply(Mbbs({{1, 2, 2}, {3, 2, 2}, {20, 15, 20}}));
    // With the value 1 both partition 0 and partition 1 keep place. One bad block would just leave
    // a hole, but 1 and 2 are the whole of partition 0.
    rig.Apply({{"ALG_MBBS: BBS 0 partition", 1}});
    auto* s = dynamic_cast<BBMgr_MBBS_MPF*>(rig.Build(243));
    // DUT 1: partition 0 has no good block: it fails and partition 1 is not mapped for it.
    EXPECT_FALSE(rig.PowerUp({{{}, {1, 2}, {}, {}}}));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Not enough blocks in partition 0 on SKT 3 \n"});
    // Block 3 is good on this socket; it stays unmapped because the socket had already failed.
    EXPECT_EQ(s->BlockMap(1)[3], 0xFFFFFFFFu);
    EXPECT_EQ(s->BlockMap(0)[3], 3u);
    // Drops the console text so far, so that the comparison below sees the destructors alone.
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_MBBS_MPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
}

}  // namespace
