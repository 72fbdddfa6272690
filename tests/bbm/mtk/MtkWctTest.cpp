// The WCT/SE2/CS5 scheme's settings and the rules it fails a DUT by, through the engine
// stand-in (its layouts are checked page by page in the whole-job tests).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using mtktest::Put32;

constexpr uint32_t kP = 64;
// Counts whole pages of 2112 bytes, spare included: 25 x 64 + 1 = page 1601, byte 3381312. Block
// 25 has to stay below Dev's 40 image blocks, since Build writes the table straight into the
// image.
constexpr uint32_t kMapOffset = (25 * kP + 1) * 2112;  // the map table in block 25, page 1

Geometry Dev() {
    Geometry g;
    g.imgBlocks = 40;
    g.pagesPerBlock = kP;
    return g;
}

// Format 3, FMD 4.x: boot 2-4, partitions at 5, 7, 10; file system of `fsBlocks` from
// logical 20 on a region at physical 30.
std::map<std::string, unsigned long> Format3(uint32_t parts = 4) {
    std::map<std::string, unsigned long> s = {
        {"FMD Version", 0x400}, {"ECC Version", 1}, {"Feature set", 3}, {"Map Table Offset", kMapOffset},
        {"Max Partitions", parts}, {"FielSystem Start Block", 20}, {"FielSystem Start Physical Block", 30},
        {"FileSystem Physical number of Blocks", 256}};
    // Each row is start, size, attribute, max blocks. The last partition ends at 10 + 2 - 1 = 11,
    // which leaves 12-19 as a gap before the file system at 20; the block list test relies on it.
    const uint32_t p[4][4] = {{2, 3, 0, 0}, {5, 2, 0, 0}, {7, 3, 1, 0}, {10, 2, 2, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        s[n + "Start"] = p[i][0];
        s[n + "Size"] = p[i][1];
        s[n + "Attribute"] = p[i][2];
        s[n + "Max Blks"] = p[i][3];
    }
    return s;
}

// Settings and image both have to be in place before rig.Build, which checks them and raises the
// host errors the tests expect.
BadBlockMgr* Build(Rig& rig, const std::map<std::string, unsigned long>& s, uint32_t fsBlocks = 4, unsigned long id = 178) {
    rig.Apply(s);
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), rig.Geo().imgBlocks);
    // The table is a count followed by that many 32-bit entries, here the identity 0, 1, 2... The
    // largest use, 240 entries, takes 4 + 960 = 964 bytes and so stays in the main bytes of its
    // page.
    Put32(&img[kMapOffset], fsBlocks);
    for (uint32_t j = 0; j < fsBlocks; ++j) Put32(&img[kMapOffset + 4 + 4 * j], j);
    rig.Host().SetImage(img);
    return rig.Build(id);
}

TEST(MtkWct, RegistersAndRefusesWhatItCannotLay) {
    {
        Rig rig(Dev());
        BadBlockMgr::BB_QUERY_FN q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(178, &q));
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), "MTK WCT/SE2/CS5 Style");
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_MTK_WCT");
    }
    struct C {
        const char* what;
        // Applied over Format3(): a key already there is replaced, a new one added. 0xDEAD
        // therefore can't serve as a real value in this table.
        std::map<std::string, unsigned long> over;  // 0xDEAD: removed
        std::string text;
    };
    // Each case breaks one rule, but some depend on check order: the ex-header case has no 0x04
    // partition either, yet expects the ex-header text. Its address leaves 100 main bytes in the
    // block. "Feature set" 4 is reported as format 0, so bit 2 is not part of the format. The last
    // case asks for 4096 blocks from physical block 30, which cannot fit in a device of 4096.
    const std::vector<C> cases = {
        {"no Max Partitions", {{"Max Partitions", 0xDEAD}}, "Image Error: Number of Partitions set to 0."},
        {"Max Partitions 0", {{"Max Partitions", 0}}, "Image Error: Number of Partitions set to 0."},
        {"Max Partitions 17", {{"Max Partitions", 17}}, "Image Error: Number of Partitions exceeds 16."},
        {"start past the device", {{"MTK Partition 1 Start", 4097}}, "Partition Address exceeds device size."},
        {"format 0", {{"Feature set", 4}}, "Feature set format 0 is not supported."},
        {"FMD 5.x in format 3", {{"FMD Version", 0x500}}, "FMD Version 0x500 needs format 1 of Feature set."},
        {"format 1 with FMD 4.x", {{"Feature set", 1}}, "Format 3 does not use FMD4x \n"},
        {"format 1 without a file system", {{"Feature set", 1}, {"FMD Version", 0x500}},
         "No file-system partition (attribute 0x04) in format 1."},
        {"U-Image before the last", {{"Feature set", 1}, {"FMD Version", 0x500}, {"MTK Partition 1 Attribute", 0x10},
                                     {"MTK Partition 3 Attribute", 4}, {"MTK Partition 3 Size", 0}, {"Ex-Header Block", 6}},
         "U-Image is not the last code image"},
        {"ex-header past its block", {{"Feature set", 1}, {"FMD Version", 0x500}, {"Ex-Header Addr", 64 * 2048 - 100}},
         "Ex-Header Addr lies beyond its block."},
        {"regions past the device", {{"FileSystem Physical number of Blocks", 256 * 16}}, "File system area exceeds device size."},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        std::map<std::string, unsigned long> s = Format3();
        for (const auto& kv : c.over)
            if (kv.second == 0xDEAD)
                s.erase(kv.first);
            else
                s[kv.first] = kv.second;
        ExpectHostError([&] { Build(rig, s); }, 553, c.text);
    }
}

TEST(MtkWct, HeaderBlocksAndGapsLeaveTheListAndPatternBlocksJoinIt) {
    Rig rig(Dev());
    Build(rig, Format3());
    const auto& on = rig.Host().BlockFlags(1);
    // Headers 0 and 1, both ends of the gap 12-19, the map table's block 25 and the image's last
    // block.
    for (uint32_t b : {0u, 1u, 12u, 19u, 25u, 39u}) EXPECT_EQ(on.count(b), 0u) << b;
    // 20 and 23 are the ends of the four blocks the map lists; 24, just after them, is in no
    // partition or map entry and is still selected as a pattern block.
    for (uint32_t b : {2u, 5u, 11u, 20u, 23u, 24u}) EXPECT_EQ(on.count(b), 1u) << b;
}

TEST(MtkWct, DutRules) {
    Rig rig(Dev());
    Build(rig, Format3(), 240);  // limit 244 - 240 = 4 in the region at 30
    BadMap bad;
    // The region is 30 to 30 + 256 - 1 = 285.
    bad[0] = {30, 31, 32, 33};        // at the limit
    bad[1] = {30, 31, 32, 33, 285};   // one over, the region's last block
    bad[2] = {29, 31, 32, 33, 286};   // outside the region: passes
    // Code area 2-19 on 18 good blocks from 0: 12 bad blocks below 30 put its last block on
    // 29; 13 put it on the region's first block.
    for (uint32_t b = 1; b <= 13; ++b) bad[3].insert(b);
    // PowerUp returns false in the tests without a failing DUT too, so the log is what shows the
    // failures. Comparing it whole also proves that indices 0 and 2 pass.
    EXPECT_FALSE(rig.PowerUp(bad));
    // These messages number the DUTs as 4 - index: bad[1] is DUT3, bad[3] is DUT1. For bad[3],
    // block 0 and blocks 14-30 make the 18 good blocks, hence "currently 30".
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>({"Found too many bad blocks in FS area: 5, on DUT3, max allowed is 4 \n",
                                                         "FS Image start after 30, on DUT1, currently 30 \n"}));
}

// Scheme 185: the same layouts with its own image rules, and not a line on the console.
TEST(MtkWctV306, RulesOfBAndUImagesAndASilentConsole) {
    {
        Rig rig(Dev());
        BadBlockMgr::BB_QUERY_FN q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(185, &q));
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), "MTK WCT/SE2/CS5 Style V306");
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_MTK_WCT_V306");
    }
    // Overrides go in last, so a case can replace the format 1 values as well. No partition has
    // attribute 0x04 by default, which scheme 178 refuses and this one accepts.
    auto format1 = [](std::map<std::string, unsigned long> over) {
        std::map<std::string, unsigned long> s = Format3();
        s["Feature set"] = 1;
        s["FMD Version"] = 0x500;
        s["Ex-Header Block"] = 6;
        for (const auto& kv : over) s[kv.first] = kv.second;
        return s;
    };
    struct C {
        const char* what;
        std::map<std::string, unsigned long> over;
        std::string text;  // empty: builds
    };
    // In the third case partition 2 sits between the two images: a U-Image need not directly
    // precede the B-Image.
    const std::vector<C> cases = {
        {"B-Image before the last", {{"MTK Partition 1 Attribute", 0x80}}, "B-Image is not the last code image"},
        {"U-Image without a B-Image", {{"MTK Partition 1 Attribute", 0x10}}, "U-Image is not the last code image"},
        {"U-Image before a B-Image", {{"MTK Partition 1 Attribute", 0x10}, {"MTK Partition 3 Attribute", 0x80}}, ""},
        {"format 1 without a file system", {}, ""},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        Rig::Console();
        if (c.text.empty()) {
            ASSERT_NE(Build(rig, format1(c.over), 4, 185), nullptr);
            BadMap bad;
            // One bad block in the boot partition (2-4) and one in partition 2 (7-9), so that the
            // silence is tested with blocks to skip.
            bad[1] = {3, 9};
            EXPECT_FALSE(rig.PowerUp(bad));
            // The result is ignored; the call is made because a block without a mapping is where
            // scheme 213 prints a line.
            rig.Translate(30);  // nothing maps it
            // Destroyed before the console is read, so that output from the teardown counts too.
            rig.Destroy();
            // Looks for "MTK" alone; console text without it does not fail the test.
            EXPECT_EQ(Rig::Console().find("MTK"), std::string::npos) << Rig::Console();
        } else {
            ExpectHostError([&] { Build(rig, format1(c.over), 4, 185); }, 553, c.text);
        }
    }
}

}  // namespace
