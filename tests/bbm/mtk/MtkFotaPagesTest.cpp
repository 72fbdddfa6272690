// The FOTA super-block page builders in the formats the FDM 4.5 scheme does not reach:
// format 1 with and without a U-Image, attribute 0x08, negative counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../jobs/mtk/MtkRule.h"
#include "bbm/schemes/mtk/MtkFotaPages.h"

namespace {

using namespace mtktest;

struct Table {
    uint32_t start[16] = {}, size[16] = {}, attr[16] = {}, maxb[16] = {};
    std::vector<uint32_t> map;
    mtk::FotaPartitions Make(int format, uint32_t C) {
        mtk::FotaPartitions f;
        f.format = format;
        f.C = C;
        f.start = start;
        f.size = size;
        f.attr = attr;
        f.maxBlocks = maxb;
        f.map = map.data();
        f.mapBlocks = static_cast<uint32_t>(map.size());
        return f;
    }
};

// Six code partitions of 4 blocks from block 0; block b maps to 1000 + 2b.
Table Six() {
    Table t;
    for (uint32_t i = 0; i < 16; ++i) {
        t.start[i] = 4 * i;
        t.size[i] = 4;
    }
    t.map.resize(100);
    for (uint32_t b = 0; b < 100; ++b) t.map[b] = 1000 + 2 * b;
    return t;
}

TEST(MtkFotaPages, ListPageFormatOneSkipsItsOwnPartitionAndHonoursAttributes) {
    Table t = Six();
    t.attr[3] = 0x08 | 0x02;  // start again at 8-11, RESB
    t.attr[4] = 0x01;
    std::vector<uint8_t> page(2112, 0xA5);
    mtk::MakeListPage(page.data(), t.Make(1, 6));
    EXPECT_EQ(Le32(&page[8]), 1000u + 2 * 12);  // entry 0's value overwritten by partition 3's
    EXPECT_EQ(Le32(&page[16 + 8]), 1000u + 2 * 12);
    EXPECT_EQ(std::memcmp(&page[16 + 12], "RESB", 4), 0);
    EXPECT_EQ(std::memcmp(&page[32 + 12], "ENFB", 4), 0);
    EXPECT_EQ(Le32(&page[48 + 8]), 1000u + 2 * 20);  // index 5, the last below L = 6
    EXPECT_EQ(Le32(&page[64 + 8]), 0u);
    EXPECT_EQ(page[64 + 12], 0xA5);  // no tag: as in the image
    EXPECT_EQ(Le32(&page[160]), 4u);
}

TEST(MtkFotaPages, CountsBelowZeroAreTwosComplement) {
    Table t = Six();
    std::vector<uint8_t> page(2112, 0);
    mtk::MakeListPage(page.data(), t.Make(2, 1));
    EXPECT_EQ(Le32(&page[160]), 0xFFFFFFFFu);
    mtk::MakeSpacePage(page.data(), t.Make(2, 1));
    EXPECT_EQ(Le32(&page[4]), 0xFFFFFFFFu);
}

TEST(MtkFotaPages, SpacePageUImageSlotAndChecksum) {
    Table t = Six();
    t.attr[5] = 0x10;  // the last code partition is the U-Image
    t.maxb[3] = 7;
    std::vector<uint8_t> page(2112, 0x5A);
    mtk::MakeSpacePage(page.data(), t.Make(1, 6));
    EXPECT_EQ(Le32(&page[4]), static_cast<uint32_t>(6 - 4));
    // Format 1 lists partitions from index 3; L = 5 with the U-Image.
    EXPECT_EQ(Le32(&page[8]), 1000u + 2 * 12);
    EXPECT_EQ(Le32(&page[12]), 1000u + 2 * 15);
    EXPECT_EQ(Le32(&page[16]), 1000u + 2 * 12 + 6);  // reservation end
    EXPECT_EQ(Le32(&page[20]), 1000u + 2 * 16);
    for (int b = 32; b < 44; ++b) EXPECT_EQ(page[b], 0) << b;  // index 5 is at L
    EXPECT_EQ(Le32(&page[128]), 1000u + 2 * 20);
    EXPECT_EQ(Le32(&page[132]), 1000u + 2 * 23);
    for (int b = 136; b < 144; ++b) EXPECT_EQ(page[b], 0xFF);
    for (int b = 192; b < 268; ++b) EXPECT_EQ(page[b], 0);
    uint32_t sum = 0;
    for (int w = 0; w < 67; ++w) sum += Le32(&page[4 * w]);
    EXPECT_EQ(Le32(&page[268]), sum);
    EXPECT_EQ(Le32(&page[0]), 0x5A5A5A5Au);  // bytes 0-3 as in the image, and counted
    // Without a U-Image the slot is all 0xFF.
    t.attr[5] = 0;
    mtk::MakeSpacePage(page.data(), t.Make(2, 6));
    for (int b = 128; b < 144; ++b) EXPECT_EQ(page[b], 0xFF);
}

TEST(MtkFotaPages, HeaderHasNoTerminatingZero) {
    std::vector<uint8_t> page(2112, 0x11);
    mtk::MakeListHeaderPage(page.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(page[31], 0x11);
}

}  // namespace
