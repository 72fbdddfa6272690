// The U-Boot multiple-partition scheme at the harness: its table pages read back by the
// test's own reader, the table area's rule, the page check and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"
#include "UbootTableReader.h"
#include "bbm/SchemeRegistration.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Part;
using bbmtest::Rig;

constexpr unsigned long kId = 184;
constexpr uint32_t kN = 4096;
// Each entry is first block, last block and number of data blocks. The first partition has 99
// blocks for 90, so 9 may be bad, and the second has 200 for 150. Both end well below the table
// blocks at the top of the device.
const std::vector<Part> kParts = {{1, 99, 90}, {100, 299, 150}};

// The page size is left at the Geometry defaults, since the scheme refuses pages other than 2048 +
// 64 bytes.
Geometry Dev(uint32_t blocks = kN) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.badMax = 40;
    return g;
}

std::string Hex(const uint8_t* p, std::size_t n) {
    std::string s;
    // Four characters hold the longest piece: a space, two digits and the terminating zero. The
    // first byte goes without the space, so the result has none at its start.
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", p[i]);
        s += b;
    }
    return s;
}

TEST(MPF_Uboot, RegisteredUnderItsIdAndNames) {
    Rig rig(Dev());
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    // The query function is fetched by id and called directly, without building the scheme. The
    // same function answers both queries and passes its text back through the void pointer.
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(kId), &q));
    void* v = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "Multiple Partition Uboot");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_MPF_Uboot");
}

TEST(MPF_Uboot, TablePagesHoldEachSocketsBadBlocksInTheControllersLayout) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(bbmtest::QmpSettings(kParts));
    BadBlockMgr* s = rig.Build(kId);
    // The partitions' image data and the two table blocks, each committed on its own.
    std::set<uint32_t> list;
    for (const Part& p : kParts)
        for (uint32_t b = p.start; b < p.start + p.length; ++b) list.insert(b);
    // With the partitions' data blocks the expected selection is 1 to 90, 100 to 249, 4094 and
    // 4095. The reserve blocks, such as 91 to 99, are not in it.
    list.insert({kN - 2, kN - 1});
    EXPECT_EQ(rig.Host().BlockFlags(1), list);
    EXPECT_EQ(rig.Host().BlockFlagCommits(), 2);
    EXPECT_EQ(s->BB_QueryStyle(), 1);

    // Pairs in every position of a byte, in the second half of the table (the next sector
    // gap), at partition edges and in the table area's two blocks below the tables.
    const BadMap bad = {{{}, {1, 2, 3, 4, 99, 100, 2047, 2048, 2049, 3000}, {299, 300, 4091}, {5, 6, 50}}};
    EXPECT_FALSE(rig.PowerUp(bad));
    // The table blocks translate to themselves on every socket, even where DUT 1 has ten bad
    // blocks below them: a shifted table would not be found at the device's end.
    for (uint32_t b : {kN - 2, kN - 1}) EXPECT_EQ(rig.Translate(b), (std::array<unsigned long, 4>{b, b, b, b}));
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::map<uint32_t, uint32_t> data = bbmtest::PartitionLayout(kN, kParts, bad[d]);
        std::map<uint32_t, uint32_t> got;
        // The two table blocks are left out here because they hold no image data, so BlockLayout
        // is not applied to them. They are read separately below.
        for (const auto& blk : dev[d])
            if (blk.first < kN - 2) got[blk.first] = Rig::BlockLayout({{blk.first, blk.second}}, 2).at(blk.first);
        EXPECT_EQ(got, data);
        for (uint32_t j = 0; j < 2; ++j) {
            // j = 0 is the main table in the last block, 4095, and j = 1 the mirror in 4094. They
            // differ in their magic, "Bbt0" against "1tbB".
            const uint32_t blk = kN - 1 - j;
            ASSERT_EQ(dev[d].count(blk), 1u);
            const auto& pages = dev[d].at(blk);
            ASSERT_EQ(pages.at(0).bytes.size(), 2112u);
            const multipartition::UbootTable t = multipartition::ReadUbootTable(pages.at(0).bytes.data(), kN);
            EXPECT_EQ(t.problem, "");
            EXPECT_EQ(t.magic, j == 0 ? "Bbt0" : "1tbB");
            EXPECT_EQ(t.version, 1);
            // The table must list every bad block of the device, also those outside the partitions
            // such as 3000 and 4091. Four blocks share a byte, so DUT 1's blocks 1, 2 and 3 fall
            // in table byte 0 and block 4 in byte 1.
            EXPECT_EQ(t.bad, bad[d]);
            const std::vector<uint8_t>& p1 = pages.at(1).bytes;
            // The table takes one page, and the page after it must arrive blank at its full size.
            EXPECT_TRUE(p1.size() == 2112 && std::all_of(p1.begin(), p1.end(), [](uint8_t v) { return v == 0xFF; }))
                << "page 1 of block " << blk;
            if (d == 0) {
                // No bad blocks: sector 0 is the worked table sector of the controller.
                EXPECT_EQ(Hex(pages.at(0).bytes.data() + 519, 9),
                          j == 0 ? "C8 7C A1 AC F5 D9 62 B7 EB" : "C8 2B 8B C6 30 9A EB 9B 35");
            }
        }
    }
    // Block 3000's pair: bits 0-1 of table byte 750, at page offset 750 + 16.
    EXPECT_EQ(dev[1].at(kN - 1).at(0).bytes[766], 0xFC);
}

TEST(MPF_Uboot, ABadBlockInTheLastFourFailsThatSocketOnly) {
    for (uint32_t b : {kN - 4, kN - 3, kN - 2, kN - 1}) {
        SCOPED_TRACE(b);
        Rig rig(Dev());
        rig.Apply(bbmtest::QmpSettings(kParts));
        rig.Build(kId);
        // DUT 1 has two bad blocks in the area, except when b is 4095 itself, yet one message
        // naming the lower block is expected. DUT 2's block 4091 lies just below the area and DUT
        // 0's block 7 in a partition, so neither socket may fail.
        const BadMap bad = {{{7}, {b, kN - 1}, {kN - 5}, {}}};
        // PowerUp returns false although a socket failed. The failure shows in the notify log and
        // the fail report, where mask 2 stands for DUT 1.
        EXPECT_FALSE(rig.PowerUp(bad));
        EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Device failed due to bad block in table area: skt:1 blkNum:" +
                                                            std::to_string(b)});
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        const auto& r = rig.Host().FailReports()[0];
        EXPECT_EQ(r.op, AlgorithmTypes::DEV_OP_BBM_ANALYSIS);
        EXPECT_EQ(r.socketMask, 2);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.data, 0u);
    }
}

TEST(MPF_Uboot, PageCheckTakesTheFactoryMarkAsDecisive) {
    Rig rig(Dev());
    rig.Apply(bbmtest::QmpSettings(kParts));
    BadBlockMgr* s = rig.Build(kId);
    EXPECT_TRUE(s->BB_InitialHandleBBMark());
    EXPECT_EQ(s->BB_MarkGetNumPages(7), 1);
    // The buffers start with a value that is not expected anywhere, so an entry the query leaves
    // unwritten is caught. The page number starts at -1 for the same reason.
    std::vector<unsigned short> data(2112, 0x1234), mask(2112, 0x1234), result(2112, 0);
    int page = -1;
    EXPECT_EQ(s->BB_MarkQueryPage(0, 7, page, data.data(), mask.data()), 1);
    EXPECT_EQ(page, 0);
    for (uint32_t k = 0; k < 2112; ++k) {
        EXPECT_EQ(data[k], 0x00FF) << k;
        // The mask is 0 at just three positions, the ones for which the analysis below is given
        // fail flags.
        EXPECT_EQ(mask[k], (k == 512 || k == 517 || k == 2048) ? 0 : 0x00FF) << k;
    }
    struct Case {
        int block;
        // Each value has one bit per DUT: 0x5 at position 2048 means DUTs 0 and 2 failed there.
        unsigned short at512, at517, at2048;
    };
    // Fail flags per DUT: a factory mark alone (as devices are shipped), all three, and a
    // programmed block whose sector-0 spare bytes carry data.
    for (const Case& c : {Case{10, 0, 0, 0x5}, Case{11, 0xF, 0xF, 0xA}, Case{12, 0xF, 0xF, 0}, Case{13, 0x3, 0, 0}}) {
        // The buffer is reused, so the flags of the case before must go first.
        std::fill(result.begin(), result.end(), 0);
        result[512] = c.at512;
        result[517] = c.at517;
        result[2048] = c.at2048;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, c.block, result.data()), 0u);
    }
    // Filled with a value that is no valid answer, so blocks that were not analysed must be
    // written as 0 rather than left alone.
    std::vector<unsigned char> info(kN, 0xEE);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(info.data()));
    for (uint32_t b = 0; b < kN; ++b) {
        // The mark at 2048 decides alone: block 10 is bad without flags at 512 and 517, and blocks
        // 12 and 13 are good in spite of theirs. Block 11 yields 0xA, its value at 2048, not the
        // 0xF of the other two.
        const unsigned want = b == 10 ? 0x5 : b == 11 ? 0xA : 0;
        EXPECT_EQ(info[b], want) << b;
    }
    // A second call starts a new check and forgets blocks 10 and 11, so the count of zeros must
    // cover the whole device.
    EXPECT_TRUE(s->BB_InitialHandleBBMark());
    EXPECT_TRUE(s->BB_GetBadBlockInfo(info.data()));
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), static_cast<long>(kN));
}

TEST(MPF_Uboot, RefusedSettings) {
    struct Case {
        const char* what;
        uint32_t blocks;
        std::vector<Part> parts;
        std::string error;
    };
    // At two bits a block, 8192 blocks take 2048 bytes, a full main area, and one more block does
    // not fit. With 4096 blocks the tables sit in 4094 and 4095, so 4093 is the highest end
    // allowed. The end at 4097 passes both limits, and the text shows that the base's check comes
    // first.
    const std::vector<Case> cases = {
        {"one page holds 8192 blocks", 8192, kParts, ""},
        {"8193 blocks need a second page", 8193, kParts, "Bad block manager does not support creating tables larger than 1 page."},
        {"a partition ending below the table blocks", kN, {{1, kN - 3, 100}}, ""},
        {"a partition reaching the mirror's block", kN, {{1, kN - 2, 100}}, "Partition End Address reaches the bad block table blocks."},
        {"a later partition reaching the main table's block", kN, {{1, 99, 90}, {100, kN - 1, 10}},
         "Partition End Address reaches the bad block table blocks."},
        {"the base's own check", kN, {{1, kN + 1, 100}}, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Dev(c.blocks);
        // The image is far smaller than the device, yet partitions ending at 4093 are accepted:
        // the limits go by device size, not image size.
        g.imgBlocks = 64;
        Rig rig(g);
        rig.Apply(bbmtest::QmpSettings(c.parts));
        if (c.error.empty())
            rig.Build(kId);
        else
            ExpectHostError([&] { rig.Build(kId); }, 553, c.error);
    }
    // 512 blocks fit easily in one table and the partition ends well below the top, so the page
    // size is the one thing left to refuse.
    Geometry small = Dev(512);
    small.mainWords = 512;
    small.spareWords = 16;
    Rig rig(small);
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    ExpectHostError([&] { rig.Build(kId); }, 553, "Bad block manager supports only pages of 2048 + 64 bytes.");
}

TEST(MPF_Uboot, EndsWithoutLeavingMemory) {
    Rig rig(Dev());
    rig.Apply(bbmtest::QmpSettings(kParts));
    rig.Build(kId);
    // Discards the text of construction, so that only the destructors' lines are compared. The
    // scheme adds none of its own, and the text starts with its base.
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
}

}  // namespace
