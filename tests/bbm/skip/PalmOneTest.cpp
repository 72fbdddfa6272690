// Skip PalmOne through the engine stand-in: the list page with its worked CRCs, the early
// bad-block rule and the page it replaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

// The sizes add up to the page length in bytes: 2048 + 64 gives 2112, 512 + 16 gives 528. A block
// needs at least 16 pages, as the list goes to page 15.
Geometry Dev(uint32_t mainWords = 2048, uint32_t spareWords = 64) {
    Geometry g;
    g.devBlocks = 1024;
    g.imgBlocks = 4;
    g.pagesPerBlock = 32;
    g.badMax = 16;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    return g;
}

// Looks up where logical block 0 landed on this DUT, so the list is found even when physical block
// 0 is bad. The rig must be built and powered up first.
std::vector<uint8_t> ListPage(Rig& rig, int dut) {
    auto dev = rig.Receive();
    auto phys = rig.Translate(0);
    return dev[dut][static_cast<uint32_t>(phys[dut])][15].bytes;
}

TEST(PalmOne, WorkedPages) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(39);
    BadMap bad;
    bad[1] = {5, 700};
    ASSERT_FALSE(rig.PowerUp(bad));
    const std::vector<uint8_t> none = ListPage(rig, 0);
    ASSERT_EQ(none.size(), 2112u);
    // An empty list still has its opening word, a count of 0 and its closing word, 12 bytes in
    // all. The rest of the main area stays 0xFF.
    const std::vector<uint8_t> head0 = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_EQ(std::vector<uint8_t>(none.begin(), none.begin() + 12), head0);
    EXPECT_TRUE(std::all_of(none.begin() + 12, none.begin() + 2048, [](uint8_t v) { return v == 0xFF; }));
    // On the large page the CRC takes spare bytes 1 to 4; spare byte 0 stays 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(none.begin() + 2048, none.begin() + 2053),
              (std::vector<uint8_t>{0xFF, 0xA0, 0x25, 0x62, 0xC5}));
    EXPECT_TRUE(std::all_of(none.begin() + 2053, none.end(), [](uint8_t v) { return v == 0xFF; }));

    const std::vector<uint8_t> two = ListPage(rig, 1);
    // The count is 2, then each bad block follows as a four-byte word, low byte first: 700 is
    // 0x2BC, stored as BC 02 00 00. The closing word moves up behind the last entry, to byte 16.
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + 4, two.begin() + 20),
              (std::vector<uint8_t>{0x02, 0, 0, 0, 0x05, 0, 0, 0, 0xBC, 0x02, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}));
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + 2049, two.begin() + 2053),
              (std::vector<uint8_t>{0xEF, 0xB2, 0x0F, 0xAB}));
}

TEST(PalmOne, OnlyPage15OfBlockZeroIsReplaced) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(39);
    BadMap bad;
    bad[2] = {2};
    rig.PowerUp(bad);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        const uint32_t first = static_cast<uint32_t>(rig.Translate(0)[d]);
        for (const auto& blk : dev[d])
            for (const auto& pg : blk.second) {
                // A negative imagePage marks a page that does not come from the image, so exactly
                // one such page is allowed per DUT. Bad block 2 on DUT 2 must not change that.
                const bool list = blk.first == first && pg.first == 15;
                EXPECT_EQ(pg.second.imagePage < 0, list) << d << " " << blk.first << "/" << pg.first;
            }
        EXPECT_EQ(dev[d][first][14].imagePage, 14);
        EXPECT_EQ(dev[d][first][16].imagePage, 16);
    }
}

TEST(PalmOne, EarlyBadBlocks) {
    struct Case {
        std::set<uint32_t> bad;
        int messages;
    };
    // These cases fit one message for each bad block after the second among blocks 0 to 3. {1, 2,
    // 3} gives one and adding block 0 gives two, while {2, 3, 4, 5} has only two in that range and
    // gives none.
    for (const Case& c : {Case{{1, 2}, 0}, Case{{1, 2, 3}, 1}, Case{{1, 2, 3, 0}, 2}, Case{{2, 3, 4, 5}, 0}}) {
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(39);
        BadMap bad;
        bad[0] = c.bad;  // DUT 0 is socket 4
        rig.PowerUp(bad);
        int n = 0;
        for (const auto& line : rig.NotifyLog()) n += line == "Too many early bad blocks on Skt4" ? 1 : 0;
        EXPECT_EQ(n, c.messages) << c.bad.size();
        int reports = 0;
        // DUT 0 is bit 0 of the mask, so its own reports have mask 1. For {1, 2, 3, 0} that makes
        // 2 + 1 = 3.
        for (const auto& f : rig.Host().FailReports()) reports += f.socketMask == 1 ? 1 : 0;
        // Block 0 bad adds the base's own report.
        EXPECT_EQ(reports, c.messages + (c.bad.count(0) != 0 ? 1 : 0));
    }
}

// On a 528-byte page the CRC starts right at byte 512, without the byte left free on the large
// page. Only its place is checked: four bytes that are not all 0xFF, with everything after them
// erased.
TEST(PalmOne, SmallPageCrcAtSpareByteZero) {
    Geometry g = Dev(512, 16);
    Rig rig(g);
    rig.SetImage();
    rig.Build(39);
    rig.PowerUp(BadMap{});
    const std::vector<uint8_t> p = ListPage(rig, 3);
    ASSERT_EQ(p.size(), 528u);
    EXPECT_NE(std::vector<uint8_t>(p.begin() + 512, p.begin() + 516), std::vector<uint8_t>(4, 0xFF));
    EXPECT_TRUE(std::all_of(p.begin() + 516, p.end(), [](uint8_t v) { return v == 0xFF; }));
}

}  // namespace
