// The partition schemes described in pages, at the harness: the host's programming list
// each member leaves, the settings' errors, the maps of the paired range, the partition
// message, the special-mark lists and the boot copy of partition 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::FlagCall;
using bbmtest::Geometry;
using bbmtest::Rig;
using bbmtest::Settings;

uint32_t FailMask(Rig& rig) {
    uint32_t m = 0;
    for (const auto& f : rig.Host().FailReports()) m |= f.socketMask;
    return m;
}

struct PagePart {
    unsigned long start, end, length;  // pages
};

Settings Smp(const std::vector<PagePart>& parts) {
    Settings s{{"SMP Partition Number", parts.size()}};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string n = "SMP Partition " + std::to_string(p + 1);
        s[n + " Start"] = parts[p].start;
        s[n + " End"] = parts[p].end;
        s[n + " Length"] = parts[p].length;
    }
    return s;
}

Geometry Dev(uint32_t pages = 2, uint32_t width = 8) {
    Geometry g;
    g.pagesPerBlock = pages;
    g.width = width;
    return g;
}

// Blocks from `hi` down to `lo` flagged off, in that order.
void Off(std::vector<FlagCall>& v, uint32_t hi, uint32_t lo) {
    for (uint32_t b = hi + 1; b-- > lo;) v.push_back({1, b, 0});
}
void OffUp(std::vector<FlagCall>& v, uint32_t lo, uint32_t hi) {
    for (uint32_t b = lo; b <= hi; ++b) v.push_back({1, b, 0});
}
const FlagCall kCommit{-1, 0, 0};
constexpr unsigned long kNone = 0xFFFFFFFFul;

TEST(SkipPartition, ReferenceFlagsReservesThenBlocksOutsideThePartitionsAndCommitsOnce) {
    // 64 pages a block: partition 1 = blocks 0-99 with 90 data blocks, partition 2 = blocks
    // 100-4095 with 2 (100 pages round up).
    for (unsigned long id : {66ul, 215ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev(64));
        rig.Apply(Smp({{0, 6399, 5760}, {6400, 262143, 100}}));
        rig.Build(id);
        std::vector<FlagCall> want;
        Off(want, 4095, 102);
        Off(want, 99, 90);
        want.push_back(kCommit);
        EXPECT_EQ(rig.Host().flagCalls, want);
    }
}

TEST(SkipPartition, BlocksOutsideThePartitionsByMember) {
    // One partition on blocks 10-99 with 50 data blocks (2 pages a block).
    const Settings one = Smp({{20, 199, 100}});
    struct Case {
        unsigned long id;
        std::vector<FlagCall> want;
    };
    std::vector<FlagCall> ref, omap, noOmap;
    Off(ref, 99, 60);
    OffUp(ref, 0, 9);
    OffUp(ref, 100, 4095);
    ref.push_back(kCommit);
    for (uint32_t b = 10; b < 99; ++b) omap.push_back({1, b, 1});
    omap.push_back({1, 99, 0});
    omap.push_back(kCommit);
    noOmap.push_back(kCommit);
    for (const Case& c : {Case{66, ref}, Case{120, omap}, Case{149, noOmap}}) {
        SCOPED_TRACE(c.id);
        Rig rig(Dev());
        rig.SetImage(1);
        rig.Apply(one);
        rig.Build(c.id);
        EXPECT_EQ(rig.Host().flagCalls, c.want);
        ASSERT_FALSE(rig.PowerUp({}));
        // Outside the partition no socket has a physical block; the engine leaves them out.
        for (unsigned long b : {0ul, 9ul, 100ul, 4095ul})
            EXPECT_EQ(rig.Translate(b), (std::array<unsigned long, 4>{kNone, kNone, kNone, kNone})) << b;
        EXPECT_EQ(rig.Translate(10)[0], 10ul);
        EXPECT_EQ(rig.Translate(99)[3], 99ul);
    }
}

TEST(SkipPartition, SettingErrors) {
    struct Case {
        const char* what;
        std::vector<unsigned long> ids;
        Settings settings;
        std::vector<std::string> unset;
        std::string text;
    };
    Settings n29 = Smp({{0, 1, 2}});
    n29["SMP Partition Number"] = 29;
    Settings n17 = Smp({{0, 1, 2}});
    n17["SMP Partition Number"] = 17;
    const std::vector<Case> cases = {
        {"no partition count", {66, 120, 149, 215}, Smp({{0, 99, 2}}), {"SMP Partition Number"},
         "Missing parameter: SMP Partition Number"},
        {"a used partition's End", {66, 120, 149, 215}, Smp({{0, 99, 2}, {100, 199, 2}}), {"SMP Partition 2 End"},
         "Missing parameter: SMP Partition 2 End"},
        {"an end block past the device (block 4097)", {66, 120, 149, 215}, Smp({{0, 8194, 2}}), {},
         "Partition End Address exceeds device size."},
        {"more partitions than the reference member has", {66, 215}, n29, {},
         "SMP Partition Number exceeds 28 partitions."},
        {"more partitions than the 16-partition members have", {120, 149}, n17, {},
         "SMP Partition Number exceeds 16 partitions."},
        {"no partition 1 for the boot copy", {120}, Smp({}), {},
         "SMP Partition Number must be at least 1: partition 1 holds the boot copy."},
        {"more data than the partition", {66, 149, 215}, Smp({{0, 19, 22}}), {},
         "Partition 1 Length exceeds the partition."},
        {"partitions overlapping", {66, 120, 149, 215}, Smp({{0, 19, 2}, {18, 39, 2}}), {},
         "Partition 2 starts inside partition 1."},
        {"an end before the start", {66, 120, 149, 215}, Smp({{40, 19, 0}}), {},
         "Partition 1 Length exceeds the partition."},
    };
    for (const Case& c : cases)
        for (unsigned long id : c.ids) {
            SCOPED_TRACE(std::string(c.what) + ", id " + std::to_string(id));
            Rig rig(Dev());
            rig.SetImage(1);
            rig.Apply(c.settings);
            for (const std::string& u : c.unset) rig.Host().Unset(u);
            ExpectHostError([&] { rig.Build(id); }, 553, c.text);
        }
    {
        Rig rig(Dev(2, 32));
        rig.Apply(Smp({{0, 99, 2}}));
        ExpectHostError([&] { rig.Build(66); }, 553, "device data width specified niether 16 nor 8!?");
    }
    for (const char* end : {"3709", "odd"}) {
        Rig rig(Dev());
        rig.Apply(Smp({{0, 8191, 2}}));
        if (std::string(end) == "3709") {
            rig.Host().SetValue("SWP: Special Range End Block", 3709);
        } else {
            rig.Host().SetValue("SWP: Special Range Start Block", 10);
            rig.Host().SetValue("SWP: Special Range End Block", 20);
        }
        ExpectHostError([&] { rig.Build(215); }, 553, "The special Range must have even number of blocks!");
    }
}

TEST(SkipPartition, AnEndBlockAtTheDeviceSizeStopsTheFirstPowerUp) {
    for (unsigned long id : {66ul, 120ul, 149ul, 215ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev(64));
        rig.SetImage(1);
        rig.Apply(Smp({{0, 262144, 64}}));
        rig.Build(id);
        ExpectHostError([&] { rig.PowerUp({}); }, 32, "assert failed: endPart<m_dev_blocks");
    }
}

TEST(SkipPartition, PartitionOutOfBlocksNamesThePartitionAndTheSocket) {
    // Partition 2 (index 1) on blocks 20-29 with 8 data blocks: 2 spare.
    for (unsigned long id : {66ul, 120ul, 149ul, 215ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev());
        rig.SetImage(1);
        rig.Apply(Smp({{0, 39, 20}, {40, 59, 16}}));
        rig.Build(id);
        BadMap bad;
        bad[0] = {21, 22, 23};
        bad[3] = {25, 26, 27};
        bad[1] = {28, 29};
        EXPECT_FALSE(rig.PowerUp(bad));
        const std::vector<std::string> want = {"Not enough blocks in partition 1 on DUT4 \n",
                                               "Not enough blocks in partition 1 on DUT1 \n"};
        EXPECT_EQ(rig.NotifyLog(), want);
        EXPECT_EQ(FailMask(rig), 0x9);
        // The maps are built all the same.
        EXPECT_EQ(rig.Translate(27)[0], 30ul);
    }
}

TEST(SkipPartition, PairedRangeMapsEachPairOntoTwoConsecutiveGoodBlocks) {
    Settings s = Smp({{0, 8191, 200}});  // one partition over the device, 100 data blocks
    s["SWP: Special Range Start Block"] = 10;
    s["SWP: Special Range End Block"] = 19;
    struct Case {
        std::set<uint32_t> bad;
        std::vector<std::pair<unsigned long, unsigned long>> map;
    };
    const std::vector<Case> cases = {
        {{12}, {{9, 9}, {10, 10}, {11, 11}, {12, 14}, {13, 15}, {14, 16}, {19, 21}, {20, 22}, {21, 23}}},
        {{12, 13, 17}, {{11, 11}, {12, 14}, {13, 15}, {14, 18}, {15, 19}, {18, 22}, {19, 23}, {20, 24}}},
        {{9, 10}, {{8, 8}, {9, 11}, {10, 12}, {11, 13}, {19, 21}, {20, 22}}},
    };
    for (const Case& c : cases) {
        Rig rig(Dev());
        rig.Apply(s);
        rig.Build(215);
        BadMap bad;
        bad[2] = c.bad;
        ASSERT_FALSE(rig.PowerUp(bad));
        for (auto& m : c.map) {
            EXPECT_EQ(rig.Translate(m.first)[2], m.second) << "logical " << m.first;
            EXPECT_EQ(rig.Translate(m.first)[0], m.first);
        }
    }
    // A range across a partition boundary pairs nothing.
    Rig rig(Dev());
    Settings two = Smp({{0, 29, 20}, {30, 8191, 20}});
    two["SWP: Special Range Start Block"] = 10;
    two["SWP: Special Range End Block"] = 19 + 20;
    rig.Apply(two);
    rig.Build(215);
    BadMap bad;
    bad[1] = {12};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(12)[1], 13ul);
    EXPECT_EQ(rig.Translate(13)[1], 14ul);
}

TEST(SkipPartition, PairedRangeRunningPastThePartitionsEndFailsTheSocket) {
    // Partition 1: blocks 0-29 with 25 data blocks (reserve 5), pairs 10-19; five bad blocks,
    // one in each pair, are within the reserve, but the pairs passed over spend their good
    // blocks too: data block 24 would land on block 34, inside partition 2.
    Settings s = Smp({{0, 59, 50}, {60, 99, 10}});
    s["SWP: Special Range Start Block"] = 10;
    s["SWP: Special Range End Block"] = 19;
    Rig rig(Dev());
    rig.Apply(s);
    rig.Build(215);
    BadMap bad;
    bad[1] = {11, 13, 15, 17, 19};
    bad[2] = {11, 13};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Not enough blocks in partition 0 on DUT3 \n"});
    EXPECT_EQ(FailMask(rig), 0x2);
    EXPECT_EQ(rig.Translate(24)[2], 28ul);  // two pairs passed over: still inside
}

TEST(SkipPartition, SpecialMarkListsByMember) {
    std::vector<unsigned short> ref(64, 0);
    ref[0] = 3;
    ref[63] = 15;
    for (unsigned long id : {66ul, 120ul, 149ul, 215ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev());
        rig.SetImage(1);
        rig.Apply(Smp({{0, 99, 2}}));
        BadBlockMgr* s = rig.Build(id);
        const bool marks = id == 66 || id == 215;
        EXPECT_EQ(s->HasSpecialBBmark(), marks);
        const unsigned short* l = s->GetSpecialBBmark();
        ASSERT_EQ(l != nullptr, marks);
        if (marks) {
            EXPECT_EQ(std::vector<unsigned short>(l, l + 64), ref);
        }
    }
    // Small pages still get 64 codes, with the second mark word.
    Geometry small = Dev();
    small.mainWords = 512;
    small.spareWords = 16;
    Rig rig(small);
    rig.Apply(Smp({{0, 99, 2}}));
    rig.Host().SetValue("Special BB Mark Valid", 1);
    rig.Host().SetValue("Bad Block Marker Offset", 1);
    const unsigned short* l = rig.Build(66)->GetSpecialBBmark();
    std::vector<unsigned short> want(64, 0);
    want[0] = want[1] = want[5] = 3;
    want[63] = 15;
    EXPECT_EQ(std::vector<unsigned short>(l, l + 64), want);
}

TEST(SkipPartition, BootPartitionTakesEveryPageFromImageBlock0) {
    // Partition 1 on blocks 0-3 (its Length is not used), partition 2 on 4-19 with 10 data.
    Geometry g = Dev();
    g.imgBlocks = 20;
    Rig rig(g);
    rig.SetImage();
    rig.Apply(Smp({{0, 7, 2}, {8, 39, 20}}));
    rig.Build(120);
    BadMap bad;
    bad[1] = {1};
    bad[2] = {2, 3};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Not enough blocks in partition 0 on DUT2 \n"});
    const std::array<bbmtest::DeviceImage, 4> got = rig.Receive();
    const std::vector<uint8_t>& img = rig.Host().Image();
    const uint32_t pb = rig.Geo().PageBytes();
    for (int d : {0, 1}) {
        SCOPED_TRACE(d);
        const std::vector<uint32_t> boot = d == 1 ? std::vector<uint32_t>{0, 2, 3} : std::vector<uint32_t>{0, 1, 2};
        for (uint32_t b : boot)
            for (uint32_t p = 0; p < 2; ++p) {
                const bbmtest::PageOut& po = got[d].at(b).at(p);
                const std::vector<uint8_t> want(img.begin() + p * pb, img.begin() + (p + 1) * pb);
                EXPECT_EQ(po.bytes, want) << "block " << b << " page " << p;
            }
        EXPECT_EQ(got[d].count(d == 1 ? 1u : 3u), 0u);
        EXPECT_EQ(got[d].at(4).at(1).imagePage, 9);  // partition 2 from its own image blocks
    }
}

}  // namespace

namespace {

TEST(SkipPartition, NoOmapBootLeavesOutAReserveBlockPushedPastPartition1) {
    // Partition 1 on blocks 0-9 with 6 data blocks, programmed whole; partition 2 from 10.
    BadMap bad;
    bad[0] = {3, 4};
    {
    Rig rig(Dev());
    rig.SetImage(1);
    rig.Apply(Smp({{0, 19, 12}, {20, 59, 20}}));
    rig.Build(149);
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(rig.NotifyLog().empty());
    EXPECT_EQ(rig.Translate(7)[0], 9ul);
    // Logical 8 and 9 would land on partition 2's blocks 10 and 11.
    EXPECT_EQ(rig.Translate(8)[0], kNone);
    EXPECT_EQ(rig.Translate(9)[0], kNone);
    EXPECT_EQ(rig.Translate(10)[0], 10ul);
    EXPECT_EQ(rig.Translate(9)[1], 9ul);
    }
    // The reference member leaves the reserve out of the list and keeps the map as walked.
    Rig ref(Dev());
    ref.Apply(Smp({{0, 19, 12}, {20, 59, 20}}));
    ref.Build(66);
    ASSERT_FALSE(ref.PowerUp(bad));
    EXPECT_EQ(ref.Translate(9)[0], 11ul);
    EXPECT_EQ(ref.Host().BlockFlags(1).count(9), 0u);
}

}  // namespace

namespace {

TEST(SkipPartition, BootCopyNeedsItsWorkSpaceAndImageBlock0) {
    const uint32_t blockBytes = 2112 * 64;  // 135,168 bytes on this device
    Geometry g = Dev(64);
    g.imgBlocks = 1;
    {
        Rig rig(g);
        rig.SetImage();
        rig.Host().SetWorkBufBytes(blockBytes - 1);
        rig.Apply(Smp({{0, 255, 64}}));
        ExpectHostError([&] { rig.Build(120); }, 553, "Work Space not large enough for the boot copy of image block 0.");
    }
    {
        Rig rig(g);  // no image at all: nothing to copy
        rig.Host().SetWorkBufBytes(blockBytes);
        rig.Apply(Smp({{0, 255, 64}}));
        ExpectHostError([&] { rig.Build(120); }, 553, "Image block 0 could not be loaded for the boot copy.");
    }
    Rig rig(g);
    rig.SetImage();
    rig.Host().SetWorkBufBytes(blockBytes);
    rig.Apply(Smp({{0, 255, 64}}));
    EXPECT_NE(rig.Build(120), nullptr);
}

}  // namespace
