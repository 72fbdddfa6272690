// The XOR-remapping partition scheme (id 86) at the harness: the window offset by device
// size, the conversions both ways, the sorted remap list and the walk in the processor's
// numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PartitionRule.h"
#include "bbm/BBMgr_QmpBase.h"

namespace {

using bbmtest::Geometry;
using bbmtest::Rig;

Geometry Dev(uint32_t blocks) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.pagesPerBlock = 64;
    g.badMax = 16;
    return g;
}

TEST(BH200_Broadcom, WindowOffsetByDeviceSize) {
    struct Case {
        uint32_t blocks;
        const char* line;
    };
    for (const Case& c : {Case{4096, "m_dev_blocks = 4096, m_dwStartOffset = 0x   0\n"},
                          Case{1024, "m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"},
                          Case{2048, "m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"}}) {
        Rig rig(Dev(c.blocks));
        rig.Apply(bbmtest::QmpSettings({{10, 99, 80}}));
        Rig::Console();
        BadBlockMgr* s = rig.Build(86);
        EXPECT_NE(Rig::Console().find(c.line), std::string::npos) << c.blocks;
        EXPECT_FALSE(s->HasSpecialBBmark());
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    }
}

TEST(BH200_Broadcom, WalksInTheProcessorsNumbering) {
    Rig rig(Dev(4096));
    rig.Apply(bbmtest::QmpSettings({{0, 31, 28}, {4064, 4095, 30}}));
    auto* s = dynamic_cast<BBMgr_QmpBase*>(rig.Build(86));
    ASSERT_NE(s, nullptr);
    // DUT 1: device block 5 is processor block 0xFE5 (4069). DUT 2: device blocks 5 and 4070,
    // in device order, are processor blocks 4069 and 6: the remap list is sorted.
    EXPECT_FALSE(rig.PowerUp({{{}, {5}, {5, 4070}, {}}}));
    EXPECT_EQ(s->BlockMap(1)[4068], 4u);
    EXPECT_EQ(s->BlockMap(1)[4069], 6u);  // processor 4070, device 6
    for (uint32_t l = 4064; l <= 4095; ++l) EXPECT_EQ(s->BlockMap(0)[l], l ^ 0xFE0u) << l;
    for (uint32_t l = 0; l <= 31; ++l) EXPECT_EQ(s->BlockMap(0)[l], l ^ 0xFE0u) << l;
    EXPECT_EQ(s->BlockMap(2)[5], 5u ^ 0xFE0u);
    EXPECT_EQ(s->BlockMap(2)[6], 7u ^ 0xFE0u);
    EXPECT_EQ(s->BlockMap(2)[4069], 6u);
    EXPECT_EQ(s->BlockMap(2)[40], 0xFFFFFFFFu);
    Rig::Console();
    rig.Destroy();
    EXPECT_EQ(Rig::Console(), "BBMgr_BH200_Broadcom: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(rig.Host().LiveAllocs(), 0u);
}

TEST(BH200_Broadcom, PartitionOutOfBlocks) {
    Rig rig(Dev(4096));
    rig.Apply(bbmtest::QmpSettings({{0, 9, 9}}));
    rig.Build(86);
    EXPECT_FALSE(rig.PowerUp({{{}, {}, {}, {4064 ^ 0u, 4065}}}));  // processor 0 and 1
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Not enough blocks in partition 0 on DUT1 \n"});
}

}  // namespace
