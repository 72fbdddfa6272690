// "PAN No Map style" and "PAN No Map Config style" on the engine stand-in: the boot-area
// geometry, the replacements from the top of the boot area, both limits and their texts.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "RelocationRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// With 64 pages a block the boot area is 512 blocks, 480 for data and 32 in reserve at its top;
// the block numbers in the tests below follow from that.
Geometry Large(uint32_t img = 8) {
    Geometry g;
    g.pagesPerBlock = 64;
    g.imgBlocks = img;
    g.badMax = 80;
    return g;
}

TEST(PanNoMap, WorkedExampleAndEveryOtherBlockToItself) {
    for (unsigned long id : {127ul, 169ul}) {
        Rig rig(Large(480));
        rig.Build(id);
        BadMap bad;
        bad[1] = {3, 7, 510};
        ASSERT_FALSE(rig.PowerUp(bad));
        // The lowest bad block takes the top of the reserve. 510 is bad itself, so block 7 gets
        // 509.
        EXPECT_EQ(rig.Translate(3)[1], 511u);
        EXPECT_EQ(rig.Translate(7)[1], 509u);
        for (uint32_t b : {0u, 4u, 479u}) {
            for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.Translate(b)[d], b);
        }
        // The map is kept per DUT, and block 3 is bad on DUT 1 only.
        EXPECT_EQ(rig.Translate(3)[0], 3u);
    }
}

TEST(PanNoMap, RandomMapsFollowTheRule) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        BadMap bad;
        // The target size is drawn anew at each turn but is at most 32, so no DUT gets more bad
        // blocks than the reserve has places.
        for (int d = 0; d < 4; ++d)
            while (bad[d].size() < rng() % 33) bad[d].insert(1 + rng() % (rng() % 2 == 0 ? 511 : 40));
        Rig rig(Large(480));
        rig.Build(seed % 2 == 0 ? 127 : 169);
        ASSERT_FALSE(rig.PowerUp(bad));
        for (int d = 0; d < 4; ++d) {
            std::set<uint32_t> used;
            for (const auto& p : reloc_test::PoolPairs(bad[d], 512, false)) {
                // PoolPairs also gives pairs to bad blocks inside the reserve, which the image
                // does not reach. They rank last, so they do not shift the replacements of the
                // blocks below them.
                if (p.first >= 480) continue;
                EXPECT_EQ(rig.Translate(p.first)[d], p.second) << "seed " << seed << " block " << p.first;
            }
            for (uint32_t b = 0; b < 480; ++b) {
                const unsigned long phys = rig.Translate(b)[d];
                EXPECT_EQ(bad[d].count(static_cast<uint32_t>(phys)), 0u);
                EXPECT_TRUE(used.insert(static_cast<uint32_t>(phys)).second) << "physical " << phys << " twice";
            }
        }
    }
}

TEST(PanNoMap, BootAreaGeometry) {
    struct Case {
        uint32_t mainWords, pages, width;
        unsigned long progBlocks;  // 0: no row
    };
    for (const Case& c : {Case{512, 32, 8, 992}, Case{2048, 64, 8, 480}, Case{4096, 64, 8, 240},
                          Case{2048, 32, 8, 0}, Case{1024, 64, 16, 0}, Case{2048, 2, 8, 0}}) {
        Geometry g;
        g.mainWords = c.mainWords;
        g.spareWords = c.mainWords / 32;
        g.pagesPerBlock = c.pages;
        g.width = c.width;
        g.imgBlocks = 4096;
        Rig rig(g);
        if (c.progBlocks == 0) {
            // The parameters must fit a row together: 2048 words pass with 64 pages but not with
            // 32 or 2. Build refuses the device, so no scheme is there to question afterwards.
            ExpectHostError([&] { rig.Build(127); }, 40, "Device with these parameters is not found in table");
            continue;
        }
        rig.Build(127);
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), c.progBlocks);
        EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), c.progBlocks);
    }
    // Everything from the reserve to the device end leaves the program list, with no commit.
    Rig rig(Large());
    rig.Build(169);
    // The 3616 calls run from block 480 to 4095 although the image has eight blocks: the range
    // depends on the boot area, not on the image.
    ASSERT_EQ(rig.Host().flagCalls.size(), 4096u - 480u);
    EXPECT_EQ(rig.Host().flagCalls.front(), (bbmtest::FlagCall{1, 480, 0}));
    EXPECT_EQ(rig.Host().flagCalls.back(), (bbmtest::FlagCall{1, 4095, 0}));
}

struct LimitCase {
    const char* what;
    unsigned long id;
    // 0 is a real setting that tolerates no bad block at all, so an absent setting needs a value
    // of its own.
    long allowance;  // -1: absent
    std::set<uint32_t> bad;
    const char* line;  // null: passes
};

TEST(PanNoMap, LimitsFailOnlyTheirSocket) {
    auto run = [](uint32_t from, uint32_t n) {
        std::set<uint32_t> s;
        for (uint32_t b = from; b < from + n; ++b) s.insert(b);
        return s;
    };
    // Blocks from 1000 up lie outside the boot area: 127 counts them and 169 does not. Blocks 490
    // to 511 lie in the boot area, mostly in the reserve, and 22 of them stay within the limit of
    // 169.
    const std::vector<LimitCase> cases = {
        {"127 at the limit", 127, -1, run(1000, 32), nullptr},
        {"127 beyond the boot area", 127, -1, run(1000, 33), "Too many bad blocks in SKT2 (33 bad blks)"},
        {"169 beyond the boot area", 169, -1, run(1000, 33), nullptr},
        {"169 in the boot area", 169, -1, run(490, 22), nullptr},
        {"169 over", 169, -1, run(100, 33), "Too many bad blocks in Boot Storage Area of SKT2 (33 bad blks)"},
        {"169 allowance 0", 169, 0, {500}, "Too many bad blocks in Boot Storage Area of SKT2 (1 bad blks)"},
        // A raised allowance lets more bad blocks in than the reserve replaces: that socket
        // fails alone instead of ending the job.
        {"169 reserve used up", 169, 40, run(100, 33), "Too many bad blocks in Device"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Large(480));
        if (c.allowance >= 0)
            rig.Host().SetValue("# of Allowable Bad Blocks in Boot Area", static_cast<unsigned long>(c.allowance));
        rig.Build(c.id);
        BadMap bad;
        bad[2] = c.bad;
        if (c.allowance < 0) bad[0] = {5};  // with no allowance it would fail too
        // PowerUp returns false both for a clean pass and for a single failed socket; the log and
        // the fail reports tell the two apart.
        EXPECT_FALSE(rig.PowerUp(bad));
        if (c.line == nullptr) {
            EXPECT_TRUE(rig.NotifyLog().empty());
            EXPECT_TRUE(rig.Host().FailReports().empty());
            continue;
        }
        ASSERT_EQ(rig.NotifyLog().size(), 1u);
        EXPECT_EQ(rig.NotifyLog()[0], c.line);
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 4);
        if (c.allowance < 0) {
            // DUT 0 still gets its replacement after DUT 2 has failed.
            EXPECT_EQ(rig.Translate(5)[0], 511u);
        }
    }
}

TEST(PanNoMap, AnOverfullSocketsUnreplacedBlocksGoNowhere) {
    Rig rig(Large(480));
    rig.Build(127);
    BadMap bad;
    for (uint32_t b = 100; b < 140; ++b) bad[3].insert(b);
    EXPECT_FALSE(rig.PowerUp(bad));
    // 40 bad blocks meet 32 replacements: 100 to 131 take 511 down to 480, and 132 is the first
    // left without one. It gets all ones, which is no block of the device, so its data cannot
    // overwrite another block.
    EXPECT_EQ(rig.Translate(100)[3], 511u);
    EXPECT_EQ(rig.Translate(131)[3], 480u);
    EXPECT_EQ(rig.Translate(132)[3], 0xFFFFFFFFul);
    EXPECT_EQ(rig.NotifyLog().size(), 1u);  // the limit's line only
}

}  // namespace
