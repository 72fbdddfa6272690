// The MLC skip schemes' page rules through the engine stand-in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Mlc() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 64;
    g.pagesPerBlock = 128;  // the targets' page count, where 126 and 127 exist
    g.badMax = 8;
    return g;
}

struct FixedRule {
    const char* name;
    unsigned long id;
    std::set<uint32_t> leftOut;  // of logical block 0
};
const std::set<uint32_t> kMlcSet = {2, 3, 4, 5, 126, 127};
const std::set<uint32_t> kMlc2Set = {4, 5, 6, 7, 8, 9, 126, 127};

class FixedPages : public ::testing::TestWithParam<FixedRule> {};

TEST_P(FixedPages, BlockZeroKeepsItsPagesErasedOnEverySocket) {
    const FixedRule& r = GetParam();
    const Geometry g = Mlc();
    Rig rig(g);
    rig.SetImage(8);
    rig.Build(r.id);
    BadMap bad;
    bad[1] = {1, 2};
    bad[3] = {7};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 56u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 56u);
    ImagePageInfo info{};
    const auto& img = rig.Host().Image();
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    info.num_blocks = 8;
    for (uint32_t b : {0u, 1u})
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
            unsigned char* data[4] = {};
            rig.Scheme()->PageDataGet(b, p, mode, data, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            const bool out = b == 0 && r.leftOut.count(p) != 0;
            const unsigned char* want = img.data() + (b * g.pagesPerBlock + p) * g.PageBytes();
            for (int d = 0; d < 4; ++d) EXPECT_EQ(data[d], out ? nullptr : want) << b << "/" << p;
            // Reads see the image's page wherever it is.
            unsigned char* read = nullptr;
            rig.Scheme()->PageDataGetRead(b, p, read, info);
            EXPECT_EQ(read, want);
        }
    // Plain skipping on each socket.
    EXPECT_EQ(rig.Translate(1), (std::array<unsigned long, 4>{1, 3, 1, 1}));
    EXPECT_EQ(rig.Translate(7), (std::array<unsigned long, 4>{7, 9, 7, 8}));
}

TEST_P(FixedPages, TranslationPastTheDeviceEndIsError40WithTheSchemesFile) {
    Rig rig(Mlc());
    rig.SetImage(2);
    rig.Build(GetParam().id);
    BadMap bad;
    bad[2] = {60, 61, 62, 63};
    rig.PowerUp(bad);
    try {
        rig.Translate(60);
        ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.file, GetParam().name);
        EXPECT_EQ(e.text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, FixedPages,
                         ::testing::Values(FixedRule{"BBMgr_Skip_MLC", 98, kMlcSet},
                                           FixedRule{"BBMgr_Skip_MLC2", 138, kMlc2Set},
                                           FixedRule{"BBMgr_Skip_MLC4", 176, kMlc2Set},
                                           FixedRule{"BBMgr_Skip_MLC5", 186, kMlc2Set}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SkipMlc3, BlankPagesAreLeftOutOnlyWhileProgramming) {
    Geometry g = Mlc();
    g.pagesPerBlock = 4;
    Rig rig(g);
    auto img = bbmtest::MakeImage(g, 2);
    const uint32_t pb = g.PageBytes();
    std::fill(img.begin() + 1 * pb, img.begin() + 2 * pb, 0xFF);      // page 1: blank
    std::fill(img.begin() + 2 * pb, img.begin() + 3 * pb, 0xFF);      // page 2: blank but one spare byte
    img[3 * pb - 1] = 0xFE;
    std::fill(img.begin() + 5 * pb, img.begin() + 6 * pb, 0xFF);      // block 1 page 1: blank
    rig.Host().SetImage(img);
    rig.Build(139);
    rig.PowerUp(BadMap{});
    ImagePageInfo info{};
    const auto& im = rig.Host().Image();
    info.beg_data_p = const_cast<unsigned char*>(im.data());
    info.end_data_p = info.beg_data_p + im.size() - 1;
    info.num_blocks = 2;
    for (uint32_t op : {3u, 5u, 13u}) {
        rig.Host().SetCurOp(op);
        for (uint32_t page = 0; page < 8; ++page) {
            BadBlockMgr::DATA_MODE_E mode;
            unsigned char* data[4] = {};
            rig.Scheme()->PageDataGet(page / 4, page % 4, mode, data, info);
            const bool out = op == 3 && (page == 1 || page == 5);
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(data[d], out ? nullptr : im.data() + page * pb) << "op " << op << " page " << page;
        }
    }
    EXPECT_NE(Rig::Console().find("Page Skip on Blk = 1, Page = 1\n"), std::string::npos);
}

}  // namespace
