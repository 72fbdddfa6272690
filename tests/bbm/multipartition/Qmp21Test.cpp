// The v2.1 partition layout (ids 115 and 266, one class) and its L300 variant (id 182) at the
// harness: the data offset, the maps against the rule written here, the windows the host's
// list keeps, the mark table, and the texts.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/schemes/multipartition/BBMgr_QualcommMPF_21.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// The tests state where each image block must land and compare that with the maps the schemes
// build. Settings21 turns partition entries into settings, and WindowRule derives the expected
// logical-to-physical map from the same entries. Build checks the settings and prepares the host's
// block list and the mark table; PowerUp then takes the bad blocks and fills one map per socket,
// so the list can be compared before PowerUp and the maps only after it. Id 182 is checked against
// fixed numbers, because its partition 0 does not skip.
constexpr uint32_t kN = 512;
// Fits the default geometry only. The tests that use another page size pass an offset of 0, where
// the factor does not matter.
constexpr unsigned long kBlockWords = 64 * 2112;  // pages per block x (main + spare words)

Geometry Dev(uint32_t width = 8, uint32_t mainWords = 2048, uint32_t spareWords = 64) {
    Geometry g;
    g.devBlocks = kN;
    g.imgBlocks = kN;
    g.pagesPerBlock = 64;
    g.badMax = 16;
    g.width = width;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    return g;
}

// The end is the last block of the partition, counted in: 511 is accepted on a 512-block device
// and 512 is not. A start of 0xFFFFFFFF marks the partition unused.
struct P21 {
    uint32_t start, end, length;
};

// The offset is given in blocks and stored in words, so 1 becomes 135168. A count of 0 stands for
// the number of entries; a larger count fills the remaining partitions with unused ones.
bbmtest::Settings Settings21(const std::vector<P21>& parts, unsigned long offsetBlocks, uint32_t count = 0) {
    bbmtest::Settings s;
    const uint32_t n = count != 0 ? count : static_cast<uint32_t>(parts.size());
    s["QMP Max Partitions"] = n;
    s["QMP Data Offset"] = offsetBlocks * kBlockWords;
    for (uint32_t p = 0; p < n; ++p) {
        const std::string i = std::to_string(p);
        const bool used = p < parts.size();
        s["QMP Partition " + i + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        s["QMP Partition " + i + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        s["QMP Partition " + i + " Length"] = used ? parts[p].length : 0;
    }
    return s;
}

// The rule: image block b of a partition's data window (Start + offset .. Start + Length +
// offset - 1) goes to the (b - Start - offset)-th good block from the partition's Start.
std::map<uint32_t, uint32_t> WindowRule(const std::vector<P21>& parts, uint32_t o, const std::set<uint32_t>& bad) {
    // Example: start 8, offset 0, bad blocks 10 and 11 give 8 to 8, 9 to 9 and 10 to 12. With an
    // offset of 2 and start 1 the first key is 3, which goes to block 1.
    std::map<uint32_t, uint32_t> m;
    for (const P21& p : parts) {
        // An unused partition adds no window even when its length is not 0.
        if (p.start == 0xFFFFFFFFu) continue;
        uint32_t phys = p.start;
        // The physical block advances along with the logical one, so blocks skipped once shift the
        // rest of the partition. The walk starts anew at the next partition's start and is not
        // bounded by the end.
        for (uint32_t b = p.start + o; b < p.start + p.length + o; ++b, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            m[b] = phys;
        }
    }
    return m;
}

TEST(QualcommMPF_21, OneClassUnderBothIds) {
    for (unsigned long id : {115ul, 266ul}) {
        Rig rig(Dev());
        rig.Apply(Settings21({{8, 99, 80}}, 0));
        BadBlockMgr* s = rig.Build(id);
        // Compares the exact dynamic type; a dynamic_cast would accept a derived class too.
        EXPECT_EQ(typeid(*s), typeid(BBMgr_QualcommMPF_21)) << id;
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), "BBMgr_QualcommMPF_21: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
        EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
    }
}

TEST(QualcommMPF_21, MapsAndWindowsFollowTheRule) {
    struct Case {
        const char* what;
        std::vector<P21> parts;
        uint32_t offset;
        BadMap bad;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"offset 0 is the plain skip", {{8, 99, 80}, {100, 199, 90}}, 0, {{{10, 11}, {99, 100}, {}, {150}}}, 0},
        {"one block of offset", {{1, 99, 80}, {100, 199, 90}}, 1, {{{}, {5, 6, 50}, {99}, {100, 101}}}, 0},
        // Partition 0's data reaching past its End (window 3 .. 100): its last block continues
        // partition 0's walk, onto 99 when 98 is bad, instead of partition 1's walk laying it.
        {"data past the End", {{1, 99, 98}, {100, 199, 90}}, 2, {{{}, {98}, {99}, {50}}}, 0},
        {"bad blocks just below a partition", {{1, 99, 80}, {100, 199, 90}}, 2, {{{98, 99}, {97}, {}, {}}}, 0},
        // An unused partition with a Length: its window (from block 1 here) has no data.
        {"an unused partition's length", {{0xFFFFFFFFu, 0xFFFFFFFFu, 40}, {100, 199, 90}}, 2, {{{1, 2}, {}, {}, {}}}, 0},
        {"more partitions than given", {{8, 99, 80}}, 0, {{{20}, {}, {}, {}}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.SetImage(16);
        rig.Apply(Settings21(c.parts, c.offset, c.count));
        auto* s = dynamic_cast<BBMgr_QualcommMPF_21*>(rig.Build(115));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->OffsetBlocks(), c.offset);
        std::set<uint32_t> on;
        // The window's keys do not depend on the bad blocks, so the rule with an empty set yields
        // the blocks the host's list should hold.
        for (const auto& kv : WindowRule(c.parts, c.offset, {})) on.insert(kv.first);
        const std::set<uint32_t>& list = rig.Host().BlockFlags(1);
        // Runs over the whole device, so a block listed outside the windows fails as much as a
        // missing one.
        for (uint32_t b = 0; b < kN; ++b) EXPECT_EQ(on.count(b), list.count(b)) << "host's list, block " << b;
        EXPECT_FALSE(rig.PowerUp(c.bad));
        EXPECT_TRUE(rig.NotifyLog().empty());
        for (int d = 0; d < 4; ++d) {
            const std::map<uint32_t, uint32_t> want = WindowRule(c.parts, c.offset, c.bad[d]);
            std::set<uint32_t> used;
            for (const auto& kv : want) {
                EXPECT_EQ(s->BlockMap(d)[kv.first], kv.second) << "DUT " << d << " logical " << kv.first;
                // No two logical blocks of a socket may share a physical block, or one would
                // overwrite the other's data.
                EXPECT_TRUE(used.insert(s->BlockMap(d)[kv.first]).second) << "a block used twice";
            }
        }
    }
}

// Plain numbers that do not pass through WindowRule, so a mistake in the rule itself cannot hide
// here.
TEST(QualcommMPF_21, WorkedMaps) {
    Rig rig(Dev());
    rig.Apply(Settings21({{8, 99, 80}}, 0));
    auto* s = dynamic_cast<BBMgr_QualcommMPF_21*>(rig.Build(115));
    EXPECT_FALSE(rig.PowerUp({{{10, 11}, {}, {}, {}}}));
    EXPECT_EQ(s->BlockMap(0)[8], 8u);
    EXPECT_EQ(s->BlockMap(0)[9], 9u);
    EXPECT_EQ(s->BlockMap(0)[10], 12u);
    // Block 7 lies below the partition's start and gets no physical block.
    EXPECT_EQ(s->BlockMap(0)[7], 0xFFFFFFFFu);
}

TEST(QualcommMPF_21, Settings) {
    struct Case {
        const char* what;
        bbmtest::Settings s;
        std::string error;
    };
    bbmtest::Settings page = Settings21({{8, 99, 80}}, 0);
    // One page is 2112 words, a fraction of the 135168 in a block, and the scheme takes whole
    // blocks only.
    page["QMP Data Offset"] = 2112;
    bbmtest::Settings endN = Settings21({{8, kN, 80}}, 0);
    bbmtest::Settings zero = Settings21({{8, 99, 80}}, 0);
    zero["QMP Max Partitions"] = 0;
    bbmtest::Settings huge = Settings21({{8, 99, 80}}, 0);
    // The settings of the further partitions are absent, yet the expected text is about the count:
    // it has to be checked before the partitions are read.
    huge["QMP Max Partitions"] = 0xFFFFFFFFul;
    const std::vector<Case> cases = {
        {"End N - 1", Settings21({{8, kN - 1, 80}}, 0), ""},
        {"End N", endN, "Partition End Address exceeds device size."},
        {"a page of offset", page, "This algorithm only supports data beginning at a block offset."},
        {"no partitions", zero, "Image Error: Number of Partitions set to 0."},
        {"more partitions than blocks", huge, "Image Error: Number of Partitions exceeds the device's blocks."},
        {"mark position 62", {{"BB Mark position", 62}}, ""},
        {"mark position 63", {{"BB Mark position", 63}}, "Invalid setting for \"BB Mark position\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.Apply(Settings21({{8, 99, 80}}, 0));
        // Replaces single keys of the valid base settings, so the mark position cases need to
        // carry just their own key.
        rig.Apply(c.s);
        if (c.error.empty())
            rig.Build(115);
        else
            ExpectHostError([&] { rig.Build(115); }, 553, c.error);
    }
}

TEST(QualcommMPF_21, MissingPartitionSetting) {
    Rig rig(Dev());
    rig.Apply(Settings21({{8, 99, 80}, {100, 199, 80}}, 0));
    // Partition 1 keeps its Start and End; one absent key of a counted partition is enough to
    // refuse the build.
    rig.Host().Unset("QMP Partition 1 Length");
    ExpectHostError([&] { rig.Build(115); }, 553, "Missing parameter: QMP Partition 1 Length");
}

TEST(QualcommMPF_21, MarkTables) {
    struct Case {
        unsigned long id;
        Geometry geo;
        long position;  // -1: absent
        std::vector<std::pair<int, unsigned short>> codes;
    };
    // The position adds an entry to the default one at index 0. On a 16-bit device id 115 halves
    // it, so 6 lands at index 3; the 512-word page has its default entry at index 5 instead.
    const std::vector<Case> cases = {
        {115, Dev(), -1, {{0, 3}}},
        {115, Dev(), 7, {{0, 3}, {7, 3}}},
        {115, Dev(8, 512, 16), -1, {{5, 3}}},
        {115, Dev(16, 1024, 32), 6, {{0, 1}, {3, 1}}},
        {182, Dev(16, 1024, 32), 6, {{0, 1}, {6, 1}}},  // the L300 variant does not halve it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " position " + std::to_string(c.position));
        Rig rig(c.geo);
        rig.Apply(Settings21({{8, 99, 80}}, 0));
        if (c.position >= 0) rig.Apply({{"BB Mark position", static_cast<unsigned long>(c.position)}});
        BadBlockMgr* s = rig.Build(c.id);
        EXPECT_TRUE(s->HasSpecialBBmark());
        std::vector<unsigned short> want(64, 0);
        // The last entry holds 15 in each case, which fits with 62 being the highest position
        // accepted above.
        want[63] = 15;
        for (auto& x : c.codes) want[x.first] = x.second;
        EXPECT_EQ(std::vector<unsigned short>(s->GetSpecialBBmark(), s->GetSpecialBBmark() + 64), want);
    }
}

TEST(QualcommMPF_21, PartitionOutOfBlocksFailsThatSocket) {
    Rig rig(Dev());
    // Partition 1 has ten blocks for 8 data blocks. Three bad ones leave seven, one too few.
    rig.Apply(Settings21({{8, 99, 80}, {100, 109, 8}}, 0));
    rig.Build(115);
    EXPECT_FALSE(rig.PowerUp({{{}, {}, {100, 101, 102}, {}}}));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Not enough blocks in partition 1 on DUT2 \n"});
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::READ);
    // Mask 4 is bit 2, the same DUT that the text names.
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 4);
    EXPECT_EQ(rig.Host().FailReports()[0].data, 1u);
}

TEST(NC_L300_04, PartitionZeroBlockForBlockAndBlock7) {
    Rig rig(Dev());
    rig.Apply(Settings21({{0, 7, 7}, {20, 99, 70}, {100, 199, 90}}, 0));
    auto* s = dynamic_cast<BBMgr_QualcommMPF_21*>(rig.Build(182));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(rig.PowerUp({{{3}, {7}, {20, 21}, {19, 25}}}));
    // Partition 0: block for block, the bad block to nothing, End itself not mapped.
    const uint32_t* m0 = s->BlockMap(0);
    // A bad block leaves a hole and the following blocks keep their numbers, unlike the skip in
    // the later partitions.
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(m0[k], k == 3 ? 0xFFFFFFFFu : k) << k;
    EXPECT_EQ(m0[7], 0xFFFFFFFFu);
    EXPECT_EQ(s->BlockMap(2)[20], 22u);
    // Every listed block is passed over: 19 is below the start, 25 is not reached by the
    // list's cursor in the target's walk but is bad all the same.
    EXPECT_EQ(s->BlockMap(3)[20], 20u);
    EXPECT_EQ(s->BlockMap(3)[25], 26u);
    // Block 7 bad: one message and one report per used partition after partition 0.
    const std::vector<std::string> want = {"Block#7 is bad on DUT3 \n", "Block#7 is bad on DUT3 \n"};
    // Partitions 1 and 2 are both in use, hence the text twice.
    EXPECT_EQ(rig.NotifyLog(), want);
    EXPECT_EQ(rig.Host().FailReports().size(), 2u);
    // Mask 2 is DUT index 1, whose block 7 is bad; the text's number 3 is 4 minus that index.
    for (const auto& r : rig.Host().FailReports()) EXPECT_EQ(r.socketMask, 2);
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_NC_L300_04: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

TEST(NC_L300_04, TheCursorCaseWithAnOffset) {
    Rig rig(Dev());
    rig.Apply(Settings21({{0, 10, 9}, {20, 99, 60}}, 1));
    auto* s = dynamic_cast<BBMgr_QualcommMPF_21*>(rig.Build(182));
    EXPECT_FALSE(rig.PowerUp({{{19, 25}, {}, {}, {}}}));
    const uint32_t* m = s->BlockMap(0);
    // Logical blocks 21-80 are partition 1's window: start 20 plus one block of offset, 60 blocks
    // long.
    for (uint32_t k = 21; k < 81; ++k) EXPECT_NE(m[k], 25u) << k;  // never the bad block
    // Block 24 stays in place here, whereas WindowRule would give 23 for this offset.
    EXPECT_EQ(m[24], 24u);
    EXPECT_EQ(m[25], 26u);
}

}  // namespace
