// Skip BBT through the engine stand-in: the host's programming list and the table's end.
#include <gtest/gtest.h>

#include "BbmHarness.h"

namespace {

using bbmtest::BadMap;
using bbmtest::FlagCall;
using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Dev() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 8;
    g.badMax = 8;
    return g;
}

TEST(SkipBbt, EndBlockTakesTheUpperBlocksOutAndPutsBlockZeroIn) {
    struct Case {
        unsigned long end;  // ~0ul: absent
        uint32_t firstOut;
    };
    for (const Case& c : {Case{~0ul, 64}, Case{60, 60}, Case{64, 64}, Case{0, 0}, Case{70000, 64},
                          Case{0xFFFFFFFFul, 64}}) {
        Rig rig(Dev());
        if (c.end != ~0ul) rig.Apply({{"Special partition end block", c.end}});
        rig.SetImage();
        rig.Build(247);
        std::vector<FlagCall> want;
        for (uint32_t b = c.firstOut; b < 64; ++b) want.push_back({1, b, 0});
        want.push_back({1, 0, 1});
        want.push_back({-1, 0, 0});
        EXPECT_EQ(rig.Host().flagCalls, want) << c.end;
    }
}

TEST(SkipBbt, EveryEntryHoldsItsBlockOnEverySocket) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Build(247);
    BadMap bad;
    bad[1] = {3};
    bad[2] = {1, 2, 3, 4, 5, 6, 7, 8};  // the most allowed
    rig.PowerUp(bad);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        const auto& p = dev[d][static_cast<uint32_t>(rig.Translate(0)[d])][0].bytes;
        ASSERT_EQ(p.size(), 2112u);
        // 56 entries: the last ones hold real blocks, on the socket with bad blocks too.
        for (uint32_t j = 0; j < 56; ++j) {
            const uint32_t got = (p[2 * j] << 8) | p[2 * j + 1];
            EXPECT_EQ(got, rig.Translate(j)[d]) << d << " " << j;
        }
        EXPECT_EQ(p[112], 0xFF);
    }
    EXPECT_EQ((dev[1][0][0].bytes[6] << 8) | dev[1][0][0].bytes[7], 4);
}

}  // namespace
