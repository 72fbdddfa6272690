// The read-back scheme through the engine stand-in: its read range from the settings, the
// blocks it leaves out, its mark table and its texts.
#include <gtest/gtest.h>

#include <string>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;
using bbmtest::Settings;

Geometry Dev() {
    Geometry g;
    g.pagesPerBlock = 1;
    return g;  // 4096 blocks, image 4096
}

struct Range {
    const char* name;
    Settings s;
    unsigned long count;                       // program and read counts
    unsigned long first, last;                 // image blocks with data
    unsigned long chipOfFirst;                 // chip block read into the first
};

class ReadRange : public ::testing::TestWithParam<Range> {};

TEST_P(ReadRange, CountsTranslationAndPagesFollowTheSettings) {
    const Range& c = GetParam();
    Rig rig(Dev());
    rig.Apply(c.s);
    rig.SetImage();
    rig.Build(140);
    rig.PowerUp(BadMap{});
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), c.count);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), c.count);
    EXPECT_EQ(rig.Translate(c.first)[2], c.chipOfFirst);
    const auto& img = rig.Host().Image();
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    for (unsigned long b : {0ul, c.first - (c.first > 0 ? 1 : 0), c.first, c.last, c.last + 1, 4095ul}) {
        if (b >= 4096) continue;
        unsigned char* p = nullptr;
        rig.Scheme()->PageDataGetRead(b, 0, p, info);
        const bool in = b >= c.first && b <= c.last;
        EXPECT_EQ(p, in ? img.data() + b * Dev().PageBytes() : nullptr) << c.name << " block " << b;
    }
    std::string summary = "Only blocks #" + std::to_string(c.chipOfFirst) + "th ~ #" +
                          std::to_string(c.chipOfFirst + c.last - c.first) + "th of the chip will be read";
    EXPECT_TRUE(std::any_of(rig.Host().EventLog().begin(), rig.Host().EventLog().end(),
                            [&](const std::string& l) { return l.find(summary) == 0; }))
        << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReadRange,
    ::testing::Values(
        Range{"Default", {}, 4096, 0, 4095, 0},
        Range{"InPlace", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}}, 4096, 100, 149, 100},
        Range{"Moved",
              {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}},
              50, 0, 49, 100},
        Range{"InPlaceTotalZero", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 0}}, 4096, 100,
              4095, 100},
        Range{"InPlaceTotalTooLarge",
              {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 4000}}, 4096, 100, 4095, 100},
        Range{"MovedTotalTooLarge",
              {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 0xFFFFFFFF}},
              3996, 0, 3995, 100},
        // Without a count a moved range ends at the device end.
        Range{"MovedTotalAbsent", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}}, 3996, 0,
              3995, 100},
        Range{"FromPastTheDevice", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 4096}}, 4096, 0,
              4095, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ReadBack, BadBlockOnOneSocketIsLeftOutForAll) {
    BadMap bad;
    bad[1] = {120};
    {
        Rig rig(Dev());
        rig.SetImage();
        rig.Build(140);
        EXPECT_FALSE(rig.PowerUp(bad));
        EXPECT_TRUE(rig.Host().FailReports().empty());
        EXPECT_EQ(rig.Translate(120), (std::array<unsigned long, 4>{120, 0, 120, 120}));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) EXPECT_EQ(dev[d].count(120), 0u);
    }
    // Read too, bad blocks keep their numbers and pages.
    Rig all(Dev());
    all.Apply({{"BBM RB: Read Bad Blocks", 1}});
    all.SetImage();
    all.Build(140);
    all.PowerUp(bad);
    EXPECT_EQ(all.Translate(120)[1], 120u);
    EXPECT_TRUE(Logged(all.Host(), "As enabled to read the bad block, Please pay attention to the below settings:\n"));
}

TEST(ReadBack, MarkTableAndItsSettings) {
    Geometry g = Dev();
    g.spareWords = 32;
    {
        Rig rig(g);
        rig.Apply({{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 0}});
        rig.Build(140);
        ASSERT_TRUE(rig.Scheme()->HasSpecialBBmark());
        const unsigned short* m = rig.Scheme()->GetSpecialBBmark();
        EXPECT_EQ(m[0], 3);
        for (int i = 1; i <= 32; ++i) EXPECT_EQ(m[i], 15) << i;
        EXPECT_TRUE(Logged(rig.Host(), "BB mark located at #0th of spare area, style is 0x3\n"));
    }
    {
        Rig rig(g);
        rig.Build(140);
        EXPECT_FALSE(rig.Scheme()->HasSpecialBBmark());
        EXPECT_EQ(rig.Host().EventLog()[1], "BBMgr_ReadBack::Initialize()\n");
    }
    for (const auto& c : std::vector<std::pair<Settings, std::string>>{
             {{{"BBM RB: BB Mark Style", 3}}, "'BBM RB: BB Mark Location' missed"},
             {{{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 32}}, "'BBM RB: BB Mark Location' has bad value"},
             {{{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 0xFFFFFFFF}},
              "'BBM RB: BB Mark Location' has bad value"}}) {
        Rig rig(g);
        rig.Apply(c.first);
        ExpectHostError([&] { rig.Build(140); }, 553, c.second);
    }
}

}  // namespace
