// "Samsung PocketMory Filesystem" on the engine stand-in: each socket's map against the
// layout rules for one, two and four banks, the VFL context and marker pages decoded, the
// reserve lookup, the blocks left programmed, the sockets the scheme fails and the settings
// it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "PocketMoryRules.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using pm_test::Areas;

Geometry Dev64(uint32_t pages = 2) {
    Geometry g;
    g.devBlocks = g.imgBlocks = 64;
    g.pagesPerBlock = pages;
    return g;
}

void Apply(Rig& rig, const Areas& a) {
    for (const auto& s : a.Settings()) rig.Host().SetValue(s.first, s.second);
}

// Areas that fit a bank of 16 blocks: 1 | TOC 2-3 | pairs 4-5 | 6-7 | context 8-9 | reserve
// 10-12 | 13-14 and the rest of the bank.
Areas BankAreas(uint32_t option1) {
    Areas a;
    a.start = {1, 2, 4, 6, 8, 10, 13};
    a.end = {1, 3, 5, 7, 9, 12, pm_test::kNone};
    a.length = {1, 1, 2, 2, 1, 3, 2};
    a.option1 = option1;
    return a;
}

// Every translation against the rule; the context page of every bank and socket decoded and
// its spare bytes checked; the marker page where the bank's first block has one.
void ExpectSockets(Rig& rig, const Areas& a, const BadMap& bad) {
    const uint32_t dev = rig.Geo().devBlocks;
    std::array<pm_test::Placement, 4> want;
    for (int d = 0; d < 4; ++d) {
        want[d] = pm_test::Place(a, dev, bad[d]);
        EXPECT_FALSE(want[d].Fails()) << "DUT " << d;
    }
    for (uint32_t l = 0; l < dev; ++l) {
        const auto got = rig.Translate(l);
        for (int d = 0; d < 4; ++d) ASSERT_EQ(got[d], want[d].map[l]) << "DUT " << d << " logical " << l;
    }
    auto out = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t j = 0; j < a.Banks(); ++j) {
            const std::vector<uint8_t> rec = pm_test::Record(a, dev, bad[d], j);
            const uint32_t at = want[d].map[a.BankStart(j, dev) + a.start[4]];
            ASSERT_NE(at, pm_test::kNone);
            const std::vector<uint8_t>& page = out[d][at][0].bytes;
            ASSERT_EQ(page.size(), 2112u);
            const pm_test::Cxt c = pm_test::ReadCxt(page);
            EXPECT_EQ(c.bank, j);
            EXPECT_EQ(c.values[0], a.start[6] / a.Planes());
            EXPECT_EQ(c.values[9], a.start[6] / a.Planes() + 9);
            EXPECT_TRUE(c.fillerOk);
            EXPECT_TRUE(std::equal(rec.begin(), rec.end(), page.begin())) << "bank " << j;
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), pm_test::Spare2048(page.data(), 1));
            // The marker page: bank 0's first block is block 0, the one block of a pad 0 that
            // stays programmed.
            if (rig.Geo().pagesPerBlock <= 126) continue;
            if (j > 0) {
                EXPECT_EQ(rig.Host().BlockFlags(1).count(a.BankStart(j, dev)), 0u);
                continue;
            }
            const uint32_t first = want[d].map[a.BankStart(j, dev)];
            const std::vector<uint8_t>& marker = out[d][first][126].bytes;
            ASSERT_EQ(marker.size(), 2112u);
            EXPECT_TRUE(std::equal(marker.begin(), marker.begin() + 4, rec.begin() + 2008));
            EXPECT_TRUE(std::all_of(marker.begin() + 4, marker.begin() + 2048, [](uint8_t v) { return v == 0xFF; }));
            EXPECT_EQ(std::vector<uint8_t>(marker.begin() + 2048, marker.end()), pm_test::Spare2048(marker.data(), 0));
        }
    }
}

struct BankCase {
    uint32_t option1, banks;
};

TEST(PocketMory, EachBankGetsItsContextAndMarkerPageAndItsReplacements) {
    for (const BankCase& c : {BankCase{0, 1}, BankCase{0x01000000, 2}, BankCase{0x10010000, 2}, BankCase{0x11000000, 4}}) {
        SCOPED_TRACE("option1 " + std::to_string(c.option1));
        Rig rig(Dev64(128));
        const Areas a = BankAreas(c.option1);
        ASSERT_EQ(a.Banks(), c.banks);
        Apply(rig, a);
        rig.SetImage();
        rig.Build(111);
        const uint32_t last = 64 / c.banks * (c.banks - 1);  // the first block of the last bank
        BadMap bad;
        bad[0] = {};
        bad[1] = {last + 6, last + 14};  // area 4 and area 7 of the last bank: reserve 10 and 11
        bad[2] = {last + 12, 5};         // a reserve block; the pair of area 3 goes
        bad[3] = {last + 2, 7};          // the TOC moves up; area 4 of bank 0
        ASSERT_FALSE(rig.PowerUp(bad));
        EXPECT_EQ(rig.Translate(last + 6)[1], last + 10);
        EXPECT_EQ(rig.Translate(last + 14)[1], last + 11);
        EXPECT_EQ(rig.Translate(last + 2)[3], last + 3);
        EXPECT_EQ(rig.Translate(7)[3], 10u);
        EXPECT_EQ(rig.Translate(5)[2], pm_test::kNone);
        EXPECT_NE(Rig::Console().find("m_dwTotBankNum = " + std::to_string(c.banks) + "\n"), std::string::npos);
        ExpectSockets(rig, a, bad);
    }
}

TEST(PocketMory, ABadBlockTakesTheReserveBlockOfItsPlaceInTheList) {
    Rig rig(Dev64());
    const Areas a = pm_test::SmallAreas();
    Apply(rig, a);
    rig.SetImage();
    rig.Build(111);
    BadMap bad;
    // 18 is entry 3 of the list (14, 15, 16 before it): reserve block Start6 + 3.
    bad[0] = {14, 15, 16, 18};
    // Area 7's bad blocks follow area 4's in the list; one in area 7's pad is listed too but
    // takes no reserve block.
    bad[1] = {15, 35, 50, 43};
    // Two planes: status 0 is block 22, status 1 block 24; the first good status (1) puts
    // the context page on block 22 + 1 and the record's pointer at (1 + 3) & 3 = 0.
    bad[2] = {22};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(18)[0], 26u + 3);
    EXPECT_EQ(rig.Translate(14)[0], 26u);
    EXPECT_EQ(rig.Translate(35)[1], 27u);
    EXPECT_EQ(rig.Translate(43)[1], 28u);
    EXPECT_EQ(rig.Translate(50)[1], pm_test::kNone);
    EXPECT_EQ(rig.Translate(22)[2], 23u);
    EXPECT_EQ(pm_test::Record(pm_test::SmallAreas(), 64, bad[2], 0)[140], 0u);
    EXPECT_TRUE(rig.NotifyLog().empty());
    ExpectSockets(rig, a, bad);
}

TEST(PocketMory, PadsAreLeftOutUpToTheBankEndAndErasedPagesAreNotProgrammed) {
    Geometry g = Dev64();
    Rig rig(g);
    const Areas a = pm_test::SmallAreas();
    Apply(rig, a);
    std::vector<uint8_t> img = bbmtest::MakeImage(g, 64);
    const uint32_t pb = g.PageBytes();
    std::fill(img.begin() + (35 * 2 + 1) * pb, img.begin() + (35 * 2 + 2) * pb, 0xFF);  // block 35, page 1
    rig.Host().SetImage(img);
    rig.Build(111);
    std::vector<uint32_t> all;
    for (uint32_t b = 0; b < 64; ++b) all.push_back(b);
    const std::set<uint32_t> want = pm_test::Programmed(a, 64, all);
    EXPECT_EQ(rig.Host().BlockFlags(1), want);
    EXPECT_EQ(*want.rbegin(), 43u);  // the pad after area 7 reaches the bank's end
    const std::string console = Rig::Console();
    EXPECT_NE(console.find("dwBankCnt = 0, dwStart = 0, m_dwPad[6] = 20\n"), std::string::npos) << console;
    EXPECT_NE(console.find("m_dwPad[0] = 1\n"), std::string::npos);
    EXPECT_NE(console.find("m_dwTotBankNum = 1\n"), std::string::npos);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    auto out = rig.Receive();
    EXPECT_EQ(out[0][35].count(0), 1u);
    EXPECT_EQ(out[0][35].count(1), 0u);
    EXPECT_EQ(out[0].count(44), 0u);
}

TEST(PocketMory, AnEndPastTheDeviceOfAllOnesSpansTheBankAndOverlappingAreasFreeNothing) {
    Rig rig(Dev64());
    Areas a = BankAreas(0x01000000);  // two banks of 32
    a.length[3] = 3;                  // area 4 runs into area 5: pad 4 is negative
    Apply(rig, a);
    rig.SetImage();
    rig.Build(111);
    std::vector<uint32_t> all;
    for (uint32_t b = 0; b < 64; ++b) all.push_back(b);
    EXPECT_EQ(rig.Host().BlockFlags(1), pm_test::Programmed(a, 64, all));
    EXPECT_EQ(rig.Host().BlockFlags(1).count(32 + 8), 1u);  // bank 1's context block
    EXPECT_EQ(rig.Host().BlockFlags(1).count(32 + 20), 0u);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    EXPECT_EQ(rig.Translate(32 + 5)[0], 32u + 5);  // bank 1 starts at its first physical block
}

TEST(PocketMory, SocketsTheSchemeFailsAndTheirTexts) {
    Rig rig(Dev64());
    const Areas a = BankAreas(0x01000000);  // banks start at 0 and 32
    Apply(rig, a);
    rig.SetImage();
    rig.Build(111);
    BadMap bad;
    bad[0] = {32};  // bank 1's system block
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), (std::vector<std::string>{"System block is bad, 32 bad block in socket 4 \n"}));
    bad[0] = {};
    bad[1] = {2, 3};   // the whole TOC
    bad[2] = {6, 10};  // area 4's block would take reserve 10, which is bad
    // One plane: status 0 is written for block 40 and then for 41, which is good; the block
    // it names, 40, is bad.
    bad[3] = {40};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), (std::vector<std::string>{"Not enough blocks in TOC on DUT2 \n",
                                                         "Not enough blocks in VFS reserved area on DUT3 \n",
                                                         "No good VFL context block on DUT4 \n"}));
    ASSERT_EQ(rig.Host().FailReports().size(), 4u);
    EXPECT_EQ(rig.Host().FailReports()[1].socketMask, 0x2);
    EXPECT_EQ(rig.Host().FailReports()[3].socketMask, 0x8);
    EXPECT_EQ(rig.Host().FailReports()[3].op, AlgorithmTypes::READ);
    // Nothing lands on a bad block of the failed sockets either.
    EXPECT_EQ(rig.Translate(2)[1], pm_test::kNone);
    EXPECT_EQ(rig.Translate(6)[2], pm_test::kNone);
    // A host that asks to stop stops the job.
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_TRUE(rig.PowerUp(bad));
    bad = BadMap{};
    bad[1] = {32};
    EXPECT_TRUE(rig.PowerUp(bad));
}

// Starts, Lengths and Options at their edges: areas past the device, wrapping sums, areas
// that overlap, every bank count. Nothing may leave the device or land on a bad block.
TEST(PocketMory, SettingsAtTheirEdgesStayInsideTheDevice) {
    struct Case {
        int area;  // 0-6
        char what;  // 's'tart, 'l'ength, 'e'nd
        uint32_t value;
    };
    const Case cases[] = {{6, 's', 0xFFFFFFFFu}, {6, 'l', 0xFFFFFFFFu}, {3, 'l', 0xFFFFFFF0u}, {5, 's', 0},
                          {4, 's', 63},          {2, 'l', 64},          {0, 's', 0xFFFFFFFFu}, {1, 'e', pm_test::kNone},
                          {5, 'e', 64},          {3, 's', 40},          {2, 'e', 0}};
    for (uint32_t option1 : {0u, 0x11010000u})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(1, c.what) + " of area " + std::to_string(c.area + 1) + " = " +
                         std::to_string(c.value) + ", option1 " + std::to_string(option1));
            Rig rig(Dev64());
            Areas a = pm_test::SmallAreas();
            a.option1 = option1;
            (c.what == 's' ? a.start : c.what == 'l' ? a.length : a.end)[c.area] = c.value;
            Apply(rig, a);
            rig.SetImage();
            rig.Build(111);
            BadMap bad;
            for (int d = 0; d < 4; ++d) bad[d] = {static_cast<uint32_t>(3 + d), static_cast<uint32_t>(15 + 2 * d), 35, 63};
            rig.PowerUp(bad);
            for (uint32_t l = 0; l < 64; ++l) {
                const auto got = rig.Translate(l);
                for (int d = 0; d < 4; ++d)
                    if (got[d] != pm_test::kNone) {
                        ASSERT_LT(got[d], 64u);
                        ASSERT_EQ(bad[d].count(static_cast<uint32_t>(got[d])), 0u) << "logical " << l;
                    }
            }
            rig.Receive();
        }
}

TEST(PocketMory, SettingsItRefuses) {
    struct Case {
        std::string label;
        long value;  // -1: absent
        const char* text;
    };
    const Case cases[] = {
        {"PocketMory 3 Length", -1, "Missing parameter: PocketMory 3 Length"},
        {"PocketMory 7 Option", -1, "Missing parameter: PocketMory 7 Option"},
        {"PocketMory 2 End", 65, "Partition End Address exceeds device size."},
        {"PocketMory 7 End", 0xFFFFFFFE, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig(Dev64());
        Apply(rig, pm_test::SmallAreas());
        if (c.value < 0)
            rig.Host().Unset(c.label);
        else
            rig.Host().SetValue(c.label, static_cast<unsigned long>(c.value));
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(111); }, 553, c.text);
    }
    {
        Rig rig(Dev64());
        Areas a = pm_test::SmallAreas();
        a.end[6] = 64;  // the device size itself is accepted
        Apply(rig, a);
        rig.SetImage(8);
        rig.Build(111);
        EXPECT_FALSE(rig.PowerUp(BadMap{}));
    }
    Geometry big = Dev64();
    big.imgBlocks = 65;
    Geometry small = Dev64();
    small.mainWords = 512;
    small.spareWords = 16;
    for (const auto& c : {std::make_pair(big, "Image blks exceed device blks"),
                          std::make_pair(small, "Page too small for the VFL context.")}) {
        Rig rig(c.first);
        Apply(rig, pm_test::SmallAreas());
        rig.SetImage(8);
        ExpectHostError([&] { rig.Build(111); }, 553, c.second);
    }
}

}  // namespace
