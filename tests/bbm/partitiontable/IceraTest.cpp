// The ICERA schemes at the harness: the settings' errors and the partitions they give, the
// blocks left out of programming, the header copies of a socket with a bad header block,
// and the header fields on a 16-bit device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/schemes/partitiontable/BBMgr_ICERA.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using bbmtest::Settings;

// Only the first 64 blocks have image data, while the device keeps the default block count. At 16
// bits, 1024 + 32 words give the same 2112 bytes a page as at 8 bits.
Geometry Dev(uint32_t width = 8) {
    Geometry g;
    g.imgBlocks = 64;
    g.badMax = 8;
    g.width = width;
    if (width == 16) {
        g.mainWords = 1024;
        g.spareWords = 32;
    }
    return g;
}

TEST(Icera, SettingErrors) {
    struct Case {
        const char* what;
        Settings settings;
        std::string text;
    };
    // The allowed number M must stay below H - 1 for H header copies: H = 4 refuses M = 3, and H =
    // 1 leaves no M that fits. Partition 1 overlaps because 16 + 40 = 56 lies past 50. The boot
    // area of 0x80000000 * 2 blocks would be 0 in 32 bits and must still be refused. In the last
    // case the filesystem start is raised to the top so that the device check is the one that
    // fails.
    const std::vector<Case> cases = {
        {"one header copy", {{"ICERA: Header Copies", 1}}, "Too many BB allowed in header area!"},
        {"M = H - 1", {{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
        {"partition 1 running into partition 2",
         {{"ICERA: Filesystem 1st Partition Blocks", 40}, {"ICERA: Filesystem 2nd Partition Start Block", 50}},
         "FS partition settings overlapped!"},
        {"boot code past the filesystem start", {{"ICERA: Boot Code Blocks", 4}}, "Filesystem start block error"},
        {"a boot area whose size wraps",
         {{"ICERA: Boot Code Blocks", 0x80000000ul}, {"ICERA: Boot Code Copies", 2}}, "Filesystem start block error"},
        {"header copies past the device",
         {{"ICERA: Header Copies", 0xFFFFFFF0ul}, {"ICERA: Filesystem Start Block", 0xFFFFFFFFul}},
         "Header copies and boot code exceed the device."},
    };
    for (unsigned long id : {152ul, 240ul})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", id " + std::to_string(id));
            Rig rig(Dev());
            rig.Apply(c.settings);
            ExpectHostError([&] { rig.Build(id); }, 553, c.text);
        }
    Geometry all = Dev();
    // No settings are applied here: allowing as many bad blocks as the device has is enough to be
    // refused.
    all.badMax = all.devBlocks;
    Rig rig(all);
    ExpectHostError([&] { rig.Build(152); }, 553, "UBA start block is in RBA area.");
}

TEST(Icera, PartitionsAndTheBlocksLeftOutOfProgramming) {
    struct Case {
        const char* what;
        Settings settings;
        std::vector<std::array<uint32_t, 3>> parts;  // start, data blocks, reserve
    };
    // The last partition runs to the image's end unless its size is given: 64 - 16 = 48 blocks by
    // default, 64 - 30 = 34 for a second one from 30. A partition followed by another has the gap
    // as its reserve, 30 - 16 - 10 = 4, and the last one has 8. Where the list ends early, the
    // partition before counts as the last, so its reserve is 8 again.
    const std::vector<Case> cases = {
        {"defaults: one partition to the image's end", {}, {{16, 48, 8}}},
        {"H = 4 allows M = 2", {{"ICERA: Max BB in Header Area", 2}}, {{16, 48, 8}}},
        {"two partitions",
         {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 30}},
         {{16, 10, 4}, {30, 34, 8}}},
        {"a start equal to the one before ends the list",
         {{"ICERA: Filesystem 1st Partition Blocks", 10},
          {"ICERA: Filesystem 2nd Partition Start Block", 16},
          {"ICERA: Filesystem 3rd Partition Start Block", 40}},
         {{16, 10, 8}}},
        {"a filesystem start far beyond the device: no partition, nothing after the boot code",
         {{"ICERA: Filesystem Start Block", 0xFFFFFFFFul}},
         {}},
        {"a start at the program count ends it too",
         {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 64}},
         {{16, 10, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.Apply(c.settings);
        auto* s = dynamic_cast<BBMgr_ICERA*>(rig.Build(152));
        ASSERT_NE(s, nullptr);
        for (int p = 0; p < 5; ++p) {
            if (p >= static_cast<int>(c.parts.size())) {
                // Slots past the last partition have no separate marker. They are known by a start
                // at or beyond the program count of 64.
                EXPECT_GE(s->PartStart(p), 64u) << p;
                continue;
            }
            EXPECT_EQ(s->PartStart(p), c.parts[p][0]) << p;
            EXPECT_EQ(s->PartBlocks(p), c.parts[p][1]) << p;
            EXPECT_EQ(s->PartReserve(p), c.parts[p][2]) << p;
        }
        const std::set<uint32_t>& list = rig.Host().BlockFlags(1);
        for (uint32_t b = 0; b < 64; ++b) {
            // Blocks 0 to 7 come before the filesystem and are selected in each case, as no case
            // changes the header or boot settings. Blocks 8 to 15 are not, and with two partitions
            // the selection goes on with 16 to 25 and 30 to 63.
            bool want = b < 8;
            for (const auto& p : c.parts) want |= b >= p[0] && b < p[0] + p[1];
            EXPECT_EQ(list.count(b), want ? 1u : 0u) << "block " << b;
        }
    }
}

TEST(Icera, ABadHeaderBlockGetsNothingWhereAllowedAndFailsItsSocketWhereNot) {
    for (unsigned long m : {0ul, 1ul}) {
        SCOPED_TRACE("M = " + std::to_string(m));
        Rig rig(Dev());
        rig.SetImage();
        rig.Apply({{"ICERA: Max BB in Header Area", m}});
        BadBlockMgr* s = rig.Build(240);
        // The blank check answer follows the setting: it is true only where a bad header block is
        // tolerated.
        EXPECT_EQ(s->BBMDisturbBlankCheck(), m != 0);
        BadMap bad;
        // Block 2 is one of the four header copies at blocks 0 to 3, so DUT 1 has one bad block in
        // that area: too many for M = 0, within the limit for M = 1.
        bad[1] = {2};
        EXPECT_FALSE(rig.PowerUp(bad));
        if (m == 0) {
            EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{
                                           "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"});
            // With M = 0 the socket has failed, so there is no point in looking at what it
            // receives.
            continue;
        }
        EXPECT_TRUE(rig.NotifyLog().empty());
        const std::array<bbmtest::DeviceImage, 4> got = rig.Receive();
        // The bad copy is dropped, not moved: DUT 1 gets nothing at block 2 but a complete block
        // 3, while DUT 0, which has no bad block, gets block 2 in full.
        EXPECT_EQ(got[1].count(2), 0u);  // not a page of block 2 on DUT 1
        EXPECT_EQ(got[0].at(2).size(), rig.Geo().pagesPerBlock);
        EXPECT_EQ(got[1].at(3).size(), rig.Geo().pagesPerBlock);
    }
}

// The two bytes of each 16-bit word change places, not the words themselves. 4096 is 0x1000,
// stored low byte first as 00 10 00 00, and comes out as 10 00 00 00.
TEST(Icera, HeaderFieldsOnA16BitDeviceStandExchanged) {
    Rig rig(Dev(16));
    rig.SetImage();
    rig.Build(152);
    ASSERT_FALSE(rig.PowerUp({}));
    const std::array<bbmtest::DeviceImage, 4> got = rig.Receive();
    const std::vector<uint8_t>& h = got[0].at(0).at(0).bytes;
    // The size is asserted before the fields are cut out, since the iterators below would run past
    // the end of a shorter page.
    ASSERT_EQ(h.size(), 2112u);
    // 4096 blocks: 00 10 00 00 in the target's order, 10 00 00 00 as handed over.
    EXPECT_EQ((std::vector<uint8_t>(h.begin() + 16, h.begin() + 20)), (std::vector<uint8_t>{0x10, 0x00, 0x00, 0x00}));
    // Copy 0 at block 4: 04 00 00 00 in the target's order.
    EXPECT_EQ((std::vector<uint8_t>(h.begin() + 24, h.begin() + 28)), (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x00}));
}

}  // namespace
