/*
 * Builds the plain and the multi-partition Qualcomm bad block schemes on a simulated programmer
 * with four sockets and checks what they tell the host and where they put each block. Partition
 * settings go in before the build, which reads them, raises setting errors and flags unused blocks
 * off the programming list. Power-up then hands each socket its bad blocks and fills that socket's
 * map, and translation and the received device data are read from that state. Expected maps and
 * layouts come from the helpers in PartitionRule.h or are written out by hand, so a changed rule
 * must be changed in both places.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_QualcommMPF.h"
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::FlagCall;
using bbmtest::Geometry;
using bbmtest::Part;
using bbmtest::Rig;

// The image is as large as the device, so a block missing from the device data can't be put down
// to a short image. The default limit of 16 bad blocks is the figure the "over the limit" case
// below depends on.
Geometry Dev(uint32_t blocks, uint32_t badMax = 16) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.badMax = badMax;
    return g;
}

// The settings must be applied before Build, since the scheme reads them while it is being built.
// The cast yields null when id 26 gives another class. The rig keeps ownership: the pointer and
// what it hands out are dead after rig.Destroy().
BBMgr_QualcommMPF* BuildMpf(Rig& rig, const std::vector<Part>& parts) {
    rig.Apply(bbmtest::QmpSettings(parts));
    return dynamic_cast<BBMgr_QualcommMPF*>(rig.Build(26));
}

TEST(Qualcomm, IsPlainSkipUnderItsOwnName) {
    Rig rig(Dev(512));
    rig.SetImage();
    BadBlockMgr* s = rig.Build(6);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Qualcomm));
    EXPECT_EQ(rig.Host().EventLog().front(), "Bad blocking scheme = Qualcomm MSM6100 style");
    BadMap bad;
    bad[1] = {2, 3};
    EXPECT_FALSE(rig.PowerUp(bad));
    // Socket 1 has blocks 2 and 3 bad, so its logical block 2 moves on to 4 while the other
    // sockets stay at 2.
    EXPECT_EQ(rig.Translate(2), (std::array<unsigned long, 4>{2, 4, 2, 2}));
    EXPECT_EQ(s->NumBlocksProgGet(), 512u - 16u);
    // Reading the console also empties it, so the text compared below holds just what Destroy
    // prints.
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

// A call sequence that flags `from` down to `to` off.
std::vector<FlagCall> Off(uint32_t from, uint32_t to) {
    std::vector<FlagCall> v;
    // The test runs before the decrement, so the unsigned counter can go down to 0 and still stop.
    // Off(1, 0) starts at b = 2, pushes 1, then 0, and ends there.
    for (uint32_t b = from + 1; b-- > to;) v.push_back(FlagCall{1, b, 0});
    return v;
}

// Gaps are handled from the highest partition down, and each is closed by a commit call, even an
// empty one. Of the 16 partitions, 3 to 15 (counted from 0) are unused and give 13 bare commits.
// Then come blocks 4095 to 3100 behind the second partition's data, 99 to 92 behind the first's (2
// + 90 = 92), and blocks 1 and 0 in front of the first.
TEST(QualcommMPF, GapsBetweenPartitionsLeaveTheProgrammingList) {
    Rig rig(Dev(4096, 80));
    BBMgr_QualcommMPF* s = BuildMpf(rig, {{2, 99, 90}, {100, 4095, 3000}});
    ASSERT_NE(s, nullptr);
    std::vector<FlagCall> want;
    const FlagCall commit{-1, 0, 0};
    for (int p = 15; p > 2; --p) want.push_back(commit);
    auto add = [&](std::vector<FlagCall> v) { want.insert(want.end(), v.begin(), v.end()); };
    add(Off(4095, 3100));
    want.push_back(commit);
    add(Off(99, 92));
    want.push_back(commit);
    add(Off(1, 0));
    want.push_back(commit);
    EXPECT_EQ(rig.Host().flagCalls, want);
    // PartGap(p) counts the blocks flagged in front of partition p, reserve of the partition
    // before it included: 4096 - 3100 = 996, 100 - 92 = 8, and the 2 blocks before the first
    // start.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(s->PartGap(p), p == 2 ? 996u : p == 1 ? 8u : p == 0 ? 2u : 0u) << p;
}

TEST(QualcommMPF, ALastPartitionShortOfTheEndFlagsTheTailFirst) {
    std::vector<Part> parts;
    // With all 16 partitions in use there is a 17th gap, the one behind the last. Each partition
    // holds 32 blocks with 30 of data, so two at its end are reserve.
    for (uint32_t p = 0; p < 16; ++p) parts.push_back(Part{p * 32, p * 32 + 31, 30});
    {
        Rig rig(Dev(512));
        BuildMpf(rig, parts);
        std::vector<FlagCall> calls = rig.Host().flagCalls;
        ASSERT_GE(calls.size(), 2u);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], (FlagCall{1, 511, 0}));  // data of partition 16 ends at 480 + 30
        EXPECT_EQ(calls[1], (FlagCall{1, 510, 0}));
        // No commit call stands between the tail and this reserve: the tail shares the commit of
        // the gap below it.
        EXPECT_EQ(calls[2], (FlagCall{1, 479, 0}));  // then the reserve of partition 15
    }
    parts.back().length = 32;  // partition 16 reaches the device end: no tail
    Rig rig(Dev(512));
    BuildMpf(rig, parts);
    EXPECT_EQ(rig.Host().flagCalls[0], (FlagCall{1, 479, 0}));
}

// One power-up: the bad blocks per socket index and what the host must hear of them. In failMasks
// bit d stands for socket index d, while the log texts count the other way, so index 0 is Skt4 and
// index 3 is Skt1.
struct MapCase {
    const char* what;
    BadMap bad;
    std::vector<std::string> log;  // BadBlocksReadNotify's event-log lines
    std::vector<uint8_t> failMasks;
};

TEST(QualcommMPF, EachPartitionSkipsItsOwnBadBlocksPerSocket) {
    // The reserves are 99 - 90 = 9, 200 - 150 = 50 and 212 - 200 = 12 blocks. Nine bad blocks in
    // the first partition therefore still fit, and eleven leave 88 good blocks for 90 of data.
    const std::vector<Part> parts = {{1, 99, 90}, {100, 299, 150}, {300, 511, 200}};
    std::set<uint32_t> run, eleven, many;
    for (uint32_t b = 150; b < 160; ++b) run.insert(b);
    for (uint32_t b = 20; b < 31; ++b) eleven.insert(b);
    for (uint32_t b = 200; b < 208; ++b) many.insert(b);
    for (uint32_t b = 400; b < 409; ++b) many.insert(b);  // 17, each partition within its reserve
    const std::vector<MapCase> cases = {
        {"bad blocks inside a partition", {{{}, {5, 6, 50}, {}, {}}}, {}, {}},
        {"partition edges", {{{100, 299, 300, 511}, {}, {99}, {}}}, {}, {}},
        {"run of bad blocks", {{{}, {}, {}, run}}, {}, {}},
        {"reserve used up exactly", {{{10, 11, 12, 13, 14, 15, 16, 17, 18}, {}, {}, {}}}, {}, {}},
        {"partition out of blocks", {{{}, eleven, {}, {}}}, {"Not enough blocks in partition 0 on SKT 3 \n"}, {2}},
        {"over the limit", {{{}, {}, many, {}}}, {"To many bad blocks on Skt2, need:18 blocks"}, {4}},
        {"block 0", {{{0}, {}, {}, {}}}, {"Block 0 is bad on Skt4"}, {1}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev(512));
        rig.SetImage();
        BBMgr_QualcommMPF* s = BuildMpf(rig, parts);
        // False even for the cases that report a failure: the job goes on with the sockets that
        // are left.
        EXPECT_FALSE(rig.PowerUp(c.bad));
        EXPECT_EQ(rig.NotifyLog(), c.log);
        std::vector<uint8_t> masks;
        for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
        EXPECT_EQ(masks, c.failMasks);
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            const std::set<uint32_t> listed = bbmtest::Listed(c.bad[d], 16);
            const std::vector<uint32_t> want = bbmtest::PartitionMap(512, parts, listed);
            // The map is compared for failed sockets too, because it is filled whether or not the
            // socket is reported. What a failed socket lacks is device data.
            EXPECT_EQ(std::vector<uint32_t>(s->BlockMap(d), s->BlockMap(d) + 512), want) << d;
            bool failed = false;
            for (uint8_t m : c.failMasks) failed = failed || (m & (1u << d)) != 0;
            if (failed) {
                EXPECT_TRUE(dev[d].empty());
                continue;
            }
            EXPECT_EQ(Rig::BlockLayout(dev[d], 2), bbmtest::PartitionLayout(512, parts, listed)) << d;
        }
    }
}

TEST(QualcommMPF, MapOfTheWorkedExample) {
    Rig rig(Dev(4096, 80));
    BBMgr_QualcommMPF* s = BuildMpf(rig, {{0, 99, 90}});
    BadMap bad;
    bad[2] = {5, 6, 50};
    rig.Host().failPolicy = [](const host::FailReport&) { return true; };
    rig.PowerUp(bad);  // block 0 is good here: no report
    struct Case {
        unsigned long logical, phys;
    };
    // Blocks 5 and 6 are bad, so logical 5 lands on 7 and 47 on 49. Logical 48 would land on 50,
    // which is bad as well, so it takes 51, and from there the shift stays at 3: 89 goes to 92.
    for (const Case& c : {Case{4, 4}, Case{5, 7}, Case{47, 49}, Case{48, 51}, Case{89, 92}}) {
        auto phys = rig.Translate(c.logical);
        EXPECT_EQ(phys[2], c.phys) << c.logical;
        EXPECT_EQ(phys[0], c.logical);
    }
    EXPECT_EQ(rig.Translate(100)[0], 0xFFFFFFFFul);  // outside every partition
    EXPECT_EQ(s->PartBad(2, 0), 3u);
    // A block number at the device size is a host error, unlike an unmapped block inside the
    // device, which yields the all-ones value.
    ExpectHostError([&] { rig.Translate(4096); }, 40, "");
}

// The report of a partition out of blocks asks the host nothing that the mapping uses: a
// refusal neither stops the job nor the mapping.
TEST(QualcommMPF, AHostRefusalOfAPartitionOutOfBlocksLetsTheMappingGoOn) {
    Rig rig(Dev(512));
    BBMgr_QualcommMPF* s = BuildMpf(rig, {{1, 99, 90}, {100, 511, 400}});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    BadMap bad;
    for (uint32_t b = 1; b <= 11; ++b) bad[1].insert(b);
    EXPECT_FALSE(rig.PowerUp(bad));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x2);
    // Bad blocks 1 to 11 shift this socket's first partition by eleven, so logical 88 takes 99 and
    // logical 89 takes 100, the start of the next partition. The mapping runs on past the
    // partition's end.
    EXPECT_EQ(s->BlockMap(1)[89], 100u);
    EXPECT_EQ(s->BlockMap(0)[101], 101u);
}

// Setting errors count partitions from 1, whereas the power-up log counts from 0 ("partition 0 on
// SKT 3"). The settings of all 16 partitions must exist, even where one partition is used.
TEST(QualcommMPF, PartitionSettingErrors) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::string unset;  // a setting taken away
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing setting", {{1, 99, 90}}, "QMP Partition 7 Length", "Missing parameter: QMP Partition 7 Length"},
        {"end past the device", {{1, 99, 90}, {100, 513, 90}}, "", "Partition End Address exceeds device size."},
        {"used after unused", {{1, 99, 90}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {200, 299, 50}}, "",
         "Partition 3 is used after an unused partition."},
        {"length beyond the partition", {{1, 99, 100}}, "", "Partition 1 Length exceeds the partition."},
        {"overlap", {{1, 99, 90}, {99, 199, 90}}, "", "Partition 2 starts inside partition 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev(512));
        rig.Apply(bbmtest::QmpSettings(c.parts));
        if (!c.unset.empty()) rig.Host().Unset(c.unset);
        ExpectHostError([&] { rig.Build(26); }, 553, c.error);
    }
    {
        // An unused partition's end is checked too.
        Rig rig(Dev(512));
        bbmtest::Settings s = bbmtest::QmpSettings({{1, 99, 90}});
        // An unused partition's end may be all ones, as in the "used after unused" case, but any
        // other value is held against the device size of 512.
        s["QMP Partition 9 End"] = 513;
        rig.Apply(s);
        ExpectHostError([&] { rig.Build(26); }, 553, "Partition End Address exceeds device size.");
    }
    // An end at the device size passes Initialize and stops the first power-up.
    Rig rig(Dev(512));
    BuildMpf(rig, {{1, 99, 90}, {100, 512, 90}});
    ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 32, "assert failed: endPart<m_dev_blocks");
}

// Entry i of the list belongs to position i of the spare area; 15 ends the list and 0 leaves a
// position unmarked. The other codes depend on data width and page size, and on the mask setting
// for 16-bit parts.
TEST(QualcommMPF, SpecialMarkList) {
    struct Case {
        const char* what;
        uint32_t width, mainWords, spareWords;
        bbmtest::Settings settings;
        std::vector<unsigned short> list;
    };
    std::vector<unsigned short> dev(64, 0);
    dev[0] = 3;
    dev[63] = 15;
    // Offset 1 adds an entry at position 1 and leaves the one at position 0 in place.
    std::vector<unsigned short> devOffset = dev;
    devOffset[1] = 3;
    std::vector<unsigned short> small(16, 0);
    small[0] = 3;
    small[5] = 3;
    small[15] = 15;
    // The x16 lists have 16 entries although the page has 8 spare words.
    std::vector<unsigned short> x16(16, 0);
    x16[0] = x16[2] = x16[5] = 5;
    x16[15] = 15;
    std::vector<unsigned short> x16m1 = x16;
    x16m1[0] = x16m1[2] = x16m1[5] = 3;
    std::vector<unsigned short> x16plain(16, 0);
    x16plain[0] = x16plain[5] = 1;
    x16plain[15] = 15;
    const std::vector<Case> cases = {
        {"this device", 8, 2048, 64, {}, dev},
        {"marker offset", 8, 2048, 64, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 1}}, devOffset},
        {"small page", 8, 512, 16, {}, small},
        {"x16 low byte", 16, 256, 8,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}}, x16},
        {"x16 high byte", 16, 256, 8,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}}, x16m1},
        {"x16 without settings", 16, 256, 8, {}, x16plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Dev(512);
        g.width = c.width;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        Rig rig(g);
        // These settings have to be in place before BuildMpf, which adds the partition settings to
        // them and builds the list.
        rig.Apply(c.settings);
        BBMgr_QualcommMPF* s = BuildMpf(rig, {{1, 99, 90}});
        EXPECT_TRUE(s->HasSpecialBBmark());
        const unsigned short* l = s->GetSpecialBBmark();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(std::vector<unsigned short>(l, l + c.list.size()), c.list);
    }
    // A marker offset past the page's spare area still ends the list with the end code.
    {
        Rig rig(Dev(512));
        rig.Apply({{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 100}});
        const unsigned short* l = BuildMpf(rig, {{1, 99, 90}})->GetSpecialBBmark();
        EXPECT_EQ(l[100], 3);
        EXPECT_EQ(l[101], 15);
    }
    Geometry g = Dev(512);
    g.width = 32;
    Rig rig(g);
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    // The spelling in this text is the scheme's own; the comparison needs it as it stands.
    ExpectHostError([&] { rig.Build(26); }, 553, "device data width specified niether 16 nor 8!?");
}

TEST(QualcommMPF, ASecondInitializeKeepsMapsAndListAndReleaseFreesThem) {
    Rig rig(Dev(512));
    BBMgr_QualcommMPF* s = BuildMpf(rig, {{1, 99, 90}});
    const unsigned short* list = s->GetSpecialBBmark();
    const uint32_t* map = s->BlockMap(3);
    // These two settings would put a mark at position 1 if the list were built again. Entry 1
    // staying 0 shows that the first list is kept.
    rig.Host().SetValue("Special BB Mark Valid", 1);
    rig.Host().SetValue("Bad Block Marker Offset", 1);
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), list);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(s->BlockMap(3), map);
    // Four block maps, one per socket, and the mark list. A second Initialize that allocated again
    // would raise this count.
    EXPECT_EQ(rig.Host().LiveAllocs(), 5u);
    EXPECT_EQ(rig.Translate(5)[0], 0xFFFFFFFFul);  // no power-up yet: nothing mapped
    Rig::Console();
    rig.Destroy();
    rig.Host().ClearEventLog();
    EXPECT_EQ(Rig::Console(),
              "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
    EXPECT_EQ(rig.Host().BadFrees(), 0);
}

TEST(QualcommMPF, NoMemoryForAMap) {
    Rig rig(Dev(512));
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    // The failure hits while the maps are being allocated, when the scheme object already exists.
    // That is why its buffer block is still counted below.
    rig.Host().FailAllocAfter(2);
    ExpectHostError([&] { rig.Build(26); }, 553, "Not enough memory for the block map");
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);  // the scheme stays until the algorithm goes
}

}  // namespace
