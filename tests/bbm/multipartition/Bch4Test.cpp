// The multiple-style scheme with the flash bad-block table (id 249) at the harness: the
// table's placement, its page read back through the table-style slots, the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Bch4TableReader.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// The tests build scheme 249 on a 4096-block rig and follow its bad-block table from writing to
// reading. The first one powers up with a bad-block map per socket, receives the device contents,
// decodes the table pages in the top four blocks, then feeds the same pages back to the scheme and
// compares the recovered flags with the map. The others check errors raised at Build and sockets
// that drop out at PowerUp. Settings have to be applied before Build, and Build has to come before
// PowerUp.
constexpr uint32_t kN = 4096;

Geometry Dev() {
    Geometry g;
    g.devBlocks = kN;
    g.imgBlocks = kN;
    g.badMax = 16;
    return g;
}

// Partition 0 fills blocks 0-5 completely; partition 1 has 50 data blocks in blocks 6-65, which
// leaves ten spare.
bbmtest::Settings Parts() {
    return {{"ALG_MBBS: Partition 0 Start", 0},   {"ALG_MBBS: Partition 0 Length", 6},
            {"ALG_MBBS: Partition 0 Size", 6},    {"ALG_MBBS: Partition 1 Start", 6},
            {"ALG_MBBS: Partition 1 Length", 50}, {"ALG_MBBS: Partition 1 Size", 60}};
}

// The table pages a socket receives, by physical block.
std::map<uint32_t, std::vector<uint8_t>> TablePages(const bbmtest::DeviceImage& dev) {
    // A block that received no page 0 gets no entry, so a caller can tell an unwritten block with
    // count().
    std::map<uint32_t, std::vector<uint8_t>> out;
    for (const auto& blk : dev)
        if (blk.first >= kN - 4 && blk.second.count(0) != 0) out[blk.first] = blk.second.at(0).bytes;
    return out;
}

TEST(MBBS_MPF_BCH4, TablesWrittenAndReadBack) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(Parts());
    BadBlockMgr* s = rig.Build(249);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    EXPECT_FALSE(s->HasSpecialBBmark());
    const BadMap bad = {{{}, {3, 100, 4095}, {2048, 4094, 4093}, {kN - 1, kN - 2, kN - 3}}};
    s->BB_InitialHandleBBMark();
    EXPECT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    // The table goes to the highest good block and its mirror to the next good one below. DUT 1
    // has 4095 bad, so it uses 4094 and 4093; DUT 3 has just 4092 left and gets no mirror.
    const uint32_t main[4] = {kN - 1, kN - 2, kN - 1, kN - 4};
    const uint32_t mirror[4] = {kN - 2, kN - 3, kN - 4, 0xFFFFFFFFu};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        auto pages = TablePages(dev[d]);
        // This has to stop the test: indexing a missing block would insert an empty vector, and
        // the decoder would have no page to read.
        ASSERT_EQ(pages.count(main[d]), 1u);
        const auto t = multipartition::ReadBch4Table(pages[main[d]].data(), kN);
        EXPECT_EQ(t.problem, "");
        EXPECT_EQ(t.magic, "Bbt0");
        EXPECT_EQ(t.version, 0);
        EXPECT_EQ(t.bad, bad[d]);
        EXPECT_EQ(pages.count(mirror[d]), mirror[d] == 0xFFFFFFFFu ? 0u : 1u);
        // Table and mirror carry different magics, so swapped blocks would show here.
        if (mirror[d] != 0xFFFFFFFFu) {
            EXPECT_EQ(multipartition::ReadBch4Table(pages[mirror[d]].data(), kN).magic, "1tbB");
        }
        // The factory mark position (physical 2048) reads 0xFF.
        EXPECT_EQ(pages[main[d]][2048], 0xFF);
    }
    // Read back as the engine does: page 0 of block location - i, one 16-bit word a byte.
    EXPECT_TRUE(s->BB_InitialHandleBBMark());
    // The walk goes down from 4095 until the scheme answers 0. DUT 3's table lies in 4092, so its
    // page arrives only at i = 3.
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned short> w[4];
        unsigned short* words[4];
        int blk = -1, pg = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, blk, pg), 1);
        EXPECT_EQ(blk, static_cast<int>(kN - 1) - i);
        for (int d = 0; d < 4; ++d) {
            auto pages = TablePages(dev[d]);
            // A socket without a table page in this block is given 0xFFFF words, as erased flash
            // reads.
            w[d].assign(2112, 0xFFFF);
            if (pages.count(static_cast<uint32_t>(blk)) != 0)
                for (int k = 0; k < 2112; ++k) w[d][k] = pages[static_cast<uint32_t>(blk)][k];
            words[d] = w[d].data();
        }
        if (s->BB_TableAnalyzeResult(i, words) == 0) break;
    }
    std::vector<unsigned char> info(kN, 0);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
    // Bit d of a block's byte flags it bad on DUT d: 4095 is bad on DUT 1 and DUT 3, so its byte
    // is 0x0A.
    for (int d = 0; d < 4; ++d)
        for (uint32_t b = 0; b < kN; ++b) EXPECT_EQ((info[b] >> d) & 1, bad[d].count(b)) << d << " " << b;
}

TEST(MBBS_MPF_BCH4, SettingsAndTexts) {
    struct Case {
        const char* what;
        bbmtest::Settings s;
        std::string error;
    };
    // The reserved blocks run downwards from the location, so location 2 with count 4 would pass
    // below block 0. A count of 1 is refused and 2 is the smallest accepted here.
    const std::vector<Case> cases = {
        {"defaults", {}, ""},
        {"a boot area not a multiple of the group", {{"ALG_MBBS: Partition 0 Length", 5}, {"ALG_MBBS: Partition 0 Size", 6}},
         "U-Boot Size must be multiple of Blocks Group."},
        {"groups of 2", {{"MBBS BCH4: Blocks Group for U-Boot", 2}}, ""},
        {"reserved count 1", {{"BB-Table reserved block number", 1}}, "BB-Table location or reserved block number error."},
        {"location at the device's size", {{"BB-Table location", kN}}, "BB-Table location or reserved block number error."},
        {"count beyond the location", {{"BB-Table location", 2}, {"BB-Table reserved block number", 4}},
         "BB-Table location or reserved block number error."},
        {"location N - 1 and count 2", {{"BB-Table reserved block number", 2}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.Apply(Parts());
        // Applied after Parts(), so a case's value replaces the shared one, as Length 5 does over
        // 6.
        rig.Apply(c.s);
        if (c.error.empty())
            rig.Build(249);
        else
            ExpectHostError([&] { rig.Build(249); }, 553, c.error);
    }
    // The host already selects the table blocks (the harness selects every image block).
    Rig rig(Dev());
    rig.Apply(Parts());
    rig.Build(249);
    const auto& log = rig.Host().EventLog();
    // The text counts blocks from 1: 4096 names block 4095, the last one of the device.
    EXPECT_NE(std::find(log.begin(), log.end(), "Warning: BBT reserved block 4096 may be replaced with BBT information!\n"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Warning: BBT reserved block 4095 may be replaced with BBT information!\n"),
              log.end());
}

TEST(MBBS_MPF_BCH4, SocketsTheLayoutOrTheTableFail) {
    Rig rig(Dev());
    rig.SetImage();
    bbmtest::Settings s = Parts();
    // A skipping partition that reaches into the reserved range.
    s["ALG_MBBS: Partition 2 Start"] = kN - 10;
    // Six data blocks in eight leave room for two bad ones. With 4086 and 4087 bad on DUT 2, image
    // blocks 4086-4091 land on 4088-4093, while the bad 4095 pushes the table to 4094 and 4093.
    s["ALG_MBBS: Partition 2 Length"] = 6;
    s["ALG_MBBS: Partition 2 Size"] = 8;
    rig.Apply(s);
    rig.Build(249);
    // DUT 0: group 3-5 all bad. DUT 1: the reserved range all bad. DUT 2: partition 2's skip
    // reaches block 4092, which the table takes as its mirror.
    const BadMap bad = {{{3, 4, 5}, {kN - 1, kN - 2, kN - 3, kN - 4}, {kN - 10, kN - 9, kN - 1}, {}}};
    // PowerUp returns false although three sockets fail, so the failures are read from the log and
    // the reports.
    EXPECT_FALSE(rig.PowerUp(bad));
    const std::vector<std::string> want = {"Not enough blocks in partition 0 on SKT 4 \n",
                                           "Not enough blocks to store BBTable on SKT 3 \n",
                                           "BB-Table block 4093 is also taken by image block 4091 on SKT 2 \n"};
    EXPECT_EQ(rig.NotifyLog(), want);
    std::vector<uint8_t> masks;
    // The mask is 1 shifted by the DUT index, while the SKT number in the texts is 4 minus that
    // index.
    for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
    EXPECT_EQ(masks, (std::vector<uint8_t>{1, 2, 4}));
}

}  // namespace
