// The file-transfer scheme through the engine stand-in: settings and their errors, the host's
// block list, the bad-block limits, the region placement and the pages it builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "MtkPages.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::FlagCall;
using bbmtest::Geometry;
using bbmtest::Rig;
using namespace mtktest;

constexpr uint32_t kPagesHere = 2;  // the harness geometry: 2 pages a block

Geometry Dev(uint32_t imgBlocks = 300) {
    Geometry g;
    g.imgBlocks = imgBlocks;
    return g;
}

// Boot 0-2, partition 2 at 3 with block lists, file system of `regions` regions at 10.
MtkLayout Layout(uint32_t fsBlocks = 4, uint32_t regions = 1, uint32_t size2 = 4) {
    MtkLayout L;
    L.parts.assign(16, MtkPart{});
    L.parts[0] = {0, 3, 1, 0, 0};
    L.parts[1] = {3, size2, 1, 1, 0};
    L.parts[2] = {10, 256 * regions, 0, fsBlocks, 0};
    L.pages = kPagesHere;
    return L;
}

// The image with the file system's position table in its table block.
void SetImage(Rig& rig, const MtkLayout& L, const std::vector<uint32_t>& table) {
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), rig.Geo().imgBlocks);
    const std::size_t at = static_cast<std::size_t>(L.TableBlock()) * rig.Geo().pagesPerBlock * rig.Geo().PageBytes();
    for (uint32_t j = 0; j < table.size(); ++j) Put32(&img[at + 4 * j], table[j]);
    rig.Host().SetImage(img);
}

BadBlockMgr* Build(Rig& rig, const MtkLayout& L, const std::vector<uint32_t>& table) {
    rig.Apply(L.Settings());
    SetImage(rig, L, table);
    return rig.Build(99);
}

TEST(MtkFileTrans, RegistersUnderItsNameAndFile) {
    Rig rig(Dev());
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(99, &q));
    void* v = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "MTK File Trans format");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_MTK");
    Rig::Console();
    Build(rig, Layout(), {0, 1, 2, 3});
    EXPECT_NE(Rig::Console().find("BBMgr_MTK: ctor\n"), std::string::npos);
    rig.Destroy();
    EXPECT_EQ(Rig::Console().rfind("BBMgr_MTK: dtor\nBBMgr_Qualcomm: dtor\n", 0), 0u);
}

TEST(MtkFileTrans, SettingErrors) {
    struct Bad {
        const char* what;
        std::string label;
        unsigned long value;  // 0xDEAD: remove the setting
        std::string text;
    };
    const std::vector<Bad> cases = {
        {"missing", "MTK Partition 1 Start", 0xDEAD, "Missing parameter: MTK Partition 1 Start"},
        {"missing last", "MTK Partition 16 MFlag", 0xDEAD, "Missing parameter: MTK Partition 16 MFlag"},
        {"start past the device", "MTK Partition 2 Start", 4097, "Partition Address exceeds device size."},
        {"start 2^32-2", "MTK Partition 9 Start", 0xFFFFFFFEul, "Partition Address exceeds device size."},
        {"no file system", "MTK Partition 3 CodeFlag", 1, "No partition with CodeFlag 0 (file system)."},
        {"regions past the device", "MTK Partition 3 Size", 256 * 17, "File system area exceeds device size."},
        {"file system blocks past the device", "MTK Partition 3 MFlag", 0xFFFFFFFFul,
         "File system area exceeds device size."},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        std::map<std::string, unsigned long> s = Layout().Settings();
        if (c.value == 0xDEAD)
            s.erase(c.label);
        else
            s[c.label] = c.value;
        rig.Apply(s);
        rig.SetImage();
        ExpectHostError([&] { rig.Build(99); }, 553, c.text);
    }
    // An unused partition's start never raises the device-size error, nor does -1 given as
    // a host-wide unsigned long (the target's settings are 32-bit).
    Rig rig(Dev());
    MtkLayout L = Layout();
    std::map<std::string, unsigned long> st = L.Settings();
    st["MTK Partition 6 Start"] = 0xFFFFFFFFul;
    st["MTK Partition 7 Start"] = static_cast<unsigned long>(-1);
    rig.Apply(st);
    SetImage(rig, L, {0});
    EXPECT_NE(rig.Build(99), nullptr);
}

TEST(MtkFileTrans, HostListHoldsCodeStartsAndPatternImagesOnly) {
    Rig rig(Dev());
    MtkLayout L = Layout(4, 1);
    L.parts[1].size = 3;  // partition 2 ends at 6: 6..9 are the gap
    Build(rig, L, {0, 1, 2, 3});
    std::vector<FlagCall> want = {{1, 0, 1}, {1, 3, 1}, {1, 10 + 4, 1}};
    for (uint32_t b = 6; b < 10; ++b) want.push_back({1, b, 0});
    for (uint32_t b = 15; b < 4096; ++b) want.push_back({1, b, 0});
    want.push_back({-1, 0, 0});
    EXPECT_EQ(rig.Host().flagCalls, want);
}

// The file system's bad-block limit is 244 per region less its blocks.
TEST(MtkFileTrans, FileSystemLimitCountsOnlyTheArea) {
    Rig rig(Dev());
    BadBlockMgr* s = Build(rig, Layout(240, 1), std::vector<uint32_t>(240, 0));
    ASSERT_NE(s, nullptr);
    BadMap bad;
    bad[0] = {11, 12, 13, 14};            // at the limit
    bad[1] = {11, 12, 13, 14, 265};       // one over, the last block of the area
    bad[2] = {9, 11, 12, 13, 14, 266};    // over only with blocks just outside
    bad[3] = {};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(),
              std::vector<std::string>({"Found too many bad blocks in FS area: 5, on DUT3, max allowed is 4 \n"}));
}

TEST(MtkFileTrans, RegionPlacementFollowsThePositionTable) {
    Rig rig(Dev());
    // Values 250 and 251 lie past region 0's capacity: region 0 gets its pattern block and
    // nothing else, region 1 the two blocks.
    MtkLayout L = Layout(2, 2);
    Build(rig, L, {250, 251});
    BadMap bad;
    bad[0] = {10};        // region 0's first block: its pattern block moves on
    bad[1] = {266, 268};  // region 1's first block and one after its pattern block
    EXPECT_FALSE(rig.PowerUp(bad));
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::set<uint32_t> b(bad[d].begin(), bad[d].end());
        std::vector<uint32_t> map = ExpectedMap(L, b, {250, 251});
        for (uint32_t l : {10u, 11u, 12u, 13u}) EXPECT_EQ(rig.Translate(l)[d], map[l]) << l;
    }
    EXPECT_EQ(rig.Translate(12)[0], 11u);   // pattern of region 0
    EXPECT_EQ(rig.Translate(13)[1], 267u);  // pattern of region 1
    EXPECT_EQ(rig.Translate(10)[1], 269u);  // first data block of region 1
    // A logical block nothing maps goes to the last device block.
    EXPECT_EQ(rig.Translate(20)[2], 4095u);
}

TEST(MtkFileTrans, PositionTablesThatWouldOverlapFailTheDut) {
    struct C {
        const char* what;
        uint32_t regions;
        std::vector<uint32_t> table;
        int entry;
    };
    const std::vector<uint32_t> full(244, 0);  // region 0 holds 243 with its one bad block
    const std::vector<C> cases = {
        {"past the last region", 1, {0, 244}, 1},
        {"a region back", 2, {300, 0}, 1},
        {"more than a region holds", 2, full, 243},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        Build(rig, Layout(static_cast<uint32_t>(c.table.size()), c.regions), c.table);
        BadMap bad;
        for (auto& b : bad) b = {20};
        EXPECT_FALSE(rig.PowerUp(bad));
        ASSERT_EQ(rig.NotifyLog().size(), 4u);
        EXPECT_EQ(rig.NotifyLog()[0],
                  "FS position table entry " + std::to_string(c.entry) + " does not fit in the FS area, on DUT4 \n");
    }
    // The host's refusal stops the scan.
    Rig rig(Dev());
    Build(rig, Layout(2, 1), {0, 244});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_TRUE(rig.PowerUp(BadMap{}));
    EXPECT_EQ(rig.NotifyLog().size(), 1u);
}

TEST(MtkFileTrans, TableBeyondTheImageIsAnError) {
    Rig rig(Dev(12));  // the table block (14) lies past the image
    rig.Apply(Layout().Settings());
    rig.SetImage();
    rig.Build(99);
    ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 553, "FS position table lies beyond the image.");
}

std::vector<uint8_t> ImagePage(Rig& rig, unsigned long block, unsigned long page) {
    const uint8_t* p = &rig.Host().Image()[(block * rig.Geo().pagesPerBlock + page) * rig.Geo().PageBytes()];
    return std::vector<uint8_t>(p, p + rig.Geo().PageBytes());
}

TEST(MtkFileTrans, BlockListOfAWholePageKeepsEveryEntry) {
    // A partition of 512 blocks: page 0 covers all of it. The loader needs those entries;
    // leaving the page as the image holds it would hand it the image's placeholder.
    Geometry g = Dev(600);
    g.pagesPerBlock = 4;  // page 1 is not the partition page
    Rig rig(g);
    MtkLayout L = Layout(2, 1, 512);
    L.parts[2].start = 520;
    Build(rig, L, {0, 1});
    BadMap bad;
    bad[0] = {4, 300};
    EXPECT_FALSE(rig.PowerUp(bad));
    std::vector<uint8_t> p0 = PageOf(rig, 3, 0);
    std::set<uint32_t> b(bad[0].begin(), bad[0].end());
    for (uint32_t i = 0; i < 512; ++i) EXPECT_EQ(Le32(&p0[4 * i]), KthGood(b, 0, 4 + i)) << i;
    // The next page starts at the partition's end: no entries, the image's data with the
    // page's codes.
    std::vector<uint8_t> p1 = PageOf(rig, 3, 1);
    std::vector<uint8_t> want = ImagePage(rig, 3, 1);
    FirstSpare(want.data(), false, 0);
    EXPECT_EQ(p1, want);
}

TEST(MtkFileTrans, BootPageOfAOneBlockFirstPartitionHoldsZeros) {
    Rig rig(Dev());
    MtkLayout L = Layout();
    L.parts[0].size = 1;
    Build(rig, L, {0, 1, 2, 3});
    EXPECT_FALSE(rig.PowerUp(BadMap{}));
    std::vector<uint8_t> want = ImagePage(rig, 0, 0);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t k = 0; k < 12; ++k) want[64 * c + 50 + k] = 0;
    FirstSpare(want.data(), false, 0);
    EXPECT_EQ(PageOf(rig, 0, 0), want);
}

}  // namespace
