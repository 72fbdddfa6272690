// The two schemes of the 16-partition body that look at single pages: valid page counts of
// partitions 5 on (id 221) and the main-area mark check (id 219), at the harness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"

namespace {

using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Part;
using bbmtest::Rig;

// The tests run two page-level schemes on a device of 256 blocks with an image of 64. For id 221 a
// valid page count is set, the device contents are received, and the pages present in each block
// are compared with the count. For id 219 the mark settings are first checked through the event
// log that Build writes. Then the test plays the engine's part: it asks for a page's expected data
// and mask, hands back compare results per socket, and finally collects the bad-block flags.
Geometry Dev(uint32_t pages = 64, uint32_t width = 8, uint32_t mainWords = 2048, uint32_t spareWords = 64) {
    Geometry g;
    g.devBlocks = 256;
    g.imgBlocks = 64;
    g.pagesPerBlock = pages;
    g.badMax = 8;
    g.width = width;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    return g;
}

// Five partitions of 3 data blocks each from block 0, 4 blocks apiece.
std::vector<Part> Five() {
    // The fifth entry covers blocks 16-19 with data in 16, 17 and 18, so 18 is the last data block
    // that the page count can cut short.
    std::vector<Part> v;
    for (uint32_t p = 0; p < 5; ++p) v.push_back({4 * p, 4 * p + 3, 3});
    return v;
}

TEST(HarmanMPF_V2, ValidPageCountsOnlyFromPartition5) {
    {
        Rig rig(Dev());
        std::vector<Part> four = Five();
        // Without the fifth entry the build has to succeed although no count is set.
        four.pop_back();
        rig.Apply(bbmtest::QmpSettings(four));
        rig.Build(221);  // four partitions: no count is read
    }
    {
        Rig rig(Dev());
        rig.Apply(bbmtest::QmpSettings(Five()));
        // The setting's name counts from 1: "Partition 5" is the fifth entry, which the other QMP
        // settings call partition 4.
        ExpectHostError([&] { rig.Build(221); }, 553, "Missing parameter: QMP Partition 5 validpagecnt");
    }
    {
        // A hole after partition 2: later partitions have no count, so none is asked for.
        Rig rig(Dev());
        bbmtest::Settings s = bbmtest::QmpSettings(Five());
        s["QMP Partition 3 Start"] = 0xFFFFFFFFul;
        s["QMP Partition 3 End"] = 0xFFFFFFFFul;
        s["QMP Partition 3 Length"] = 0;
        rig.Apply(s);
        // The base refuses a used partition after an unused one; the count is not the reason.
        ExpectHostError([&] { rig.Build(221); }, 553, "Partition 4 is used after an unused partition.");
    }
}

TEST(HarmanMPF_V2, PagesBeyondTheCountGetNoData) {
    struct Case {
        // The count covers the whole partition, so 128 pages belong to the two full blocks before
        // 18. 150 gives limit 22, and pages 23 on get no data; 191 gives 63, the last page. 100 is
        // below 128 and leaves nothing out.
        unsigned long valid;
        uint32_t firstLeftOut;  // 64: none
    };
    // limit = valid - 2 x 64; pages above the limit are left out of the last block (18).
    for (const Case& c : {Case{150, 23}, Case{128, 1}, Case{191, 64}, Case{100, 64}}) {
        SCOPED_TRACE(c.valid);
        Rig rig(Dev());
        rig.SetImage();
        rig.Apply(bbmtest::QmpSettings(Five()));
        rig.Apply({{"QMP Partition 5 validpagecnt", c.valid}});
        BadBlockMgr* s = rig.Build(221);
        // With no bad blocks the image blocks stay in place, so the received blocks can be looked
        // up by their logical numbers.
        EXPECT_FALSE(rig.PowerUp({}));
        auto dev = rig.Receive();
        for (uint32_t b : {16u, 17u, 18u, 14u})
            for (uint32_t p = 0; p < 64; ++p) {
                // Block 14 is the last data block of the partition before and has to stay
                // complete, as do 16 and 17.
                const bool out = b == 18 && p >= c.firstLeftOut;
                EXPECT_EQ(dev[0][b].count(p), out ? 0u : 1u) << "block " << b << " page " << p;
            }
        // Read takes every page of the image.
        ImagePageInfo info{};
        info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
        info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
        info.num_blocks = 64;
        unsigned char* page = nullptr;
        // Page 63 of block 18 is left out of programming for 150 and 128, yet reading still gets
        // its place in the image.
        s->PageDataGetRead(18, 63, page, info);
        EXPECT_NE(page, nullptr);
    }
}

TEST(QMP_spBBM, SettingsTakeEffectOnlyWithinTheirRange) {
    struct Case {
        const char* what;
        Geometry geo;
        bbmtest::Settings s;
        const char* loc;    // the second event-log line
        const char* pages;  // the third
    };
    // A value that does not fit falls back to its default by itself, with no host error, and the
    // other settings stay. From page 1, 64 pages would pass the block's end, so the page stays 1
    // and the count returns to 2, giving #1 to #2; 63 pages end exactly at #63.
    const std::vector<Case> cases = {
        {"defaults", Dev(), {}, "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {"64 pages from page 1 do not fit", Dev(), {{"BBM location Page within Block", 1}, {"BBM location Pages", 64}},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #1 to #2, (0 based) of each block\n"},
        {"63 do", Dev(), {{"BBM location Page within Block", 1}, {"BBM location Pages", 63}},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #1 to #63, (0 based) of each block\n"},
        {"offset 2048 is outside", Dev(), {{"BBM location in Main Area", 2048}},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {"2047 with 2 bytes does not fit", Dev(), {{"BBM location in Main Area", 2047}, {"BBM bytes in Main Area", 2}},
         "BB location in Main Area: #2047(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {"page 64 is outside", Dev(), {{"BBM location Page within Block", 64}},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {"16-bit default is a word", Dev(64, 16, 1024, 32), {},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #2 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.geo);
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
        rig.Apply(c.s);
        rig.Build(219);
        const std::vector<std::string> want = {"Bad blocking scheme = QMP with Special BB Mark",
                                               "If use the BBM specified BBM detection, then:\n", c.loc, c.pages,
                                               "----------------------------------------------\n"};
        // The whole log is compared, so an additional line would fail too.
        EXPECT_EQ(rig.Host().EventLog(), want);
    }
}

TEST(QMP_spBBM, ComparesTheMarkBytesAndCollectsFailingSockets) {
    struct Case {
        const char* what;
        Geometry geo;
        unsigned long offset, bytes;
        // Clear mask bits are the ones compared. 0xFF00 compares the low byte and 0x0000 the whole
        // word, so 3 bytes on a 16-bit device take word 10 and the low half of word 11.
        std::vector<std::pair<uint32_t, unsigned short>> masks;  // compared entries
    };
    const std::vector<Case> cases = {
        {"8-bit, 3 bytes at 10", Dev(), 10, 3, {{10, 0xFF00}, {11, 0xFF00}, {12, 0xFF00}}},
        {"16-bit, 3 bytes at word 10", Dev(64, 16, 1024, 32), 10, 3, {{10, 0x0000}, {11, 0xFF00}}},
        {"16-bit, 4 bytes at word 10", Dev(64, 16, 1024, 32), 10, 4, {{10, 0x0000}, {11, 0x0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.geo);
        rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
        rig.Apply({{"BBM location in Main Area", c.offset}, {"BBM bytes in Main Area", c.bytes},
                   {"BBM location Page within Block", 5}});
        BadBlockMgr* s = rig.Build(219);
        EXPECT_EQ(s->BB_QueryStyle(), 1);
        EXPECT_EQ(s->BB_MarkGetNumPages(3), 2);
        const uint32_t words = c.geo.mainWords + c.geo.spareWords;
        // Filled with a pattern the scheme does not return, so an entry it leaves unwritten shows
        // up.
        std::vector<unsigned short> exp(words, 0x1234), mask(words, 0x1234), result(words, 0);
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(1, 3, page, exp.data(), mask.data()), 1);
        // Index 1 is the second mark page: first page 5 plus 1.
        EXPECT_EQ(page, 6);
        for (uint32_t k = 0; k < c.geo.mainWords; ++k) {
            unsigned short want = 0xFFFF;
            for (auto& m : c.masks)
                if (m.first == k) want = m.second;
            EXPECT_EQ(mask[k], want) << k;
            EXPECT_EQ(exp[k], 0xFFFF) << k;
        }
        // Called before the first page result is handed in, so the flags are collected from here
        // on.
        EXPECT_TRUE(s->BB_InitialHandleBBMark());
        // DUT 2 fails on the last compared entry in one page, DUT 0 on the first in another.
        result[c.masks.back().first] = 0x4;
        // The result words carry one bit per socket, and the return value has the sockets that
        // failed on this page.
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x4u);
        result.assign(words, 0);
        result[c.masks.front().first] = 0x1;
        result[c.masks.front().first + 40] = 0x8;  // outside the mark
        // Returns 0x1, neither 0x8 from the word outside the mark nor 0x4 from the page before.
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 7, result.data()), 0x1u);
        // The fill value proves that good blocks are written as 0 and not just left alone.
        std::vector<unsigned char> info(256, 0xEE);
        EXPECT_TRUE(s->BB_GetBadBlockInfo(info.data()));
        // Block 7 joins the failures of both pages: 0x4 | 0x1 = 0x5. One failing mark page is
        // enough to make a block bad for a socket.
        for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(info[b], b == 7 ? 0x5 : 0) << b;
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(),
                  "BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\n"
                  "BadBlockMgr: dtor\n");
    }
    // A width of 32 is refused while building, before any mark page is asked for.
    Geometry odd = Dev(64, 32, 1024, 32);
    Rig rig(odd);
    rig.Apply(bbmtest::QmpSettings({{1, 99, 90}}));
    ExpectHostError([&] { rig.Build(219); }, 553, "device data width specified niether 16 nor 8!?");
}

}  // namespace
