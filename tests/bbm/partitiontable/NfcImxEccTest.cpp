// The i.MX27 NFC table scheme (ids 173 and 270, one class) at the harness: the table page
// built from the image's page per socket and decoded by the tests' reader, the blocks a page
// of 512 table bytes cannot hold, the read-back where the table describes the whole device
// and where it does not, the debug level as last read, and the settings' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "NfcRule.h"
#include "bbm/schemes/partitiontable/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;
using bbmtest::Settings;
using nfc::kNone;
using nfc::Part;

Geometry Dev(uint32_t blocks) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.badMax = 24;
    return g;
}

Settings PartSettings(const std::vector<Part>& parts) {
    Settings s;
    for (int p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        const bool used = p < static_cast<int>(parts.size());
        s[n + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        s[n + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        s[n + " Length"] = used ? parts[p].length : 0;
    }
    return s;
}

std::vector<Part> PartsFor(uint32_t n) { return {{100, 139, 30}, {140, 199, 40}, {n - 4, n - 1, 2}}; }

// The harness image with the table signature at the start of the last block's page 0.
void SignedImage(Rig& rig) {
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), rig.Geo().imgBlocks);
    const std::size_t at = static_cast<std::size_t>(rig.Geo().devBlocks - 1) * rig.Geo().pagesPerBlock * rig.Geo().PageBytes();
    const uint8_t sig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::copy(sig, sig + 6, img.begin() + static_cast<std::ptrdiff_t>(at));
    rig.Host().SetImage(img);
}

const std::vector<uint8_t>& ImagePage(Rig& rig, uint32_t block) {
    static std::vector<uint8_t> page;
    const std::vector<uint8_t>& img = rig.Host().Image();
    const std::size_t at = static_cast<std::size_t>(block) * rig.Geo().pagesPerBlock * rig.Geo().PageBytes();
    page.assign(img.begin() + static_cast<std::ptrdiff_t>(at),
                img.begin() + static_cast<std::ptrdiff_t>(at + rig.Geo().PageBytes()));
    return page;
}

TEST(NfcImxEcc, TablePagePerSocketFromTheImage) {
    constexpr uint32_t kN = 4096;
    for (unsigned long id : {173ul, 270ul}) {
        SCOPED_TRACE(id);
        Rig rig(Dev(kN));
        SignedImage(rig);
        rig.Apply(PartSettings(PartsFor(kN)));
        BadBlockMgr* s = rig.Build(id);
        ASSERT_NE(dynamic_cast<BBMgr_GMPF_NFC_IMX_ECC_BBT*>(s), nullptr);
        // Blocks from 2048 on cannot be in a table of 512 bytes; 4095 bad moves the table.
        const BadMap bad = {{{120, 2047}, {150, 2048, 3000}, {4095, 130}, {}}};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const auto map = nfc::Map(PartsFor(kN), true, false, bad[d], kN);
            for (uint32_t l : nfc::Programmed(PartsFor(kN), true, true)) EXPECT_EQ(rig.Translate(l)[d], map[l]) << l;
            ASSERT_NE(dev[d].count(map[kN - 1]), 0u);
            const std::vector<uint8_t>& page = dev[d][map[kN - 1]][0].bytes;
            ASSERT_EQ(page.size(), 2112u);
            const nfc::Table t = nfc::ReadImxEcc(page.data(), 512, kN);
            EXPECT_EQ(t.problem, "");
            EXPECT_EQ(t.magic, "Bbt0");
            std::set<uint32_t> held;
            for (uint32_t b : bad[d])
                if (b < 2048) held.insert(b);
            EXPECT_EQ(t.bad, held);
            const std::vector<uint8_t>& want = ImagePage(rig, kN - 1);
            EXPECT_TRUE(std::equal(page.begin() + 523, page.end(), want.begin() + 523)) << "the rest of the image page";
        }
        EXPECT_TRUE(Logged(rig.Host(), "Mapped socket: 2  BB/PP-table blocks to: 4094 "));
        // The table area is flagged from its end, so that the table block is programmed
        // whatever the area's length.
        std::set<uint32_t> on;
        for (const auto& f : rig.Host().flagCalls)
            if (f.list == 1 && f.on)
                on.insert(f.block);
            else if (f.list == 1)
                on.erase(f.block);
        for (uint32_t b = kN - 4; b < kN; ++b) EXPECT_EQ(on.count(b), b >= kN - 2 ? 1u : 0u) << b;
    }
}

TEST(NfcImxEcc, InactiveSocketsGetATablePageToo) {
    constexpr uint32_t kN = 4096;
    Rig rig(Dev(kN));
    SignedImage(rig);
    rig.Apply(PartSettings(PartsFor(kN)));
    BadBlockMgr* s = rig.Build(173);
    rig.SetActive(0x3);
    ASSERT_FALSE(rig.PowerUp({{{}, {}, {7}, {}}}));
    const std::vector<uint8_t>& img = rig.Host().Image();
    ImagePageInfo info{};
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    info.num_blocks = kN;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    unsigned char* data[4] = {};
    s->PageDataGet(kN - 1, 0, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int d = 0; d < 4; ++d) {
        ASSERT_NE(data[d], nullptr) << d;
        const nfc::Table t = nfc::ReadImxEcc(data[d], 512, kN);
        EXPECT_EQ(t.problem, "") << d;
        EXPECT_EQ(t.bad, d == 2 ? std::set<uint32_t>{7} : std::set<uint32_t>{}) << d;
    }
    // Another page of the block, or another block, is the image's.
    s->PageDataGet(kN - 1, 1, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST(NfcImxEcc, ImageWithoutTheSignatureStopsTheProgram) {
    constexpr uint32_t kN = 4096;
    Rig rig(Dev(kN));
    rig.SetImage();
    rig.Apply(PartSettings(PartsFor(kN)));
    rig.Build(173);
    ASSERT_FALSE(rig.PowerUp({}));
    ExpectHostError([&] { rig.Receive(); }, 552, "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(Logged(rig.Host(), "BB-TABLE not found in image.bin - 0"));
}

TEST(NfcImxEcc, SettingErrors) {
    constexpr uint32_t kN = 4096;
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"end past the device", {{0, kN + 1, 1}}, "Partition End Address exceeds device size."},
        {"start past the end", {{10, 5, 1}}, "Partition Start address exceeds end address."},
        {"overlap", {{0, 9, 5}, {9, 20, 5}}, "Partition overlap."},
        // Data past a partition's end would go to blocks no partition skips for.
        {"length past the size", {{0, 9, 11}, {20, 30, 2}}, "Partition length exceeds partition size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev(kN));
        rig.Apply(PartSettings(c.parts));
        ExpectHostError([&] { rig.Build(173); }, 553, c.text);
    }
}

// Where the table holds every block (2048 blocks), the read-back hands its bad blocks on;
// on this module's device (4096) it holds half of them and hands on nothing.
TEST(NfcImxEcc, ReadBackWhereTheTableDescribesTheDevice) {
    for (uint32_t n : {2048u, 4096u}) {
        SCOPED_TRACE(n);
        Rig rig(Dev(n));
        SignedImage(rig);
        rig.Apply(PartSettings(PartsFor(n)));
        BadBlockMgr* s = rig.Build(173);
        const BadMap bad = {{{120}, {}, {150, 1999}, {}}};
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        ASSERT_TRUE(s->BB_InitialHandleBBMark());
        std::vector<unsigned short> w[4][4];
        for (int i = 0; i < 4; ++i) {
            unsigned short* words[4];
            for (int d = 0; d < 4; ++d) {
                const uint32_t b = n - 4 + static_cast<uint32_t>(i);
                std::vector<uint8_t> page(2112, 0xFF);
                if (dev[d].count(b) != 0 && dev[d][b].count(0) != 0 && !dev[d][b][0].bytes.empty())
                    page = dev[d][b][0].bytes;
                w[d][i].assign(page.begin(), page.end());
                words[d] = w[d][i].data();
            }
            EXPECT_EQ(s->BB_TableAnalyzeResult(i, words), 1);
        }
        EXPECT_TRUE(Logged(rig.Host(), "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
        std::vector<unsigned char> info(n, 0);
        const bool taken = s->BB_GetBadBlockInfo(info.data());
        EXPECT_EQ(taken, n == 2048);
        if (n == 2048) {
            EXPECT_EQ(info[120], 0x1);
            EXPECT_EQ(info[150], 0x4);
            EXPECT_EQ(info[1999], 0x4);
            EXPECT_EQ(std::count_if(info.begin(), info.end(), [](unsigned char v) { return v != 0; }), 3);
        } else {
            EXPECT_TRUE(Logged(rig.Host(), "BB-TABLE holds blocks 0 to 2047 of 4096 only: not taken as the device's bad blocks."));
        }
    }
}

TEST(NfcImxEcc, DebugLevelAsLastRead) {
    constexpr uint32_t kN = 4096;
    Rig rig(Dev(kN));
    SignedImage(rig);
    rig.Apply(PartSettings(PartsFor(kN)));
    rig.Build(173);
    // Not read by Initialize: level 0, nothing printed after the power-up.
    ASSERT_FALSE(rig.PowerUp({{{120}, {}, {}, {}}}));
    EXPECT_TRUE(rig.NotifyLog().empty() ||
                std::none_of(rig.NotifyLog().begin(), rig.NotifyLog().end(),
                             [](const std::string& l) { return l == "Skt P StartB EndB Size BB"; }));
    rig.Apply({{"Debug Messages in Eventlog", 1}});
    ASSERT_FALSE(rig.PowerUp({{{120}, {}, {}, {}}}));
    auto printed = [&] {
        return std::any_of(rig.NotifyLog().begin(), rig.NotifyLog().end(),
                           [](const std::string& l) { return l == "Skt P StartB EndB Size BB"; });
    };
    EXPECT_TRUE(printed());
    EXPECT_TRUE(Logged(rig.Host(), "SKT:4, Blocks mapped 120 --> 121"));
    // Removing the setting keeps the level last read.
    rig.Host().Unset("Debug Messages in Eventlog");
    ASSERT_FALSE(rig.PowerUp({{{120}, {}, {}, {}}}));
    EXPECT_TRUE(printed());
}

}  // namespace
