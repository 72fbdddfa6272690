// "Motorola NAND" on the engine stand-in: replacements upward from the pool base, the five
// table blocks in the highest good blocks, the BBT and BBM decoded from the table pages with
// their codes and markers, and the special bad-block-mark record.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "ecc/RelocationEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

// The image fills all 4096 blocks of the device. With badMax 80, 4096 - 80 = 4016 logical blocks
// are programmed and the last five are the tables, so the replacement pool starts at 4011, the
// number used throughout these tests.
Geometry Moto(uint32_t img = 4096) {
    Geometry g;
    g.imgBlocks = img;
    g.badMax = 80;
    return g;
}

BadMap Same(const std::set<uint32_t>& b) { return BadMap{b, b, b, b}; }

// at() throws for a block or page that was not programmed, so a table missing from its place fails
// the test instead of reading as an empty page.
std::vector<uint8_t> Page(const std::array<bbmtest::DeviceImage, 4>& dev, int d, uint32_t block, uint32_t page) {
    return dev[d].at(block).at(page).bytes;
}

// The BBT of a page: two bits a block, 11 good, 00 bad.
bool BbtBad(const std::vector<uint8_t>& p, uint32_t b) { return ((p[b / 4] >> (2 * (b % 4))) & 3) == 0; }
// Entries are two bytes, low byte first, 1024 to a 2048-byte page. Block 1030 is read from
// pages[1] at 2060 % 2048 = 12, so the caller must pass the pages up to the one that holds b.
uint32_t BbmEntry(const std::vector<std::vector<uint8_t>>& pages, uint32_t b) {
    const auto& p = pages[b / 1024];
    return p[(2 * b) % 2048] | p[(2 * b) % 2048 + 1] << 8;
}

TEST(Motorola, WorkedExampleTablesAndPlaces) {
    Rig rig(Moto());
    rig.SetImage();
    rig.Build(174);
    ASSERT_FALSE(rig.PowerUp(Same({7, 4011, 4094})));
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 4016u);
    EXPECT_EQ(rig.Translate(7)[0], 4012u);  // 4011 is bad and passed over
    // The tables in the five highest good blocks, 4094 being bad.
    const uint32_t places[5] = {4095, 4093, 4092, 4091, 4090};
    // Logical blocks 4011 to 4015 are the tables, while the physical blocks with those numbers are
    // replacements.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(rig.Translate(4011 + k)[2], places[k]);
    auto dev = rig.Receive();
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (uint32_t k = 0; k < 5; ++k) {
        auto p = Page(dev, 1, places[k], 0);
        ASSERT_EQ(p.size(), 2112u);
        EXPECT_EQ(std::string(p.end() - 4, p.end()), markers[k]);
        EXPECT_EQ(p[2048 + 1], 0x00);
        EXPECT_EQ(p[2048], 0xFF);
        // Each 512-byte sector has its own three code bytes, packed from page byte 2088 on: sector
        // 1 at 2091, sector 3 at 2097.
        for (int s = 0; s < 4; ++s) {
            unsigned char e[3];
            ECC_Hamming_3BYTE(p.data() + 512 * s, e, 1);
            EXPECT_EQ(std::vector<uint8_t>(p.begin() + 2088 + 3 * s, p.begin() + 2091 + 3 * s),
                      std::vector<uint8_t>(e, e + 3));
        }
        if (k < 3) {
            EXPECT_TRUE(BbtBad(p, 7));
            EXPECT_TRUE(BbtBad(p, 4011));
            EXPECT_TRUE(BbtBad(p, 4094));
            EXPECT_FALSE(BbtBad(p, 8));
            // Block 7 has the top two bits of byte 1, with the good blocks 4 to 6 below it: 00 11
            // 11 11 is 0x3F.
            EXPECT_EQ(p[1], 0x3F);
        } else {
            std::vector<std::vector<uint8_t>> bbm = {p, Page(dev, 1, places[k], 1)};
            EXPECT_EQ(BbmEntry(bbm, 7), 1u);   // 4012 - U
            EXPECT_EQ(BbmEntry(bbm, 8), 0xFFFFu);
            EXPECT_EQ(BbmEntry(bbm, 1030), 0xFFFFu);
        }
    }
}

// On an x16 device a BBT word holds eight blocks and a BBM entry is one device word; a page
// buffer holds each device word high byte first, and the codes go in pairs of sectors.
TEST(Motorola, SixteenBitDeviceTables) {
    Geometry g = Moto();
    g.width = 16;
    g.mainWords = 1024;
    g.spareWords = 32;
    Rig rig(g);
    rig.SetImage();
    rig.Build(174);
    ASSERT_FALSE(rig.PowerUp(Same({7, 9, 4011})));
    EXPECT_EQ(rig.Translate(7)[0], 4012u);
    auto dev = rig.Receive();
    auto bbt = Page(dev, 0, 4095, 0);
    // Block 7 is bits 14 and 15 of word 0, giving 0x3FFF, and block 9 is bits 2 and 3 of word 1,
    // giving 0xFFF3.
    EXPECT_EQ(std::vector<uint8_t>(bbt.begin(), bbt.begin() + 4), (std::vector<uint8_t>{0x3F, 0xFF, 0xFF, 0xF3}));
    auto bbm = Page(dev, 0, 4092, 0);
    // Bytes 14 to 19 are the entries of blocks 7, 8 and 9. Since 4011 is bad, block 7 takes 4012
    // and block 9 takes 4013, stored as offsets 1 and 2 from 4011.
    EXPECT_EQ(std::vector<uint8_t>(bbm.begin() + 14, bbm.begin() + 20), (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0xFF, 0x00, 0x02}));
    for (int s = 0; s < 4; s += 2) {
        unsigned char e[3], f[3];
        ECC_Hamming_3BYTE(bbt.data() + 512 * s, e, 2);
        ECC_Hamming_3BYTE(bbt.data() + 512 * (s + 1), f, 2);
        // The codes e0 e1 e2 f0 f1 f2 of two sectors fill three device words, and swapping the
        // bytes of each word gives this order. One sector's three bytes would end in the middle of
        // a word.
        EXPECT_EQ(std::vector<uint8_t>(bbt.begin() + 2088 + 3 * s, bbt.begin() + 2094 + 3 * s),
                  (std::vector<uint8_t>{e[1], e[0], f[0], e[2], f[2], f[1]}));
    }
    EXPECT_EQ(std::string(bbt.end() - 4, bbt.end()), "fN0i");
}

TEST(Motorola, RandomMapsUpToTheLimit) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        BadMap bad;
        for (int d = 0; d < 4; ++d) {
            // The set drops repeated draws, so the loop runs until n different blocks are in. Most
            // draws fall in blocks 1 to 200, the others anywhere up to 4095, pool and table places
            // included; block 0 is never drawn.
            const uint32_t n = d == 0 ? 80 : rng() % 81;  // DUT 0 at the limit
            while (bad[d].size() < n) bad[d].insert(1 + rng() % (rng() % 3 == 0 ? 4095 : 200));
        }
        Rig rig(Moto());
        rig.SetImage();
        rig.Build(174);
        ASSERT_FALSE(rig.PowerUp(bad)) << seed;
        // PowerUp also returns false when a single socket fails, so the reports must be empty too.
        EXPECT_TRUE(rig.Host().FailReports().empty());
        for (int d = 0; d < 4; ++d) {
            std::set<unsigned long> used;
            uint32_t r = 4011;
            for (uint32_t b : bad[d]) {
                // Bad blocks from 4011 up are passed over, not replaced, and the set is ascending,
                // so the loop can stop at the first one.
                if (b >= 4011) break;
                while (bad[d].count(r) != 0) ++r;
                EXPECT_EQ(rig.Translate(b)[d], r++) << "seed " << seed << " block " << b;
            }
            // The 4011 user blocks and five tables must land on 4016 different good blocks. With
            // 80 bad blocks DUT 0 has exactly 4016 good ones, so nothing is left over.
            for (uint32_t l = 0; l < 4016; ++l) {
                const unsigned long p = rig.Translate(l)[d];
                EXPECT_EQ(bad[d].count(static_cast<uint32_t>(p)), 0u) << l;
                EXPECT_TRUE(used.insert(p).second) << "seed " << seed << " physical " << p << " twice";
            }
        }
    }
}

TEST(Motorola, AnImageShorterThanTheDevice) {
    Rig rig(Moto(200));
    rig.SetImage();
    rig.Build(174);
    ASSERT_FALSE(rig.PowerUp(Same({3, 150})));
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 200u);
    EXPECT_EQ(rig.Translate(115)[0], 4095u);  // T - 5 with T = 120
    // The pool base stays at 4011 because it follows the device; a shorter image moves only the
    // logical numbers of the tables.
    EXPECT_EQ(rig.Translate(3)[0], 4011u);
    // Blocks beyond the tables follow the map the BBM describes, never a bad block.
    EXPECT_EQ(rig.Translate(150)[0], 4012u);
    EXPECT_EQ(rig.Translate(151)[0], 151u);
}

TEST(Motorola, SpecialBadBlockMarkRecord) {
    struct Case {
        uint32_t width, mainWords, spareWords;
        std::vector<std::pair<const char*, unsigned long>> settings;
        std::vector<unsigned short> head;
    };
    const std::vector<Case> cases = {
        {8, 2048, 64, {}, {3, 0, 0, 0, 0, 0}},
        {8, 512, 16, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}}, {3, 0, 3, 0, 0, 3}},
        {16, 1024, 32, {}, {1, 0, 0, 0, 0, 0}},
        {16, 1024, 32, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 1}, {"Bad Block Mark Masks", 2}},
         {5, 5, 0, 0, 0, 0}},
        {16, 256, 8, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 1}},
         {3, 0, 0, 3, 0, 3}},
    };
    for (const Case& c : cases) {
        Geometry g = Moto(64);
        g.width = c.width;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.devBlocks = 1024;
        g.badMax = 20;
        Rig rig(g);
        // The settings must be in place before Build, which reads them and also raises the error
        // for an offset out of range.
        for (const auto& s : c.settings) rig.Host().SetValue(s.first, s.second);
        rig.Build(174);
        EXPECT_TRUE(rig.Scheme()->HasSpecialBBmark());
        const unsigned short* codes = rig.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(std::vector<unsigned short>(codes, codes + 6), c.head) << c.width << "/" << c.mainWords;
        for (int i = 6; i < 63; ++i) ASSERT_EQ(codes[i], 0) << i;
        EXPECT_EQ(codes[63], 15);
    }
}

TEST(Motorola, ErrorsOfInitializeAndTheTables) {
    {
        Geometry g = Moto();
        g.imgBlocks = 4097;
        Rig rig(g);
        ExpectHostError([&] { rig.Build(174); }, 553, "Image blks exceed device blks");
    }
    {
        Rig rig(Moto(64));
        rig.Host().SetValue("Special BB Mark Valid", 1);
        rig.Host().SetValue("Bad Block Marker Offset", 63);
        ExpectHostError([&] { rig.Build(174); }, 553, "the value of 'Bad Block Marker Offset' is over range!");
    }
    Geometry g = Moto(64);
    g.devBlocks = 8193;
    Rig rig(g);
    rig.Build(174);
    // The table size is checked at power-up, so Build has to pass first. 8193 entries of two bytes
    // are 16386 bytes, two more than eight 2048-byte pages hold.
    ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 553, "BBM table is larger than one block");
}

TEST(Motorola, NoBadBlocksAndNoStaleEntries) {
    Rig rig(Moto());
    rig.SetImage();
    rig.Build(174);
    ASSERT_FALSE(rig.PowerUp(Same({9, 77, 3000})));
    // The second scan finds nothing bad, so entries for 9, 77 or 3000 kept from the first would
    // show in the table pages and in Translate(9).
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto dev = rig.Receive();
    auto bbt = Page(dev, 3, 4095, 0);
    // 4096 blocks at two bits each take 1024 bytes, so this covers the whole BBT.
    EXPECT_TRUE(std::all_of(bbt.begin(), bbt.begin() + 1024, [](uint8_t v) { return v == 0xFF; }));
    auto bbm = Page(dev, 3, 4092, 0);
    EXPECT_TRUE(std::all_of(bbm.begin(), bbm.begin() + 2048, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(rig.Translate(9)[3], 9u);
}

}  // namespace
