// The WSP training scheme through the engine stand-in over a whole (small) device: image
// blocks below the reserved area, replacements from its start, and the tables of each DUT's
// two highest good blocks decoded as the target reads them. (Its tables are the device's last
// two blocks, so a job needs an image of the whole device: the stand-in covers it here.)
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::DeviceImage;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using mtktest::Le16;

constexpr uint32_t kB = 256, kP = 8, kT = 8, kA = kB - kT - 2, kK = (kA + 7) / 8;

Geometry Dev(uint32_t img = kB) {
    Geometry g;
    g.devBlocks = kB;
    g.imgBlocks = img;
    g.pagesPerBlock = kP;
    g.badMax = 80;
    return g;
}

BadBlockMgr* Build(Rig& rig, unsigned long t = kT, unsigned long k = kK) {
    rig.Apply({{"Bad Block Table Size", t}, {"Bit Mask Table Size", k}});
    rig.SetImage();
    return rig.Build(148);
}

// The page code by its definition: per 256-byte chunk, bit k of P1 (P0) the parity of the
// bits whose index 8 x byte + bit has bit k set (clear).
void WspCode(uint8_t* page) {
    for (int c = 0; c < 8; ++c) {
        unsigned p1 = 0, p0 = 0;
        for (unsigned i = 0; i < 2048; ++i)
            if ((page[256 * c + i / 8] >> (i % 8)) & 1)
                for (int k = 0; k < 11; ++k) ((i >> k) & 1 ? p1 : p0) ^= 1u << k;
        uint8_t* s = page + 2048 + 16 * (c / 2) + 8 + 4 * (c % 2);
        mtktest::Put16(s, p1);
        mtktest::Put16(s + 2, p0);
    }
}

std::vector<uint8_t> Bytes(Rig& rig, const bbmtest::PageOut& po) {
    if (po.imagePage < 0) return po.bytes;
    const uint8_t* s = &rig.Host().Image()[static_cast<std::size_t>(po.imagePage) * rig.Geo().PageBytes()];
    return std::vector<uint8_t>(s, s + rig.Geo().PageBytes());
}

// What the target reads from one DUT's device: the tables in the highest good block (and
// the same in the next), each listed block found on the next good reserve block in order.
void ReadAsTarget(Rig& rig, const DeviceImage& dev, const std::set<uint32_t>& bad, int d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    uint32_t tb[2];
    uint32_t t = kB;
    for (auto& x : tb) {
        do --t;
        while (bad.count(t) != 0);
        x = t;
    }
    std::vector<uint32_t> listed;
    for (uint32_t b : bad)
        if (b < kA) listed.push_back(b);
    uint32_t r = kA;
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(dev.count(tb[k]), 1u) << "table block " << tb[k];
        const auto& pages = dev.at(tb[k]);
        for (uint32_t p : {0u, 3u, 4u}) {
            std::vector<uint8_t> pg = Bytes(rig, pages.at(p));
            std::vector<uint8_t> copy = pg;
            WspCode(copy.data());
            EXPECT_EQ(copy, pg) << "page code of page " << p;
        }
        const std::vector<uint8_t> mask = Bytes(rig, pages.at(3)), tab = Bytes(rig, pages.at(4));
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < kT / 2 && Le16(&tab[2 * i]) != 0xFFFF; ++i) got.push_back(Le16(&tab[2 * i]));
        EXPECT_EQ(got, listed);
        for (uint32_t b = 0; b < kA; ++b)
            EXPECT_EQ((mask[b >> 3] >> (b & 7)) & 1, bad.count(b) != 0 ? 0 : 1) << "mask bit " << b;
        r = kA;
        for (uint32_t b : got) {
            while (bad.count(r) != 0) ++r;
            ASSERT_EQ(dev.count(r), 1u) << "replacement of " << b;
            EXPECT_EQ(dev.at(r).at(1).imagePage, static_cast<int64_t>(b * kP + 1)) << "replacement of " << b << " on " << r;
            ++r;
        }
        EXPECT_EQ(Le16(&Bytes(rig, pages.at(0))[12]), r);
        // The table blocks carry the device's last two image blocks around the tables.
        EXPECT_EQ(pages.at(1).imagePage, static_cast<int64_t>((kB - 1 - k) * kP + 1));
    }
    // Every image block below the reserved area on its own block or its replacement, no
    // data on a bad block, nothing between the reserved area's start and the table blocks
    // but replacements.
    for (uint32_t b = 0; b < kA; ++b) {
        if (bad.count(b) != 0) {
            EXPECT_EQ(dev.count(b), 0u) << "bad block " << b << " written";
            continue;
        }
        ASSERT_EQ(dev.count(b), 1u) << b;
        EXPECT_EQ(dev.at(b).at(0).imagePage, static_cast<int64_t>(b * kP));
    }
    for (uint32_t b = r; b < tb[1]; ++b) EXPECT_EQ(dev.count(b), 0u) << "reserve block " << b;
}

TEST(MtkWsp, EachDutGetsItsReplacementsAndTables) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Rig rig(Dev());
        Build(rig);
        std::mt19937 rng(seed);
        const std::vector<uint32_t> pool = {1, 5, 9, 100, kA - 1, kA, kA + 1, kA + 2, kB - 2, kB - 1};
        BadMap bad;
        for (int d = 1; d < 4; ++d)
            for (uint32_t n = rng() % 6; n > 0; --n) bad[d].insert(pool[rng() % pool.size()]);
        // Bad blocks 5 and A + 1: 5 goes to A, A + 1 is passed only by a later replacement.
        bad[0] = {5, kA + 1, 7};
        ASSERT_FALSE(rig.PowerUp(bad));
        std::array<DeviceImage, 4> devs = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            std::vector<uint32_t> below;
            for (uint32_t b : bad[d]) below.push_back(b);
            ReadAsTarget(rig, devs[d], bad[d], d);
        }
        EXPECT_EQ(rig.Translate(5)[0], kA);
        EXPECT_EQ(rig.Translate(7)[0], kA + 2);
    }
}

TEST(MtkWsp, ADeviceWithoutBadBlocks) {
    Rig rig(Dev());
    Build(rig);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    std::array<DeviceImage, 4> devs = rig.Receive();
    const auto& top = devs[0].at(kB - 1);
    EXPECT_EQ(Le16(&Bytes(rig, top.at(0))[12]), kA);
    const std::vector<uint8_t> mask = Bytes(rig, top.at(3)), tab = Bytes(rig, top.at(4));
    EXPECT_TRUE(std::all_of(mask.begin(), mask.begin() + kK, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(tab.begin(), tab.begin() + kT, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(devs[0].count(kB - 2), 1u);
    // Between the reserved area's start and the table blocks nothing is programmed.
    for (uint32_t b = kA; b < kB - 2; ++b) EXPECT_EQ(devs[0].count(b), 0u) << b;
    EXPECT_EQ(rig.Translate(kA)[0], 0xFFFFFFFFul);
    ExpectHostError([&] { rig.Translate(kB); }, 40, "");
}

TEST(MtkWsp, TablesThatWouldOverflowFailTheDut) {
    Rig rig(Dev());
    Build(rig);
    BadMap bad;
    bad[1] = {1, 2, 3, 4, 6};                 // five numbers for a table of four
    bad[2] = {1, kA, kA + 1, kA + 2, kA + 3};  // fits: one replacement
    bad[3] = {1, 2, 3, 4};
    // With at most T bad blocks the replacements never reach the table blocks: the most
    // the reserved area can be asked for, at the limit, still fits.
    bad[0] = {1, 2, kA, kA + 1, kA + 2, kA + 3, kB - 1, kB - 2};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>({"Bad block Table overflow : 5 bad blocks on DUT2 \n"}));
    EXPECT_EQ(rig.Translate(2)[0], kA + 5);
    EXPECT_EQ(rig.Translate(kB - 1)[0], kB - 3);
}

TEST(MtkWsp, SettingErrors) {
    struct C {
        unsigned long t, k;
        const char* text;
    };
    const std::vector<C> cases = {
        {kB - 1, kK, "RBA area exceeds device size."},
        {0xFFFFFFFFul, kK, "RBA area exceeds device size."},
        {kB - 2, kK, "UBA start block is in RBA area."},
        {kT, kK - 1, "Bit Mask Table Size does not fit the blocks below the RBA area."},
        {kT, 2049, "Bit Mask Table Size does not fit the blocks below the RBA area."},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig(Dev());
        ExpectHostError([&] { Build(rig, c.t, c.k); }, 553, c.text);
    }
    {
        Geometry g = Dev();
        g.pagesPerBlock = 4;  // no page after page 3 for the table
        Rig rig(g);
        ExpectHostError([&] { Build(rig); }, 553, "Bad Block Table Size exceeds the table block.");
    }
    for (const char* missing : {"Bad Block Table Size", "Bit Mask Table Size"}) {
        Rig rig(Dev());
        rig.Apply({{missing == std::string("Bad Block Table Size") ? "Bit Mask Table Size" : "Bad Block Table Size", 8}});
        rig.SetImage();
        ExpectHostError([&] { rig.Build(148); }, 553, std::string("Missing parameter: ") + missing);
    }
}

TEST(MtkWsp, AnImageShorterThanTheDeviceIsRefused) {
    Rig rig(Dev(kB - 1));
    Build(rig);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ExpectHostError([&] { rig.Receive(); }, 553, "Image blks are fewer than device blks");
}

}  // namespace
