// The control-page records against their worked values, and through the test's reader.
#include <gtest/gtest.h>

#include <vector>

#include "PcbReader.h"
#include "bbm/schemes/gbbm/PcbPage.h"
#include "bbm/schemes/xsr/HiffsMapPage.h"
#include "ecc/NandEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PcbPage, HeaderBytes) {
    Bytes p(2112, 0xFF);
    // The tag fills bytes 0-7, the version 1 bytes 8-9 and the block number bytes 10-11, low byte
    // first, so 0x1234 reads 34 12. Bytes 12-19 are written as zeros, which shows because the page
    // started as 0xFF.
    gbbm::PcbHeaderWrite(p.data(), gbbm::kUnlockedTag, 0x1234);
    const Bytes want = {0x55, 0x4C, 0x4F, 0x43, 0x4B, 0x50, 0x43, 0x48, 0x01, 0x00,
                        0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 20), want);
    EXPECT_TRUE(pcbread::AllAre(p.data() + 20, p.size() - 20, 0xFF));
    // The second header goes over the first without an erase in between. That works because both
    // fill the same 20 bytes. The block number has only two bytes, so 0x12345 is cut to 0x2345.
    gbbm::PcbHeaderWrite(p.data(), gbbm::kLockedTag, 0x12345);
    const pcbread::Header h = pcbread::ReadHeader(p.data(), 2048);
    EXPECT_EQ(h.tag, "LOCKPCHD");
    EXPECT_EQ(h.block, 0x2345u) << "the low 16 bits";
    EXPECT_TRUE(h.wellFormed);
}

TEST(PcbPage, MapSectorsFillInOrderAndStopAtTheirSize) {
    Bytes p(2048, 0xFF);
    const gbbm::MapEntry one{300, 2047};
    EXPECT_EQ(gbbm::PcbMapWrite(p.data(), 1, 0x01, &one, 1, 2008), 1u);
    // After the four signature bytes comes the bad block 300 = 0x012C, then the replacement
    // relative to the RBA start: 2047 - 2008 = 39 = 0x27. Both are 16-bit, low byte first.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x2C, 0x01, 0x27, 0x00}));
    EXPECT_TRUE(pcbread::AllAre(p.data() + 8, p.size() - 8, 0xFF)) << "one sector: nothing beyond it";

    struct Case {
        uint32_t n, sectors, written;
        std::vector<uint32_t> perSector;
    };
    // A sector holds 127 entries, since 4 + 127 * 4 = 512. So 200 entries split as 127 + 73, and
    // 600 are cut to 4 * 127 = 508. The return value counts the entries written, not those
    // offered. With no entries each of the four sectors still gets its signature.
    for (const Case& c : {Case{0, 4, 0, {0, 0, 0, 0}}, Case{200, 4, 200, {127, 73, 0, 0}},
                          Case{254, 4, 254, {127, 127, 0, 0}}, Case{600, 4, 508, {127, 127, 127, 127}},
                          Case{128, 1, 127, {127}}}) {
        std::vector<gbbm::MapEntry> e;
        for (uint32_t i = 0; i < c.n; ++i) e.push_back({10 + i, 3000 + i});
        Bytes q(2048, 0xFF);
        EXPECT_EQ(gbbm::PcbMapWrite(q.data(), c.sectors, 0x00, e.data(), c.n, 2900), c.written) << c.n;
        // This counter runs on across the sectors, so the first entry of sector 1 must be number
        // 127: bad block 137 with relative replacement 3127 - 2900 = 227. A gap or a repeat at a
        // sector border would fail here.
        uint32_t at = 0;
        for (uint32_t s = 0; s < c.sectors; ++s) {
            const pcbread::Map m = pcbread::ReadMapSector(q.data() + 512 * s);
            EXPECT_TRUE(m.signature && m.third == 0 && m.restFF) << c.n << " sector " << s;
            ASSERT_EQ(m.entries.size(), c.perSector[s]) << c.n << " sector " << s;
            for (auto [bad, rel] : m.entries) {
                EXPECT_EQ(bad, 10 + at);
                EXPECT_EQ(rel, 100 + at);
                ++at;
            }
        }
    }
}

TEST(PcbPage, PartitionPageEmptyAndFull) {
    Bytes p(512, 0xFF);
    // A count of zero goes with a null entry pointer. Only the 16 header bytes may change, and the
    // rest stays erased.
    gbbm::PcbPartitionWrite(p.data(), gbbm::kXsrPartTag, 0x00011000, 0, nullptr, 0);
    const Bytes head = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 16), head);
    EXPECT_TRUE(pcbread::AllAre(p.data() + 16, 512 - 16, 0xFF));

    std::vector<gbbm::PartEntry> e;
    // 31 is the most entries a sector can hold: 16 header bytes + 31 * 16 = 512.
    for (uint32_t i = 0; i < 31; ++i) e.push_back({0xA0000000u + i, 0x100u + i, 8 * i, 0x01020304u});
    // The buffer starts as zeros, not 0xFF, so that the check of the rest shows the writer leaves
    // the bytes after the first sector as they were.
    Bytes q(2048, 0x00);
    gbbm::PcbPartitionWrite(q.data(), gbbm::kPartiTag, 0x00011000, 31, e.data(), 31);
    const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(q.data(), 0x00, 2048);
    // The explicit length 8 keeps the three zero bytes; without it the string would end at "PARTI"
    // and differ from the tag read.
    EXPECT_EQ(pp.tag, std::string("PARTI\0\0\0", 8));
    EXPECT_EQ(pp.count, 31u);
    ASSERT_EQ(pp.entries.size(), 31u);
    EXPECT_EQ(pp.entries[30], (pcbread::Partition{0xA000001Eu, 0x11Eu, 240, 0x01020304u}));
    EXPECT_EQ(q[511], 0x01) << "the last entry's last byte ends the sector";
    EXPECT_TRUE(pp.restIs);
}

TEST(PcbPage, EpiaPage) {
    Bytes p(512, 0xFF), texts(504);
    // Two 4-byte words and 504 text bytes make up the 512-byte page. The pattern wraps after 256
    // values.
    for (uint32_t i = 0; i < 504; ++i) texts[i] = static_cast<uint8_t>(i);
    gbbm::PcbEpiaWrite(p.data(), 0x11223344, 0x55667788, texts.data());
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
    EXPECT_EQ(Bytes(p.begin() + 8, p.end()), texts);
}

// The 512-byte spare layouts per kind, with the ECC of the page's main bytes.
TEST(PcbPage, SmallPageSpareByKind) {
    Bytes page(528, 0xFF);
    for (int i = 0; i < 512; ++i) page[i] = static_cast<uint8_t>(i * 7);
    EccGen3(page.data(), false);
    // EccGen3 leaves its result in the shared ecc_gen array, so the three bytes are copied out
    // before the writer under test runs.
    const uint8_t e0 = ecc_gen[0], e1 = ecc_gen[1], e2 = ecc_gen[2];
    const uint32_t R = 2008, P = 32, D = 2048;
    // The page number is stored in three bytes, low byte first. For kind 0 it is 2008 * 32 = 64256
    // = 0xFB00, stored as 00 FB 00.
    auto value = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; };
    struct Case {
        unsigned char kind;
        Bytes want;
    };
    auto with = [&](Bytes head, Bytes tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Bytes common = {0xFE, 0xFF, 0xFF, e0, e1, e2, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Kinds 4 and 6 carry no page number in front, so their ECC sits at bytes 3-5; in kinds 0, 2
    // and 3 the three number bytes push it to 6-8. Both forms are 16 bytes long.
    const Bytes locked = {0xFE, 0xFF, 0xFF, e0, e1, e2, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const Case& c : {Case{0, with(value(R * P), common)}, Case{2, with(value((D - 1) * P), common)},
                          Case{3, with(value(R * P + 2), common)}, Case{1, Bytes(16, 0xFF)}, Case{4, locked},
                          Case{6, locked}}) {
        Bytes spare(16, 0xFF);
        gbbm::SetSpareAreaValues(page.data(), spare.data(), c.kind, R, P, D);
        EXPECT_EQ(spare, c.want) << int(c.kind);
    }
}

TEST(PcbPage, LargeAnd16BitSpares) {
    Bytes page(512, 0xFF);
    Bytes s(64, 0xFF);
    gbbm::PcbSpareLargeWrite(page.data(), s.data(), gbbm::LargeEcc::None, 1);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Filling with 0x11 tells a written 0xFF from an untouched byte, which the first case with its
    // 0xFF fill cannot. Pia writes bytes 0-15 and leaves byte 16 alone.
    s.assign(64, 0x11);
    gbbm::PcbSpareLargeWrite(page.data(), s.data(), gbbm::LargeEcc::Pia, 1);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 17), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x11}));
    s.assign(64, 0x11);
    gbbm::PcbSpareLargeWrite(page.data(), s.data(), gbbm::LargeEcc::Adi, 1);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11}))
        << "byte 15 keeps its value";
    s.assign(32, 0x11);
    gbbm::PcbSpare16Write(s.data());
    Bytes want(22, 0xFF);
    // Byte 5 is marked in the first 16 bytes and again 16 further on, at 21. The writer stops
    // there, so byte 22 keeps its fill.
    want[5] = want[21] = 0xFE;
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 22), want);
    EXPECT_EQ(s[22], 0x11);
}

TEST(HiffsMapPage, LayoutAndChecksum) {
    std::vector<uint32_t> slots(82, hiffs::kSlotFree);
    slots[0] = slots[1] = hiffs::kSlotMapBlock;
    slots[81] = 100;
    // The 0xAA fill makes a byte that the writer skips show up in the checks below, as the page is
    // expected to be written in full.
    Bytes p(512, 0xAA);
    hiffs::HiffsMapPageWrite(p.data(), 3, 0, slots.data(), 82);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 12), (Bytes{0x0E, 0xC7, 0xB3, 0x5D, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pcbread::Le32(p.data() + 12), 0x00FFFFFCu);
    EXPECT_EQ(pcbread::Le32(p.data() + 12 + 4 * 2), 0x00FFFFFFu);
    EXPECT_EQ(pcbread::Le32(p.data() + 12 + 4 * 81), 100u);
    // A page has room for 120 slots of 4 bytes, from byte 12 to 491. Words past the 82 slots given
    // are 0xFFFFFFFF, which differs from a free slot's 0x00FFFFFF.
    for (int j = 82; j < 120; ++j) EXPECT_EQ(pcbread::Le32(p.data() + 12 + 4 * j), 0xFFFFFFFFu) << j;
    EXPECT_TRUE(pcbread::AllAre(p.data() + 492, 16, 0x00));
    // The checksum adds the 127 words before it, up to byte 507. The sum is unsigned and wraps at
    // 32 bits, which the many 0xFFFFFFFF words make happen here.
    uint32_t sum = 0;
    for (int w = 0; w < 127; ++w) sum += pcbread::Le32(p.data() + 4 * w);
    EXPECT_EQ(pcbread::Le32(p.data() + 508), sum);
    // Page 1 of a longer map carries slots 120 on.
    std::vector<uint32_t> many(130, hiffs::kSlotFree);
    many[125] = 7;
    hiffs::HiffsMapPageWrite(p.data(), 9, 1, many.data(), 130);
    EXPECT_EQ(pcbread::Le32(p.data() + 8), 1u);
    // Slot 125 is word 125 - 120 = 5 of page 1. Only 130 - 120 = 10 slots are left for this page,
    // so word 10 is the first unused one.
    EXPECT_EQ(pcbread::Le32(p.data() + 12 + 4 * 5), 7u);
    EXPECT_EQ(pcbread::Le32(p.data() + 12 + 4 * 10), 0xFFFFFFFFu);
}

}  // namespace
