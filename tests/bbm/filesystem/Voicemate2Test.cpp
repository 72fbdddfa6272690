// The Voicemate2 schemes (ids 51 and 65) on the engine stand-in, over the whole device with
// two pages a block: every socket's translation and what it receives against the layout
// rules, the management page read back by the test's own reader, the address tables moved
// per socket, the sockets the scheme fails, and the settings' errors.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "Voicemate2Rules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using vm2_test::kNone;

constexpr uint32_t kBlockBytes = 2 * 2112;
constexpr uint32_t kBlockAddr = 2 * 2048;

struct Case {
    unsigned long id;
    uint32_t languages;  // id 65 only
};

std::vector<uint8_t> Image(const Geometry& g, const Case& c) {
    std::vector<uint8_t> img = bbmtest::MakeImage(g, g.imgBlocks);
    vm2_test::PrepareImage(img, c.id, g.devBlocks, c.languages, kBlockBytes, kBlockAddr);
    return img;
}

bool Blank(const std::vector<uint8_t>& img, uint32_t b) {
    const std::size_t at = std::size_t{b} * kBlockBytes;
    if (at >= img.size()) return true;
    return std::all_of(img.begin() + at, img.begin() + at + kBlockBytes, [](uint8_t v) { return v == 0xFF; });
}

vm2_test::Expected Rule(const Case& c, const std::set<uint32_t>& bad, const std::vector<uint8_t>& img) {
    vm2_test::Socket s;
    s.bad = bad;
    vm2_test::Expected e = c.id == 51 ? vm2_test::Rule51(s) : vm2_test::Rule65(s, c.languages);
    vm2_test::Resolve(s, e, [&](uint32_t b) { return Blank(img, b); });
    return e;
}

std::unique_ptr<Rig> Built(const Case& c, const Geometry& g = Geometry()) {
    auto rig = std::make_unique<Rig>(g);
    rig->Host().SetImage(Image(g, c));
    if (c.id == 65) rig->Apply({{"Voicemate2 - language cnt", c.languages}});
    rig->Build(c.id);
    return rig;
}

// The management page as received on page 0 of a block: what the reader finds against the
// socket's expected slots and bad blocks.
void ExpectPage(const std::vector<uint8_t>& page, const vm2_test::Expected& e, const std::set<uint32_t>& bad) {
    ASSERT_EQ(page.size(), 2112u);
    const vm2_test::Page r = vm2_test::ReadPage(page);
    EXPECT_EQ(r.header, "Voicemate2");
    std::map<uint32_t, uint32_t> want;
    for (const auto& s : e.slots) want[s.first] = s.second * kBlockAddr;
    EXPECT_EQ(r.slots, want);
    EXPECT_TRUE(r.ecc0);
    EXPECT_TRUE(r.ecc1);
    std::vector<uint32_t> badAddr;
    for (uint32_t b : bad) badAddr.push_back(b * kBlockAddr);
    EXPECT_EQ(r.bad, badAddr);
    EXPECT_TRUE(std::all_of(page.begin() + 256 + 4 * bad.size(), page.end(), [](uint8_t v) { return v == 0xFF; }));
}

// Everything DUT d received against the rule: the map, the management pages on page 0 of
// blocks 0 and 65, the held blocks rewritten, every other block the image's.
void ExpectSocket(Rig& rig, const bbmtest::DeviceImage& dev, int d, const vm2_test::Expected& e,
                  const std::set<uint32_t>& bad) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const std::vector<uint8_t>& img = rig.Host().Image();
    for (uint32_t b = 0; b < e.map.size(); ++b) ASSERT_EQ(rig.Translate(b)[d], e.map[b]) << "block " << b;
    const auto held = vm2_test::HeldBlocks(e, img, kBlockBytes, kBlockAddr);
    std::set<uint32_t> want;
    for (uint32_t b = 0; b < e.map.size(); ++b) {
        const uint32_t p = e.map[b];
        if (p == kNone) continue;
        want.insert(p);
        ASSERT_EQ(dev.count(p), 1u) << "block " << b;
        for (uint32_t pg = 0; pg < 2; ++pg) {
            const bbmtest::PageOut& got = dev.at(p).at(pg);
            if (pg == 0 && (b == 0 || b == 65)) {
                ExpectPage(got.bytes, e, bad);
                continue;
            }
            std::vector<uint8_t> bytes = got.bytes;
            if (got.imagePage >= 0)
                bytes.assign(img.begin() + got.imagePage * 2112, img.begin() + (got.imagePage + 1) * 2112);
            const uint8_t* ref = held.count(b) != 0 ? &held.at(b)[pg * 2112] : &img[(std::size_t{b} * 2 + pg) * 2112];
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), ref)) << "block " << b << " page " << pg;
        }
    }
    std::set<uint32_t> gotBlocks;
    for (const auto& blk : dev) gotBlocks.insert(blk.first);
    EXPECT_EQ(gotBlocks, want);
}

// Random bad blocks where they move something: the front regions, the dynamic pairs and
// runs, each large region's front and tables, and the region ends.
BadMap RandomBad(std::mt19937& rng, const Case& c) {
    const uint32_t first = c.id == 51 ? 4096 - 1524 : 4096 - 398 * c.languages;
    const uint32_t regions = c.id == 51 ? 3 : c.languages;
    BadMap bad;
    for (int d = 0; d < 4; ++d) {
        std::set<uint32_t>& s = bad[d];
        for (uint32_t k = rng() % 4; k > 0; --k) s.insert(1 + rng() % 64);
        for (uint32_t k = rng() % 7; k > 0; --k) s.insert(65 + rng() % 40);
        for (uint32_t k = rng() % 4; k > 0; --k) s.insert(193 + rng() % 300);
        for (uint32_t r = 0; r < regions; ++r)
            for (uint32_t k = rng() % 5; k > 0; --k) s.insert(first + 398 * r + rng() % 80);
        if (rng() % 3 == 0) s.insert(4096 - 1 - rng() % 8);
    }
    return bad;
}

class Voicemate2Layout : public ::testing::TestWithParam<Case> {};

TEST_P(Voicemate2Layout, EverySocketAgainstTheRulesWithRandomBadBlocks) {
    const Case c = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(c.id * 10 + c.languages + seed);
        auto rig = Built(c);
        const BadMap bad = RandomBad(rng, c);
        ASSERT_FALSE(rig->PowerUp(bad));
        const auto dev = rig->Receive();
        for (int d = 0; d < 4; ++d) {
            const std::vector<uint8_t>& img = rig->Host().Image();
            const vm2_test::Expected e = Rule(c, bad[d], img);
            ASSERT_TRUE(vm2_test::Kept(e, [&](uint32_t b) { return Blank(img, b); })) << "DUT " << d;
            ExpectSocket(*rig, dev[d], d, e, bad[d]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, Voicemate2Layout, ::testing::Values(Case{51, 0}, Case{65, 4}, Case{65, 5}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "Id" + std::to_string(i.param.id) + "L" + std::to_string(i.param.languages);
                         });

TEST(Voicemate2, PairChainWithoutAndWithABadBlock66) {
    auto rig = Built({51, 0});
    BadMap bad;
    bad[1] = {66};
    ASSERT_FALSE(rig->PowerUp(bad));
    const auto dev = rig->Receive();
    const vm2_test::Page clean = vm2_test::ReadPage(dev[0].at(0).at(0).bytes);
    for (uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(clean.slots.at(2 + 2 * k), (65 + 2 * k) * kBlockAddr);
        EXPECT_EQ(clean.slots.at(3 + 2 * k), (67 + 2 * k) * kBlockAddr);
    }
    EXPECT_EQ(clean.slots.at(16), 79 * kBlockAddr);
    EXPECT_EQ(clean.slots.at(17), 82 * kBlockAddr);
    EXPECT_EQ(clean.slots.at(18), 82 * kBlockAddr);
    const vm2_test::Page moved = vm2_test::ReadPage(dev[1].at(0).at(0).bytes);
    EXPECT_EQ(moved.slots.at(2), 67 * kBlockAddr);
    EXPECT_EQ(moved.slots.at(4), 69 * kBlockAddr);
    EXPECT_EQ(rig->Translate(65)[1], 67u);
    EXPECT_EQ(rig->Translate(66)[1], 68u);
    // The first bad block at byte 256, high byte first: 66 x 4096.
    const std::vector<uint8_t>& p1 = dev[1].at(0).at(0).bytes;
    EXPECT_EQ(std::vector<uint8_t>(p1.begin() + 256, p1.begin() + 260), (std::vector<uint8_t>{0x00, 0x04, 0x20, 0x00}));
    // Blocks 82-191 have no physical block; 192 keeps its own.
    EXPECT_EQ(rig->Translate(82)[0], kNone);
    EXPECT_EQ(rig->Translate(191)[2], kNone);
    EXPECT_EQ(rig->Translate(192)[3], 192u);
    // T running onto block 192 (bad blocks 81, 84 ... 189 leave the first three good in a
    // row at 190): the erased block 192 gives way, the socket builds.
    BadMap chain;
    for (uint32_t b = 81; b <= 189; b += 3) chain[2].insert(b);
    ASSERT_FALSE(rig->PowerUp(chain));
    EXPECT_EQ(rig->Translate(79)[2], 190u);
    EXPECT_EQ(rig->Translate(81)[2], 192u);
    EXPECT_EQ(rig->Translate(192)[2], kNone);
    EXPECT_TRUE(rig->Host().FailReports().empty());
}

TEST(Voicemate2, SocketsTheSchemeFailsAreLeftOutWhileTheOthersBuild) {
    for (const Case c : {Case{51, 0}, Case{65, 5}}) {
        SCOPED_TRACE(c.id);
        auto rig = Built(c);
        BadMap bad;
        bad[0] = {0, 70};  // the framework's rule
        // Every second block from 66 on: the pair chain finds its first pair at 193, 194 for
        // id 51 (129, 130 for id 65), where the next region's first block with data lies.
        for (uint32_t b = 66; b <= (c.id == 51 ? 192u : 128u); b += 2) bad[1].insert(b);
        bad[2] = {5, 6, 7, 8, 9, 10, 11, 12, 13};  // nine in 1-64: image block 56 loses its place
        bad[3] = {3};
        ASSERT_FALSE(rig->PowerUp(bad));
        EXPECT_TRUE(bbmtest::Logged(rig->Host(), "Block 0 is bad on Skt4"));
        EXPECT_TRUE(bbmtest::Logged(rig->Host(), c.id == 51 ? "Physical block 193 used twice on Skt3"
                                                            : "Physical block 129 used twice on Skt3"));
        EXPECT_TRUE(bbmtest::Logged(rig->Host(), "No physical block for image block 56 on Skt2"));
        ASSERT_EQ(rig->Host().FailReports().size(), 3u);
        for (int d = 0; d < 3; ++d) EXPECT_EQ(rig->Translate(1)[d], kNone) << d;
        const auto dev = rig->Receive();
        for (int d = 0; d < 3; ++d) EXPECT_TRUE(dev[d].empty()) << d;
        ExpectSocket(*rig, dev[3], 3, Rule(c, bad[3], rig->Host().Image()), bad[3]);
    }
}

TEST(Voicemate2, ImageDataWhereTheTargetReadsNoneFailsEverySocketInTheJob) {
    // Block 100 lies in 82-191, which has no physical block: its data would be lost on every
    // socket, and only the sockets taking part are reported.
    Geometry g;
    std::vector<uint8_t> img = Image(g, {51, 0});
    img[std::size_t{100} * kBlockBytes + 7] = 0x00;
    Rig rig(g);
    rig.SetActive(0x5);  // DUTs 0 and 2: sockets 4 and 2
    rig.Host().SetImage(img);
    rig.Build(51);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    const std::vector<std::string> want = {"No physical block for image block 100 on Skt4",
                                           "No physical block for image block 100 on Skt2"};
    std::vector<std::string> got;
    for (const std::string& l : rig.Host().EventLog())
        if (l.find("No physical block") == 0) got.push_back(l);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rig.Host().FailReports().size(), 2u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.Translate(1)[d], kNone) << d;
}

TEST(Voicemate2, TooManyBadBlocksForThePageFailTheSocket) {
    Geometry g;
    g.badMax = 240;
    auto rig = Built({51, 0}, g);
    BadMap bad;
    for (uint32_t b = 0; b < 201; ++b) bad[2].insert(600 + b);
    ASSERT_FALSE(rig->PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig->Host(), "201 bad blocks do not fit the management page on Skt2"));
    EXPECT_EQ(rig->Translate(0)[2], kNone);
    EXPECT_EQ(rig->Translate(0)[1], 0u);
}

TEST(Voicemate2, SettingsWorkBufferAndGeometryErrors) {
    {
        Rig rig;
        rig.Host().SetImage(Image(rig.Geo(), {65, 5}));
        ExpectHostError([&] { rig.Build(65); }, 553, "Missing parameter: Voicemate2 - language cnt");
    }
    for (unsigned long cnt : {0ul, 3ul, 6ul}) {
        Rig rig;
        rig.Apply({{"Voicemate2 - language cnt", cnt}});
        rig.SetImage(4);
        ExpectHostError([&] { rig.Build(65); }, 553, "Parameter out of range: Voicemate2 - language cnt ");
    }
    // The work buffer must hold 100 blocks for id 51 and 20 + 30 L for id 65; one byte less
    // is an error, never a copy past its end.
    for (const Case c : {Case{51, 0}, Case{65, 4}, Case{65, 5}}) {
        const uint32_t blocks = c.id == 51 ? 100 : 20 + 30 * c.languages;
        for (uint32_t less : {1u, 0u}) {
            Rig rig;
            rig.Host().SetWorkBufBytes(std::size_t{blocks} * kBlockBytes - less);
            rig.SetImage(4);
            if (c.id == 65) rig.Apply({{"Voicemate2 - language cnt", c.languages}});
            if (less != 0)
                ExpectHostError([&] { rig.Build(c.id); }, 545, "Work Space not large enough, check Database !!!");
            else
                EXPECT_NE(rig.Build(c.id), nullptr);
        }
    }
    {
        Geometry g;
        g.devBlocks = 2036;
        g.imgBlocks = 8;
        Rig rig(g);
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(51); }, 553, "Device geometry does not fit the Voicemate2 layout");
    }
    {
        Rig rig;
        rig.SetImage(4);
        rig.Build(51);
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), "BBMgr_Voicemate2: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
    {
        Rig rig;
        rig.Apply({{"Voicemate2 - language cnt", 4}});
        rig.SetImage(4);
        rig.Build(65);
        EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4096u);
        EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 4096u);
        EXPECT_EQ(rig.Host().BlockFlags(1).count(65), 1u);
        Rig::Console();
        rig.Destroy();
        EXPECT_EQ(Rig::Console(), "BBMgr_Voicemate2_1: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
}

}  // namespace
