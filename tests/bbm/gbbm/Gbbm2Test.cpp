// "Samsung GBBM2" (id 33) at harness level: its pages on 512-word and 1024-word pages
// decoded by the test's reader against the reserved-area rule, the module's own 2048-word
// page refused, and its setting checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "GbbmRule.h"
#include "PcbReader.h"
#include "ecc/NandEcc.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Rig;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kD = 2048, kR = 2008, kN = 40, kB = 2, kL = 10;

Geometry Geo(uint32_t mainWords, uint32_t width) {
    Geometry g;
    g.devBlocks = kD;
    g.imgBlocks = kD;
    g.pagesPerBlock = 8;
    g.badMax = 80;
    g.mainWords = mainWords;
    g.spareWords = mainWords / 32;
    g.width = width;
    return g;
}

bbmtest::Settings Settings() {
    return {{"RBA area: Start block", kR}, {"RBA area: Number of blocks", kN}, {"UBA area: Start block", kB},
            {"Unlocked area: Start block", kL}, {"OS: Start block", 0}, {"OS: Number of blocks", 0}};
}

// Per DUT: edges of every area, a run, RBA blocks at both ends; DUT 0 without bad blocks.
BadMap Bad(uint32_t seed) {
    BadMap m;
    m[1] = gbbmrule::RandomBad(seed, 6, 1, kD, {kB, kL - 1, kL, kR - 1});
    m[2] = gbbmrule::RandomBad(seed + 1, 6, 1, kD, {kR, kR + 1, kD - 1, 5, 20});
    m[3] = gbbmrule::RandomBad(seed + 2, 10, 1, kD, {1, kD - 2, 2030, 2031});
    return m;
}

Bytes Unswap(Bytes p) {
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

Bytes SmallSpare(const Bytes& page, int kind) {
    EccGen3(page.data(), false);
    Bytes s(16, 0xFF);
    auto value = [&](uint32_t v) {
        s[0] = uint8_t(v), s[1] = uint8_t(v >> 8), s[2] = uint8_t(v >> 16);
        s[3] = 0xFE;
        s[6] = ecc_gen[0], s[7] = ecc_gen[1], s[8] = ecc_gen[2], s[9] = s[10] = 0;
    };
    const uint32_t P = 8;
    if (kind == 0) value(kR * P);
    if (kind == 2) value((kD - 1) * P);
    if (kind == 3) value(kR * P + 2);
    if (kind == 4) s[0] = 0xFE, s[3] = ecc_gen[0], s[4] = ecc_gen[1], s[5] = ecc_gen[2], s[6] = s[7] = 0;
    return s;
}

void ExpectHeader(const uint8_t* sector, const char* tag, uint32_t block, const std::string& where) {
    const pcbread::Header h = pcbread::ReadHeader(sector);
    EXPECT_EQ(h.tag, tag) << where;
    EXPECT_EQ(h.version, 1u) << where;
    EXPECT_EQ(h.block, block & 0xFFFF) << where;
    EXPECT_TRUE(h.wellFormed) << where;
}

void ExpectMap(const uint8_t* sector, const std::vector<std::pair<uint32_t, uint32_t>>& want, const std::string& where) {
    const pcbread::Map m = pcbread::ReadMapSector(sector);
    EXPECT_TRUE(m.signature && m.third == 1 && m.restFF) << where;
    EXPECT_EQ(m.entries, want) << where;
}

// Every socket: user blocks where the rule puts them, no block used twice or bad, and
// the control pages as the reader finds them.
void CheckDevices(Rig& rig, const BadMap& bad, bool swapped) {
    const Geometry& g = rig.Geo();
    const uint32_t U = kD - kN - kB;
    const auto got = rig.Receive();
    const gbbmrule::Areas a{kD, kR, kL};
    for (int d = 0; d < 4; ++d) {
        const std::string dut = "DUT " + std::to_string(d);
        const gbbmrule::Controls c = gbbmrule::Compute(a, 2, 1, bad[d]);
        std::set<uint32_t> used;
        for (uint32_t log = 0; log < U; ++log) {
            uint32_t phys = kB + log;
            if (bad[d].count(phys) != 0) phys = c.repl.at(phys);
            ASSERT_TRUE(used.insert(phys).second) << dut << " block " << phys << " twice";
            ASSERT_EQ(got[d].count(phys), 1u) << dut << " logical " << log;
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
                ASSERT_EQ(got[d].at(phys).at(p).imagePage, static_cast<int64_t>(log * g.pagesPerBlock + p)) << dut;
        }
        for (uint32_t b : c.bottom) used.insert(b);
        used.insert(c.top[0]);
        EXPECT_EQ(used.size(), got[d].size()) << dut << ": blocks beyond the rule's";
        for (const auto& blk : got[d]) EXPECT_EQ(bad[d].count(blk.first), 0u) << dut << " bad block " << blk.first;

        auto page = [&](uint32_t b, uint32_t p) {
            const bbmtest::PageOut& po = got[d].at(b).at(p);
            return swapped ? Unswap(po.bytes) : po.bytes;
        };
        const auto unlocked = gbbmrule::MapOf(c, a, kL, kR), locked = gbbmrule::MapOf(c, a, 0, kL);
        const uint32_t upcb1 = c.bottom[0], upcb2 = c.bottom[1], lpcb = c.top[0];
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
            EXPECT_TRUE(pcbread::AllAre(got[d].at(upcb2).at(p).bytes.data(), g.PageBytes(), 0xFF)) << dut;
        if (g.mainWords == 512) {
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                const std::string at = dut + " page " + std::to_string(p);
                const Bytes u = page(upcb1, p);
                if (p < 2) ExpectHeader(u.data(), "ULOCKPCH", upcb2, at);
                if (p >= 4) ExpectMap(u.data(), unlocked, at);
                const int kind = p < 2 ? 0 : p < 4 ? 1 : 3;
                if (g.width == 8) {
                    EXPECT_EQ(Bytes(u.begin() + 512, u.begin() + 528), kind == 1 ? Bytes(16, 0xFF) : SmallSpare(u, kind)) << at;
                }
                if (p >= 2 && p < 4) {
                    EXPECT_EQ(got[d].at(lpcb).at(p).imagePage, static_cast<int64_t>((U + 2) * g.pagesPerBlock + p));
                    continue;
                }
                const Bytes l = page(lpcb, p);
                if (p < 2)
                    ExpectHeader(l.data(), "LOCKPCHD", lpcb, at);
                else
                    ExpectMap(l.data(), locked, at);
                if (g.width == 8) {
                    EXPECT_EQ(Bytes(l.begin() + 512, l.begin() + 528), SmallSpare(l, p < 2 ? 2 : 4)) << at;
                }
                if (g.width == 16) {
                    EXPECT_TRUE(pcbread::AllAre(l.data() + 1024, 32, 0xFF)) << at;
                }
            }
            continue;
        }
        // 2048-byte pages: four sectors and their spare quarters.
        const Bytes marker = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        auto quarter = [](const Bytes& p, int q) { return Bytes(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q); };
        const Bytes u0 = page(upcb1, 0), u1 = page(upcb1, 1), l0 = page(lpcb, 0), l1 = page(lpcb, 1);
        for (int s = 0; s < 2; ++s) {
            ExpectHeader(u0.data() + 512 * s, "ULOCKPCH", upcb2, dut + " UPCB#1 page 0");
            ExpectHeader(l0.data() + 512 * s, "LOCKPCHD", lpcb, dut + " LPCB page 0");
            ExpectMap(u1.data() + 512 * s, unlocked, dut + " unlocked map");
            ExpectMap(l1.data() + 512 * s, locked, dut + " locked map");
            EXPECT_EQ(quarter(u0, s), marker);
            EXPECT_EQ(quarter(l0, s), marker);
        }
        for (int s = 2; s < 4; ++s) {
            EXPECT_TRUE(pcbread::AllAre(u0.data() + 512 * s, 512, 0xFF) && quarter(u0, s) == Bytes(16, 0xFF)) << dut;
            EXPECT_TRUE(pcbread::ReadMapSector(u1.data() + 512 * s).entries.empty()) << dut << " empty map sector";
            EXPECT_TRUE(pcbread::ReadMapSector(u1.data() + 512 * s).signature) << dut;
        }
        for (int q = 0; q < 4; ++q) EXPECT_EQ(quarter(u1, q), marker) << dut;
        // The locked header lies over the image's page in the first half only.
        const uint64_t imgOff = static_cast<uint64_t>((U + 2) * g.pagesPerBlock) * g.PageBytes();
        const Bytes img(rig.Host().Image().begin() + static_cast<std::ptrdiff_t>(imgOff),
                        rig.Host().Image().begin() + static_cast<std::ptrdiff_t>(imgOff + g.PageBytes()));
        const Bytes raw = got[d].at(lpcb).at(0).bytes;
        EXPECT_TRUE(std::equal(raw.begin() + 1024, raw.begin() + 2048, img.begin() + 1024)) << dut;
        EXPECT_TRUE(std::equal(raw.begin() + 2080, raw.end(), img.begin() + 2080)) << dut;
        for (uint32_t p = 2; p < g.pagesPerBlock; ++p)
            EXPECT_TRUE(pcbread::AllAre(got[d].at(upcb1).at(p).bytes.data(), g.PageBytes(), 0xFF)) << dut;
    }
}

struct PageCase {
    uint32_t mainWords, width;
    bool option8;  // the host keeps 16-bit pages as built
};

class Gbbm2Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Gbbm2Pages, EverySocketsDeviceFollowsTheRule) {
    const PageCase c = GetParam();
    for (uint32_t seed : {3u, 17u}) {
        Rig rig(Geo(c.mainWords, c.width));
        rig.Apply(Settings());
        rig.Host().SetOption(8, c.option8);
        rig.SetImage();
        BadBlockMgr* s = rig.Build(33);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->NumBlocksProgGet(), kD - kN - kB + 3);
        EXPECT_EQ(s->NumBlocksReadGet(), kD - kN - kB);
        const BadMap bad = Bad(seed);
        ASSERT_FALSE(rig.PowerUp(bad));
        CheckDevices(rig, bad, c.width == 16 && !c.option8);
        rig.Destroy();
        EXPECT_NE(Rig::Console().find("BBMgr_GBBM2: dtor\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, Gbbm2Pages,
                         ::testing::Values(PageCase{512, 8, false}, PageCase{512, 16, false},
                                           PageCase{1024, 16, false}, PageCase{1024, 16, true}));

TEST(Gbbm2, TheWorkedLayoutOfItsOwnEdgeCases) {
    Rig rig(Geo(512, 8));
    rig.Apply(Settings());
    rig.SetImage();
    rig.Build(33);
    const std::vector<std::string> want = {"m_usRBAStartNo=2008, m_usRBABlkAmount=40", "m_usUBAStartNo=2",
                                           "m_UnlockedAreaStartBlk=10"};
    for (const std::string& l : want) EXPECT_TRUE(bbmtest::Logged(rig.Host(), l)) << l;
    // The three control blocks are flagged for programming and erasing.
    for (uint32_t b = 2006; b < 2009; ++b) {
        EXPECT_EQ(rig.Host().BlockFlags(1).count(b), 1u);
        EXPECT_EQ(rig.Host().BlockFlags(0).count(b), 1u);
    }
    BadMap bad;
    bad[1] = {2008, 5, 20};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(2006), (std::array<unsigned long, 4>{2008, 2009, 2008, 2008}));
    EXPECT_EQ(rig.Translate(2007), (std::array<unsigned long, 4>{2009, 2010, 2009, 2009}));
    EXPECT_EQ(rig.Translate(2008), (std::array<unsigned long, 4>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(rig.Translate(3)[1], 2046u) << "block 5 of the locked area";
    EXPECT_EQ(rig.Translate(18)[1], 2011u) << "block 20 of the unlocked area, above UPCB#2";
    ExpectHostError([&] { rig.Translate(2009); }, 40, "");
    ExpectHostError([&] { rig.Translate(2010); }, 40, "");
}

TEST(Gbbm2, ItsOwnPageSizeIsUnderDevelopment) {
    Rig rig(Geo(2048, 8));
    rig.Apply(Settings());
    rig.SetImage();
    BadBlockMgr* s = rig.Build(33);
    ASSERT_FALSE(rig.PowerUp(BadMap{}));
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(rig.Host().Image().data());
    info.end_data_p = info.beg_data_p + rig.Host().Image().size() - 1;
    BadBlockMgr::DATA_MODE_E mode;
    unsigned char* data[4];
    s->PageDataGet(5, 0, mode, data, info);  // user blocks are served
    for (uint32_t k = 0; k < 3; ++k)
        ExpectHostError([&] { s->PageDataGet(2006 + k, 0, mode, data, info); }, 552, "Under development.");
}

TEST(Gbbm2, SettingChecks) {
    struct Case {
        bbmtest::Settings change;
        std::string label;  // to leave out
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, "OS: Number of blocks", "Missing parameter: OS: Number of blocks"},
        {{}, "Unlocked area: Start block", "Missing parameter: Unlocked area: Start block"},
        {{{"UBA area: Start block", 2048}}, "", "UBA area exceeds device size."},
        {{{"RBA area: Start block", 2009}}, "", "RBA area exceeds device size."},
        {{{"RBA area: Start block", 2000}}, "", "RBA area is not at the end of the device"},
        {{{"UBA area: Start block", 2008}}, "", "UBA start block is in RBA area."},
        {{{"Unlocked area: Start block", 1}}, "", "Start of second partition is below UBA start"},
        {{{"Unlocked area: Start block", 2008}}, "", "Start of second partition overlaps with RBA area"},
        // An RBA without room for its three control blocks, and one the size of 2^32 - 1.
        {{{"RBA area: Start block", 2046}, {"RBA area: Number of blocks", 2}}, "",
         "RBA area is too small for its control blocks."},
        {{{"RBA area: Number of blocks", 0xFFFFFFFFul}}, "", "RBA area exceeds device size."},
        {{{"RBA area: Start block", 0xFFFFFFFFul}}, "", "RBA area exceeds device size."},
        {{{"UBA area: Start block", 0xFFFFFFFFul}}, "", "UBA area exceeds device size."},
        {{{"Unlocked area: Start block", 0xFFFFFFFFul}}, "", "Start of second partition overlaps with RBA area"},
        {{{"RBA area: Number of blocks", 0}}, "", "RBA area is too small for its control blocks."},
    };
    for (const Case& c : cases) {
        Rig rig(Geo(512, 8));
        rig.Apply(Settings());
        rig.Apply(c.change);
        if (!c.label.empty()) rig.Host().Unset(c.label);
        rig.SetImage();
        ExpectHostError([&] { rig.Build(33); }, 553, c.text);
    }
    for (uint32_t L : {kB, kR - 1}) {  // no locked area, and an unlocked area of one block
        Rig rig(Geo(512, 8));
        rig.Apply(Settings());
        rig.Apply({{"Unlocked area: Start block", L}});
        rig.SetImage();
        EXPECT_NE(rig.Build(33), nullptr);
    }
}

// The RBA holds its three control blocks and a replacement for every listed bad block
// outside it as long as the list holds at most N - 3: "RBA table overflow" cannot come.
TEST(Gbbm2, AtTheLimitTheRbaIsFullAndOneOverFailsOnlyThatSocket) {
    Rig rig(Geo(512, 8));
    rig.Apply(Settings());
    rig.Apply({{"RBA area: Start block", 2038}, {"RBA area: Number of blocks", 10}});
    rig.SetImage();
    rig.Build(33);
    BadMap bad;
    bad[0] = {3, 4, 5, 6, 20, 21, 2040};  // 7 = N - 3: one of them in the RBA
    bad[1] = {3, 4, 5, 6, 7, 8, 9};       // 7 in the locked area
    bad[2] = {3, 4, 5, 6, 7, 8, 9, 30};   // one over
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"To many bad blocks on Skt2, need:9 blocks"});
    for (int d = 0; d < 2; ++d) {
        std::set<unsigned long> used;
        for (unsigned long log = 0; log < 2048 - 10 - 2 + 3; ++log) EXPECT_TRUE(used.insert(rig.Translate(log)[d]).second);
        for (uint32_t b = 2038; b < 2048; ++b)
            EXPECT_EQ(used.count(b) + bad[d].count(b), 1u) << "DUT " << d << " block " << b << " used once";
    }
}

TEST(Gbbm2, ASocketWithMoreBadBlocksThanAMapHoldsFailsAlone) {
    Rig rig(Geo(512, 8));
    rig.Apply(Settings());
    rig.Apply({{"RBA area: Start block", 1848}, {"RBA area: Number of blocks", 200}});
    rig.SetImage();
    rig.Build(33);
    BadMap bad;
    for (uint32_t b = 0; b < 128; ++b) bad[0].insert(100 + b);
    bad[2] = {50};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.NotifyLog(), std::vector<std::string>{"Map table is too small for 128 blocks on DUT1 \n"});
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 1u);
    const auto got = rig.Receive();
    // Block 50 of the unlocked area: above UPCB#1 (1848) and UPCB#2 (1849).
    const pcbread::Map m = pcbread::ReadMapSector(got[2].at(1848).at(4).bytes.data());
    ASSERT_EQ(m.entries.size(), 1u);
    EXPECT_EQ(m.entries[0], (std::pair<uint32_t, uint32_t>{50, 2}));
}

}  // namespace

namespace {

// "Samsung GBBM2_UPCB" with "LPCB location in image file" = 1: the LPCB's page 0 lies over
// page 0 of the device's last image block, fetched from the host when it is outside the
// buffer at hand; a read of the LPCB expects that block's pages.
TEST(Gbbm2Upcb, TheLpcbFromTheLastImageBlockAndTheLocationSettingsLines) {
    Geometry g = Geo(2048, 8);
    g.devBlocks = g.imgBlocks = 256;
    const uint32_t R = 216, N = 40, B = 2, L = 10, U = 256 - N - B;
    struct Case {
        unsigned long value;
        const char* line;
    };
    for (const Case& c : std::vector<Case>{{1, "m_LPCB_Location=1, Last block of device image"},
                                           {2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
                                           {7, "Error: m_LPCB_Location = 7 is larger than 2"}}) {
        Rig rig(g);
        rig.Apply({{"RBA area: Start block", R}, {"RBA area: Number of blocks", N}, {"UBA area: Start block", B},
                   {"Unlocked area: Start block", L}, {"OS: Start block", 0}, {"OS: Number of blocks", 0},
                   {"LPCB location in image file", c.value}});
        rig.SetImage();
        BadBlockMgr* s = rig.Build(28);
        EXPECT_TRUE(bbmtest::Logged(rig.Host(), c.line)) << c.line;
        EXPECT_EQ(s->NumBlocksReadGet(), U + 3);
        ASSERT_FALSE(rig.PowerUp(BadMap{}));
        // The buffer at hand holds the first half of the image only.
        const std::vector<uint8_t>& img = rig.Host().Image();
        ImagePageInfo info{};
        info.beg_data_p = const_cast<unsigned char*>(img.data());
        info.end_data_p = info.beg_data_p + img.size() / 2 - 1;
        const uint32_t pb = g.PageBytes();
        const uint64_t last = static_cast<uint64_t>(255) * g.pagesPerBlock * pb;
        const uint64_t own = static_cast<uint64_t>(U + 2) * g.pagesPerBlock * pb;
        const uint64_t from = c.value == 1 ? last : own;
        BadBlockMgr::DATA_MODE_E mode;
        unsigned char* data[4] = {};
        if (c.value != 1) info.end_data_p = info.beg_data_p + img.size() - 1;
        s->PageDataGet(U + 2, 0, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(pcbread::ReadHeader(data[0]).tag, "LOCKPCHD");
        EXPECT_TRUE(std::equal(data[0] + 1024, data[0] + 2048, img.begin() + static_cast<std::ptrdiff_t>(from + 1024)))
            << c.value;
        EXPECT_TRUE(std::equal(data[0] + 2080, data[0] + pb, img.begin() + static_cast<std::ptrdiff_t>(from + 2080)))
            << c.value;
        unsigned char* read = nullptr;
        s->PageDataGetRead(U + 2, 1, read, info);
        const uint64_t want = (c.value == 1 ? last : own) + pb;
        EXPECT_TRUE(std::equal(read, read + pb, img.begin() + static_cast<std::ptrdiff_t>(want))) << c.value;
    }
}

}  // namespace
