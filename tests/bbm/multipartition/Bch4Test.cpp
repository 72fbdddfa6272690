// The multiple-style scheme with the flash bad-block table (id 249) at the harness: the
// table's placement, its page read back through the table-style slots, the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bch4TableReader.h"
#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

constexpr uint32_t kN = 4096;

Geometry Dev() {
    Geometry g;
    g.devBlocks = kN;
    g.imgBlocks = kN;
    g.badMax = 16;
    return g;
}

bbmtest::Settings Parts() {
    return {{"ALG_MBBS: Partition 0 Start", 0},   {"ALG_MBBS: Partition 0 Length", 6},
            {"ALG_MBBS: Partition 0 Size", 6},    {"ALG_MBBS: Partition 1 Start", 6},
            {"ALG_MBBS: Partition 1 Length", 50}, {"ALG_MBBS: Partition 1 Size", 60}};
}

// The table pages a socket receives, by physical block.
std::map<uint32_t, std::vector<uint8_t>> TablePages(const bbmtest::DeviceImage& dev) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    for (const auto& blk : dev)
        if (blk.first >= kN - 4 && blk.second.count(0) != 0) out[blk.first] = blk.second.at(0).bytes;
    return out;
}

TEST(MBBS_MPF_BCH4, TablesWrittenAndReadBack) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(Parts());
    BadBlockMgr* s = rig.Build(249);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    EXPECT_FALSE(s->HasSpecialBBmark());
    const BadMap bad = {{{}, {3, 100, 4095}, {2048, 4094, 4093}, {kN - 1, kN - 2, kN - 3}}};
    s->BB_InitialHandleBBMark();
    EXPECT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const uint32_t main[4] = {kN - 1, kN - 2, kN - 1, kN - 4};
    const uint32_t mirror[4] = {kN - 2, kN - 3, kN - 4, 0xFFFFFFFFu};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        auto pages = TablePages(dev[d]);
        ASSERT_EQ(pages.count(main[d]), 1u);
        const auto t = multipartition::ReadBch4Table(pages[main[d]].data(), kN);
        EXPECT_EQ(t.problem, "");
        EXPECT_EQ(t.magic, "Bbt0");
        EXPECT_EQ(t.version, 0);
        EXPECT_EQ(t.bad, bad[d]);
        EXPECT_EQ(pages.count(mirror[d]), mirror[d] == 0xFFFFFFFFu ? 0u : 1u);
        if (mirror[d] != 0xFFFFFFFFu) {
            EXPECT_EQ(multipartition::ReadBch4Table(pages[mirror[d]].data(), kN).magic, "1tbB");
        }
        // The factory mark position (physical 2048) reads 0xFF.
        EXPECT_EQ(pages[main[d]][2048], 0xFF);
    }
    // Read back as the engine does: page 0 of block location - i, one 16-bit word a byte.
    EXPECT_TRUE(s->BB_InitialHandleBBMark());
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned short> w[4];
        unsigned short* words[4];
        int blk = -1, pg = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, blk, pg), 1);
        EXPECT_EQ(blk, static_cast<int>(kN - 1) - i);
        for (int d = 0; d < 4; ++d) {
            auto pages = TablePages(dev[d]);
            w[d].assign(2112, 0xFFFF);
            if (pages.count(static_cast<uint32_t>(blk)) != 0)
                for (int k = 0; k < 2112; ++k) w[d][k] = pages[static_cast<uint32_t>(blk)][k];
            words[d] = w[d].data();
        }
        if (s->BB_TableAnalyzeResult(i, words) == 0) break;
    }
    std::vector<unsigned char> info(kN, 0);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
    for (int d = 0; d < 4; ++d)
        for (uint32_t b = 0; b < kN; ++b) EXPECT_EQ((info[b] >> d) & 1, bad[d].count(b)) << d << " " << b;
}

}  // namespace
