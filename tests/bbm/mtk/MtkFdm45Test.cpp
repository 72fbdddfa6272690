// The FDM 4.5 scheme through the engine stand-in: what it adds to the file-transfer layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::FlagCall;
using bbmtest::Geometry;
using bbmtest::Rig;
using namespace mtktest;

Geometry Dev() {
    Geometry g;
    // The image must reach past the layout's table block, because Build writes the position table
    // into it without a bounds check.
    g.imgBlocks = 300;
    return g;
}

// Code partitions lie at blocks 0-2, 3-4, 5-7 and 10-11, and the file system starts at 20. That
// leaves the gaps 8-9 and 12-19. The third partition uses 3 blocks but reserves 6, which matters
// with feature 0, the FOTA mode.
MtkLayout Layout(uint32_t feature) {
    MtkLayout L;
    L.fdm45 = true;
    L.feature = feature;
    L.version = 1;
    L.pages = 2;
    L.parts.assign(16, MtkPart{});
    L.parts[0] = {0, 3, 1, 0, 0};
    L.parts[1] = {3, 2, 1, 0, 0};
    L.parts[2] = {5, 3, 1, 1, 6};
    L.parts[3] = {10, 2, 1, 2, 0};
    L.parts[4] = {20, 256, 0, 0, 2};
    return L;
}

// Entries in `over` replace the layout's settings by label; the value 0xDEAD removes the setting
// instead, so it cannot be used as a real value.
BadBlockMgr* Build(Rig& rig, const MtkLayout& L, std::map<std::string, unsigned long> over = {}) {
    std::map<std::string, unsigned long> s = L.Settings();
    for (const auto& kv : over) {
        if (kv.second == 0xDEAD)
            s.erase(kv.first);
        else
            s[kv.first] = kv.second;
    }
    rig.Apply(s);
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), rig.Geo().imgBlocks);
    const std::size_t at = static_cast<std::size_t>(L.TableBlock()) * rig.Geo().pagesPerBlock * rig.Geo().PageBytes();
    // The position table has two entries here, 0 and 1. It must be in the image before the image
    // goes to the host.
    Put32(&img[at], 0);
    Put32(&img[at + 4], 1);
    rig.Host().SetImage(img);
    return rig.Build(157);
}

TEST(MtkFdm45, RegistersAndPrintsNoSetupLines) {
    Rig rig(Dev());
    BadBlockMgr::BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(157, &q));
    void* v = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "MTK NAND FDM 4.5");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_MTK_FDM45");
    // Reading the console also empties it. This call drops earlier output, so that the
    // constructor's line can be expected at position 0.
    Rig::Console();
    Build(rig, Layout(0));
    BadMap bad;
    bad[0] = {21};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(Rig::Console().find("BBMgr_MTK_FDM45: ctor\n"), 0u);
    EXPECT_EQ(Rig::Console(), "");
    rig.Destroy();
    // Searching backwards from position 0 matches only at the start, so other text may follow. The
    // scheme's own destructor prints before that of its base.
    EXPECT_EQ(Rig::Console().rfind("BBMgr_MTK_FDM45: dtor\nBBMgr_Qualcomm: dtor\n", 0), 0u);
}

TEST(MtkFdm45, SettingErrors) {
    const std::vector<std::pair<std::string, std::string>> missing = {
        {"Version", "Missing parameter: Version"},
        {"Feature set", "Missing parameter: Feature set"},
        {"MTK Partition 7 Max blocks", "Missing parameter: MTK Partition 7 Max blocks"},
        {"MTK Partition 2 MRFlag", "Missing parameter: MTK Partition 2 MRFlag"},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.first);
        Rig rig(Dev());
        ExpectHostError([&] { Build(rig, Layout(0), {{m.first, 0xDEAD}}); }, 553, m.second);
    }
    // A code partition after one whose CodeFlag is not 1 would get no blocks in FOTA mode.
    {
        Rig rig(Dev());
        ExpectHostError([&] { Build(rig, Layout(0), {{"MTK Partition 4 CodeFlag", 2}}); }, 553,
                        "Code partitions must follow each other with CodeFlag 1.");
    }
    Rig plain(Dev());
    // The same CodeFlag is accepted with feature 1, so the rule binds FOTA mode only.
    EXPECT_NE(Build(plain, Layout(1), {{"MTK Partition 4 CodeFlag", 2}}), nullptr);
}

TEST(MtkFdm45, FotaGapsBetweenReservedPartitionsLeaveTheList) {
    Rig rig(Dev());
    Build(rig, Layout(0));
    const auto& calls = rig.Host().flagCalls;
    // Blocks 8 and 9 are the whole gap before partition 4; 12 and 19 are the two ends of the gap
    // before the file system.
    for (uint32_t b : {8u, 9u, 12u, 19u}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), FlagCall{1, b, 0}), calls.end()) << b;
        // The recorded call alone would not show that the block stays off the list, as a later
        // call could set the flag again.
        EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 0u) << b;
    }
    EXPECT_FALSE(rig.PowerUp(BadMap{}));
    // Partition 3 at block 5 reserves 6: partition 4 starts at 11, not after the 3 it uses.
    EXPECT_EQ(rig.Translate(10)[0], 11u);
    EXPECT_EQ(rig.Translate(8)[0], 4095u);  // a gap block: mapped to nothing
}

TEST(MtkFdm45, FotaWithoutReservationsMapsAsPlainMode) {
    MtkLayout L = Layout(0);
    L.parts[2].maxBlocks = 0;
    BadMap bad;
    // One bad block each in partition 1, partition 3, the gap after it and the file system area,
    // so that a shift in any of them would show.
    bad[1] = {2, 6, 9, 22};
    std::vector<std::array<unsigned long, 4>> maps[2];
    // The feature value is also the index into `maps`: 0 for FOTA, 1 for plain mode.
    for (uint32_t feature : {0u, 1u}) {
        L.feature = feature;
        Rig rig(Dev());
        Build(rig, L);
        EXPECT_FALSE(rig.PowerUp(bad));
        // Logical blocks 0-23 take in the code partitions, both gaps and the start of the file
        // system, each with its block on all four devices.
        for (uint32_t b = 0; b < 24; ++b) maps[feature].push_back(rig.Translate(b));
    }
    EXPECT_EQ(maps[0], maps[1]);
}

}  // namespace
