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
    // The host's list holds exactly the blocks the layout programs.
    for (uint32_t b = 0; b < l.blocks; ++b)
        ASSERT_EQ(rig.Host().BlockFlags(1).count(b), l.phys.count(b)) << "host's list, block " << b;
    std::set<uint32_t> used;
    for (const auto& lp : l.phys) {
        const uint32_t b = lp.first;
        const unsigned long phys = rig.Translate(b)[d];
        ASSERT_EQ(phys, l.phys.at(b)) << "logical " << b;
        EXPECT_EQ(bad.count(static_cast<uint32_t>(phys)), 0u) << "logical " << b << " on a bad block";
        EXPECT_TRUE(used.insert(static_cast<uint32_t>(phys)).second) << "physical " << phys << " used twice";
        for (uint32_t p = 0; p < kPages; ++p) {
            const bbmtest::PageOut& got = dev[d].at(static_cast<uint32_t>(phys)).at(p);
            const bool table = l.hasTable && b == 0 && p == kPages - 1;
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
        Rig::Console();
        rig.Build(236);
        EXPECT_NE(Rig::Console().find("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #1Byte\n"),
                  std::string::npos);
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
        Rig::Console();
        rig.Destroy();
        const std::string console = Rig::Console();
        const std::size_t own = console.find("BBMgr_Monahans_FX41_MIX: dtor\n");
        EXPECT_NE(own, std::string::npos);
        EXPECT_GT(console.find("BBMgr_Monahans: dtor\n"), own);
        EXPECT_GT(console.find("BBMgrDatalight_v41 Destruct()\n"), console.find("BBMgr_Monahans: dtor\n"));
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
        EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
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

namespace {

using mix_test::QmpPart;

constexpr unsigned long kBlockWords = kPages * 2112;  // pages per block x (main + spare words)

// Three partitions, the last (from block 2048) the FX area; a data offset of two blocks.
const std::vector<QmpPart> kParts = {{0, 99, 90}, {100, 1999, 1800}, {2048, 4095, 2040}};
constexpr uint32_t kF = 2;

bbmtest::Settings QmpSettings(const std::vector<QmpPart>& parts, unsigned long offsetBlocks) {
    bbmtest::Settings s;
    s["QMP Max Partitions"] = parts.size();
    s["QMP Data Offset"] = offsetBlocks * kBlockWords;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string i = std::to_string(p);
        s["QMP Partition " + i + " Start"] = parts[p].start;
        s["QMP Partition " + i + " End"] = parts[p].end;
        s["QMP Partition " + i + " Length"] = parts[p].length;
    }
    return s;
}

// A host that selects by its lists, as the reference host of a job does: the partitions'
// flags decide which blocks are programmed.
void BuildQmp(Rig& rig) {
    std::vector<uint32_t> all(kDev);
    for (uint32_t b = 0; b < kDev; ++b) all[b] = b;
    rig.Host().SetBlockList(1, all);
    rig.Build(279);
}

// Random bad blocks of one socket: a few in each partition below the FX area (never block
// 0), and the FX area's first block, its reserve and block-map pair, runs in its data.
std::set<uint32_t> QmpBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    for (uint32_t i = rng() % 6; i > 0; --i) bad.insert(1 + rng() % 99);
    for (uint32_t i = rng() % 8; i > 0; --i) bad.insert(100 + rng() % 1948);
    for (uint32_t i = rng() % 12; i > 0; --i) {
        switch (rng() % 5) {
            case 0: bad.insert(2048); break;
            case 1: bad.insert(4048 + rng() % 48); break;  // the FX reserve
            case 2: bad.insert(4094 + rng() % 2); break;
            default: {
                const uint32_t b = 2048 + rng() % 60;
                bad.insert(b);
                bad.insert(b + 1);
            }
        }
    }
    return bad;
}

TEST(QualcommMpf21Fx4, BuildsBothInnerSchemesByIdAndLaysEachAreaAsItsSchemeSays) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed + 10);
        Rig rig;
        rig.SetImage();
        rig.Apply(QmpSettings(kParts, kF));
        Rig::Console();
        BuildQmp(rig);
        const std::vector<std::string> wantLog = {"Bad blocking scheme = Qualcomm V2.1 FlashFX Pro 4",
                                                  "m_FXstartBlock= #2 \n",
                                                  "Bad blocking scheme = Qualcomm Multiple Partition v2.1",
                                                  "Bad blocking scheme = Datalight FlashFX Pro 4.1"};
        const auto& log = rig.Host().EventLog();
        ASSERT_GE(log.size(), wantLog.size());
        EXPECT_TRUE(std::equal(wantLog.begin(), wantLog.end(), log.begin()));
        const std::string console = Rig::Console();
        EXPECT_NE(console.find("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #1Byte\n"), std::string::npos);
        EXPECT_NE(console.find("m_dev_blocks= 4096\n"), std::string::npos);
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 3u);
        BadMap bad;
        for (int d = 0; d < 4; ++d) bad[d] = QmpBad(rng);
        ASSERT_FALSE(rig.PowerUp(bad));
        // The diagnostic translation after the scan: blocks 1792 and 2048 of DUT 3.
        const std::string scan = Rig::Console();
        const mix_test::Layout l3 = mix_test::QmpFx(kDev, kDev, kParts, kF, bad[3]);
        char line[64];
        std::snprintf(line, sizeof line, "blk 1792, translated_block_nums[3] %d\n", static_cast<int>(l3.phys.at(1792)));
        EXPECT_NE(scan.find(line), std::string::npos) << line;
        EXPECT_NE(scan.find("blk 2048, translated_block_nums[3] "), std::string::npos);
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            const mix_test::Layout l = mix_test::QmpFx(kDev, kDev, kParts, kF, bad[d]);
            ASSERT_TRUE(l.fx.pairFound);
            EXPECT_EQ(l.bmp, 4048u);  // the FX scheme's 2048 blocks keep 48 in reserve
            ExpectMixDut(rig, dev, d, bad[d], l, 0);
        }
        for (int b : {0, 2047, 2050, 4095}) EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(b), 0) << b;
    }
}

// The FX area's bad blocks are the FX scheme's alone: 40 of them pass, though the last
// partition keeps only 8 blocks beside its data. Too many in a partition below fails that
// socket by the partition rule; the others go on.
TEST(QualcommMpf21Fx4, ThePartitionRuleFailsItsSocketAlone) {
    Rig rig;
    rig.SetImage();
    rig.Apply(QmpSettings(kParts, kF));
    BuildQmp(rig);
    BadMap bad;
    for (uint32_t b = 2100; b < 2140; ++b) bad[0].insert(b);
    for (uint32_t b = 10; b < 21; ++b) bad[1].insert(b);  // 11 > partition 0's 10 spare blocks
    bad[2] = {2048, 2049};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Not enough blocks in partition 0 on DUT3 \n"));
    std::vector<uint8_t> failed;
    for (const auto& f : rig.Host().FailReports()) failed.push_back(f.socketMask);
    EXPECT_EQ(failed, (std::vector<uint8_t>{2}));
    auto dev = rig.Receive();
    for (int d : {0, 2, 3}) ExpectMixDut(rig, dev, d, bad[d], mix_test::QmpFx(kDev, kDev, kParts, kF, bad[d]), 0);
}

TEST(QualcommMpf21Fx4, ErrorsAndTexts) {
    struct Case {
        const char* name;
        bbmtest::Settings settings;
        uint32_t code;
        const char* text;
    };
    bbmtest::Settings noStart = QmpSettings(kParts, kF);
    noStart.erase("QMP Partition 2 Start");
    bbmtest::Settings noOffset = QmpSettings(kParts, kF);
    noOffset.erase("QMP Data Offset");
    bbmtest::Settings noCount = QmpSettings(kParts, kF);
    noCount.erase("QMP Max Partitions");
    const Case cases[] = {
        {"no count", noCount, 553, "Missing parameter: QMP Max Partitions"},
        {"no start of the last partition", noStart, 553, "Missing parameter: QMP Partition 2 Start"},
        {"no offset", noOffset, 553, "Missing parameter: QMP Data Offset"},
        {"last partition unused", QmpSettings({{0, 99, 90}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}}, kF), 553,
         "QMP Partition 1 Start is over range!"},
        {"an offset past the FX data blocks", QmpSettings(kParts, 2001), 553, "QMP Data Offset is over range!"},
        {"an offset not of whole blocks", [] {
             bbmtest::Settings s = QmpSettings(kParts, kF);
             s["QMP Data Offset"] += 1;
             return s;
         }(),
         553, "This algorithm only supports data beginning at a block offset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.SetImage(8);
        rig.Apply(c.settings);
        ExpectHostError([&] { BuildQmp(rig); }, c.code, c.text);
    }
    Rig rig;
    rig.SetImage();
    rig.Apply(QmpSettings(kParts, kF));
    BuildQmp(rig);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ExpectHostError([&] { rig.Translate(4096); }, 553, "BlockNumTranslate() blk over range!");
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 4050u);
    // The FX scheme's own block-map numbers (2000, 2001) are outside every window: they stay
    // out of the host's list.
    EXPECT_EQ(rig.Host().BlockFlags(1).count(2000), 0u);
    EXPECT_EQ(rig.Host().BlockFlags(1).count(2001), 0u);
}

}  // namespace
