// The composite schemes on the engine stand-in: both inner schemes built through the
// registry, every logical block of each socket where the inner scheme of its area puts it,
// the relocation table and both FlashFX block-map pages decoded from what each socket
// receives, the bad blocks each inner scheme is given, the sockets each scheme's rule fails,
// and the composites' errors.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "CompositeRules.h"
#include "bbm/schemes/filesystem/Fx41Composite.h"
#include "platform/LM_Phapi.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

constexpr uint32_t kDev = 4096;
constexpr uint32_t kPages = 2;  // the harness's blocks
constexpr uint32_t kPageBytes = 2112;

const bbmtest::Settings kMix5{{"MON: Number of Reserved blocks", 5}};

// Random bad blocks of one socket for id 236 with M = 6, R = 5: at most `front` in the front
// and the pool together (never block 0), and the FX area's edges: its first block, the FX
// reserve, the default block-map pair, runs.
std::set<uint32_t> MixBad(std::mt19937& rng, uint32_t front) {
    std::set<uint32_t> bad;
    const uint32_t mon = rng() % (front + 1);
    while (bad.size() < mon) bad.insert(rng() % 2 == 0 ? 1 + rng() % 5 : kDev - 5 + rng() % 5);
    const uint32_t fx = rng() % 14;
    for (uint32_t i = 0; i < fx; ++i) {
        switch (rng() % 6) {
            case 0: bad.insert(6); break;                          // FX block 0
            case 1: bad.insert(4089 + rng() % 2); break;           // the FX reserve's top pair
            case 2: bad.insert(3996 + rng() % 95); break;          // the FX reserve
            case 3: bad.insert(4090); bad.insert(4088); break;
            default: {
                const uint32_t b = 6 + rng() % 40;
                bad.insert(b);
                bad.insert(b + 1);
            }
        }
    }
    return bad;
}

std::vector<uint8_t> ImagePage(const Rig& rig, uint32_t block, uint32_t page) {
    const std::vector<uint8_t>& img = const_cast<Rig&>(rig).Host().Image();
    const std::size_t at = (static_cast<std::size_t>(block) * kPages + page) * kPageBytes;
    return std::vector<uint8_t>(img.begin() + static_cast<std::ptrdiff_t>(at),
                                img.begin() + static_cast<std::ptrdiff_t>(at + kPageBytes));
}

// Every logical block of DUT d where the layout puts it, each physical block used once and
// never a bad one, the table page and both block-map pages decoded.
void ExpectMixDut(Rig& rig, const std::array<bbmtest::DeviceImage, 4>& dev, int d, const std::set<uint32_t>& bad,
                  const mix_test::Layout& l, uint32_t reserved) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    ASSERT_EQ(rig.Scheme()->NumBlocksProgGet(), l.blocks);
    std::set<uint32_t> used;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        const unsigned long phys = rig.Translate(b)[d];
        ASSERT_EQ(phys, l.phys.at(b)) << "logical " << b;
        EXPECT_EQ(bad.count(static_cast<uint32_t>(phys)), 0u) << "logical " << b << " on a bad block";
        EXPECT_TRUE(used.insert(static_cast<uint32_t>(phys)).second) << "physical " << phys << " used twice";
        for (uint32_t p = 0; p < kPages; ++p) {
            const bbmtest::PageOut& got = dev[d].at(static_cast<uint32_t>(phys)).at(p);
            const bool table = b == 0 && p == kPages - 1;
            const bool bmp = b >= l.bmp && p == 0;
            if (!table && !bmp) {
                ASSERT_EQ(got.imagePage, static_cast<int64_t>(b * kPages + p)) << "logical " << b << " page " << p;
                continue;
            }
            ASSERT_EQ(got.bytes.size(), kPageBytes) << "logical " << b;
            if (table) {
                auto t = reloc_test::ReadNrTable(got.bytes.data(), 1, reserved);
                ASSERT_TRUE(t.has_value());
                EXPECT_EQ(t->entries, l.table);
                // The image's bytes behind the table, spare area included.
                const std::vector<uint8_t> img = ImagePage(rig, 0, p);
                const uint32_t tEnd = 4 * reserved + 4;
                EXPECT_TRUE(std::equal(got.bytes.begin() + tEnd, got.bytes.end(), img.begin() + tEnd));
                continue;
            }
            std::vector<uint8_t> page = got.bytes;
            std::vector<uint8_t> spare = ffx_test::ExpectedSpare41(page.data(), 2048, 64, {});
            std::copy(std::begin(mix_test::kFxSignature), std::end(mix_test::kFxSignature), spare.begin());
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), spare);
            std::fill(page.begin() + 2048, page.end(), 0xFF);
            auto bmpPage = ffx_test::ReadBmpPage(page, 2048, 1);
            ASSERT_TRUE(bmpPage.has_value()) << "logical " << b;
            ffx_test::ExpectPageMatches(*bmpPage, l.fxDev, l.fx, b - l.bmp, 2048, 2048 * kPages);
        }
    }
}

TEST(MonahansFx41Mix, BuildsBothInnerSchemesByIdAndLaysEachAreaAsItsSchemeSays) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Rig rig;
        rig.SetImage();
        rig.Apply(kMix5);
        rig.Build(236);
        const std::vector<std::string> wantLog = {
            "Bad blocking scheme = Monahans_FX41_MIX",
            "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for BB(at the "
            "end of the chip)\n",
            "Bad blocking scheme = Monahans BBM", "Bad blocking scheme = Datalight FlashFX Pro 4.1"};
        const auto& log = rig.Host().EventLog();
        ASSERT_GE(log.size(), wantLog.size());
        EXPECT_TRUE(std::equal(wantLog.begin(), wantLog.end(), log.begin()));
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 3u);  // the composite and its two inner schemes
        BadMap bad;
        for (int d = 0; d < 4; ++d) bad[d] = MixBad(rng, 5);
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            const mix_test::Layout l = mix_test::Mix(kDev, kDev, 6, 5, bad[d]);
            ASSERT_TRUE(l.fx.pairFound);
            // The FX scheme is built for 4085 blocks: its block-map blocks are n + 4 and n + 5.
            EXPECT_EQ(l.fxDev, 4085u);
            EXPECT_EQ(l.bmp, l.n + 4);
            ExpectMixDut(rig, dev, d, bad[d], l, 5);
        }
        rig.Destroy();
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
    }
}

// The FX area's bad blocks are the FX scheme's alone: a socket with many of them passes, and
// the relocation table lists only the front's and the pool's. The Monahans count rule still
// fails a socket with more bad blocks in those two areas than the pool holds; the FX
// scheme's rule one with more than its reserve holds beside the pair; the others go on.
TEST(MonahansFx41Mix, EachInnerSchemesRuleFailsItsSocketAlone) {
    Geometry g;
    g.badMax = 200;  // above the FX reserve, so that the FX scheme's rule is the one that fails
    Rig rig(g);
    rig.SetImage();
    rig.Apply(kMix5);
    rig.Build(236);
    BadMap bad;
    for (uint32_t b = 100; b < 160; ++b) bad[0].insert(b);  // 60 in the FX area
    bad[0].insert(3);
    bad[1] = {1, 2, 3, 4092, 4093, 4094};  // six in front and pool: one more than the pool
    for (uint32_t b = 200; b < 294; ++b) bad[2].insert(b);  // 94 > the FX reserve 95 less the pair
    bad[3] = {1, 2, 3, 4, 4095};            // five: the pool's count exactly
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Found too many bad blocks: 6, on DUT3, max allowed is 5 \n"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Reserved block array too small, need:94 blocks on DUT3 \n"));
    std::vector<uint8_t> failed;
    for (const auto& f : rig.Host().FailReports()) failed.push_back(f.socketMask);
    EXPECT_EQ(failed, (std::vector<uint8_t>{2, 4}));
    // The failed DUTs have no blocks of the area whose scheme failed them.
    EXPECT_EQ(rig.Translate(1)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(7)[2], 0xFFFFFFFFul);
    auto dev = rig.Receive();
    for (int d : {0, 3}) ExpectMixDut(rig, dev, d, bad[d], mix_test::Mix(kDev, kDev, 6, 5, bad[d]), 5);
}

// The device's block 0 and required-good area are judged once, in device numbers: the FX
// area's first block (the FX scheme's block 0) may be bad, and an area up to the device end
// is no error of the FX scheme, which is built for fewer blocks.
TEST(MonahansFx41Mix, Block0AndTheRequiredGoodAreaAreTheDevicesOwn) {
    Rig rig;
    rig.SetImage();
    rig.Apply(kMix5);
    rig.Apply({{"Required good block area: Start block", 4090}, {"Required good block area: Number of blocks", 6}});
    rig.Build(236);
    BadMap bad;
    bad[0] = {6, 7};
    bad[1] = {0};
    bad[2] = {4091};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(std::count(rig.NotifyLog().begin(), rig.NotifyLog().end(), "Block 0 is bad on Skt3"), 2);  // composite, Monahans
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Bad block in Required good block area on Skt2"));
    for (const auto& l : rig.NotifyLog()) EXPECT_EQ(l.find("Skt4"), std::string::npos) << l;
    const mix_test::Layout l = mix_test::Mix(kDev, kDev, 6, 5, bad[0]);
    EXPECT_EQ(rig.Translate(6)[0], l.phys.at(6));
    EXPECT_NE(l.phys.at(6), 6u);
}

TEST(MonahansFx41Mix, OnChipEccFromTheFxAreaUpAndTheSplitOfALaterInitialize) {
    Rig rig;
    rig.SetImage();
    rig.Apply(kMix5);
    rig.Build(236);
    for (int b : {0, 5}) EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(b), 0) << b;
    for (int b : {6, 4090, 4095}) EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(b), 15) << b;
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 3998u);
    // The host's list: the pool off, the shifted block-map blocks on; the FX scheme's own
    // numbers for them (3990, 3991) keep the selection they had.
    auto& flags = rig.Host().BlockFlags(1);
    for (uint32_t b = 4091; b < 4096; ++b) EXPECT_EQ(flags.count(b), 0u) << b;
    // A host that selects by its lists, one of them taken out.
    rig.Host().SetBlockList(1, std::vector<uint32_t>(flags.begin(), flags.end()));
    rig.Host().host::RefHost::BlockFlagSet(1, 3990, 0);
    rig.Host().host::RefHost::BlockFlagSet(1, 3996, 0);
    rig.Apply({{"MONFX41_MIX: Monahans blocks", 4}, {"MON: Number of Reserved blocks", 7}});
    rig.Scheme()->Initialize();
    EXPECT_EQ(flags.count(3990), 0u);
    EXPECT_EQ(flags.count(3991), 1u);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 3992u + 4);  // the FX scheme's n is unchanged
    EXPECT_EQ(flags.count(3994), 1u);
    EXPECT_EQ(flags.count(3995), 1u);
    EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(4), 15);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    EXPECT_EQ(rig.Translate(4)[0], 4u + 0 + 0);  // FX block 0, now at block 4
    EXPECT_EQ(rig.Translate(3994)[0], 4094u - 7);
    // A split wider than the one the FX scheme was built for would lay it over the pool.
    rig.Apply({{"MONFX41_MIX: Monahans blocks", 6}, {"MON: Number of Reserved blocks", 6}});
    ExpectHostError([&] { rig.Scheme()->Initialize(); }, 553, "the value of 'MONFX41_MIX: Monahans blocks' is over range!");
}

TEST(MonahansFx41Mix, ErrorsAndTexts) {
    struct Case {
        const char* name;
        bbmtest::Settings settings;
        uint32_t mainWords;
        const char* text;
    };
    const Case cases[] = {
        {"512-byte pages", kMix5, 512, "Only 2048 page devices supportted by this BBM now"},
        {"no reserve setting: the Monahans scheme requires it", {}, 2048,
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"no front", {{"MONFX41_MIX: Monahans blocks", 0}, {"MON: Number of Reserved blocks", 5}}, 2048,
         "the value of 'MONFX41_MIX: Monahans blocks' is over range!"},
        {"front and pool past the image", {{"MONFX41_MIX: Monahans blocks", 4000}, {"MON: Number of Reserved blocks", 97}},
         2048, "the value of 'MONFX41_MIX: Monahans blocks' is over range!"},
        {"pool past the device", {{"MON: Number of Reserved blocks", 4097}}, 2048,
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"pool moved into the FX area", {{"MON: Number of Reserved blocks", 5}, {"MON: Next Block of Reserved Area", 4000}},
         2048, "the value of 'MON: Next Block of Reserved Area' is over range!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        g.mainWords = c.mainWords;
        g.spareWords = c.mainWords / 32;
        Rig rig(g);
        rig.SetImage(8);
        rig.Apply(c.settings);
        ExpectHostError([&] { rig.Build(236); }, 553, c.text);
    }
    Rig rig;
    rig.SetImage();
    rig.Apply(kMix5);
    rig.Build(236);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ExpectHostError([&] { rig.Translate(4091); }, 553, "BlockNumTranslate() blk over range!");
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4] = {};
    ExpectHostError([&] { rig.Scheme()->PageDataGet(3998, 0, mode, data, info); }, 40, "");
    ExpectHostError([&] { rig.Scheme()->PageDataGet(5, 2, mode, data, info); }, 40, "");
    // Inner schemes by id: one that is not registered.
    auto* mix = dynamic_cast<BBMgrFx41Composite*>(rig.Scheme());
    ASSERT_NE(mix, nullptr);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    ExpectHostError([&] { mix->Construct(&p, 0x5A); }, 553, "Unsupported  ID=0x5A");
    ExpectHostError([&] { mix->Construct(&p, 7); }, 553, "Unsupported  ID=0x 7");
}

}  // namespace
