/*
 * Checks two bad-block schemes, built by id 9 (EFS) and id 116 (generic partitions), against
 * layouts worked out separately from their rules. A typical case makes a Rig, applies settings,
 * builds the scheme and powers it up with per-DUT bad blocks, then compares log lines, failed
 * sockets and the programmed blocks with the expected ones. Other cases stop at Build, to check
 * rejected settings or the programming list, or go on to Destroy, to check the release. Expected
 * masks use bit d for DUT d, whereas the log texts name socket 4 - d.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"
#include "bbm/BBMgr_GenericMPF.h"
#include "bbm/BBMgr_QualcommEFS.h"
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Part;
using bbmtest::Rig;

// The image is as long as the device, so image block numbers run over the same range as logical
// ones.
Geometry Dev(uint32_t blocks, uint32_t badMax) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.badMax = badMax;
    return g;
}

// The EFS rule: image block k of the code region goes to the k-th good block from 0; image
// block k of the file system to the (k - fsFirst)-th good block from the device FS start;
// the gap's image blocks go nowhere.
std::map<uint32_t, uint32_t> EfsLayout(const std::set<uint32_t>& bad, uint32_t code, uint32_t imgStart,
                                       uint32_t devStart, uint32_t progBlocks) {
    std::map<uint32_t, uint32_t> layout;
    uint32_t phys = 0;
    // Each placed block moves phys on by one and the inner loop steps over bad ones. With blocks 3
    // and 4 bad, image block 3 lands on 5 and block 899 on 901.
    for (uint32_t k = 0; k < code; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        layout[phys] = k;
    }
    // Restarting at devStart keeps bad blocks in the code region from shifting the file system.
    phys = devStart;
    // The max() keeps an image block from being laid twice if the code region reaches past
    // imgStart.
    for (uint32_t k = std::max(code, imgStart); k < progBlocks; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        layout[phys] = k;
    }
    return layout;
}

TEST(QualcommEFS, DefaultsLayTheCodeRegionAndTheFileSystemApart) {
    struct Case {
        const char* what;
        BadMap bad;
        std::vector<std::string> log;
        std::vector<uint8_t> failMasks;
    };
    std::set<uint32_t> below124, below123, startBad;
    // With 124 bad blocks, code block 899 would need physical block 1023, the file-system start.
    // With the 123 of below123 it ends on 1022, the last block before it.
    for (uint32_t b = 1; b <= 124; ++b) below124.insert(b);
    startBad = below124;
    startBad.insert(1023);  // the padding test is not made for this socket
    for (uint32_t b = 1; b <= 123; ++b) below123.insert(b);
    // In the second case 950 and 1022 lie behind the code region's last block and change nothing,
    // while 1030 moves image block 1030 to 1031. On DUT 1, image block 3965 is the last one
    // programmed and lands on 3967, so bad block 4000 is not reached.
    const std::vector<Case> cases = {
        {"code region bad blocks", {{{}, {}, {3, 4}, {}}}, {}, {}},
        {"between the regions and in the file system", {{{950, 1022, 1030}, {1024, 1025, 4000}, {}, {}}}, {}, {}},
        {"padding used up exactly", {{{}, {}, {}, below123}}, {}, {}},
        {"padding exceeded", {{{}, {}, below124, {}}},
         {"There are too many bad blocks before the FS start on the device need:124 blocks of padding on DUT2 \n"},
         {4}},
        {"file-system start bad", {{startBad, {}, {}, {}}}, {"Device FS Start block is bad on DUT 4."}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A badMax of 130 stays above the 125 bad blocks of startBad, the largest set here.
        Rig rig(Dev(4096, 130));
        rig.SetImage();
        auto* s = dynamic_cast<BBMgr_QualcommEFS*>(rig.Build(9));
        ASSERT_NE(s, nullptr);
        // 1023 - 900: the blocks between the end of the code region and the device's file-system
        // start.
        EXPECT_EQ(s->Padding(), 123u);
        // Even with a failed socket the answer is not to stop, so the other sockets are still
        // programmed and compared below.
        EXPECT_FALSE(rig.PowerUp(c.bad));
        EXPECT_EQ(rig.NotifyLog(), c.log);
        std::vector<uint8_t> masks;
        for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
        EXPECT_EQ(masks, c.failMasks);
        // The gap has no physical block on any socket, failed ones included.
        for (uint32_t b = 900; b < 1023; ++b) EXPECT_EQ(rig.Translate(b), (std::array<unsigned long, 4>{0xFFFFFFFFul, 0xFFFFFFFFul, 0xFFFFFFFFul, 0xFFFFFFFFul})) << b;
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            bool failed = false;
            for (uint8_t m : c.failMasks) failed = failed || (m & (1u << d)) != 0;
            // A failed socket has no defined layout to compare.
            if (failed) continue;
            EXPECT_EQ(Rig::BlockLayout(dev[d], 2), EfsLayout(c.bad[d], 900, 1023, 1023, 4096 - 130)) << d;
        }
    }
}

TEST(QualcommEFS, WorkedExamples) {
    Rig rig(Dev(4096, 80));
    rig.Build(9);
    // Build alone takes the gap 900 to 1022 out of the programming list; its neighbours 899 and
    // 1023 stay. No commit goes with the change.
    EXPECT_FALSE(rig.Host().BlockFlags(1).count(900));
    EXPECT_FALSE(rig.Host().BlockFlags(1).count(1022));
    EXPECT_TRUE(rig.Host().BlockFlags(1).count(1023));
    EXPECT_TRUE(rig.Host().BlockFlags(1).count(899));
    EXPECT_EQ(rig.Host().BlockFlagCommits(), 0);
    BadMap bad;
    bad[1] = {3, 4, 1023 + 5};
    rig.PowerUp(bad);  // block 1023 + 5 is bad on DUT 1 only
    EXPECT_EQ(rig.Translate(3)[1], 5u);
    EXPECT_EQ(rig.Translate(899)[1], 901u);
    EXPECT_EQ(rig.Translate(3)[0], 3u);
    EXPECT_EQ(rig.Translate(1023)[0], 1023u);
    // Only bad block 1028 counts here. Were the shift of 3 and 4 carried over from the code
    // region, the answer would be 1031.
    EXPECT_EQ(rig.Translate(1028)[1], 1029u);
    // 4096 is one past the last logical block.
    ExpectHostError([&] { rig.Translate(4096); }, 40, "");
}

TEST(QualcommEFS, SettingsAndTheirChecks) {
    struct Case {
        unsigned long devStart, imgStart, code;
        std::string error;
        uint32_t padding;
    };
    // The rejected rows pin the limits: a device start of 4096 is already outside blocks 0 to
    // 4095, and a code size of 1024 is one more than a start of 1023 allows. Padding follows the
    // device start, not the image start: 2000 - 1000 = 1000 in the fourth row. In the last row the
    // regions touch, which is valid with padding 0.
    const std::vector<Case> cases = {
        {1023, 1100, 900, "Device FS start is less than the Image FS start.", 0},
        {4096, 1100, 900, "Device FS start exceeds device size.", 0},
        {1023, 1000, 1024, "Boot/Code partition size exceeds the Device FS start.", 0},
        {2000, 1500, 1000, "", 1000},
        {1000, 1000, 1000, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Rig rig(Dev(4096, 80));
        rig.Apply({{"EFS: Device Start block", c.devStart}, {"EFS: Image Start block", c.imgStart},
                   {"EFS: Boot/Code Partition Size", c.code}});
        if (!c.error.empty()) {
            ExpectHostError([&] { rig.Build(9); }, 553, c.error);
            continue;
        }
        auto* s = dynamic_cast<BBMgr_QualcommEFS*>(rig.Build(9));
        EXPECT_EQ(s->Padding(), c.padding);
        rig.PowerUp(BadMap{});
        EXPECT_EQ(rig.Translate(c.imgStart)[2], c.devStart);
        EXPECT_EQ(rig.Translate(c.code - 1)[2], c.code - 1);
    }
}

TEST(QualcommEFS, ReleaseFreesTheMaps) {
    Rig rig(Dev(4096, 80));
    rig.Build(9);
    EXPECT_EQ(rig.Host().LiveAllocs(), 4u);
    // Drops the text printed so far, so that the next read holds the destructors' lines alone.
    Rig::Console();
    rig.Destroy();
    // C++ runs destructors from the most derived class down to the base, so this text also pins
    // the class chain.
    EXPECT_EQ(Rig::Console(), "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
}

TEST(GenericMPF, OnlyThePartitionsImageDataIsProgrammed) {
    Rig rig(Dev(4096, 80));
    rig.Apply(bbmtest::QmpSettings({{0, 149, 100}, {200, 299, 50}}));
    rig.Build(116);
    // The data blocks are start to start + length - 1, here 0 to 99 and 200 to 249. The reserve
    // blocks behind them and the blocks outside both partitions leave the list, while the block
    // counts below still span the device.
    std::set<uint32_t> want;
    for (uint32_t b = 0; b < 100; ++b) want.insert(b);
    for (uint32_t b = 200; b < 250; ++b) want.insert(b);
    EXPECT_EQ(rig.Host().BlockFlags(1), want);
    EXPECT_EQ(rig.Host().BlockFlagCommits(), 0);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4096u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 4096u);
}

TEST(GenericMPF, EachPartitionSkipsItsOwnBadBlocksPerSocket) {
    // Block 0 belongs to no partition. The first one has 99 blocks for 90 of data, hence a reserve
    // of 9; eleven bad blocks leave 88 good ones, which is too few.
    const std::vector<Part> parts = {{1, 99, 90}, {100, 299, 150}, {300, 511, 200}};
    std::set<uint32_t> eleven;
    for (uint32_t b = 20; b < 31; ++b) eleven.insert(b);
    struct Case {
        const char* what;
        BadMap bad;
        std::vector<std::string> log;
        std::vector<uint8_t> failMasks;
    };
    const std::vector<Case> cases = {
        {"edges and one socket", {{{100, 299, 300, 511}, {5, 6, 50}, {99}, {}}}, {}, {}},
        {"partition out of blocks", {{{}, eleven, {}, {}}}, {"Not enough blocks in partition 0 on DUT3 \n"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev(512, 16));
        rig.SetImage();
        rig.Apply(bbmtest::QmpSettings(parts));
        auto* s = dynamic_cast<BBMgr_GenericMPF*>(rig.Build(116));
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(rig.PowerUp(c.bad));
        EXPECT_EQ(rig.NotifyLog(), c.log);
        std::vector<uint8_t> masks;
        for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
        EXPECT_EQ(masks, c.failMasks);
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            // The map is compared for the failed socket too, and reserve entries may run past a
            // partition's end. On DUT 0, logical 298 skips 299 and 300 and lands on 301, while the
            // partition's data ends at logical 249.
            EXPECT_EQ(std::vector<uint32_t>(s->BlockMap(d), s->BlockMap(d) + 512),
                      bbmtest::PartitionMap(512, parts, c.bad[d]));
            if (!c.failMasks.empty() && (c.failMasks[0] & (1u << d)) != 0) continue;
            EXPECT_EQ(Rig::BlockLayout(dev[d], 2), bbmtest::PartitionLayout(512, parts, c.bad[d])) << d;
        }
    }
}

TEST(GenericMPF, PartitionChecks) {
    struct Case {
        std::vector<Part> parts;
        std::string error;
    };
    // The rows sit on the edges: 4000 + 96 = 4096 just fits and 97 does not. The large values
    // guard the unsigned arithmetic: 10 + 0xFFFFFFF8 wraps to 2 in 32 bits and must not pass as a
    // small sum.
    const std::vector<Case> cases = {
        {{{4000, 4095, 96}}, ""},  // start + length = N
        {{{4000, 4095, 97}}, "Partition Length is invalid value."},
        {{{4000, 4097, 10}}, "Partition End Address exceeds device size."},
        {{{4097, 0xFFFFFFFFu, 10}}, "Partition Start Address is invalid value."},
        {{{0x80000000u, 0xFFFFFFFFu, 1}}, "Partition Start Address is invalid value."},
        {{{10, 20, 0xFFFFFFF8u}}, "Partition Length is invalid value."},
        // Out-of-order partitions are taken as given: their blocks stay in the list.
        {{{300, 399, 10}, {100, 199, 10}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Rig rig(Dev(4096, 80));
        rig.Apply(bbmtest::QmpSettings(c.parts));
        if (c.error.empty())
            rig.Build(116);
        else
            ExpectHostError([&] { rig.Build(116); }, 553, c.error);
    }
    Rig rig(Dev(4096, 80));
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    // Partition 16 is unused here, yet its settings must exist. Unset has to follow Apply, which
    // writes all 48.
    rig.Host().Unset("QMP Partition 16 End");
    ExpectHostError([&] { rig.Build(116); }, 553, "Missing parameter: QMP Partition 16 End");
}

TEST(GenericMPF, SmallPagesGetTheShortMarkList) {
    struct Case {
        uint32_t width, mainWords, spareWords;
        bool has;
        std::vector<unsigned short> list;
    };
    // Both small-page rows have 512 main bytes, as 512 bytes or as 256 words of 16 bits. The
    // 2048-byte row still returns a list, so HasSpecialBBmark, not the pointer, tells whether it
    // applies.
    for (const Case& c : {Case{8, 512, 16, true, {3, 0, 0, 0, 0, 3, 15}}, Case{16, 256, 8, true, {1, 0, 0, 0, 0, 1, 15}},
                          Case{8, 2048, 64, false, {3, 0, 0, 0, 0, 3, 15}}}) {
        Geometry g = Dev(512, 16);
        g.width = c.width;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        Rig rig(g);
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
        rig.Apply({{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}});  // not read by this scheme
        BadBlockMgr* s = rig.Build(116);
        EXPECT_EQ(s->HasSpecialBBmark(), c.has);
        const unsigned short* l = s->GetSpecialBBmark();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(std::vector<unsigned short>(l, l + 7), c.list);
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
        EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
    }
    Geometry g = Dev(512, 16);
    g.width = 32;
    Rig rig(g);
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    ExpectHostError([&] { rig.Build(116); }, 553, "device data width specified niether 16 nor 8!?");
}

}  // namespace
