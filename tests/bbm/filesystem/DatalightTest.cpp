// The FlashFX Pro schemes on the engine stand-in: the block-map page byte by byte and decoded
// by the reader of FfxRules.h, the reserved-area rule per socket, the 16-bit layout, the
// sockets the scheme fails, and the layout checks of Initialize.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "FsRig.h"
#include "FfxRules.h"
#include "ecc/RelocationEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using ffx_test::ReadBmpPage;
using ffx_test::Rule;

// Gives the four sockets one and the same bad-block set, so a test may read back whichever device
// it likes and expect the same layout.
BadMap Same(const std::set<uint32_t>& b) { return BadMap{b, b, b, b}; }

// Returns an empty vector when the block or the page was not programmed, instead of inserting an
// entry into the map. Callers therefore assert a size of 2112 (2048 main plus 64 spare) before
// they index into the result.
std::vector<uint8_t> PageOf(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t block, uint32_t page) {
    auto b = dev[d].find(block);
    if (b == dev[d].end()) return {};
    auto p = b->second.find(page);
    if (p == b->second.end()) return {};
    return p->second.bytes;
}

TEST(DatalightV3, NoBadBlocksGivesThePairAtTheTopAndTheExactHeader) {
    Rig rig;
    rig.SetImage();
    rig.Build(76);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Max user data size = 16896000 bytes"));  // 2112 x 4000 x 2
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    // The program count takes in the two block-map copies and the read count leaves them out: 4000
    // data blocks, then logical blocks 4000 and 4001 for the pair.
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4002u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 4000u);
    EXPECT_EQ(rig.Translate(4000)[2], 4094u);
    EXPECT_EQ(rig.Translate(4001)[2], 4095u);
    // A good data block translates to itself; it is the blocks past the data, or bad ones, that
    // move into the reserve.
    EXPECT_EQ(rig.Translate(3999)[0], 3999u);
    auto dev = rig.Receive();
    // Two pages of 2048 bytes make a block of 4096 bytes, a size without a code: the field
    // holds the byte count (0x1000, odd already).
    const std::vector<uint8_t> head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xA0, 0x0F, 0x00,
                                       0x80, 0x00, 0x10, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x80, 0x00, 0x10,
                                       0x00, 0x08, 0xFF, 0xFF, 0x60, 0x80, 0x60, 0x80, 0xFF, 0xFF};
    for (int d = 0; d < 4; ++d) {
        std::vector<uint8_t> c0 = PageOf(dev, d, 4094, 0), c1 = PageOf(dev, d, 4095, 0);
        ASSERT_EQ(c0.size(), 2112u);
        ASSERT_EQ(c1.size(), 2112u);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), c0.begin()));
        // Entry k of the map describes physical block 4095 - k, so these two entries belong to the
        // pair itself. Stored low byte first, the 0x7F lands at offsets 35 and 39.
        for (uint32_t i = 32; i < 40; ++i) EXPECT_EQ(c0[i], i % 4 == 3 ? 0x7F : 0xFF) << i;  // 0x7FFFFFFF twice
        // From offset 40 on nothing is recorded, and with no bad blocks the spare area stays 0xFF
        // too. ASSERT stops at the first wrong byte rather than reporting some two thousand.
        for (uint32_t i = 40; i < 2112; ++i) ASSERT_EQ(c0[i], 0xFF) << i;
        // The copies differ in the copy flag alone.
        for (uint32_t i = 0; i < 2112; ++i)
            if (i != 14 && i != 15) {
                ASSERT_EQ(c0[i], c1[i]) << i;
            }
        // Bytes 14 and 15 hold the copy flag: 0x0000 in the first copy, as in the header above,
        // and 0xFFFF in the second.
        EXPECT_EQ(c1[14], 0xFF);
        EXPECT_EQ(c1[15], 0xFF);
        // The other page of both blocks is all 0xFF, main and spare.
        for (uint32_t b : {4094u, 4095u}) {
            std::vector<uint8_t> rest = PageOf(dev, d, b, 1);
            ASSERT_EQ(rest.size(), 2112u);
            EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t v) { return v == 0xFF; }));
        }
        // With two pages to a block, page 1 of block 3999 must come from image page 7999, the last
        // page of the data area.
        EXPECT_EQ(dev[d][3999][1].imagePage, 3999 * 2 + 1);
    }
}

TEST(DatalightV3, BadTopBlockMovesThePairAndALowBlockTakesTheHighestFreeReserveBlock) {
    Rig rig;
    rig.SetImage();
    rig.Build(76);
    // Socket 0 loses the top block and one data block. Socket 2 loses two data blocks and 4000,
    // the lowest reserve block. Sockets 1 and 3 are clean, to show that one socket's bad blocks
    // leave the others where they were.
    BadMap bad{std::set<uint32_t>{10, 4095}, {}, {10, 3999, 4096 - 96}, {}};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(std::count(rig.NotifyLog().begin(), rig.NotifyLog().end(), "RBA area bad blocks - Skt:0 Index:0") == 1);
    // The index counts down from the top of the device and is printed in hex: 4095 - 4000 = 95 =
    // 0x5F. Block 4095 of socket 0 is index 0 in the same way.
    EXPECT_TRUE(std::count(rig.NotifyLog().begin(), rig.NotifyLog().end(), "RBA area bad blocks - Skt:2 Index:5F") == 1);
    auto t10 = rig.Translate(10);
    // With 4095 bad the pair of socket 0 moves down to 4093 and 4094, which leaves 4092 as the
    // highest free block for the replacement.
    EXPECT_EQ(t10[0], 4092u);
    EXPECT_EQ(t10[1], 10u);
    EXPECT_EQ(t10[2], 4093u);  // 3999 takes 4092: the lower bad block the higher block
    EXPECT_EQ(rig.Translate(3999)[2], 4092u);
    EXPECT_EQ(rig.Translate(4000)[0], 4093u);
    EXPECT_EQ(rig.Translate(4001)[0], 4094u);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        // The expected layout is worked out from the bad blocks alone, not from the scheme's own
        // translation, so a mistake in the scheme cannot hide in the expectation.
        const ffx_test::Expected e = Rule(4096, bad[d]);
        ASSERT_TRUE(e.pairFound);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            auto page = ReadBmpPage(PageOf(dev, d, e.copy0 + copy, 0), 2048, 1);
            ASSERT_TRUE(page.has_value()) << "DUT " << d << " copy " << copy;
            ffx_test::ExpectPageMatches(*page, 4096, e, copy, 2048, 2048 * 2);
        }
        for (const auto& r : e.replaced) {
            // Blocks from 4000 up carry no image data, so there is no image page to compare for
            // them.
            if (r.first >= 4000) continue;
            // The replacement must carry the data of the block it replaces: for bad block 10 that
            // is image page 20.
            EXPECT_EQ(dev[d][r.second][0].imagePage, r.first * 2) << "DUT " << d;
            EXPECT_EQ(dev[d].count(r.first), 0u) << "DUT " << d << " bad block " << r.first << " programmed";
        }
    }
    const ffx_test::Expected e0 = Rule(4096, bad[0]);
    // Literal values check the rule itself for socket 0. Entry 0 is block 4095, marked bad; entry
    // 3 is block 4092, holding 0x80000000 with the replaced block number 10 in the low bits.
    EXPECT_EQ(e0.map[0], 0x7FFFFFFEu);
    EXPECT_EQ(e0.map[3], 0x8000000Au);
}

// A 16-bit device: every byte pair of the page exchanged, and the special mark tests the
// high byte of words 0 and 2.
TEST(DatalightV3, SixteenBitPagesArePairSwappedAndDeclareTheSpecialMark) {
    {
        Rig eight;
        eight.SetImage(8);
        eight.Build(76);
        EXPECT_FALSE(eight.Scheme()->HasSpecialBBmark());
        EXPECT_EQ(eight.Scheme()->GetSpecialBBmark(), nullptr);
    }
    Rig rig(fs_test::SixteenBit());
    rig.SetImage();
    rig.Build(76);
    ASSERT_TRUE(rig.Scheme()->HasSpecialBBmark());
    const unsigned short* mark = rig.Scheme()->GetSpecialBBmark();
    ASSERT_NE(mark, nullptr);
    const unsigned short want[7] = {3, 0, 3, 0, 0, 0, 15};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mark[i], want[i]) << i;
    ASSERT_FALSE(rig.PowerUp(Same({7})));
    auto dev = rig.Receive();
    std::vector<uint8_t> c0 = PageOf(dev, 1, 4094, 0);
    ASSERT_EQ(c0.size(), 2112u);
    // The first twelve header bytes of the 8-bit page with the two bytes of each pair exchanged:
    // DB C0 becomes C0 DB, and A0 0F becomes 0F A0.
    const std::vector<uint8_t> sig = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x0F, 0xA0, 0x80, 0x00};
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), c0.begin()));
    // The word size of 2 tells the reader that the pairs are exchanged; the decoded contents must
    // then match the same rule as an 8-bit page.
    auto page = ReadBmpPage(c0, 2048, 2);
    ASSERT_TRUE(page.has_value());
    ffx_test::ExpectPageMatches(*page, 4096, Rule(4096, {7}), 0, 2048, 2048 * 2);
}

// More bad blocks than the reserve holds less the pair fails that socket alone (the others
// are laid out); its bad blocks are never the target of a translation.
TEST(DatalightV3, ASocketOverTheReserveFailsAloneAndIsLeftOut) {
    Rig rig;
    rig.SetImage();
    rig.Build(76);
    std::set<uint32_t> many;
    // 95 bad data blocks need 95 replacements, but the reserve of 96 has 94 left once the pair is
    // placed.
    for (uint32_t b = 1; b <= 95; ++b) many.insert(b);
    BadMap bad;
    bad[1] = many;
    bad[2] = {5};
    ASSERT_FALSE(rig.PowerUp(bad));
    // The message counts sockets from one, so DUT2 is index 1 in the map and in the translation.
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Reserved block array too small, need:95 blocks on DUT2 \n"));
    // 0xFFFFFFFF marks a socket without a target. It is given for the bad data block and for the
    // map copy alike, while sockets 0 and 2 below still translate.
    EXPECT_EQ(rig.Translate(5)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(4000)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(5)[2], 4095u - 2);
    EXPECT_EQ(rig.Translate(5)[0], 5u);
    // One bad block fewer: 94 = R - 2 bad blocks still fit beside the pair.
    many.erase(95);
    BadMap one;
    one[0] = many;
    ASSERT_FALSE(rig.PowerUp(one));
    // The pair holds 4095 and 4094, so replacements run down from 4093: block 1 takes 4093 and
    // block 94 takes 4093 - 93 = 4000, the very last reserve block.
    EXPECT_EQ(rig.Translate(1)[0], 4093u);
    EXPECT_EQ(rig.Translate(94)[0], 4000u);
}

// Every other reserve block bad leaves no two adjacent good ones: the socket fails rather
// than having its block-map pages laid over bad or replacement blocks.
TEST(DatalightV3, NoAdjacentGoodReserveBlocksFailsTheSocket) {
    Rig rig;
    rig.SetImage();
    rig.Build(76);
    std::set<uint32_t> alternate;
    // Marks 47 blocks bad: 4094, 4092 and so on down to 4002.
    for (uint32_t k = 1; k <= 93; k += 2) alternate.insert(4095 - k);
    BadMap bad;
    bad[3] = alternate;
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "No block pair for the block map (47) on DUT4 \n"));
    EXPECT_EQ(rig.Translate(4000)[3], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(4000)[0], 4094u);
}

TEST(DatalightV3, LayoutChecksAndTheCopyGuard) {
    struct Case {
        uint32_t dev, img;
        const char* text;
    };
    const Case cases[] = {
        {4096, 4097, "Image blks exceed device blks"},
        {64, 64, "RBA area does not fit the block map."},  // a reserve of one block
        {4096, 95, "Image blks fewer than RBA blks."},
    };
    // The error must come out of Build, before a power-up: the sizes are checked against each
    // other without looking at bad blocks.
    for (const Case& c : cases) {
        Geometry g;
        g.devBlocks = c.dev;
        g.imgBlocks = c.img;
        Rig rig(g);
        rig.SetImage(c.img < 200 ? c.img : 8);
        ExpectHostError([&] { rig.Build(76); }, 553, c.text);
    }
    // An image of exactly the reserve: no data blocks, the pair alone.
    Geometry g;
    g.imgBlocks = 96;
    Rig rig(g);
    rig.SetImage(96);
    rig.Build(76);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    // 96 image blocks less the reserve of 96 leave no data, so the first map copy is logical block
    // 0 and the second is logical block 1.
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 2u);
    EXPECT_EQ(rig.Translate(0)[0], 4094u);
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4] = {};
    // Logical block 2 would be a third copy of the map. The data pointers are null, so the guard
    // has to stop the call before the page is filled.
    ExpectHostError([&] { rig.Scheme()->PageDataGet(2, 0, mode, data, info); }, 32,
                    "assert failed: bmp_copy<2 && bmp_copy>=0");
}

}  // namespace

namespace {

// The spare area of both block-map pages of DUT d.
void ExpectBmpSpares(const std::array<bbmtest::DeviceImage, 4>& dev, const std::vector<uint8_t>& want41,
                     uint32_t copy0, int d, bool per41, const ffx_test::Spare41& s) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        std::vector<uint8_t> page = PageOf(dev, d, copy0 + copy, 0);
        ASSERT_EQ(page.size(), 2112u);
        // With per41 set, the codes are computed from the main area just read and want41 is
        // ignored; otherwise the fixed bytes of want41 apply to both copies.
        std::vector<uint8_t> want =
            per41 ? ffx_test::ExpectedSpare41(page.data(), 2048, 64, s) : want41;
        EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), want) << "DUT " << d << " copy " << copy;
    }
}

TEST(DatalightV41, SpareAreaOfTheBlockMapPagesFollowsTheSettings) {
    struct Case {
        const char* name;
        bbmtest::Settings settings;
        // Without hardware ECC or a set position, the expected status byte lies just before the
        // second code offset: 8 gives 7, 40 gives 39, 20 gives 19. Offset 0 has no byte before it,
        // so 0xFFFF, beyond the 64 spare bytes, stands for none.
        ffx_test::Spare41 s;
        const char* line;
    };
    const unsigned long kMinus1 = 0xFFFFFFFFul;
    const Case cases[] = {
        {"defaults", {}, {}, "Two copies of ECC result stored from #12 and #8 of spare area, 0 based."},
        {"all four sectors", {{"ECC1 store from", 16}, {"ECC2 store from", 40}}, {16, 40, 39, false, true},
         "Block Status is stored at #39th byte of spare area, 0 based. will be updated"},
        {"equal offsets", {{"ECC1 store from", 20}, {"ECC2 store from", 20}}, {20, 20, 19, false, true}, nullptr},
        {"offsets past the spare area ignored", {{"ECC1 store from", 62}, {"ECC2 store from", kMinus1}}, {}, nullptr},
        {"last offsets taken", {{"ECC1 store from", 61}, {"ECC2 store from", 0}}, {61, 0, 0xFFFF, false, true}, nullptr},
        {"hardware ECC", {{"Hardware ECC", 1}}, {12, 8, 3, true, true}, "HW ECC will be used for the header."},
        {"hardware ECC, status moved", {{"Hardware ECC", 1}, {"Block Status Position", 9}}, {12, 8, 9, true, true},
         "Block Status is stored at #9th byte of spare area, 0 based. will be updated"},
        {"status beyond the spare area", {{"Block Status Position", 64}}, {12, 8, 64, false, true}, nullptr},
        {"no header ECC", {{"FlashFX: Header ECC", 0}}, {12, 8, 7, false, false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.SetImage();
        // Settings go in before Build, since the log lines checked right after it already depend
        // on them.
        rig.Apply(c.settings);
        rig.Build(210);
        if (c.line != nullptr) {
            EXPECT_TRUE(bbmtest::Logged(rig.Host(), c.line));
        }
        BadMap bad;
        // Block 4095 pushes the pair of socket 1 down and 33 adds a replacement entry, so its main
        // area, and with it the codes, differs from that of the other sockets.
        bad[1] = {4095, 33};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            const ffx_test::Expected e = Rule(4096, bad[d]);
            ExpectBmpSpares(dev, {}, e.copy0, d, true, c.s);
            // The reader takes the main area; the spare area was checked above.
            std::vector<uint8_t> raw = PageOf(dev, d, e.copy0, 0);
            std::fill(raw.begin() + 2048, raw.end(), 0xFF);
            auto page = ReadBmpPage(raw, 2048, 1);
            ASSERT_TRUE(page.has_value());
            ffx_test::ExpectPageMatches(*page, 4096, e, 0, 2048, 4096);
        }
    }
}

TEST(DatalightV41, SixteenBitPageKeepsItsCodesInDataOrder) {
    Rig rig(fs_test::SixteenBit());
    rig.SetImage();
    rig.Build(210);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    std::vector<uint8_t> page = PageOf(dev, 0, 4094, 0);
    ASSERT_EQ(page.size(), 2112u);
    // Puts the stored pairs back into natural order first, because the codes are expected over the
    // data in that order.
    for (std::size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
    // The status byte is placed in the page as stored: stored byte 7 is natural byte 6.
    std::vector<uint8_t> want = ffx_test::ExpectedSpare41(page.data(), 2048, 64, {12, 8, 0xFFFF, false, true});
    // Set by hand, as the helper was given 0xFFFF and places no status byte: 7 ^ 1 = 6.
    want[6] = 0x0F;
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), want);
}

TEST(DatalightV41Omap, SpareByteThreeClearedAndOnChipEccPastTheFirstBlocks) {
    {
        Rig rig;
        rig.SetImage();
        rig.Build(212);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), "OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
        BadMap bad;
        // A bad 4094 leaves 4095 without a good neighbour, so the pair of this socket has to lie
        // lower; the fixed spare bytes must follow it there.
        bad[2] = {4094};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        std::vector<uint8_t> want(64, 0xFF);
        want[3] = 0x00;
        for (int d = 0; d < 4; ++d) ExpectBmpSpares(dev, want, Rule(4096, bad[d]).copy0, d, false, {});
        for (int b : {0, 3}) EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(b), 0) << b;
        // By default the first four blocks are exempt. The last block queried, 4001, is the second
        // map copy, which falls under the on-chip ECC like the data.
        for (int b : {4, 4001}) EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(b), 15) << b;
    }
    struct Case {
        unsigned long cnt, from;
        // The first block expected to report 15; the block before it must report 0.
        int firstOn;
        const char* line;
    };
    const Case cases[] = {
        {0, 51, 0, "OMAP ECC result store from #51 byte of spare area, 0 based.\n"},
        {10, 52, 10, "WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"},
        {0xFFFFFFFFul, 0xFFFFFFFFul, -1, "WARNNING! The value -1 of [ECC store from] is invalid, max #51 allowed\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.SetImage(8);
        rig.Apply({{"OMAP ECC Block Cnt", c.cnt}, {"ECC store from", c.from}});
        rig.Build(212);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), c.line)) << c.line;
        // A count of 0xFFFFFFFF acts as -1, so even block -1 reports 15.
        EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(c.firstOn), 15);
        // Just the case with a count of 10 has a block below the limit to check, block 9.
        if (c.firstOn > 0) {
            EXPECT_EQ(rig.Scheme()->QueryExpOnChipECCState(c.firstOn - 1), 0);
        }
    }
}

}  // namespace

namespace {

TEST(DatalightV3MarvelEcc, SequentialPlacementFromTheTop) {
    struct Case {
        const char* name;
        // Bad blocks of socket 0 alone; the other three sockets stay without any.
        std::set<uint32_t> bad;
        uint32_t copy0;
        std::map<uint32_t, uint32_t> entries;  // entry index -> value, the rest as the rule
    };
    const Case cases[] = {
        {"no bad blocks", {}, 4094, {{0, 0x7FFFFFFFu}, {1, 0x7FFFFFFFu}, {2, 0xFFFFFFFFu}}},
        {"top block bad", {4095}, 4093, {{0, 0x7FFFFFFEu}, {1, 0x7FFFFFFFu}, {2, 0x7FFFFFFFu}}},
        {"second block bad gives up the top", {4094}, 4092,
         {{0, 0x7FFFFFFEu}, {1, 0x7FFFFFFEu}, {2, 0x7FFFFFFFu}, {3, 0x7FFFFFFFu}}},
        // The Part leaves 4090 free (entry 5): it is marked bad.
        {"a reserve block no candidate reaches", {10, 4090}, 4094,
         {{2, 0x8000000Au}, {3, 0xFFFFFFFFu}, {5, 0x7FFFFFFEu}}},
        {"a run of bad candidates", {10, 4092, 4093}, 4094,
         {{2, 0x7FFFFFFEu}, {3, 0x7FFFFFFEu}, {4, 0x8000000Au}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.SetImage();
        rig.Build(142);
        BadMap bad;
        bad[0] = c.bad;
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        // This scheme walks down from the top and does not go back. With 4094 bad, the good block
        // 4095 is given up as well and marked bad, and the pair lands on 4092 and 4093.
        const ffx_test::Expected e = ffx_test::SequentialRule(4096, c.bad);
        ASSERT_TRUE(e.pairFound);
        // The hand-written numbers of the table check the rule before the rule is used to check
        // the device.
        EXPECT_EQ(e.copy0, c.copy0);
        for (const auto& en : c.entries) EXPECT_EQ(e.map[en.first], en.second) << "entry " << en.first;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            std::vector<uint8_t> page = PageOf(dev, 0, e.copy0 + copy, 0);
            ASSERT_EQ(page.size(), 2112u);
            // Spare bytes 40-63: the six-byte code of each sector as the page stands.
            std::vector<uint8_t> spare(64, 0xFF);
            // Four codes of six bytes from offset 40 end exactly at byte 63, the last of the spare
            // area.
            for (uint32_t s = 0; s < 4; ++s) ECC_Monahans_6BYTE(page.data() + 512 * s, spare.data() + 40 + 6 * s, 1);
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), spare);
            // Cleared only after the comparison above, which needs the spare bytes as stored.
            std::fill(page.begin() + 2048, page.end(), 0xFF);
            auto bmp = ReadBmpPage(page, 2048, 1);
            ASSERT_TRUE(bmp.has_value());
            ffx_test::ExpectPageMatches(*bmp, 4096, e, copy, 2048, 4096);
        }
        for (const auto& r : e.replaced) EXPECT_EQ(rig.Translate(r.first)[0], r.second);
    }
}

TEST(DatalightV3MarvelEcc, BlocksGivenUpAtTheTopFailTheSocketWithinTheCount) {
    Rig rig;
    rig.SetImage();
    rig.Build(142);
    BadMap bad;
    // Marks 4094, 4092 down to 4000 bad, 48 blocks. That is well under the 94 that fit beside the
    // pair, yet no two good reserve blocks are adjacent, so the walk uses up the reserve.
    for (uint32_t i = 0; i < 48; ++i) bad[2].insert(4094 - 2 * i);
    // A socket that still fits: 4095 is given up with 4094, the pair takes 4092 and 4093, and
    // block 9 takes 4091.
    bad[1] = {9, 4094};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Reserved block array too small, need:48 blocks on DUT3 \n"));
    EXPECT_EQ(rig.Translate(4000)[2], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(9)[1], 4091u);
    EXPECT_EQ(rig.Translate(4000)[1], 4092u);
}

TEST(DatalightV3MarvelEcc, SixteenBitCodesArePairSwapped) {
    Rig rig(fs_test::SixteenBit());
    rig.SetImage();
    rig.Build(142);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    std::vector<uint8_t> page = PageOf(dev, 3, 4094, 0);
    ASSERT_EQ(page.size(), 2112u);
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t e[6];
        ECC_Monahans_6BYTE(page.data() + 512 * s, e, 2);
        // The code is computed over the page as stored, with word size 2, and its own bytes are
        // then exchanged in pairs: i ^ 1 turns 0, 1, 2, 3, 4, 5 into 1, 0, 3, 2, 5, 4.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(page[2048 + 40 + 6 * s + i], e[i ^ 1]) << s << " " << i;
    }
}

}  // namespace
