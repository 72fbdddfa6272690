// The two HiFFS schemes at harness level: the map pages decoded by the test's reader against
// the rule, the worked cases of the two layouts, and their limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "HiffsRule.h"
#include "PcbReader.h"
#include "ecc/XsrEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using Bytes = std::vector<uint8_t>;

Geometry Geo(uint32_t blocks, uint32_t badMax, uint32_t pages = 2, uint32_t width = 8) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.pagesPerBlock = pages;
    g.badMax = badMax;
    g.width = width;
    g.mainWords = width == 8 ? 2048 : 1024;
    g.spareWords = width == 8 ? 64 : 32;
    return g;
}

ImagePageInfo Info(Rig& rig) {
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
    info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
    return info;
}

Bytes PageOf(Rig& rig, unsigned long block, unsigned long page, int d) {
    ImagePageInfo info = Info(rig);
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4] = {};
    rig.Scheme()->PageDataGet(block, page, mode, data, info);
    const unsigned char* p = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[d];
    return Bytes(p, p + rig.Geo().PageBytes());
}

// 163 on a small device: 3 map blocks, a reserve of 203 blocks, two map pages per copy.
TEST(AdiHiffs, EverySocketsMapPagesAndBlocksFollowTheRule) {
    constexpr uint32_t D = 512, B = 200, M = 3, C = 3;
    Rig rig(Geo(D, B, 4));
    rig.Apply({{"HiFFS Version", M}, {"BootCode SizeBlock", C}});
    rig.SetImage();
    BadBlockMgr* s = rig.Build(163);
    const uint32_t N = B + M, S = D - N;
    EXPECT_EQ(s->NumBlocksProgGet(), S + M);
    for (uint32_t b = C; b < 8; ++b) EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 0u);
    BadMap bad;
    bad[1] = {2, 8, 50, S - 1, S, S + 1, D - 1};
    bad[2] = {S + M, S + 50, D - 2, D - 3, 100, 101, 102};
    bad[3] = {1, 2, 4, 5, 6, 7, 9};  // six of the boot area's blocks 1-7: more than its 5 spare ones
    ASSERT_FALSE(rig.PowerUp(bad));
    const auto got = rig.Receive();
    for (int d = 0; d < 3; ++d) {
        const std::string who = "DUT " + std::to_string(d);
        const hiffsrule::Reserve r = hiffsrule::Compute(D, B, M, bad[d]);
        for (uint32_t log = 0; log < S; ++log) {
            uint32_t phys = log;
            if (log < 8) {
                if (log >= C) continue;
                phys = 0;
                for (uint32_t k = 0;; ++phys)
                    if (bad[d].count(phys) == 0 && k++ == log) break;
            } else if (bad[d].count(log) != 0) {
                phys = r.repl.at(log);
            }
            ASSERT_EQ(got[d].at(phys).at(0).imagePage, int64_t(log * 4)) << who << " logical " << log;
        }
        for (const auto& blk : got[d]) EXPECT_EQ(bad[d].count(blk.first), 0u) << who << " bad block " << blk.first;
        for (uint32_t k = 0; k < M; ++k) {
            const auto& blk = got[d].at(r.mapBlocks[k]);
            for (uint32_t p = 0; p < 4; ++p) {
                const Bytes& page = blk.at(p).bytes;
                if (p >= 2) {
                    EXPECT_TRUE(pcbread::AllAre(page.data(), page.size(), 0xFF)) << who;
                    continue;
                }
                const hiffsrule::MapPage m = hiffsrule::ReadMapPage(page.data());
                EXPECT_TRUE(m.signature && m.zeros && m.checksum) << who;
                EXPECT_EQ(m.sequence, p + 2 * k) << who;
                EXPECT_EQ(m.index, p) << who;
                for (uint32_t j = 0; j < 120; ++j) {
                    const uint32_t slot = 120 * p + j;
                    EXPECT_EQ(m.entries[j], slot < N ? r.slots[slot] : 0xFFFFFFFFu) << who << " slot " << slot;
                }
                // Spare: 8 bytes 0xFF, the ADI code of the page's first sector, FF FF FF 00 FF.
                Bytes want(64, 0xFF);
                AdiSectorEcc(page.data(), 1, want.data() + 8);
                want[14] = 0x00;
                EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), want) << who;
            }
        }
    }
    EXPECT_EQ(rig.NotifyLog(),
              std::vector<std::string>{"There are too many bad blocks in boot partition on the device need:5 blocks of "
                                       "padding on DUT1 \n"});
}

TEST(AdiHiffs, WorkedCasesOfTheFullDevice) {
    Rig rig(Geo(4096, 80, 1));
    rig.Apply({{"HiFFS Version", 0}, {"BootCode SizeBlock", 2}});
    rig.SetImage();
    rig.Build(163);
    BadMap bad;
    bad[1] = {100};
    bad[2] = {4014};
    ASSERT_FALSE(rig.PowerUp(bad));
    const uint32_t U = 4096 - 82;
    EXPECT_EQ(rig.Translate(4014), (std::array<unsigned long, 4>{4014, 4014, 4015, 4014}));
    EXPECT_EQ(rig.Translate(4015), (std::array<unsigned long, 4>{4015, 4015, 4016, 4015}));
    EXPECT_EQ(rig.Translate(100)[1], 4095u);
    hiffsrule::MapPage m = hiffsrule::ReadMapPage(PageOf(rig, U, 0, 0).data());
    EXPECT_EQ(m.entries[0], hiffsrule::kMap);
    EXPECT_EQ(m.entries[1], hiffsrule::kMap);
    for (int j = 2; j < 82; ++j) EXPECT_EQ(m.entries[j], hiffsrule::kFree) << j;
    for (int j = 82; j < 120; ++j) EXPECT_EQ(m.entries[j], 0xFFFFFFFFu) << j;
    EXPECT_EQ(hiffsrule::ReadMapPage(PageOf(rig, U, 0, 1).data()).entries[81], 100u);
    m = hiffsrule::ReadMapPage(PageOf(rig, U + 1, 0, 2).data());
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_EQ(m.entries[0], hiffsrule::kBad);
    EXPECT_EQ(m.entries[1], hiffsrule::kMap);
    EXPECT_EQ(m.entries[2], hiffsrule::kMap);
    EXPECT_EQ(m.entries[81], 4014u);
    EXPECT_EQ(rig.Translate(4014 - 4014 + 200)[2], 200u);
}

TEST(AdiHiffs, ASocketWhoseReplacementsWouldReachTheMapBlocksFails) {
    // Four bad blocks at the reserve's start: the map blocks move up to S + 4 and S + 5 and
    // the three replacements from the top would land on them.
    Rig rig(Geo(64, 4, 1));
    rig.Apply({{"HiFFS Version", 2}, {"BootCode SizeBlock", 2}});
    rig.SetImage();
    rig.Build(163);
    BadMap bad;
    bad[0] = {58, 59, 60, 61};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Reserved block array too small, need:4 blocks on DUT1 \n"});
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 1u);
}

TEST(AdiHiffs, SettingChecks) {
    struct Case {
        Geometry g;
        bbmtest::Settings s;
        std::string unset, text;
    };
    Geometry shortImage = Geo(512, 20);
    shortImage.imgBlocks = 500;
    for (const Case& c : std::vector<Case>{
             {Geo(512, 20), {{"BootCode SizeBlock", 2}}, "", "Missing parameter: HiFFS Version"},
             {Geo(512, 20), {{"HiFFS Version", 2}}, "", "Missing parameter: BootCode SizeBlock"},
             {Geo(512, 20), {{"HiFFS Version", 0xFFFFFFFFul}, {"BootCode SizeBlock", 2}}, "", "RBA area exceeds device size."},
             {Geo(512, 20), {{"HiFFS Version", 493}, {"BootCode SizeBlock", 2}}, "", "RBA area exceeds device size."},
             {Geo(512, 20), {{"HiFFS Version", 2}, {"BootCode SizeBlock", 9}}, "", "bootloader block size overlaps with XSR area"},
             {Geo(512, 20), {{"HiFFS Version", 2}, {"BootCode SizeBlock", 0xFFFFFFFFul}}, "",
              "bootloader block size overlaps with XSR area"},
             {shortImage, {{"HiFFS Version", 2}, {"BootCode SizeBlock", 2}}, "", "Image blks do not cover the device"}}) {
        Rig rig(c.g);
        rig.Apply(c.s);
        rig.SetImage();
        ExpectHostError([&] { rig.Build(163); }, 553, c.text);
    }
    // Eight boot-code blocks: block 7 is programmed and has its place past the bad ones.
    Rig rig(Geo(512, 20, 1));
    rig.Apply({{"HiFFS Version", 2}, {"BootCode SizeBlock", 8}});
    rig.SetImage();
    rig.Build(163);
    BadMap bad;
    bad[0] = {3};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(7)[0], 8u);
    EXPECT_EQ(rig.Translate(7)[1], 7u);
}

// Id 214 on the full device with B = 80: Q = 4014.
TEST(TdHiffs, TheWorkedCasesAndItsReserveHoldingNoImageData) {
    Rig rig(Geo(4096, 80, 1));
    rig.SetImage();
    rig.Build(214);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "The two sectors(#4015, #4014) of sector table are reserved as 'BBM map "
                                            "blocks' and there should be empty in your data file\n"));
    BadMap bad;
    bad[1] = {100, 4095};
    bad[2] = {4014, 4020, 7};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(4015), (std::array<unsigned long, 4>{4015, 4015, 4016, 4015}));
    EXPECT_EQ(rig.Translate(4014), (std::array<unsigned long, 4>{4014, 4014, 4015, 4014}));
    EXPECT_EQ(rig.Translate(100)[1], 4094u);
    EXPECT_EQ(rig.Translate(7)[2], 4095u);
    for (unsigned long log : {4016ul, 4020ul, 4094ul, 4095ul})
        EXPECT_EQ(rig.Translate(log), (std::array<unsigned long, 4>{0xFFFFFFFFul, 0xFFFFFFFFul, 0xFFFFFFFFul, 0xFFFFFFFFul})) << log;
    for (int d = 0; d < 4; ++d) {
        const Bytes c2 = PageOf(rig, 4014, 0, d), c1 = PageOf(rig, 4015, 0, d);
        const hiffsrule::MapPage m2 = hiffsrule::ReadMapPage(c2.data()), m1 = hiffsrule::ReadMapPage(c1.data());
        EXPECT_TRUE(m1.signature && m1.zeros && m1.checksum && m2.signature && m2.zeros && m2.checksum);
        EXPECT_EQ(m2.sequence, 1u);
        EXPECT_EQ(m1.sequence, 0u);
        EXPECT_EQ(m1.entries, m2.entries);
        EXPECT_EQ(pcbread::Le32(c1.data() + 508), pcbread::Le32(c2.data() + 508) - 1);
        EXPECT_TRUE(pcbread::AllAre(c1.data() + 512, c1.size() - 512, 0xFF));
        std::vector<uint32_t> want(120, 0xFFFFFFFFu);
        for (int s = 0; s < 82; ++s) want[s] = hiffsrule::kFree;
        want[0] = want[1] = hiffsrule::kMap;
        if (d == 1) want[80] = 100, want[81] = hiffsrule::kBad;
        if (d == 2) want[0] = hiffsrule::kBad, want[1] = want[2] = hiffsrule::kMap, want[6] = hiffsrule::kBad, want[81] = 7;
        EXPECT_EQ(m2.entries, want) << d;
    }
    // Other pages of the map blocks carry the image.
    ImagePageInfo info = Info(rig);
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4] = {};
    rig.Scheme()->PageDataGet(4014, 0, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
}

TEST(TdHiffs, LimitsOfItsOnePageMap) {
    for (uint32_t B : {119u, 120u, 121u}) {
        Rig rig(Geo(512, B, 1));
        rig.SetImage();
        ExpectHostError([&] { rig.Build(214); }, 553, "Too many bad block allowed");
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), "ERROR: ONLY 120 bad blocks at maximum supported!, but currently "
                                                "m_blk_bad_max = #" + std::to_string(B) + "\n"));
    }
    Rig rig(Geo(512, 118, 1));
    rig.SetImage();
    rig.Build(214);
    BadMap bad;
    bad[0] = {511};
    ASSERT_FALSE(rig.PowerUp(bad));
    const hiffsrule::MapPage m = hiffsrule::ReadMapPage(PageOf(rig, 512 - 120, 0, 0).data());
    EXPECT_EQ(m.entries[119], hiffsrule::kBad) << "the last of 120 slots";
}

TEST(TdHiffs, AnImageShorterThanTheDeviceIsRefused) {
    Geometry g = Geo(512, 20, 1);
    g.imgBlocks = 400;
    Rig rig(g);
    rig.SetImage();
    ExpectHostError([&] { rig.Build(214); }, 553, "Image blks do not cover the device");
}

}  // namespace
