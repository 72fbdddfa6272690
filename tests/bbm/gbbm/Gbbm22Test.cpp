// The GBBM v2.2 schemes (95, 112) at harness level: pages on the module's 2048-byte pages
// and on 512-byte pages, decoded by the test's reader; their settings and the AMAX rebuild.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "Gbbm22Pages.h"
#include "GbbmRule.h"
#include "PcbReader.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;

constexpr uint32_t kD = 512, kR = 300, kN = 212, kB = 4, kL = 20, kP = 4;

Geometry Geo(uint32_t mainWords = 2048, uint32_t pages = kP) {
    Geometry g;
    g.devBlocks = kD;
    g.imgBlocks = kD;
    g.pagesPerBlock = pages;
    g.mainWords = mainWords;
    g.spareWords = mainWords / 32;
    return g;
}

const gbbm22pages::Epia kEpia{0x45504941, 0x1000, "first EPIA text", std::string(300, 'x')};

void Prepare(Rig& rig, uint32_t parts = 2) {
    rig.Apply({{"RBA area: Start block", kR}, {"RBA area: Number of blocks", kN}, {"UBA area: Start block", kB},
               {"Unlocked area: Start block", kL}, {"NumOfPartEntry", parts}, {"EPIAID", kEpia.id},
               {"EPIASize", kEpia.size}});
    for (uint32_t i = 1; i <= parts; ++i) {
        const std::string n = "Partition " + std::to_string(i) + " ";
        rig.Apply({{n + "ID", 0x50 + i}, {n + "Attribute", i}, {n + "Start", 10 * i}, {n + "Length", 10}});
    }
    rig.Host().SetString("EPIAInf1", kEpia.text1);
    rig.Host().SetString("EPIAInf2", kEpia.text2);
    rig.SetImage();
}

std::vector<pcbread::Partition> Parts(uint32_t n) {
    std::vector<pcbread::Partition> v;
    for (uint32_t i = 1; i <= n; ++i) v.push_back({0x50 + i, i, 10 * i, 10});
    return v;
}

class Gbbm22 : public ::testing::TestWithParam<unsigned long> {};

TEST_P(Gbbm22, LargePagesFollowTheRuleWithTwoMapSectors) {
    Rig rig(Geo());
    Prepare(rig);
    BadBlockMgr* s = rig.Build(GetParam());
    const uint32_t U = kD - kN - kB;
    EXPECT_EQ(s->NumBlocksProgGet(), U + 6);
    EXPECT_EQ(s->NumBlocksReadGet(), U);
    for (uint32_t b = U; b < U + 6; ++b) EXPECT_EQ(rig.Host().BlockFlags(0).count(b), 1u) << b;
    BadMap bad;
    bad[1] = gbbmrule::RandomBad(5, 6, 1, kD, {kB, kL, kR, kR + 2, kD - 1});
    for (uint32_t b = 0; b < 200; ++b) bad[2].insert(kL + 1 + b);  // 127 in sector 0, 73 in sector 1
    bad[3] = gbbmrule::RandomBad(9, 4, 1, kD, {3, kD - 2, kR + 1});
    ASSERT_FALSE(rig.PowerUp(bad));
    const auto got = rig.Receive();
    const gbbmrule::Areas a{kD, kR, kL};
    for (int d = 0; d < 4; ++d) {
        const std::string who = "DUT " + std::to_string(d);
        const gbbmrule::Controls c = gbbmrule::Compute(a, 4, 2, bad[d]);
        for (uint32_t log = 0; log < U; ++log) {
            uint32_t phys = kB + log;
            if (bad[d].count(phys) != 0) phys = c.repl.at(phys);
            ASSERT_EQ(got[d].at(phys).at(0).imagePage, int64_t(log * kP)) << who;
        }
        EXPECT_EQ(got[d].size(), U + 6) << who << ": no other block";
        gbbm22pages::ExpectControlBlocks([&](uint32_t b, uint32_t p) { return got[d].at(b).at(p).bytes; }, kP, c,
                                         gbbmrule::MapOf(c, a, kL, kR), gbbmrule::MapOf(c, a, 0, kL), Parts(2), kEpia,
                                         who);
    }
    const std::string console = Rig::Console();
    EXPECT_NE(console.find(" m_first_UPCB_blk[0] = 302 m_first_LPCB_blk[0] = 511\n"), std::string::npos);
}

TEST_P(Gbbm22, SmallPagesCarryTheFirstMapSectorAndFailASocketBeyondIt) {
    Rig rig(Geo(512, 8));
    Prepare(rig, 31);
    rig.Build(GetParam());
    BadMap bad;
    bad[0] = {7, 25};
    for (uint32_t b = 0; b < 128; ++b) bad[1].insert(kL + b);
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Map table is too small for 128 blocks on DUT2 \n"});
    const auto got = rig.Receive();
    const gbbmrule::Controls c = gbbmrule::Compute({kD, kR, kL}, 4, 2, bad[0]);
    const auto& ub = got[0].at(c.bottom[2]);
    EXPECT_EQ(pcbread::ReadHeader(ub.at(0).bytes.data()).block, c.bottom[3]);
    const pcbread::Map um = pcbread::ReadMapSector(ub.at(4).bytes.data());
    EXPECT_EQ(um.entries, (std::vector<std::pair<uint32_t, uint32_t>>{{25, c.repl.at(25) - kR}}));
    const auto& lb = got[0].at(c.top[0]);
    const pcbread::PartitionPage pp = pcbread::ReadPartitionPage(lb.at(2).bytes.data(), 0xFF);
    EXPECT_EQ(pp.entries, Parts(31));
    EXPECT_EQ(lb.at(2).bytes[511], 0x00) << "31 entries end at byte 511";
    EXPECT_EQ(pcbread::ReadMapSector(lb.at(5).bytes.data()).entries,
              (std::vector<std::pair<uint32_t, uint32_t>>{{7, c.repl.at(7) - kR}}));
}

TEST_P(Gbbm22, SettingChecks) {
    struct Case {
        bbmtest::Settings change;
        std::string unset, text;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "NumOfPartEntry", "Missing parameter: NumOfPartEntry"},
             {{{"NumOfPartEntry", 3}}, "", "Missing parameter: Partition 3 ID"},
             {{}, "Partition 2 Length", "Missing parameter: Partition 2 Length"},
             {{{"NumOfPartEntry", 32}}, "", "NumOfPartEntry is larger than 31."},
             {{{"NumOfPartEntry", 0xFFFFFFFFul}}, "", "NumOfPartEntry is larger than 31."},
             {{}, "EPIASize", "Missing parameter: EPIASize"},
             {{{"RBA area: Number of blocks", 5}}, "", "RBA area is too small for its control blocks."},
             {{{"Unlocked area: Start block", kR}}, "", "Start of second partition overlaps with RBA area"}}) {
        Rig rig(Geo());
        Prepare(rig);
        rig.Apply(c.change);
        if (!c.unset.empty()) rig.Host().Unset(c.unset);
        ExpectHostError([&] { rig.Build(GetParam()); }, 553, c.text);
        EXPECT_EQ(rig.Host().Errors().size(), 1u) << "nothing caught: " << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, Gbbm22, ::testing::Values(95ul, 112ul));

TEST(Gbbm22Amax, RebuildsItsPagesAtTheFirstPageOfBlockZero) {
    for (unsigned long id : {95ul, 112ul}) {
        Rig rig(Geo());
        Prepare(rig);
        BadBlockMgr* s = rig.Build(id);
        BadMap bad;
        bad[0] = {30, 31};
        ASSERT_FALSE(rig.PowerUp(bad));
        const auto first = rig.Receive();
        Rig::Console();
        const auto again = rig.Receive();
        const std::string console = Rig::Console();
        EXPECT_EQ(console.find(" m_first_UPCB_blk[0] = ") != std::string::npos, id == 112) << id;
        EXPECT_EQ(first[0].at(kR + 2).at(1).bytes, again[0].at(kR + 2).at(1).bytes) << "same pages";
        (void)s;
    }
}

}  // namespace

namespace {

// 1024 words of a 16-bit device: page 0 of UPCB#1 the header twice and two blank sectors
// without code, the LPCB's the header and the partition page, each sector's code beside it.
TEST(Gbbm22Large16, PageZeroAndOneOfTheControlBlocks) {
    Geometry g = Geo(1024);
    g.width = 16;
    Rig rig(g);
    Prepare(rig, 1);
    rig.Host().SetOption(8, true);
    rig.Build(95);
    BadMap bad;
    bad[0] = {kL + 2, 5};
    ASSERT_FALSE(rig.PowerUp(bad));
    const auto got = rig.Receive();
    const gbbmrule::Controls c = gbbmrule::Compute({kD, kR, kL}, 4, 2, bad[0]);
    auto quarter = [](const std::vector<uint8_t>& p, int q) {
        return std::vector<uint8_t>(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q);
    };
    const auto u0 = got[0].at(c.bottom[2]).at(0).bytes, l0 = got[0].at(c.top[0]).at(0).bytes;
    const auto u1 = got[0].at(c.bottom[2]).at(1).bytes;
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(pcbread::ReadHeader(u0.data() + 512 * s).block, c.bottom[3]);
        EXPECT_EQ(quarter(u0, s), gbbm22pages::Quarter(u0.data() + 512 * s));
        EXPECT_EQ(pcbread::ReadHeader(l0.data() + 512 * s).block, c.top[1]);
        EXPECT_EQ(quarter(l0, s), gbbm22pages::Quarter(l0.data() + 512 * s));
    }
    for (int s = 2; s < 4; ++s) {
        EXPECT_TRUE(pcbread::AllAre(u0.data() + 512 * s, 512, 0xFF));
        EXPECT_EQ(quarter(u0, s), std::vector<uint8_t>(16, 0xFF)) << "blank sectors carry no code";
        EXPECT_EQ(pcbread::ReadPartitionPage(l0.data() + 512 * s, 0xFF).entries, Parts(1));
        EXPECT_EQ(quarter(l0, s), gbbm22pages::Quarter(l0.data() + 512 * s));
    }
    for (int s = 0; s < 4; ++s) EXPECT_EQ(quarter(u1, s), gbbm22pages::Quarter(u1.data() + 512 * s));
    EXPECT_EQ(pcbread::ReadMapSector(u1.data()).entries,
              (std::vector<std::pair<uint32_t, uint32_t>>{{kL + 2, c.repl.at(kL + 2) - kR}}));
    EXPECT_TRUE(pcbread::ReadMapSector(u1.data() + 1024).entries.empty());
    EXPECT_TRUE(pcbread::AllAre(got[0].at(c.bottom[3]).at(0).bytes.data(), g.PageBytes(), 0xFF))
        << "UPCB#2 is blank on 1024-word pages";
}

}  // namespace
