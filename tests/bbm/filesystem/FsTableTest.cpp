// "File System style" on the engine stand-in: the table page behind the image's first bytes,
// the replacements pushed past bad reserve blocks, both byte orders, and the sockets the
// scheme fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "FsRig.h"
#include "FsTableRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// The image covers 64 blocks of the 4096, and badMax sets the size of the reserve at the top: 80
// makes it start at 4016.
Geometry Small(uint32_t badMax = 80) {
    Geometry g;
    g.imgBlocks = 64;
    g.badMax = badMax;
    return g;
}

TEST(FileSystemStyle, TablePageAndReplacements) {
    Rig rig(Small());
    rig.SetImage();
    rig.Build(11);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "m_usRBAStartNo=4016, m_usRBABlkAmount=80"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "No image page get.\n"));
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 64u);  // min(I, 4016)
    BadMap bad;
    bad[1] = {5, 9};
    bad[2] = {7, 4016};
    bad[3] = {0x0123};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(5)[1], 4016u);
    EXPECT_EQ(rig.Translate(9)[1], 4017u);
    // On DUT 2 reserve block 4016 is bad, so block 7 skips to 4017. Block 4016 is itself in the
    // bad list and takes an entry of its own, which gives it 4018.
    EXPECT_EQ(rig.Translate(7)[2], 4017u);
    EXPECT_EQ(rig.Translate(4016)[2], 4018u);
    EXPECT_EQ(rig.Translate(6)[2], 6u);
    auto dev = rig.Receive();
    const std::vector<uint8_t>& img = rig.Host().Image();
    for (int d = 0; d < 4; ++d) {
        const std::vector<uint8_t>& page = dev[d][0][0].bytes;
        ASSERT_EQ(page.size(), 2112u);
        EXPECT_TRUE(std::equal(page.begin(), page.begin() + 8, img.begin()));
        std::vector<std::pair<uint32_t, uint32_t>> want;
        // The rule's map is ordered by bad block, as the table must be. Its pairs have a const
        // key, so they are converted one at a time into the type ReadTable returns.
        for (const auto& r : fstable_test::Rule(4096, 80, bad[d])) want.push_back(r);
        EXPECT_EQ(fstable_test::ReadTable(page), want) << "DUT " << d;
        // The rest must be erased through the spare area too. On DUT 0, which has no bad blocks,
        // that is everything after the first 8 bytes.
        for (std::size_t i = 8 + 4 * want.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
    }
    const std::vector<uint8_t>& p3 = dev[3][0][0].bytes;
    // Block 0x0123 lies outside the 64 image blocks and is still listed. Its replacement 4016 is
    // 0x0FB0, stored low byte first.
    EXPECT_EQ(std::vector<uint8_t>(p3.begin() + 8, p3.begin() + 12), (std::vector<uint8_t>{0x23, 0x01, 0xB0, 0x0F}));
}

TEST(FileSystemStyle, SixteenBitTableByteOrderFollowsTheHostsAnswer) {
    Geometry g = fs_test::SixteenBit();
    g.imgBlocks = 8;
    Rig rig(g);
    rig.SetImage();
    rig.Build(11);
    BadMap bad;
    bad[0] = {0x0123};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const std::vector<uint8_t>& page = dev[0][0][0].bytes;
    ASSERT_EQ(page.size(), 2112u);
    // The reference host answers option 8 false: high byte first.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 8, page.begin() + 12), (std::vector<uint8_t>{0x01, 0x23, 0x0F, 0xB0}));
}

TEST(FileSystemStyle, SocketsTheSchemeFailsAreLeftOut) {
    Rig rig(Small(4));  // reserve 4092-4095
    rig.SetImage();
    rig.Build(11);
    BadMap bad;
    bad[0] = {0, 3};                    // the table's own block
    bad[1] = {1, 4092, 4093, 4094};     // the reserve's bad blocks push block 1 past the device
    bad[2] = {2, 3, 4, 5};              // exactly the limit: accepted
    ASSERT_FALSE(rig.PowerUp(bad));
    // This message counts sockets from 1, so DUT1 is index 0 here.
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Block 0 for map table is bad on DUT1."));
    EXPECT_EQ(rig.Translate(3)[0], 0xFFFFFFFFul);
    // Block 3 is good on DUT 1, so the value shows that the socket as a whole has failed.
    EXPECT_EQ(rig.Translate(3)[1], 0xFFFFFFFFul);
    // Four bad blocks use up the four reserve blocks: 2 takes 4092 and 5 takes the last one, 4095.
    EXPECT_EQ(rig.Translate(5)[2], 4095u);
    EXPECT_EQ(rig.Translate(3)[3], 3u);
    auto dev = rig.Receive();
    EXPECT_EQ(dev[0].count(0), 0u);
    EXPECT_EQ(dev[1].count(0), 0u);
    EXPECT_EQ(dev[2].count(0), 1u);
}

TEST(FileSystemStyle, LayoutChecks) {
    struct Case {
        uint32_t img;
        unsigned long badMax;
        const char* text;
    };
    // The three cases sit at the edges of a 4096-block device: one image block too many, a reserve
    // that fills the device and so starts at block 0, and a reserve one block larger than the
    // device. All give error 553, so the text tells them apart.
    for (const Case& c : {Case{4097, 80, "Image blks exceed device blks"}, Case{64, 4096, "UBA start block is in RBA area."},
                          Case{64, 4097, "RBA area exceeds device size."}}) {
        SCOPED_TRACE(c.text);
        Geometry g;
        g.imgBlocks = c.img;
        g.badMax = static_cast<uint32_t>(c.badMax);
        Rig rig(g);
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(11); }, 553, c.text);
    }
}

}  // namespace
