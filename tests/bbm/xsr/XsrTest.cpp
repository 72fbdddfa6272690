// The three XSR schemes at harness level: the partition list and its one catcher, the
// control pages on each page size the schemes serve, decoded by the test's reader against
// the reserved-area rule, and the checks of their settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "GbbmRule.h"
#include "PcbReader.h"
#include "XsrPages.h"
#include "ecc/NandEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using Bytes = std::vector<uint8_t>;

// The image has as many blocks as the device, 256. Four pages per block keep the page loops short;
// tests on 512-word pages pass 8, because their control data runs up to page 7.
constexpr uint32_t kD = 256, kP = 4;

// Sizes are in words, not bytes. The spare is 1/32 of the main area: 2048 words give 64, and 1024
// words on a 16-bit device give 32 words, which is again 64 bytes. The byte offsets 2048 + 16 * s
// used below therefore hold for both.
Geometry Geo(uint32_t mainWords = 2048, uint32_t width = 8, uint32_t pages = kP) {
    Geometry g;
    g.devBlocks = kD;
    g.imgBlocks = kD;
    g.pagesPerBlock = pages;
    g.badMax = 80;
    g.mainWords = mainWords;
    g.spareWords = mainWords / 32;
    g.width = width;
    return g;
}

// The areas of each scheme: 77 and 262 with a UBA from block 8, 172 from its boot area.
constexpr uint32_t kR = 216, kN = 40, kB = 8, kL = 16, kC = 2;

// The values agree with each other and must be changed together: the RBA runs from 216 for 40
// blocks and so ends exactly at block 256, and the unlocked area starts at 16, above block 8 and
// below the RBA. Start size 0 leaves the partition values as block numbers.
bbmtest::Settings Areas(unsigned long id) {
    bbmtest::Settings s = {{"RBA area: Start block", kR}, {"RBA area: Number of blocks", kN},
                           {"Unlocked area: Start block", kL}, {"Partition Table Format start size", 0}};
    if (id == 172) s["BootCode SizeBlock"] = kC;
    if (id != 172) s["UBA area: Start block"] = kB;
    return s;
}

// One partition as its four settings hold it. The members are unsigned long, which the %4lX
// conversions of the expected log line need.
struct P {
    unsigned long id, attr, start, length;
};
// Labels count from 1 while the vector counts from 0, so parts[0] is stored under "Partition 1 ID"
// and its three fellows. Nothing marks the end of the list; the first number without a label ends
// it.
void AddPartitions(Rig& rig, const std::vector<P>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "Partition " + std::to_string(i + 1) + " ";
        rig.Host().SetValue(n + "ID", parts[i].id);
        rig.Host().SetValue(n + "Attribute", parts[i].attr);
        rig.Host().SetValue(n + "Start", parts[i].start);
        rig.Host().SetValue(n + "Length", parts[i].length);
    }
}

// Logical blocks that carry image data: 256 - 40 = 216 for 172, and 256 - 40 - 8 = 208 for the
// others, whose logical block 0 is physical block 8. The control blocks follow from this logical
// number on.
uint32_t UserBlocks(unsigned long id) { return id == 172 ? kD - kN : kD - kN - kB; }

// The partition page a scheme wrote for DUT 0, read back from where its layout puts it.
pcbread::PartitionPage PartitionPageOf(Rig& rig, unsigned long id, uint8_t fill) {
    // The rule is computed with an empty bad block set, so this finds the right block only after a
    // power-up without bad blocks on DUT 0. 262 has two control blocks at the bottom and one at
    // the top, the others four and two.
    const auto got = rig.Receive();
    const gbbmrule::Controls c = gbbmrule::Compute({kD, kR, kL}, id == 262 ? 2 : 4, id == 262 ? 1 : 2, {});
    // On 512-byte pages the partition page is a page of its own, page 2 of the top block. On
    // 2048-byte pages it is the third sector of page 0, hence the offset of 1024 below.
    if (id == 262) return pcbread::ReadPartitionPage(got[0].at(c.top[0]).at(2).bytes.data(), fill, 512);
    return pcbread::ReadPartitionPage(got[0].at(c.top[0]).at(0).bytes.data() + 1024, fill, 512);
}

// One partition list with what the scheme should make of it. The unset label is removed after all
// parts are stored, so it can cut the list in the middle.
struct ListCase {
    std::string name;
    std::vector<P> parts;
    std::string unset;  // one label taken away
    uint32_t count;     // partitions the list counts
    uint32_t num77;     // entries of the Samsung classes' pages
};

class PartitionList : public ::testing::TestWithParam<unsigned long> {};

// Each case is built and powered up on a new rig, then checked twice: through the host's errors
// and log, and through the partition page read back from DUT 0. The missing setting is reported,
// yet Build must still return a manager.
TEST_P(PartitionList, EndsAtTheFirstMissingSettingWhichIsTheOnlyErrorCaught) {
    const unsigned long id = GetParam();
    std::vector<P> three = {{0x10, 0x1, 0, 8}, {0x20, 0x2, 8, 100}, {0x30, 0x3, 108, 100}};
    std::vector<P> elsewhere = {{0x10, 0x1, 4, 8}, {0x20, 0x2, 12, 100}};
    std::vector<P> all;
    // Partition i + 1 gets ID i, attribute 0xA0 + i, start 1 + i and length 2. The values differ
    // from entry to entry, so a shifted or repeated entry shows up, and no start is 0.
    for (unsigned long i = 0; i < 31; ++i) all.push_back({i, 0xA0 + i, 1 + i, 2});
    const std::vector<ListCase> cases = {
        {"none", {}, "", 0, 0},
        {"three from block 0", three, "", 3, 3},
        {"partition 2 without its length", three, "Partition 2 Length", 1, 1},
        // No partition at block 0: the Samsung count names one entry more than was read.
        {"none at block 0", elsewhere, "", 2, 2},
        {"all 31, none at block 0", all, "", 31, 31},
    };
    for (const ListCase& c : cases) {
        Rig rig(Geo(id == 262 ? 512 : 2048));
        rig.Apply(Areas(id));
        AddPartitions(rig, c.parts);
        // Without "Partition 2 Length" the list counts 1: partition 3 is complete but lies behind
        // the gap and is not taken.
        if (!c.unset.empty()) rig.Host().Unset(c.unset);
        rig.SetImage();
        ASSERT_NE(rig.Build(id), nullptr) << c.name;
        const auto& errs = rig.Host().Errors();
        // Below 31 there is always a next label to miss. With three partitions the reading stops
        // at "Partition 4 ID"; with a removed label it stops at that label. A full list of 31 ends
        // without an error.
        if (c.count < 31) {
            ASSERT_EQ(errs.size(), 1u) << c.name;
            const std::string missing = c.unset.empty() ? "Partition " + std::to_string(c.count + 1) + " ID" : c.unset;
            EXPECT_EQ(errs[0].code, 553u);
            EXPECT_EQ(errs[0].text, "Missing parameter: " + missing) << c.name;
            EXPECT_TRUE(bbmtest::Logged(rig.Host(), "Partition info number is " + std::to_string(c.count) + " \n"));
            char last[160];
            // An empty list logs its last partition as number 0 with all values zero, so the
            // expected line is built from zeros instead of indexing parts at -1.
            const P v = c.count == 0 ? P{0, 0, 0, 0} : c.parts[c.count - 1];
            std::snprintf(last, sizeof last,
                          "Last partition info = %u, ID = %4lX, Attribute = %4lX, Start = %4lX, m_Length = %4lX, \n",
                          c.count, v.id, v.attr, v.start, v.length);
            EXPECT_TRUE(bbmtest::Logged(rig.Host(), last)) << c.name << ": " << last;
        } else {
            EXPECT_TRUE(errs.empty()) << c.name;
            EXPECT_FALSE(bbmtest::Logged(rig.Host(), "Partition info number is 31 \n"));
        }
        ASSERT_FALSE(rig.PowerUp(BadMap{})) << c.name;
        const uint32_t num = id == 172 ? c.count : c.num77;
        // The fill is what the page holds behind its last entry: 0x00 for 262, 0xFF for 77 and
        // 172. restIs below is checked against it.
        const pcbread::PartitionPage pp = PartitionPageOf(rig, id, id == 262 ? 0x00 : 0xFF);
        EXPECT_EQ(pp.count, num) << c.name;
        // Fatal on purpose: the loop below indexes entries up to num, which must not run past a
        // shorter list.
        ASSERT_EQ(pp.entries.size(), num) << c.name;
        for (uint32_t i = 0; i < num; ++i)
            EXPECT_EQ(pp.entries[i], (pcbread::Partition{uint32_t(c.parts[i].id), uint32_t(c.parts[i].attr),
                                                         uint32_t(c.parts[i].start), uint32_t(c.parts[i].length)}))
                << c.name << " entry " << i;
        EXPECT_TRUE(pp.restIs) << c.name;
    }
}

// Three separate rigs: sizes given in bytes, a missing format setting, and a missing area setting.
// The last two differ in when the error comes, at power-up or already in Build.
TEST_P(PartitionList, ByteSizesAreDividedByTheBlocksMainBytesAndOtherMissingSettingsAreErrors) {
    const unsigned long id = GetParam();
    {
        Rig rig(Geo(id == 262 ? 512 : 2048));
        rig.Apply(Areas(id));
        const uint32_t block = kP * (id == 262 ? 512 : 2048);
        // The division drops the remainder. With 2048-byte pages a block is 4 * 2048 = 8192 bytes,
        // so 3 * 8192 + 5 becomes 3 blocks, 2 * 8192 becomes 2, and 8191 becomes 0.
        AddPartitions(rig, {{1, 2, 0, 3 * block + 5}, {3, 4, 2 * block, block - 1}});
        rig.Host().SetValue("Partition Table Format start size", 1);
        rig.SetImage();
        rig.Build(id);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        const pcbread::PartitionPage pp = PartitionPageOf(rig, id, id == 262 ? 0x00 : 0xFF);
        ASSERT_EQ(pp.entries.size(), 2u);
        EXPECT_EQ(pp.entries[0], (pcbread::Partition{1, 2, 0, 3}));
        EXPECT_EQ(pp.entries[1], (pcbread::Partition{3, 4, 2, 0}));
    }
    {
        // Read only when the page has entries, and without a handler.
        Rig rig(Geo(id == 262 ? 512 : 2048));
        rig.Apply(Areas(id));
        rig.Host().Unset("Partition Table Format start size");
        // One partition is needed here: with an empty list the format setting would not be read
        // and no error would come.
        AddPartitions(rig, {{1, 2, 0, 3}});
        rig.SetImage();
        rig.Build(id);
        ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 553, "Missing parameter: Partition Table Format start size");
    }
    {
        Rig rig(Geo(id == 262 ? 512 : 2048));
        rig.Apply(Areas(id));
        rig.Host().Unset("RBA area: Start block");
        rig.SetImage();
        ExpectHostError([&] { rig.Build(id); }, 553, "Missing parameter: RBA area: Start block");
    }
}

INSTANTIATE_TEST_SUITE_P(Xsr, PartitionList, ::testing::Values(77ul, 262ul, 172ul));

// DUT 0 gets no entry and stays without bad blocks. The listed block numbers lie on the borders of
// the areas, such as 15 and 16 around the unlocked start and 215 and 216 around the RBA start, and
// inside the RBA, where the control blocks have to move.
BadMap RandomBad(unsigned long id, uint32_t seed) {
    BadMap m;
    const uint32_t low = id == 172 ? 8 : kB;
    m[1] = gbbmrule::RandomBad(seed, 4, low, kD, {low, kL - 1, kL, kR - 1, kR, kR + 3});
    m[2] = gbbmrule::RandomBad(seed + 1, 4, low, kD, {kD - 1, kD - 3, kR + 1, kR + 2, 100, 101});
    m[3] = gbbmrule::RandomBad(seed + 2, 6, 1, kD, id == 172 ? std::set<uint32_t>{3, 5} : std::set<uint32_t>{5});
    return m;
}

// 77 and 172 on 2048-byte pages of an 8-bit device (the module's own).
class SixControlBlocks : public ::testing::TestWithParam<unsigned long> {};

// Follows every logical block to the physical block that the rule predicts, compares the image
// page numbers there, and then hands the six control blocks to ExpectControlBlocks. The expected
// places come from gbbmrule, not from the manager under test.
TEST_P(SixControlBlocks, UserBlocksAndControlPagesFollowTheRule) {
    const unsigned long id = GetParam();
    const bool adi = id == 172;
    for (uint32_t seed : {2u, 11u}) {
        Rig rig(Geo());
        rig.Apply(Areas(id));
        AddPartitions(rig, {{0x100, 7, 0, 16}, {0x200, 8, 16, 200}});
        rig.SetImage();
        BadBlockMgr* s = rig.Build(id);
        const uint32_t U = UserBlocks(id);
        // The six control blocks count as blocks to program and to read: 214 in all for 77, 222
        // for 172.
        EXPECT_EQ(s->NumBlocksProgGet(), U + 6);
        EXPECT_EQ(s->NumBlocksReadGet(), U + 6);
        const BadMap bad = RandomBad(id, seed);
        ASSERT_FALSE(rig.PowerUp(bad));
        const auto got = rig.Receive();
        const gbbmrule::Areas a{kD, kR, kL, adi ? 8u : 0u};
        for (int d = 0; d < 4; ++d) {
            const std::string who = "DUT " + std::to_string(d) + " seed " + std::to_string(seed);
            const gbbmrule::Controls c = gbbmrule::Compute(a, 4, 2, bad[d]);
            // Collects the physical blocks accounted for. A failed insert means two logical blocks
            // share one place; the size comparison after the loop means that nothing was written
            // outside the user and control blocks.
            std::set<uint32_t> used;
            for (uint32_t log = 0; log < U; ++log) {
                uint32_t phys = adi ? log : kB + log;
                if (adi && log < 8) {
                    // The boot area skips its bad blocks; block 0 counts as good.
                    if (log >= kC) continue;
                    // Walks up to the good block with index log. With block 1 bad and log 1, block
                    // 0 is counted first, block 1 is passed over, and the search ends at block 2.
                    phys = 0;
                    for (uint32_t k = 0;; ++phys)
                        if (phys == 0 || bad[d].count(phys) == 0)
                            if (k++ == log) break;
                } else if (bad[d].count(phys) != 0) {
                    // at() throws when the rule has no replacement for a bad user block, so a gap
                    // in the rule cannot pass unnoticed.
                    phys = c.repl.at(phys);
                }
                ASSERT_TRUE(used.insert(phys).second) << who << " block " << phys << " twice";
                for (uint32_t p = 0; p < kP; ++p)
                    ASSERT_EQ(got[d].at(phys).at(p).imagePage, int64_t(log * kP + p)) << who << " logical " << log;
            }
            // Control blocks are added without checking the insert. If one coincided with a user
            // block, the set would be too small for the size comparison.
            for (uint32_t b : c.bottom) used.insert(b);
            for (uint32_t b : c.top) used.insert(b);
            EXPECT_EQ(used.size(), got[d].size()) << who;
            for (const auto& blk : got[d]) EXPECT_EQ(bad[d].count(blk.first), 0u) << who << " bad block " << blk.first;
            // The locked map of 172 leaves out the eight boot blocks, whose bad blocks are skipped
            // rather than replaced; for 77 it covers everything from block 0.
            const uint32_t lockedFrom = adi ? 8 : 0;
            // The reader uses at() for block and page, so blank control pages must have been
            // programmed as well; a page that was left out throws instead of passing as 0xFF.
            xsrpages::ExpectControlBlocks([&](uint32_t b, uint32_t p) { return got[d].at(b).at(p).bytes; }, kP, c,
                                          gbbmrule::MapOf(c, a, kL, kR), gbbmrule::MapOf(c, a, lockedFrom, kL),
                                          {{0x100, 7, 0, 16}, {0x200, 8, 16, 200}},
                                          xsrpages::Style{adi ? 0x00010000u : 0x00011000u, !adi, adi, adi ? 1u : 0u},
                                          who);
        }
        if (adi) {
            // The boot blocks past the boot code and the RBA past the control blocks stay
            // out of the programming list.
            for (uint32_t b = kC; b < 8; ++b) EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 0u) << b;
            for (uint32_t b = kR + 6; b < kD; ++b) EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 0u) << b;
        } else {
            // For 77 the flagged blocks are logical 208 to 213, the six control blocks directly
            // behind the user blocks.
            for (uint32_t b = U; b < U + 6; ++b) EXPECT_EQ(rig.Host().BlockFlags(0).count(b), 1u) << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xsr, SixControlBlocks, ::testing::Values(77ul, 172ul));

// DUT 1 can be served and DUT 2 cannot. DUT 2 keeps only block 0 of its eight boot blocks while
// the boot code needs two. It is reported by itself, and PowerUp still returns false.
TEST(AdiXsr, BootAreaAndItsChecks) {
    Rig rig(Geo());
    rig.Apply(Areas(172));
    rig.SetImage();
    rig.Build(172);
    EXPECT_TRUE(bbmtest::Logged(rig.Host(), "m_usRBAStartNo=216, m_usRBABlkAmount=40 m_dwBootLoaderBlks = 2"));
    BadMap bad;
    bad[1] = {3};
    bad[2] = {1, 2, 3, 4, 5, 6, 7};  // more than the 6 spare boot blocks
    ASSERT_FALSE(rig.PowerUp(bad));
    // The good blocks of DUT 1 are 0, 1, 2, 4 and so on, so logical 3 lands on 4, while logical 1
    // lies before the bad block and stays.
    EXPECT_EQ(rig.Translate(3)[1], 4u);
    EXPECT_EQ(rig.Translate(1)[1], 1u);
    EXPECT_EQ(rig.NotifyLog(),
              std::vector<std::string>{"There are too many bad blocks in BootLoader Area on the device need:2 blocks of "
                                       "padding on DUT2 \n"});
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    // The mask has one bit per socket: DUT 2 is 1 << 2 = 4.
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 4u);
}

// Each row breaks one rule of otherwise valid settings, and Build refuses it. Start 217 ends at
// 257, past the device; start 200 ends at 240, short of it. Five blocks would also end short, at
// 221, but the text names the size, so that check comes first.
TEST(AdiXsr, SettingChecks) {
    struct Case {
        bbmtest::Settings change;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {{{"BootCode SizeBlock", 8}}, "bootloader block size overlaps with XSR area"},
             {{{"Unlocked area: Start block", 7}}, "Start of second partition is below UBA start"},
             {{{"Unlocked area: Start block", kR}}, "Start of second partition overlaps with RBA area"},
             {{{"RBA area: Start block", 217}}, "RBA area exceeds device size."},
             {{{"RBA area: Start block", 200}}, "RBA area is not at the end of the device"},
             {{{"RBA area: Number of blocks", 5}}, "RBA area is too small for its control blocks."}}) {
        Rig rig(Geo());
        rig.Apply(Areas(172));
        // Applied after the valid areas, so the row's value replaces the one set there.
        rig.Apply(c.change);
        rig.SetImage();
        ExpectHostError([&] { rig.Build(172); }, 553, c.text);
    }
}

// "Samsung GBBM2 XSR" on its two served page sizes.
TEST(SamsungGbbm2Xsr, SmallPagesCarryThePartitionPageInTheLpcb) {
    // This layout has three control blocks: bottom[0] with the unlocked map, bottom[1] blank, and
    // top[0] with the locked map and the partition page. DUT 1 has one bad block in each range, 17
    // for the unlocked map and 3 for the locked one.
    Rig rig(Geo(512, 8, 8));
    rig.Apply(Areas(262));
    AddPartitions(rig, {{5, 6, 0, 9}, {7, 8, 9, 20}});
    rig.SetImage();
    rig.Build(262);
    BadMap bad;
    bad[1] = {kL + 1, 3};
    ASSERT_FALSE(rig.PowerUp(bad));
    const auto got = rig.Receive();
    const gbbmrule::Areas a{kD, kR, kL};
    const gbbmrule::Controls c = gbbmrule::Compute(a, 2, 1, bad[1]);
    const auto& lp = got[1].at(c.top[0]);
    const pcbread::Map lm = pcbread::ReadMapSector(lp.at(4).bytes.data());
    EXPECT_TRUE(lm.signature && lm.third == 0x00) << "the locked map's own signature";
    EXPECT_EQ(lm.entries, gbbmrule::MapOf(c, a, 0, kL));
    const pcbread::Map um = pcbread::ReadMapSector(got[1].at(c.bottom[0]).at(4).bytes.data());
    EXPECT_EQ(um.third, 0x01);
    EXPECT_EQ(um.entries, gbbmrule::MapOf(c, a, kL, kR));
    const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(lp.at(3).bytes.data(), 0x00);
    // The length must be given: built from the literal alone, the string would end at the first
    // zero byte and hold five characters instead of eight.
    EXPECT_EQ(pp.tag, std::string("PARTI\0\0\0", 8));
    EXPECT_EQ(pp.version, 0x00011000u);
    EXPECT_EQ(pp.entries, (std::vector<pcbread::Partition>{{5, 6, 0, 9}, {7, 8, 9, 20}}));
    EXPECT_TRUE(pcbread::AllAre(lp.at(3).bytes.data() + 512, 16, 0xFF)) << "no spare values on the partition page";
    // 528 bytes are the 512 main bytes and the 16 spare bytes of one page.
    EXPECT_TRUE(pcbread::AllAre(got[1].at(c.bottom[1]).at(0).bytes.data(), 528, 0xFF));
}

// Checks the code on the bytes as programmed and the contents after undoing the byte exchange, so
// the order inside the loop matters. Without bad blocks the unlocked block is 216 and the locked
// one 255.
TEST(SamsungGbbm2Xsr, LargePagesOfA16BitDeviceCarryTheMainAreaCodePerSector) {
    for (bool option8 : {false, true}) {
        Rig rig(Geo(1024, 16));
        rig.Apply(Areas(262));
        rig.Host().SetOption(8, option8);
        AddPartitions(rig, {{5, 6, 0, 9}});
        rig.SetImage();
        rig.Build(262);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        const auto got = rig.Receive();
        for (uint32_t b : {kR, kD - 1u}) {
            for (uint32_t p = 0; p < 2; ++p) {
                Bytes page = got[0].at(b).at(p).bytes;
                // The main-area code: over a copy with the halves of every 32-bit word exchanged.
                Bytes copy(2048);
                for (int i = 0; i < 2048; i += 4) {
                    // Bytes 0 1 2 3 become 2 3 0 1. The copy serves the code alone; the page
                    // itself keeps its order for the comparison with its spare.
                    copy[i] = page[i + 2], copy[i + 1] = page[i + 3], copy[i + 2] = page[i], copy[i + 3] = page[i + 1];
                }
                for (int s = 0; s < 4; ++s) {
                    std::vector<unsigned int> w(128);
                    std::memcpy(w.data(), copy.data() + 512 * s, 512);
                    unsigned char e[3];
                    ECC_GenM(e, w.data(), 0);
                    const uint8_t* q = page.data() + 2048 + 16 * s;
                    // The three code bytes sit at bytes 8, 9 and 11 of the sector's spare quarter,
                    // the first two in reverse order, with 0xFF left between them and the third.
                    EXPECT_EQ(Bytes(q + 8, q + 12), (Bytes{e[1], e[0], 0xFF, e[2]})) << b << " page " << p << " " << s;
                }
                // With option 8 off, the bytes of each 16-bit word arrive exchanged. Swapping them
                // back lets the readers see plain text and numbers. This must come after the code
                // check, which needs the programmed order.
                if (!option8)
                    for (std::size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
                if (b == kR && p == 0) {
                    EXPECT_EQ(pcbread::ReadHeader(page.data()).tag, "ULOCKPCH");
                    // The second sector repeats the header; the block it names is 217, the next
                    // bottom block.
                    EXPECT_EQ(pcbread::ReadHeader(page.data() + 512).block, kR + 1);
                }
                if (b == kD - 1 && p == 0) {
                    EXPECT_EQ(pcbread::ReadPartitionPage(page.data() + 1024, 0x00).count, 1u);
                    EXPECT_EQ(pcbread::ReadPartitionPage(page.data() + 1536, 0x00).entries[0],
                              (pcbread::Partition{5, 6, 0, 9}));
                }
                if (p == 1) {
                    // The map's third value tells the two apart: 1 in the unlocked block, 0 in the
                    // locked one.
                    EXPECT_EQ(pcbread::ReadMapSector(page.data() + 1024).third, b == kR ? 1u : 0u);
                }
            }
        }
        // S after the unlocked header, as it is put there (after the pages' byte exchange):
        // bytes 4-7 01 F8 00 00 and 0xFE at its quarter's byte 4.
        const Bytes u0 = got[0].at(kR).at(0).bytes;
        // Read from the received page without swapping back, and the same for both settings of
        // option 8. Offset 1024 is the third sector, whose spare quarter starts at 2048 + 32.
        EXPECT_EQ(Bytes(u0.begin() + 1024, u0.begin() + 1032), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xF8, 0x00, 0x00}));
        EXPECT_EQ(u0[2048 + 32 + 4], 0xFE);
    }
}

// Here Build and power-up both succeed; the refusal comes only when page data of a control block
// is asked for. The three blocks are logical 208, 209 and 210.
TEST(SamsungGbbm2Xsr, ItsControlPagesOnThisDeviceAreUnderDevelopment) {
    Rig rig(Geo(2048, 8));
    rig.Apply(Areas(262));
    rig.SetImage();
    BadBlockMgr* s = rig.Build(262);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
    // The end pointer names the last byte of the image, not the one behind it.
    info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4];
    const uint32_t U = UserBlocks(262);
    for (uint32_t k = 0; k < 3; ++k)
        ExpectHostError([&] { s->PageDataGet(U + k, 0, mode, data, info); }, 552, "Under development.");
}

}  // namespace

namespace {

// Page sizes no layout serves, for every scheme of the family that builds PCB pages: the
// pages are built at power-up, so the error comes there.
TEST(ControlPageSizes, OtherPageSizesAreRefusedWithTheirTexts) {
    // mainWords is on an 8-bit device here, so the sizes are also bytes. 256 and 4096 are refused
    // with different texts, and the larger one also prints its size to the console.
    struct Case {
        uint32_t mainWords;
        std::string text;
    };
    for (unsigned long id : {33ul, 28ul, 95ul, 112ul, 77ul, 262ul, 172ul}) {
        for (const Case& c : std::vector<Case>{{256, "Under development."}, {4096, "Not defined spare area."}}) {
            Rig rig(Geo(c.mainWords));
            rig.Apply(Areas(id));
            // One list of extra settings serves all seven schemes, so that a missing setting
            // cannot raise an error before the page size does.
            rig.Apply({{"UBA area: Start block", id == 172 ? 0 : kB}, {"OS: Start block", 0}, {"OS: Number of blocks", 0},
                       {"LPCB location in image file", 0}, {"NumOfPartEntry", 0}, {"EPIAID", 0}, {"EPIASize", 0}});
            rig.SetImage();
            ASSERT_NE(rig.Build(id), nullptr) << id;
            Rig::Console();
            ExpectHostError([&] { rig.PowerUp(BadMap{}); }, 552, c.text);
            if (c.mainWords == 4096) {
                EXPECT_NE(Rig::Console().find("m_page_size = 4096\n"), std::string::npos) << id;
            }
        }
    }
}

// The image has 257 blocks for a device of 256. The refusal comes from Build, before any power-up,
// and carries code 553 instead of the 552 of the page size errors.
TEST(ControlPageSizes, AnImageLargerThanTheDeviceIsRefused) {
    for (unsigned long id : {33ul, 95ul, 77ul, 262ul, 172ul, 163ul}) {
        Geometry g = Geo();
        g.imgBlocks = kD + 1;
        Rig rig(g);
        rig.Apply(Areas(id));
        rig.Apply({{"UBA area: Start block", id == 172 ? 0 : kB}, {"OS: Start block", 0}, {"OS: Number of blocks", 0},
                   {"NumOfPartEntry", 0}, {"EPIAID", 0}, {"EPIASize", 0}, {"HiFFS Version", 2}, {"BootCode SizeBlock", 2}});
        rig.SetImage(kD);
        ExpectHostError([&] { rig.Build(id); }, 553, "Image blks exceed device blks");
    }
}

}  // namespace

namespace {

// "Samsung GBBM2.2 For PIA File" on 512-word pages: 8-bit pages carry the spare values of
// their kind, 16-bit pages the sector twice and the fixed 16-bit spare.
TEST(PiaSmallPages, EightAndSixteenBitLayouts) {
    // Both widths use the same areas, partition and bad block 17, so the two branches below differ
    // in page layout alone.
    for (uint32_t width : {8u, 16u}) {
        Rig rig(Geo(512, width, 8));
        rig.Apply(Areas(77));
        AddPartitions(rig, {{9, 1, 0, 4}});
        // Option 8 on leaves the bytes of 16-bit words unexchanged, so the readers can take the
        // received pages as they are.
        rig.Host().SetOption(8, true);
        rig.SetImage();
        rig.Build(77);
        BadMap bad;
        bad[0] = {kL + 1};
        ASSERT_FALSE(rig.PowerUp(bad));
        const auto got = rig.Receive();
        const gbbmrule::Controls c = gbbmrule::Compute({kD, kR, kL}, 4, 2, bad[0]);
        const auto& ub = got[0].at(c.bottom[2]);
        const auto& lb = got[0].at(c.top[0]);
        // Main bytes per page: 512 for 8 bits, 1024 for 16 bits. The spare starts there.
        const uint32_t main = 512 * width / 8;
        auto spare = [&](const Bytes& p) { return Bytes(p.begin() + main, p.begin() + main + 16); };
        if (width == 8) {
            // Pages 0-1 header, 2-3 blank / partition page, 4 and up the map.
            EXPECT_EQ(pcbread::ReadHeader(ub.at(1).bytes.data()).block, c.bottom[3]);
            EXPECT_TRUE(pcbread::AllAre(ub.at(2).bytes.data(), 528, 0xFF));
            // A map entry stores the replacement as an offset into the RBA, hence the subtraction
            // of 216. Page 7 is the last page of the block, so the map repeats up to the end.
            EXPECT_EQ(pcbread::ReadMapSector(ub.at(7).bytes.data()).entries,
                      (std::vector<std::pair<uint32_t, uint32_t>>{{kL + 1, c.repl.at(kL + 1) - kR}}));
            EXPECT_EQ(pcbread::ReadPartitionPage(lb.at(3).bytes.data(), 0xFF).entries,
                      (std::vector<pcbread::Partition>{{9, 1, 0, 4}}));
            EXPECT_TRUE(pcbread::AllAre(lb.at(3).bytes.data() + 512, 16, 0xFF)) << "no spare values on kind 1";
            const Bytes h = ub.at(0).bytes;
            // The result is left in the global ecc_gen, which the next call overwrites. The
            // comparison that uses it has to come before the code of another page is generated.
            EccGen3(h.data(), false);
            // The header's spare starts with the number of the first page of block 216, low byte
            // first: 216 * 8 = 1728 = 0x6C0 gives C0 06 00.
            const uint32_t v = kR * 8;
            EXPECT_EQ(spare(h), (Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFE, 0xFF, 0xFF, ecc_gen[0],
                                       ecc_gen[1], ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
            // Map pages carry no page number: 0xFE moves to byte 0 and the code to bytes 3 to 5,
            // where the header has it at 6 to 8.
            const Bytes lm = lb.at(4).bytes;
            EccGen3(lm.data(), false);
            EXPECT_EQ(spare(lm), (Bytes{0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        } else {
            // Page 0 header, 1 blank / partition page, 2-3 the map, 4 and up blank.
            for (const auto* blk : {&ub, &lb}) {
                for (uint32_t p = 0; p < 4; ++p) {
                    const Bytes& b = blk->at(p).bytes;
                    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 512, b.begin() + 512)) << "sector twice, page " << p;
                    Bytes want(22, 0xFF);
                    // The two 0xFE marks are 16 bytes apart, at the same place in each half of the
                    // 32-byte spare. Only its first 22 bytes are compared.
                    want[5] = want[21] = 0xFE;
                    // Page 1 of the unlocked block is the blank one and has no marks; it is
                    // checked as all 0xFF, spare included, further down.
                    if (!(blk == &ub && p == 1)) {
                        EXPECT_EQ(Bytes(b.begin() + 1024, b.begin() + 1046), want) << p;
                    }
                }
                for (uint32_t p = 4; p < 8; ++p) EXPECT_TRUE(pcbread::AllAre(blk->at(p).bytes.data(), 1056, 0xFF));
            }
            EXPECT_EQ(pcbread::ReadHeader(lb.at(0).bytes.data()).tag, "LOCKPCHD");
            EXPECT_EQ(pcbread::ReadPartitionPage(lb.at(1).bytes.data(), 0xFF).count, 1u);
            EXPECT_EQ(pcbread::ReadMapSector(ub.at(3).bytes.data()).entries.size(), 1u);
            EXPECT_TRUE(pcbread::AllAre(ub.at(1).bytes.data(), 1056, 0xFF));
        }
    }
}

}  // namespace

namespace {

// "XSR with ADI solution" on 512-byte pages: the locked header names the second top block,
// the locked map starts at block 8, and the spare values follow the kinds.
TEST(AdiXsrSmallPages, HeadersMapsAndSpare) {
    Rig rig(Geo(512, 8, 8));
    rig.Apply(Areas(172));
    rig.SetImage();
    rig.Build(172);
    BadMap bad;
    // One bad block in each area: 4 in the boot area, 9 in the locked range, 21 in the unlocked
    // range and 255 at the top of the RBA, where a control block would otherwise go.
    bad[0] = {4, 9, kL + 5, kD - 1};
    ASSERT_FALSE(rig.PowerUp(bad));
    const auto got = rig.Receive();
    const gbbmrule::Areas a{kD, kR, kL, 8};
    const gbbmrule::Controls c = gbbmrule::Compute(a, 4, 2, bad[0]);
    const auto& ub = got[0].at(c.bottom[2]);
    const auto& lb = got[0].at(c.top[0]);
    EXPECT_EQ(pcbread::ReadHeader(ub.at(0).bytes.data()).block, c.bottom[3]);
    EXPECT_EQ(pcbread::ReadHeader(lb.at(0).bytes.data()).block, c.top[1]);
    // The map is taken from block 8 up, so bad block 4 has no entry; it is handled by skipping, as
    // the translation of logical 4 shows below.
    EXPECT_EQ(pcbread::ReadMapSector(lb.at(4).bytes.data()).entries, gbbmrule::MapOf(c, a, 8, kL));
    EXPECT_EQ(pcbread::ReadMapSector(ub.at(4).bytes.data()).entries, gbbmrule::MapOf(c, a, kL, kR));
    const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(lb.at(2).bytes.data(), 0xFF);
    EXPECT_EQ(pp.version, 0x00010000u);
    EXPECT_EQ(pp.count, 0u) << "no partitions: the head alone";
    EXPECT_TRUE(pp.restIs);
    const Bytes lh = lb.at(0).bytes;
    EccGen3(lh.data(), false);
    // Counted from block 255 although that block is bad here and the page lies elsewhere: 255 * 8
    // = 2040 = 0x7F8, stored as F8 07 00.
    const uint32_t v = (kD - 1) * 8;
    EXPECT_EQ(Bytes(lh.begin() + 512, lh.end()), (Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFE, 0xFF, 0xFF,
                                                        ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF}));
    EXPECT_EQ(rig.Translate(4)[0], 5u) << "the boot area skips its bad blocks";
    // Outside the boot area a bad block is replaced from the RBA, so its neighbours keep their
    // places instead of moving up by one.
    EXPECT_EQ(rig.Translate(9)[0], c.repl.at(9));
}

}  // namespace
