// Skip_MX31 through the engine stand-in: the four top blocks, the per-socket boot copies
// read back by a reader written from their layout, and the host's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "tests/jobs/skip/SkipReaders.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// One boot copy fills a whole block in this geometry: 8 pages of 2112 bytes are 16896. It is also
// 32 sectors of 528 bytes.
constexpr uint32_t kCopy = 16896;

// The image is as long as the device because BootImage writes its table into block 60, which a
// shorter image would not contain. With badMax 4, blocks 56 to 59 lie between the ordinary blocks
// and the top four.
Geometry Dev() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 64;
    g.pagesPerBlock = 8;
    g.badMax = 4;
    return g;
}

// Slots are 48 bytes apart in the data, and from slot 9 on the offset also steps over the 16 bytes
// at 512 to 527 that end the first sector. Slot 8 is at 480, slot 9 at 112 + 432 = 544, not 528.
uint32_t SlotAt(int j) { return j <= 8 ? 96 + 48 * j : 112 + 48 * j; }
// The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Only the first of the top four blocks gets the signature and the slots. A slot is used when its
// word at +4 is 0, and the word at +8 is its block number: 10, 11, 12 and slotB3 for slots 0 to 3.
std::vector<uint8_t> BootImage(const Geometry& g, uint32_t slotB3) {
    std::vector<uint8_t> img = bbmtest::MakeImage(g, g.imgBlocks);
    uint8_t* c = &img[static_cast<std::size_t>(g.devBlocks - 4) * g.pagesPerBlock * g.PageBytes()];
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::memcpy(c, sig, 4);
    for (int j = 0; j < 16; ++j) {
        Put32(c + SlotAt(j) + 4, j < 4 ? 0 : 0xFF);  // slots 0-3 used
        Put32(c + SlotAt(j) + 8, j == 3 ? slotB3 : 10 + j);
    }
    return img;
}

TEST(Mx31, BootCopiesPerSocket) {
    const Geometry g = Dev();
    Rig rig(g);
    // Slot 3 names block 60, so its translation has to follow the shifted top blocks too: 59 on
    // DUT 0, 60 on DUT 1.
    rig.Host().SetImage(BootImage(g, 60));
    rig.Build(134);
    BadMap bad;
    bad[0] = {63};
    bad[1] = {2, 11, 12};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(63), (std::array<unsigned long, 4>{62, 63, 63, 63}));
    EXPECT_EQ(rig.Translate(60), (std::array<unsigned long, 4>{59, 60, 60, 60}));
    EXPECT_EQ(rig.Translate(56)[1], 59u);  // the room's top four: off in the host's list
    auto dev = rig.Receive();
    const auto& img = rig.Host().Image();
    // The copy read from logical block 63 is compared with image block 60, the one that holds the
    // table.
    const uint8_t* orig = &img[static_cast<std::size_t>(60) * 8 * g.PageBytes()];
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const uint32_t top = static_cast<uint32_t>(rig.Translate(63)[d]);
        std::vector<uint8_t> c;
        for (uint32_t p = 0; p < 8; ++p) {
            ASSERT_EQ(dev[d][top][p].imagePage, -1);
            c.insert(c.end(), dev[d][top][p].bytes.begin(), dev[d][top][p].bytes.end());
        }
        ASSERT_EQ(c.size(), kCopy);
        // The word at 52 is the physical place of block 56: 56 on DUT 0, 59 on DUT 1 after its
        // three bad blocks.
        EXPECT_EQ(Get32(&c[52]), rig.Translate(56)[d]);
        EXPECT_EQ(Get32(&c[68]), bad[d].size());
        for (int j = 0; j < 16; ++j) {
            const uint32_t b = Get32(orig + SlotAt(j) + 8);
            // Unused slots 4 to 15 must keep their numbers; only the used ones are translated for
            // the socket.
            EXPECT_EQ(Get32(&c[SlotAt(j) + 8]), j < 4 ? rig.Translate(b)[d] : b) << j;
        }
        // The first 12 sectors, 6336 bytes or three pages, must carry codes that match the patched
        // bytes, not the image's.
        for (uint32_t k = 0; k < 12; ++k) {
            const uint32_t e = c[528 * k + 518] | (c[528 * k + 519] << 8) | (c[528 * k + 520] << 16);
            EXPECT_EQ(e, skipreaders::SectorEcc(&c[528 * k])) << k;
            EXPECT_EQ(c[528 * k + 521] | (c[528 * k + 522] << 8), static_cast<int>(skipreaders::ThreeByteEcc(&c[528 * k + 512]))) << k;
        }
    }
    EXPECT_EQ(Get32(&dev[1][rig.Translate(62)[1]][0].bytes[SlotAt(0) + 8]), 13u);  // 10 past 2, 11, 12
    EXPECT_EQ(Get32(&dev[1][rig.Translate(62)[1]][0].bytes[SlotAt(2) + 8]), 15u);  // 12 past 2, 11, 12
}

TEST(Mx31, HostListLeavesTheGapOut) {
    Rig rig(Dev());
    rig.Host().SetImage(BootImage(Dev(), 5));
    rig.Build(134);
    std::vector<bbmtest::FlagCall> want;
    // The gap is 56 to 59: the top four blocks and badMax, also 4, are taken from 64.
    for (uint32_t b = 0; b < 64; ++b) want.push_back({1, b, b < 56 || b >= 60 ? 1 : 0});
    want.push_back({-1, 0, 0});
    EXPECT_EQ(rig.Host().flagCalls, want);
}

TEST(Mx31, BrokenImagesAndSettings) {
    const Geometry g = Dev();
    {
        Rig rig(g);
        rig.SetImage();  // no signature
        ExpectHostError([&] { rig.Build(134); }, 40, "");
    }
    {
        Rig rig(g);
        // Block 63 is the last one on the device, so 64 is the smallest number out of range. Build
        // accepts it; the error comes at power-up, when the slots are translated.
        rig.Host().SetImage(BootImage(g, 64));  // a slot beyond the device
        rig.Build(134);
        ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 553, "Boot table names a block beyond the device");
    }
    {
        Rig rig(g);
        // One byte less than five copies.
        rig.Host().SetWorkBufBytes(5 * kCopy - 1);
        rig.Host().SetImage(BootImage(g, 5));
        ExpectHostError([&] { rig.Build(134); }, 545, "Work Space not large enough, check Database !!!");
    }
    {
        Rig rig(g);
        rig.Apply({{"Bad Block Marker Offset", 1}});
        rig.Host().SetImage(BootImage(g, 5));
        rig.Build(134);
        EXPECT_EQ(rig.MarkOffset(), 48u);
    }
    Geometry small = g;
    small.mainWords = 512;
    small.spareWords = 16;
    Rig rig(small);
    rig.Apply({{"Bad Block Marker Offset", 1}});
    ExpectHostError([&] { rig.Build(134); }, 553, "Invalid setting for \"BB Marker Offset\"");
}

}  // namespace
