/*
 * Checks the two simplest schemes: None, which puts each block at its own number and ignores bad
 * blocks, and Skip, which moves past each socket's bad blocks. A rig builds the scheme, power-up
 * gives it the bad blocks per socket, and the tests then compare translated numbers, host reports
 * and received data. SkipLayout restates the rule of Skip independently and is the yardstick for
 * the data. Skip keeps the bad block limit back as a reserve, so it programs the device size less
 * that limit.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

Geometry Dev512() {
    Geometry g;
    g.devBlocks = 512;
    g.imgBlocks = 512;
    g.badMax = 16;
    return g;
}

// Skip's rule: the k-th logical block goes to the k-th good block of the socket, where the
// blocks that count as bad are the first `limit` bad blocks in ascending order.
std::map<uint32_t, uint32_t> SkipLayout(const std::set<uint32_t>& bad, uint32_t limit, uint32_t logicalBlocks) {
    // The set is walked in ascending order, so the lowest bad blocks win, and any beyond the limit
    // count as good. With 2 and 3 bad, logical 2 goes to 4. The result is keyed by physical block,
    // as Rig::BlockLayout is.
    std::set<uint32_t> skipped;
    for (uint32_t b : bad)
        if (skipped.size() < limit) skipped.insert(b);
    std::map<uint32_t, uint32_t> layout;
    uint32_t phys = 0;
    for (uint32_t l = 0; l < logicalBlocks; ++l, ++phys) {
        while (skipped.count(phys) != 0) ++phys;
        layout[phys] = l;
    }
    return layout;
}

TEST(None, EveryBlockGoesToItselfOnEverySocket) {
    Geometry g = Dev512();
    g.imgBlocks = 600;  // more than the device: programming stops at the device end
    Rig rig(g);
    rig.SetImage();
    rig.Build(0);
    BadMap bad;
    // Block 0 is bad on one socket, yet None reports nothing, while Skip fails a socket for the
    // same thing.
    bad[0] = {0, 1, 2};
    bad[2] = {511};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 512u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 600u);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        auto layout = Rig::BlockLayout(dev[d], g.pagesPerBlock);
        ASSERT_EQ(layout.size(), 512u);
        for (const auto& kv : layout) EXPECT_EQ(kv.first, kv.second);
    }
}

TEST(None, MarkerOffsetSetting) {
    struct Case {
        long setting;  // -1: absent
        uint32_t mainWords;
        unsigned long offset;
    };
    for (const Case& c : {Case{-1, 2048, 0}, Case{0, 2048, 0}, Case{1, 2048, 48}, Case{2, 512, 0}}) {
        Geometry g = Dev512();
        g.mainWords = c.mainWords;
        Rig rig(g);
        // The -1 must not reach the cast, which would turn it into a huge setting instead of an
        // absent one.
        if (c.setting >= 0) rig.Host().SetValue("Bad Block Marker Offset", static_cast<unsigned long>(c.setting));
        rig.Build(0);
        EXPECT_EQ(rig.MarkOffset(), c.offset);
    }
}

// Bit d of a mask is socket index d, while the texts number sockets from the other end: index 0 is
// Skt4. A requiredGoodNum of 0 means that the area settings are not made at all.
struct SkipCase {
    const char* what;
    BadMap bad;
    unsigned long requiredGoodStart, requiredGoodNum;
    std::vector<std::string> log;   // the failure texts, in order
    std::vector<uint8_t> failMasks;
};

std::vector<SkipCase> SkipCases() {
    std::set<uint32_t> overLimit;
    for (uint32_t b = 100; b < 117; ++b) overLimit.insert(b);  // 17 with a limit of 16
    std::set<uint32_t> run;
    for (uint32_t b = 40; b < 56; ++b) run.insert(b);  // 16: exactly the limit
    // With 512 blocks and a limit of 16, logical blocks run from 0 to 495. In "device ends" the
    // bad blocks from 497 up are never reached, while the run of 16 pushes logical 495 to 511, the
    // last block. The required-good area is 10 to 30 (10 + 21 - 1), so 30 is its last block and 64
    // lies outside.
    return {
        {"one socket only", {{{}, {2, 3}, {}, {}}}, 0, 0, {}, {}},
        {"device ends", {{{1, 511}, {510, 511}, {}, {497}}}, 0, 0, {}, {}},
        {"run of bad blocks", {{{}, {}, run, {}}}, 0, 0, {}, {}},
        {"block 0", {{{0, 7}, {}, {}, {}}}, 0, 0, {"Block 0 is bad on Skt4"}, {1}},
        {"over the limit", {{{}, {}, {}, overLimit}}, 0, 0, {"To many bad blocks on Skt1, need:18 blocks"}, {8}},
        {"required-good area", {{{}, {30, 64}, {}, {}}}, 10, 21, {"Bad block in Required good block area on Skt3"}, {2}},
    };
}

TEST(Skip, EachSocketSkipsItsOwnBadBlocks) {
    // The three ids build the same class, so one set of expectations serves all.
    for (unsigned long id : {1ul, 181ul, 278ul}) {
        for (const SkipCase& c : SkipCases()) {
            SCOPED_TRACE(std::string(c.what) + " id " + std::to_string(id));
            Geometry g = Dev512();
            Rig rig(g);
            rig.SetImage();
            if (c.requiredGoodNum != 0) {
                rig.Host().SetValue("Required good block area: Start block", c.requiredGoodStart);
                rig.Host().SetValue("Required good block area: Number of blocks", c.requiredGoodNum);
            }
            rig.Build(id);
            EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 512u - 16u);
            EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 512u - 16u);
            EXPECT_FALSE(rig.PowerUp(c.bad));
            EXPECT_EQ(rig.NotifyLog(), c.log);
            std::vector<uint8_t> masks;
            for (const auto& r : rig.Host().FailReports()) masks.push_back(r.socketMask);
            EXPECT_EQ(masks, c.failMasks);

            auto dev = rig.Receive();
            for (int d = 0; d < 4; ++d) {
                bool failed = false;
                for (uint8_t m : c.failMasks) failed = failed || (m & (1u << d)) != 0;
                if (failed) {  // the host went on without it
                    EXPECT_TRUE(dev[d].empty()) << d;
                    continue;
                }
                EXPECT_EQ(Rig::BlockLayout(dev[d], g.pagesPerBlock), SkipLayout(c.bad[d], 16, 512 - 16)) << d;
            }
        }
    }
}

TEST(Skip, CountsAndTheDeviceEnd) {
    Geometry g;
    g.imgBlocks = 4096;
    {
        Rig rig(g);
        rig.Build(1);
        // 80 of the 4096 blocks are held back.
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4016u);
    }
    g = Dev512();
    g.badMax = 600;  // a limit above the device size leaves nothing to program
    {
        Rig rig(g);
        rig.Build(1);
        // The count stops at 0; a plain unsigned subtraction of 600 from 512 would wrap to a huge
        // number.
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 0u);
    }
    g = Dev512();
    Rig rig(g);
    rig.Build(1);
    BadMap bad;
    for (uint32_t b = 1; b <= 16; ++b) bad[1].insert(b);
    rig.PowerUp(bad);
    EXPECT_EQ(rig.Translate(495)[1], 511u);
    // One block further is past the end, on a socket out of the gang as well.
    rig.SetActive(0xD);
    ExpectHostError([&] { rig.Translate(496); }, 40, "");
}

TEST(Skip, TranslationFromAStartBlock) {
    Rig rig(Dev512());
    auto* skip = dynamic_cast<BBMgr_Skip*>(rig.Build(1));
    ASSERT_NE(skip, nullptr);
    BadMap bad;
    bad[0] = {3, 5};
    rig.PowerUp(bad);
    unsigned long phys[4] = {};
    // Bad blocks below the start block don't shift anything: from 4, bad block 3 is passed over
    // and logical 3 stays 3. Logical 5 meets bad block 5 and becomes 6, where a count from block 0
    // would give 7.
    skip->BlockNumTranslate(3, phys, 4);
    EXPECT_EQ(phys[0], 3u);
    skip->BlockNumTranslate(5, phys, 4);
    EXPECT_EQ(phys[0], 6u);
    EXPECT_EQ(phys[1], 5u);
}

TEST(Skip, RandomMapsGiveIncreasingGoodBlocksInsideTheDevice) {
    struct Case {
        unsigned seed;
        uint32_t devBlocks, badMax;
    };
    const Case cases[] = {{1, 512, 16}, {2, 512, 16}, {3, 512, 64}, {4, 256, 255}, {5, 4096, 80}, {6, 64, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Geometry g;
        g.devBlocks = c.devBlocks;
        g.imgBlocks = c.devBlocks;
        g.badMax = c.badMax;
        Rig rig(g);
        rig.Build(1);
        for (int round = 0; round < 4; ++round) {
            // A fixed seed per round makes a failing map repeatable. The rig is kept across the
            // rounds, so each power-up must replace the bad blocks of the one before.
            std::mt19937 rnd(c.seed * 100 + static_cast<unsigned>(round));
            BadMap bad;
            for (auto& s : bad) {
                // The set drops duplicates, so the loop below runs until n different blocks are
                // found. It ends because the limit stays below the device size: in case 4, up to
                // 255 blocks are drawn from 1 to 255. Block 0 is left out, since a bad one fails
                // the socket.
                const uint32_t n = rnd() % (c.badMax + 1);
                while (s.size() < n) s.insert(1 + rnd() % (c.devBlocks - 1));
            }
            rig.PowerUp(bad);
            unsigned long last[4] = {0, 0, 0, 0};
            const unsigned long blocks = rig.Scheme()->NumBlocksProgGet();
            for (unsigned long l = 0; l < blocks; ++l) {
                auto phys = rig.Translate(l);
                for (int d = 0; d < 4; ++d) {
                    ASSERT_LT(phys[d], c.devBlocks);
                    ASSERT_EQ(bad[d].count(static_cast<uint32_t>(phys[d])), 0u) << l;
                    // Logical 0 has no predecessor, and it maps to 0, which is not greater than
                    // the starting value.
                    if (l > 0) {
                        ASSERT_GT(phys[d], last[d]);
                    }
                    last[d] = phys[d];
                }
            }
        }
    }
}

}  // namespace
