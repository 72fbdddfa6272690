// The Techsonic bad-block page schemes through the engine stand-in: the page each socket
// gets, read back by a reader written from the page's layout, and the blocks the image
// goes to around each socket's bad blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;

struct Mode {
    const char* name;
    unsigned long id;
    const char* signature;
    uint32_t countBytes;
    uint32_t listStart;
};
const Mode kMode4{"MODE4", 53, "NAND128MMODE4", 1, 19};
const Mode kMode5{"MODE5", 72, "NAND002GMODE5", 2, 20};

Geometry Small() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 64;
    g.badMax = 8;
    return g;
}

// What a target reads from the page: the signature and fixed bytes, the count field and
// count − 1 block numbers; the rest must be erased.
struct ReadPage {
    bool ok = true;
    uint32_t countField = 0;
    std::vector<uint32_t> blocks;
};

ReadPage Read(const Mode& m, const std::vector<uint8_t>& p, uint32_t listed) {
    ReadPage r;
    if (p.size() < m.listStart + 2 * listed) {
        ADD_FAILURE() << "no page";
        r.ok = false;
        return r;
    }
    r.ok = std::string(p.begin(), p.begin() + 13) == m.signature && p[13] == 0x00 && p[14] == 0xFF && p[15] == 0xFF;
    for (uint32_t k = 0; k < m.countBytes; ++k) r.countField |= uint32_t{p[16 + k]} << (8 * k);
    r.ok = r.ok && p[16 + m.countBytes] == 0 && p[17 + m.countBytes] == 0;
    uint32_t at = m.listStart;
    for (uint32_t i = 0; i < listed; ++i, at += 2) r.blocks.push_back(p[at] | (p[at + 1] << 8));
    for (; at < p.size(); ++at) r.ok = r.ok && p[at] == 0xFF;
    return r;
}

// k-th good block of a socket in skip order (k from 0).
uint32_t Good(const std::set<uint32_t>& bad, uint32_t k) {
    uint32_t b = 0;
    for (;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

class Techsonic : public ::testing::TestWithParam<Mode> {};

TEST_P(Techsonic, PageInFirstGoodBlockAndImageBehindIt) {
    const Mode& m = GetParam();
    const Geometry g = Small();
    Rig rig(g);
    rig.SetImage();
    ASSERT_NE(rig.Build(m.id), nullptr);
    BadMap bad;
    bad[0] = {};
    bad[1] = {1, 2, 3};   // a run right behind block 0
    bad[2] = {40, 41, 55, 56, 57, 60, 61, 62};  // the most allowed, up to the device end
    bad[3] = {5, 63};
    ASSERT_FALSE(rig.PowerUp(bad));
    // Room for the image: 64 − 8 − 1 = 55 blocks, one block more for the page.
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 56u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 55u);
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint32_t first = Good(bad[d], 0);
        ASSERT_EQ(dev[d].count(first), 1u);
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            const auto& po = dev[d][first][p];
            ASSERT_EQ(po.imagePage, -1);
            ReadPage r = Read(m, po.bytes, static_cast<uint32_t>(bad[d].size()));
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.countField, bad[d].size() + 1);
            EXPECT_EQ(r.blocks, std::vector<uint32_t>(bad[d].begin(), bad[d].end()));
        }
        dev[d].erase(first);
        auto layout = Rig::BlockLayout(dev[d], g.pagesPerBlock);
        ASSERT_EQ(layout.size(), 55u);
        for (uint32_t j = 0; j < 55; ++j) EXPECT_EQ(layout[Good(bad[d], j + 1)], j);
        for (uint32_t b : bad[d]) EXPECT_EQ(dev[d].count(b), 0u);
    }
}

TEST_P(Techsonic, WorkedListBytes) {
    const Mode& m = GetParam();
    Geometry g = Small();
    g.devBlocks = 1024;
    g.imgBlocks = 1024;
    Rig rig(g);
    rig.SetImage();
    rig.Build(m.id);
    BadMap bad;
    bad[0] = {5, 0x123, 700};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const auto& p0 = dev[0][0][0].bytes;
    const std::vector<uint8_t> want4 = {0x04, 0x00, 0x00, 0x05, 0x00, 0x23, 0x01, 0xBC, 0x02};
    const std::vector<uint8_t> want5 = {0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x23, 0x01, 0xBC, 0x02};
    const auto& want = m.countBytes == 1 ? want4 : want5;
    EXPECT_EQ(std::vector<uint8_t>(p0.begin() + 16, p0.begin() + 16 + want.size()), want);
    // A socket without bad blocks: count 1 and erased from the list start on.
    const auto& p1 = dev[1][0][1].bytes;
    EXPECT_EQ(p1[16], 0x01);
    EXPECT_TRUE(Read(m, p1, 0).ok);
}

TEST_P(Techsonic, OffsetLeavesBlocksAndWritesNoPage) {
    const Mode& m = GetParam();
    const Geometry g = Small();
    Rig rig(g);
    rig.Apply({{"device blocks offset", 2}});
    rig.SetImage();
    rig.Build(m.id);
    BadMap bad;
    bad[3] = {0, 2, 9};
    bad[0] = {1};
    rig.PowerUp(bad);
    // Room 64 − 2 − 8 − 1; the read and program counts are equal.
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 53u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 53u);
    auto dev = rig.Receive();
    for (int d : {0, 1}) {
        auto layout = Rig::BlockLayout(dev[d], g.pagesPerBlock);
        ASSERT_EQ(layout.size(), 53u);
        for (uint32_t j = 0; j < 53; ++j) EXPECT_EQ(layout[Good(bad[d], j + 3)], j);
    }
}

TEST_P(Techsonic, MostBadBlocksWithAFullImageStayOnTheDevice) {
    // The image fills the room; a socket with all its allowed bad blocks at the front still
    // holds every block, the last one on the device's last block.
    const Mode& m = GetParam();
    Geometry g = Small();
    g.imgBlocks = 200;
    Rig rig(g);
    rig.SetImage(200);
    rig.Build(m.id);
    BadMap bad;
    bad[1] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    dev[1].erase(0);  // the page
    auto layout = Rig::BlockLayout(dev[1], g.pagesPerBlock);
    EXPECT_EQ(layout.size(), 55u);
    EXPECT_EQ(layout.rbegin()->first, 63u);
    EXPECT_EQ(layout.rbegin()->second, 54u);
}

TEST_P(Techsonic, ListLongerThanThePageFailsThatSocketOnly) {
    const Mode& m = GetParam();
    Geometry g = Small();
    // The page's block lies at the end of the room, so the image reaches it.
    g.devBlocks = 2048;
    g.imgBlocks = 600;
    g.badMax = 1500;
    Rig rig(g);
    rig.SetImage();
    rig.Build(m.id);
    BadMap bad;
    for (uint32_t b = 400; b < 1500; ++b) bad[2].insert(b);  // 1100 entries: 2200 bytes of list
    bad[0] = {7};
    EXPECT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(Logged(rig.Host(), "Bad block list does not fit in one page on Skt2"));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 4u);
    // The sockets that fit keep their pages.
    rig.SetActive(0x1);
    auto dev = rig.Receive();
    ASSERT_EQ(dev[0].count(0), 1u);
    ReadPage r = Read(m, dev[0][0][0].bytes, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.blocks, std::vector<uint32_t>{7});
}

TEST_P(Techsonic, OffsetBeyondTheDeviceIsRefused) {
    for (unsigned long v : {64ul, 0xFFFFFFFFul}) {
        Rig rig(Small());
        rig.Apply({{"device blocks offset", v}});
        rig.SetImage();
        ExpectHostError([&] { rig.Build(GetParam().id); }, 553, "Invalid setting for \"device blocks offset\"");
    }
}

TEST_P(Techsonic, HostStopLeavesThePagesAsTheyWere) {
    const Mode& m = GetParam();
    Rig rig(Small());
    rig.SetImage();
    rig.Build(m.id);
    BadMap bad;
    bad[0] = {9};
    ASSERT_FALSE(rig.PowerUp(bad));
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    bad[0] = {0};  // block 0 bad: the base rule fails the socket and the host stops
    EXPECT_TRUE(rig.PowerUp(bad));
    rig.Host().failPolicy = nullptr;
    std::array<unsigned long, 4> phys = rig.Translate(rig.Scheme()->NumBlocksProgGet() - 1);
    EXPECT_EQ(phys[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Styles, Techsonic, ::testing::Values(kMode4, kMode5),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TechsonicMode4, CountByteWrapsPast254) {
    Geometry g = Small();
    g.devBlocks = 1024;
    g.imgBlocks = 1024;
    g.badMax = 400;
    Rig rig(g);
    rig.SetImage();
    rig.Build(53);
    BadMap bad;
    for (uint32_t b = 100; b < 100 + 300; ++b) bad[0].insert(b);
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    ReadPage r = Read(kMode4, dev[0][0][0].bytes, 300);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.countField, 301u & 0xFF);
    EXPECT_EQ(r.blocks.back(), 399u);
}

TEST(TechsonicMode5, PageBlockInTheHostsListsAndAllOfASmallImage) {
    Geometry g = Small();
    g.imgBlocks = 20;  // smaller than the room
    Rig rig(g);
    rig.SetImage();
    rig.Build(72);
    // Block n − 1 (the page's) in the programming and erase lists, then committed.
    const std::vector<bbmtest::FlagCall> want = {{1, 20, 1}, {0, 20, 1}, {-1, 0, 0}};
    EXPECT_EQ(rig.Host().flagCalls, want);
    EXPECT_EQ(rig.Scheme()->NumBlocksProgGet(), 21u);
    EXPECT_EQ(rig.Scheme()->NumBlocksReadGet(), 20u);
    BadMap bad;
    bad[0] = {3};
    rig.PowerUp(bad);
    EXPECT_EQ(rig.Translate(20)[0], 0u);
    EXPECT_EQ(rig.Translate(19)[0], 21u);  // the image's last block is programmed
}

TEST(TechsonicMode4, NoHostListChanges) {
    Rig rig(Small());
    rig.SetImage();
    rig.Build(53);
    EXPECT_TRUE(rig.Host().flagCalls.empty());
}

}  // namespace
