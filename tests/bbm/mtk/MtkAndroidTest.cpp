// The Android writer scheme through the engine stand-in: program count, the mark block's
// pages and the rules that keep the mark block to itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "MtkPages.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using mtktest::PageOf;

constexpr uint32_t kP = 8;  // pages a block here, so that pages 0, 1, P-4, P-2 and P-1 differ

Geometry Dev(uint32_t img, uint32_t blocks = 4096, uint32_t badMax = 80) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = img;
    g.pagesPerBlock = kP;
    g.badMax = badMax;
    return g;
}

TEST(MtkAndroid6516, ProgramCountAndMarkBlock) {
    Rig rig(Dev(4096));
    rig.Apply({{"BB: mark position", 0x0FFFFFFF}});
    rig.SetImage();
    BadBlockMgr* s = rig.Build(238);
    EXPECT_EQ(s->NumBlocksProgGet(), 4017u);
    EXPECT_EQ(s->NumBlocksReadGet(), 4017u);
    EXPECT_TRUE(s->NeedBBMStyleErase());
    EXPECT_EQ(rig.Host().BlockFlags(1).count(4016), 1u);
    BadMap bad;
    bad[1] = {7, 3000};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(4016), (std::array<unsigned long, 4>{4095, 4095, 4095, 4095}));
    EXPECT_EQ(rig.Translate(7), (std::array<unsigned long, 4>{7, 8, 7, 7}));
    for (uint32_t p : {0u, 1u, kP - 4, kP - 2}) {
        std::vector<uint8_t> mark = PageOf(rig, 4016, p, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(mark.data())), "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!");
        EXPECT_EQ(mark[40], 0);
        for (std::size_t i = 41; i < mark.size(); ++i) EXPECT_EQ(mark[i], i == 2096 ? 0x00 : 0xFF) << i;
    }
    for (uint32_t p : {2u, 3u, kP - 3}) {
        std::vector<uint8_t> blank = PageOf(rig, 4016, p, 0);
        EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](uint8_t v) { return v == 0xFF; })) << p;
    }
    BadBlockMgr::DATA_MODE_E mode;
    std::vector<uint8_t> list1 = PageOf(rig, 4016, kP - 1, 1, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const std::vector<uint8_t> head = {0, 0, 0, 7, 0, 0, 0x0B, 0xB8};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), list1.begin()));
    EXPECT_TRUE(std::all_of(list1.begin() + 8, list1.end(), [](uint8_t v) { return v == 0; }));
    std::vector<uint8_t> list0 = PageOf(rig, 4016, kP - 1, 0);
    EXPECT_TRUE(std::all_of(list0.begin(), list0.end(), [](uint8_t v) { return v == 0; }));
    // A second device set with fewer bad blocks gets only its own list.
    bad[1] = {9};
    EXPECT_FALSE(rig.PowerUp(bad));
    list1 = PageOf(rig, 4016, kP - 1, 1);
    EXPECT_EQ(list1[3], 9);
    EXPECT_TRUE(std::all_of(list1.begin() + 4, list1.end(), [](uint8_t v) { return v == 0; }));
}

TEST(MtkAndroid6516, ASmallImageStillGetsItsMarkBlock) {
    // The mark block lies past the image: its pages are the scheme's own, not an error.
    Rig rig(Dev(10));
    rig.SetImage();
    BadBlockMgr* s = rig.Build(238);
    EXPECT_EQ(s->NumBlocksProgGet(), 11u);
    EXPECT_FALSE(rig.PowerUp(BadMap{}));
    std::vector<uint8_t> mark = PageOf(rig, 10, 0, 0);
    EXPECT_EQ(mark[0], 'R');
    EXPECT_EQ(mark[2048 + 48], 0x00);  // without the setting: word 24, as 0x0FFFFFFF gives
    ExpectHostError([&] { PageOf(rig, 11, 0, 0); }, 40, "");
}

TEST(MtkAndroid6516, TheMarkBlockKeepsTheLastBlockToItself) {
    // 64 blocks, limit 8: 57 image blocks, the mark block is logical 56.
    Rig rig(Dev(64, 64, 8));
    rig.SetImage();
    rig.Build(238);
    BadMap bad;
    bad[0] = {1, 2, 3, 4, 5, 6, 7, 8};  // image block 55 would skip onto block 63
    bad[1] = {63};                       // the mark block's own block is bad
    bad[2] = {1, 2, 3, 4, 5, 6, 7};      // one fewer: fits exactly
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>({"No block left for the mark block on DUT4\n",
                                                         "Mark block 63 is bad on DUT3\n"}));
    EXPECT_EQ(rig.Translate(55)[2], 62u);
}

TEST(MtkAndroid6516, SettingsAndTranslationLimits) {
    for (unsigned long pos : {32ul, 0x0FFFFFFEul, 0xFFFFFFFFul, static_cast<unsigned long>(-1)}) {
        SCOPED_TRACE(pos);
        Rig rig(Dev(10));
        rig.Apply({{"BB: mark position", pos}});  // 32: byte 2048 + 64, past the page
        rig.SetImage();
        ExpectHostError([&] { rig.Build(238); }, 553, "BB: mark position lies outside the spare area.");
    }
    for (unsigned long pos : {0ul, 1ul}) {
        Rig rig(Dev(10));
        rig.Apply({{"BB: mark position", pos}});
        rig.SetImage();
        rig.Build(238);
        rig.PowerUp(BadMap{});
        EXPECT_EQ(PageOf(rig, 10, 0, 0)[2048 + 2 * pos], 0x00) << pos;
    }
    Rig rig(Dev(4096, 4096, 2));
    rig.Apply({{"BB: mark position", 31}});  // the last spare word: inside the page
    rig.SetImage();
    rig.Build(238);
    BadMap bad;
    bad[3] = {4000, 4001};
    rig.PowerUp(bad);
    EXPECT_EQ(rig.Translate(4093)[3], 4095u);
    ExpectHostError([&] { rig.Translate(4095); }, 40, "");  // past the device on DUT 3
}

}  // namespace
