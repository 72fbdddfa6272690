// "Datalight FlashFX Pro 3.3" on the engine stand-in: the "dBBM5.00" header byte by byte and
// decoded by the reader of DbbmRules.h, header blocks and replacements per socket, the whole
// described area kept free of image data, the header-block failures and the 16-bit layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "FsRig.h"
#include "DbbmRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// The header bytes DUT d received: the main areas of the header block's first pages.
std::vector<uint8_t> HeaderBytes(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t block,
                                 uint32_t pages, uint32_t mainBytes) {
    // The result grows page by page, so a missing block gives an empty vector and a missing or
    // short page gives only the pages before it. A caller that indexes the bytes must check the
    // size first.
    std::vector<uint8_t> out;
    auto b = dev[d].find(block);
    if (b == dev[d].end()) return out;
    for (uint32_t p = 0; p < pages; ++p) {
        auto pg = b->second.find(p);
        if (pg == b->second.end() || pg->second.bytes.size() < mainBytes) return out;
        // The offset is taken before the resize and the pointer after it, since resize may move
        // the buffer.
        const std::size_t at = out.size();
        out.resize(at + mainBytes);
        std::copy_n(pg->second.bytes.data(), mainBytes, out.data() + at);
    }
    return out;
}

// Checks one socket against the rule: the header is read from the block the rule names, then its
// fields, its entries and the replaced blocks are compared. The reserve excludes the two header
// blocks, so 96 must appear as an area of 98. A failed ASSERT ends only this helper, and the
// calling test goes on.
void ExpectSocket(const std::array<bbmtest::DeviceImage, 4>& dev, int d, const std::set<uint32_t>& bad,
                  uint32_t reserve, uint32_t width = 8) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const dbbm_test::Expected e = dbbm_test::Rule(4096, reserve, bad);
    ASSERT_TRUE(e.ok);
    // The bus width divided by 8 is the word size in bytes, 1 or 2. One page is enough for the
    // reserves checked here: with 96 the header takes 48 + 4 * 98 = 440 bytes.
    auto h = dbbm_test::ReadHeader(HeaderBytes(dev, d, e.header, 1, 2048), 4096, width / 8);
    ASSERT_TRUE(h.has_value()) << "no valid header in block " << e.header;
    EXPECT_EQ(h->area, reserve + 2);
    EXPECT_EQ(h->next, e.next);
    EXPECT_EQ(h->pages, 2u);
    EXPECT_EQ(h->log2Main, 11u);
    EXPECT_EQ(h->entries, dbbm_test::Entries(4096, reserve, bad, e));
    // The image has two pages per block, so the replacement of bad block 10 must begin with image
    // page 20, while block 10 itself must have received nothing.
    for (const auto& r : e.replaced) {
        EXPECT_EQ(dev[d].at(r.second).at(0).imagePage, r.first * 2);
        EXPECT_EQ(dev[d].count(r.first), 0u);
    }
}

TEST(DatalightV33, WorkedHeaderWithoutBadBlocks) {
    Rig rig;
    rig.SetImage();
    rig.Apply({{"Serial Number", 0x12345678}});
    rig.Build(206);
    // With no setting applied the reserve is 96, and the area starts at 4096 - 96 - 2 = 3998.
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Please note the blocks from #3998 to #4095 of data file will be truncated "
                                            "as this is bad block reserved area!\n"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
    // The whole area but the header's own block is out of the program list.
    EXPECT_EQ(rig.Host().BlockFlags(1).count(3997), 1u);
    for (uint32_t b : {3998u, 3999u, 4000u, 4093u, 4095u}) EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 0u) << b;
    EXPECT_EQ(rig.Host().BlockFlags(1).count(4094), 1u);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    EXPECT_EQ(rig.Translate(4094)[1], 4094u);
    auto dev = rig.Receive();
    std::vector<uint8_t> h = HeaderBytes(dev, 0, 4094, 1, 2048);
    ASSERT_EQ(h.size(), 2048u);
    // The serial number set above stands low byte first after the eight signature characters.
    // 0x0F9E is 3998, the first block of the area, and 0x0FFF is 4095, the upper block of the
    // header pair.
    const std::vector<uint8_t> fixed = {'d',  'B',  'B',  'M',  '5',  '.',  '0',  '0',  0x78, 0x56, 0x34, 0x12,
                                        12,   0,    0,    0,    2,    0,    11,   0,    98,   0,    0,    0,
                                        0x9E, 0x0F, 0,    0,    98,   0,    0,    0,    1,    0,    0,    0,
                                        0xFF, 0x0F, 0x00, 0,    0,    0,    0,    0};
    // The comparison stops at byte 44 because bytes 44-47 hold the checksum, which is recomputed
    // further down.
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 44), fixed);
    // Entries 1 and 2: blocks 4095 and 4094 with flag 1; the rest free; 0xFF after 440 bytes.
    const std::vector<uint8_t> e12 = {0xFF, 0x0F, 0x00, 0x10, 0xFE, 0x0F, 0x00, 0x10};
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 48, h.begin() + 56), e12);
    for (uint32_t i = 56; i < 2048; ++i) ASSERT_EQ(h[i], 0xFF) << i;
    // The checksum covers 48 bytes plus 98 entries of 4 bytes, 440 in all, and not the erased rest
    // of the page.
    std::vector<uint8_t> body(h.begin(), h.begin() + 440);
    // The top byte is cast before the shift, since a value of 0x80 or more shifted by 24 would not
    // fit a signed int.
    const uint32_t crc = body[44] | body[45] << 8 | body[46] << 16 | static_cast<uint32_t>(body[47]) << 24;
    // The checksum is taken with its own four bytes at zero, so they must be cleared after the
    // stored value is read and before the sum is computed.
    std::fill(body.begin() + 44, body.begin() + 48, 0);
    EXPECT_EQ(crc, dbbm_test::ZlibCrc(body));
    // The spare area and page 1 of the header block are the image's.
    const uint8_t* img = rig.Host().Image().data() + 4094 * 2 * 2112;
    std::vector<uint8_t> page0 = dev[0][4094][0].bytes;
    EXPECT_TRUE(std::equal(page0.begin() + 2048, page0.end(), img + 2048));
    std::vector<uint8_t> page1 = dev[0][4094][1].bytes;
    EXPECT_TRUE(std::equal(page1.begin(), page1.end(), img + 2112));
    for (int d = 0; d < 4; ++d) ExpectSocket(dev, d, {}, 96);
}

TEST(DatalightV33, HeaderBlocksAndReplacementsPerSocket) {
    Rig rig;
    rig.SetImage();
    rig.Build(206);
    BadMap bad;
    bad[0] = {4095};
    bad[1] = {10};
    bad[2] = {10, 11, 3998, 3999, 4094};  // the two blocks below the top R are the area's too
    bad[3] = {5, 3997, 4000, 4093};
    ASSERT_FALSE(rig.PowerUp(bad));
    // DUT 1 has good blocks at the top, so the pair is 4095 and 4094 and the first replacement
    // comes from 4093. Block 10 is good on DUT 0 and stays in place there.
    EXPECT_EQ(rig.Translate(10)[1], 4093u);
    EXPECT_EQ(rig.Translate(10)[0], 10u);
    // The image's header block is logical 4094 for every socket. With 4095 bad on DUT 0 the pair
    // moves down to 4094 and 4093, and the header goes into the lower one.
    EXPECT_EQ(rig.Translate(4094)[0], 4093u);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) ExpectSocket(dev, d, bad[d], 96);
    const auto e0 = dbbm_test::Rule(4096, 96, bad[0]);
    EXPECT_EQ(e0.next, 4094u);
    EXPECT_EQ(e0.header, 4093u);
}

TEST(DatalightV33, ReserveSettingAndItsEdges) {
    struct Case {
        unsigned long value;
        uint32_t reserve;
    };
    // Zero is a valid reserve and leaves just the header pair. 1000 still fits two pages of 2048
    // bytes, as 48 + 4 * 1002 = 4056. Values from the device size up are not refused but fall back
    // to 96.
    for (const Case& c : {Case{40, 40}, Case{0, 0}, Case{1000, 1000}, Case{4096, 96}, Case{0xFFFFFFFFul, 96}}) {
        SCOPED_TRACE(c.value);
        Rig rig;
        rig.SetImage(8);
        rig.Apply({{"BB: max allowed", c.value}});
        rig.Build(206);
        char line[160];
        // The expected first block follows the effective reserve, not the value set: 40 gives
        // 4054, 0 gives 4094, and 4096 gives 3998 through the fallback.
        std::snprintf(line, sizeof line,
                      "Please note the blocks from #%u to #%d of data file will be truncated as this is bad block "
                      "reserved area!\n",
                      4096 - c.reserve - 2, 4095);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), line));
    }
    // A reserve whose header outgrows a block of two pages, and one past the device.
    for (unsigned long v : {1010ul, 4094ul, 4095ul}) {
        Rig rig;
        rig.SetImage(8);
        rig.Apply({{"BB: max allowed", v}});
        ExpectHostError([&] { rig.Build(206); }, 553, "Reserved area does not fit the device.");
    }
}

TEST(DatalightV33, HeaderBlockSearchFailsTheSocketAlone) {
    Rig rig;
    rig.SetImage();
    rig.Apply({{"BB: max allowed", 4}});  // reserve 4092-4095
    rig.Build(206);
    BadMap bad;
    // DUT 1 keeps only 4092 good in the reserve and fails on the upper block of the pair. DUT 2
    // can use 4095 for that one but finds no good block below it, so each socket logs a different
    // message.
    bad[1] = {4093, 4094, 4095};
    bad[2] = {4092, 4093, 4094};
    bad[3] = {9};
    // PowerUp still returns false with two sockets failed, because the other two go on.
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "FAILED to found m_HeaderPhyBlockNext at dut1"));
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "FAILED to found m_HeaderPhyBlock at dut2"));
    // Block 9 is good on DUT 1, so 0xFFFFFFFF here shows that the whole socket has failed and not
    // that one block is bad.
    EXPECT_EQ(rig.Translate(9)[1], 0xFFFFFFFFul);
    EXPECT_EQ(rig.Translate(4094)[2], 0xFFFFFFFFul);
    auto dev = rig.Receive();
    ExpectSocket(dev, 0, {}, 4);
    ExpectSocket(dev, 3, {9}, 4);
}

TEST(DatalightV33, SixteenBitHeaderIsPairSwapped) {
    Rig rig(fs_test::SixteenBit());
    rig.SetImage();
    rig.Build(206);
    BadMap bad;
    bad[0] = {77};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    std::vector<uint8_t> h = HeaderBytes(dev, 0, 4094, 1, 2048);
    ASSERT_GE(h.size(), 8u);
    // Each pair of bytes changes places on the 16-bit bus, so "dB" "BM" "5." "00" arrives as "Bd"
    // "MB" ".5" "00".
    EXPECT_EQ(std::string(h.begin(), h.begin() + 8), "BdMB.500");
    ExpectSocket(dev, 0, {77}, 96, 16);
}

TEST(DatalightV33Bcm5892, HeaderPagesCarryTheControllersSpareBytes) {
    struct Case {
        unsigned long from;  // 0: none
        uint32_t offset;
        const char* line;
    };
    // The offset is the value in effect: 51 is the highest one accepted, and anything above it
    // logs a warning and falls back to 32. The message prints the setting as signed, so 0xFFFFFFFF
    // appears as -1.
    const Case cases[] = {
        {0, 32, "ECC result store from #32 byte of spare area, 0 based.\n"},
        {51, 51, "ECC result store from #51 byte of spare area, 0 based.\n"},
        {60, 32, "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"},
        {0xFFFFFFFFul, 32, "WARNNING! The value -1 of [ECC store from] is invalid, max #51 allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Rig rig;
        rig.SetImage();
        // A zero in the table leaves the setting out altogether; it is not a test of the value 0.
        if (c.from != 0) rig.Apply({{"ECC store from", c.from}});
        rig.Build(208);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), c.line)) << c.line;
        BadMap bad;
        bad[1] = {4095, 12};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            ExpectSocket(dev, d, bad[d], 96);
            const auto e = dbbm_test::Rule(4096, 96, bad[d]);
            const std::vector<uint8_t>& page = dev[d][e.header][0].bytes;
            ASSERT_EQ(page.size(), 2112u);
            // The source spare bytes come from image block 4094 on every socket, even on DUT 1,
            // where the bad block 4095 moves the header to physical block 4093.
            const uint8_t* img = rig.Host().Image().data() + (4094 * 2) * 2112 + 2048;
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), dbbm_test::CtrlSpare(208, page, img, c.offset));
        }
    }
}

TEST(DatalightFlashFxTera, HeaderOnTopWithItsOwnReserveAndSpare) {
    {
        Rig rig;
        rig.SetImage(8);
        // Unlike id 208, which has a default of 32, this id refuses to build without the setting.
        ExpectHostError([&] { rig.Build(263); }, 545, "<<ECC store from>> missed, check Database !!!");
    }
    // 60 is taken as it stands here, although id 208 rejects it as above 51.
    for (unsigned long from : {32ul, 60ul}) {
        SCOPED_TRACE(from);
        Rig rig;
        rig.SetImage();
        rig.Apply({{"ECC store from", from}});
        rig.Build(263);
        // The reserve is 80 here, so the area starts at 4096 - 80 - 2 = 4014.
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Please note the blocks from #4014 to #4095 of data file will be "
                                                "truncated as this is bad block reserved area!\n"));
        EXPECT_EQ(rig.Host().BlockFlags(1).count(4095), 1u);
        EXPECT_EQ(rig.Host().BlockFlags(1).count(4094), 0u);
        BadMap bad;
        bad[2] = {4095, 7};
        ASSERT_FALSE(rig.PowerUp(bad));
        EXPECT_EQ(rig.Translate(4095)[0], 4095u);
        // With 4095 bad on DUT 2 the pair is 4094 and 4093. The header takes the upper one, and
        // the first replacement, for block 7, comes from 4092.
        EXPECT_EQ(rig.Translate(4095)[2], 4094u);
        EXPECT_EQ(rig.Translate(7)[2], 4092u);
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            // ExpectSocket cannot serve here because it looks for the header in the lower block of
            // the pair. The rule's two blocks are used with their roles exchanged.
            const auto e = dbbm_test::Rule(4096, 80, bad[d]);
            // The header goes into the higher block and records the lower.
            std::vector<uint8_t> hb = HeaderBytes(dev, d, e.next, 1, 2048);
            auto h = dbbm_test::ReadHeader(hb, 4096, 1);
            ASSERT_TRUE(h.has_value());
            EXPECT_EQ(h->area, 82u);
            EXPECT_EQ(h->next, e.header);
            EXPECT_EQ(h->entries, dbbm_test::Entries(4096, 80, bad[d], e));
            const std::vector<uint8_t>& page = dev[d][e.next][0].bytes;
            const uint8_t* img = rig.Host().Image().data() + (4095 * 2) * 2112 + 2048;
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), dbbm_test::CtrlSpare(263, page, img, from));
        }
    }
}

// An image range shorter than the device: the header is image block I - 2 (I - 1 for Tera),
// named in the warning, and still goes to the header block at the top.
TEST(DatalightV33, ShortImageRangeWarnsAndKeepsTheHeaderAtTheTop) {
    for (unsigned long id : {206ul, 263ul}) {
        SCOPED_TRACE(id);
        Geometry g;
        g.imgBlocks = 100;
        Rig rig(g);
        rig.SetImage(100);
        // Id 263 does not build without this setting.
        if (id == 263) rig.Apply({{"ECC store from", 32}});
        rig.Build(id);
        const uint32_t logical = id == 206 ? 98 : 99;
        char line[320];
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #100 blocks had been supported by the algo while this chips has #4096 blocks, "
                      "Please note the block#%uth within your data file have to be empty, otherwise this BBM CANNOT "
                      "work properly!\n",
                      logical);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), line));
        EXPECT_EQ(rig.Host().BlockFlags(1).count(logical), 1u);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        // Only the header block is moved to the top of the device; the image block just below it
        // keeps its own number.
        EXPECT_EQ(rig.Translate(logical)[0], id == 206 ? 4094u : 4095u);
        EXPECT_EQ(rig.Translate(logical - 1)[0], logical - 1);
    }
}

}  // namespace
