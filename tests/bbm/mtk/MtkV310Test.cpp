// The V310 scheme through the engine stand-in: the image checks and their errors, and its
// power-up detection (the dummy block's re-mark indicator) fed with made-up compare results.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using mtktest::Put16;
using mtktest::Put32;

constexpr uint32_t kP = 64, kR = 2112;

Geometry Dev() {
    Geometry g;
    g.imgBlocks = 30;
    g.pagesPerBlock = kP;
    return g;
}

struct Im {
    std::map<int, uint32_t> u16, u32;  // header fields to change
    std::vector<std::vector<uint32_t>> boot = {{1, 1, 0, 0}}, images = {{2, 1, 0, 0}};
};

BadBlockMgr* Build(Rig& rig, const Im& im) {
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), rig.Geo().imgBlocks);
    uint8_t* h = img.data();
    Put16(h, 2048);
    Put16(h + 2, kP * 2048 / 1024);
    h[8] = 8;
    h[9] = h[10] = h[11] = 0;
    Put16(h + 0x0c, 0x500);
    Put16(h + 0x0e, 3);
    Put32(h + 0x10, 1);
    Put32(h + 0x20, kR);
    Put32(h + 0x24, 2 * kR);
    Put32(h + 0x28, 3 * kR);
    Put16(h + 0x2c, static_cast<uint32_t>(im.boot.size()));
    Put16(h + 0x2e, static_cast<uint32_t>(im.images.size()));
    for (std::size_t i = 0; i < im.boot.size(); ++i)
        for (int k = 0; k < 4; ++k) Put32(h + kR + 16 * i + 4 * k, im.boot[i][k]);
    for (std::size_t i = 0; i < im.images.size(); ++i)
        for (int k = 0; k < 4; ++k) Put32(h + 2 * kR + 16 * i + 4 * k, im.images[i][k]);
    Put32(h + 3 * kR, 10);
    for (uint32_t i = 0; i < 10; ++i) Put32(h + 3 * kR + 4 + 4 * i, i);
    for (const auto& kv : im.u16) Put16(h + kv.first, kv.second);
    for (const auto& kv : im.u32) Put32(h + kv.first, kv.second);
    rig.Host().SetImage(img);
    // The host keeps its block lists, as the job runner's does: a block the scheme switched
    // off is no longer selected, committed or not.
    rig.Host().UseBlockLists(4096);
    return rig.Build(232);
}

TEST(MtkV310, ImageChecks) {
    struct C {
        const char* what;
        Im im;
        std::string text;
    };
    Im pageSize, fdm, ecc, imex, feature, dummy, bimage, uimage, fsPast;
    pageSize.u16[0] = 4096;
    fdm.u16[0x0c] = 0x400;
    ecc.u16[0x0e] = 2;
    imex.u32[0x10] = 2;
    feature.u32[0x08] = 8 | 1 << 8;
    dummy.boot = {{0, 2, 0, 0}};
    bimage.images = {{2, 1, 0x80, 0}, {3, 1, 0, 0}};
    uimage.images = {{2, 1, 0x10, 0}, {3, 1, 0, 0}};
    fsPast.images = {{2, 1, 0, 0}, {3, 1, 0x04, 0}};  // its region header (the image's pattern) runs past it
    const std::vector<C> cases = {
        {"page size", pageSize, "IM File is unmatch with device"},
        {"FDM version", fdm, "IM File is not supported"},
        {"ECC version", ecc, "IM File is not supported"},
        {"IMEX version", imex, "IM File is not supported"},
        {"feature set", feature, "IM File is not supported"},
        {"boot entry on block 0", dummy, "DummyBlk shouldn't be programmed!"},
        {"B-Image first", bimage, "B-Image is not the last code image"},
        {"U-Image without B-Image", uimage, "U-Image is not the last code image"},
        {"region past its image", fsPast, "IM File Error.\n"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        ExpectHostError([&] { Build(rig, c.im); }, 553, c.text);
    }
    Rig rig(Dev());
    BadBlockMgr* s = Build(rig, Im{});
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
    // Block 0 (the dummy block) and the boot and code images join the list; the rest leave it.
    const auto& on = rig.Host().BlockFlags(1);
    for (uint32_t b : {0u, 1u, 2u}) EXPECT_EQ(on.count(b), 1u) << b;
    for (uint32_t b : {3u, 10u, 29u}) EXPECT_EQ(on.count(b), 0u) << b;
}

// One detection pass: per block the two queries, whose compare results say per DUT whether
// the indicator differed from the erased value (query 0) and from the re-mark value (query 1).
bool Detect(BadBlockMgr* s, const std::function<int(int dut, uint32_t block)>& state, std::vector<uint8_t>& info) {
    // state: 0 erased, 1 the dummy's re-mark value, 2 neither (a bad block)
    std::vector<unsigned short> exp(2112), mask(2112), res(2112);
    for (uint32_t b = 0; b < 4096; ++b) {
        for (int q = 0; q < 2; ++q) {
            int page = -1;
            s->BB_MarkQueryPage(q, static_cast<int>(b), page, exp.data(), mask.data());
            EXPECT_EQ(page, 0);
            if (b == 0) {
                EXPECT_EQ(exp[0x200], q == 0 ? 0xFF : 0x34);
                EXPECT_EQ(exp[0x201], q == 0 ? 0xFF : 0x12);
                EXPECT_EQ(mask[0x200], 0xFF00);
            }
            unsigned short bits = 0;
            for (int d = 0; d < 4; ++d) {
                const int st = state(d, b);
                const bool differs = q == 0 ? st != 0 : st != 1;
                if (differs) bits = static_cast<unsigned short>(bits | (1u << d));
            }
            std::fill(res.begin(), res.end(), 0);
            res[0x200] = res[0x201] = bits;
            s->BB_MarkAnalyzePageResult(q, static_cast<int>(b), res.data());
        }
    }
    info.assign(4096, 0xEE);
    return s->BB_GetBadBlockInfo(info.data());
}

TEST(MtkV310, PowerUpFindsTheDummyBelowTheBadBlocksAtTheTop) {
    Rig rig(Dev());
    BadBlockMgr* s = Build(rig, Im{});
    std::vector<uint8_t> info;
    // Programmed devices: DUT d has bad blocks 4095 - d .. 4095 above its dummy, and block 7.
    auto programmed = [](int d, uint32_t b) {
        if (b > 4095u - d || b == 7) return 2;
        return b == 4095u - d ? 1 : 0;
    };
    ASSERT_TRUE(Detect(s, programmed, info));
    EXPECT_EQ(info[7], 0x0F);
    EXPECT_EQ(info[4095], 0x0E);  // DUT 0's dummy is 4095: not bad
    EXPECT_EQ(info[4094], 0x0C);
    EXPECT_EQ(info[100], 0x00);
    // Blank devices: the top block reads erased.
    EXPECT_FALSE(Detect(s, [](int, uint32_t) { return 0; }, info));
    EXPECT_EQ(info[0], 0xEE);  // not written
    // A DUT with no block carrying either value.
    const std::size_t logBefore = rig.Host().EventLog().size();
    EXPECT_FALSE(Detect(s, [&](int d, uint32_t b) { return d == 2 ? 2 : programmed(d, b); }, info));
    ASSERT_GT(rig.Host().EventLog().size(), logBefore);
    EXPECT_EQ(rig.Host().EventLog().back(), "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 2\n");
    ExpectHostError([&] { s->BB_MarkAnalyzePageResult(0, 4096, std::vector<unsigned short>(2112).data()); }, 553,
                    "Parament Error");
}

}  // namespace
