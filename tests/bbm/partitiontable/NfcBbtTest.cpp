// The i.MX NFC table schemes at the harness: the settings' errors, the partitions and the
// table copies per socket, the table page decoded by the tests' own reader, the table read
// back through the table-style slots, and the faults of the shared rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BbmHarness.h"
#include "BbmTestUtil.h"
#include "NfcRule.h"
#include "bbm/schemes/partitiontable/NfcBbtBase.h"

namespace {

using bbmtest::BadMap;
using bbmtest::ExpectHostError;
using bbmtest::Geometry;
using bbmtest::Logged;
using bbmtest::Rig;
using bbmtest::Settings;
using nfc::kNone;
using nfc::Part;

constexpr uint32_t kN = 4096;

Geometry Dev(uint32_t blocks = kN) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = blocks;
    g.badMax = 24;
    return g;
}

// The 48 partition settings: the given partitions, the others unused.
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

// Two ordinary partitions and the table area in the last four blocks.
const std::vector<Part> kParts = {{100, 139, 30}, {140, 199, 40}, {kN - 4, kN - 1, 2}};

// The table page a socket got on a physical block.
std::vector<uint8_t> PageAt(const bbmtest::DeviceImage& dev, uint32_t block) {
    auto b = dev.find(block);
    if (b == dev.end() || b->second.count(0) == 0) return {};
    return b->second.at(0).bytes;
}

// The engine's reading of a page: one 16-bit word a byte, the byte in the low half.
std::vector<unsigned short> AsWords(const std::vector<uint8_t>& page) {
    return std::vector<unsigned short>(page.begin(), page.end());
}

void ReadBack(BadBlockMgr* s, const std::vector<std::vector<uint8_t>> pages[4]) {
    ASSERT_TRUE(s->BB_InitialHandleBBMark());
    for (int i = 0; i < 4; ++i) {
        int blk = -1, pg = -1;
        ASSERT_EQ(s->BB_TableQueryPage(i, blk, pg), 1);
        EXPECT_EQ(blk, static_cast<int>(kN) - 4 + i);
        EXPECT_EQ(pg, 0);
        std::vector<unsigned short> w[4];
        unsigned short* words[4];
        for (int d = 0; d < 4; ++d) {
            w[d] = AsWords(pages[d][i]);
            words[d] = w[d].data();
        }
        EXPECT_EQ(s->BB_TableAnalyzeResult(i, words), 1);
    }
    int blk = 0, pg = 0;
    EXPECT_EQ(s->BB_TableQueryPage(4, blk, pg), 0);
}

std::vector<uint8_t> Erased() { return std::vector<uint8_t>(2112, 0xFF); }

TEST(NfcBbt220, SettingErrors) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        Settings extra;
        uint32_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"end past the device", {{0, kN + 1, 1}}, {}, 553, "Partition End Address exceeds device size."},
        {"start past the end", {{10, 5, 1}}, {}, 553, "Partition Start address exceeds end address."},
        {"length past the size", {{0, 9, 11}}, {}, 553, "Partition length exceeds partition size."},
        {"overlap", {{0, 9, 5}, {9, 20, 5}}, {}, 553, "Partition overlap."},
        {"marker offset 63", {{0, 9, 5}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}, 553,
         "Bad Block Marker Offset must be below 63."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Dev());
        rig.Apply(PartSettings(c.parts));
        rig.Apply(c.extra);
        ExpectHostError([&] { rig.Build(220); }, c.code, c.text);
    }
    {
        Rig rig(Dev());
        Settings s = PartSettings(kParts);
        s.erase("QMP Partition 16 Length");
        rig.Apply(s);
        ExpectHostError([&] { rig.Build(220); }, 553, "Missing parameter: QMP Partition 16 Length");
    }
    {
        // End = device blocks passes the check and stops the first power-up.
        Rig rig(Dev());
        rig.Apply(PartSettings({{0, kN, 5}}));
        rig.Apply({{"BBT Enabled", 1}});
        BadBlockMgr* s = rig.Build(220);
        ExpectHostError([&] { rig.PowerUp({}); }, 32, "assert failed: endPart<m_dev_blocks");
        unsigned long phys[4];
        ExpectHostError([&] { s->BlockNumTranslate(kN, phys); }, 552, "Wrong Block # Passed In");
    }
}

TEST(NfcBbt220, AnUnendedPartitionWithAHugeLengthIsStoppedAtPowerUp) {
    // End -1 passes the checks (they look at ended partitions); its flags stop at the device
    // and the walk's assert stops the power-up.
    Rig rig(Dev());
    rig.Apply(PartSettings({{0, 9, 5}, {10, 0xFFFFFFFFu, 0xFFFFFFFFu}}));
    rig.Apply({{"BBT Enabled", 1}});
    rig.Build(220);
    EXPECT_LE(rig.Host().flagCalls.size(), 2u * kN + 2);
    ExpectHostError([&] { rig.PowerUp({}); }, 32, "assert failed: endPart<m_dev_blocks");
}

TEST(NfcBbt220, FlagsSlotsAndTheBuildLine) {
    Rig rig(Dev());
    rig.Apply(PartSettings(kParts));
    BadBlockMgr* s = rig.Build(220);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 1u);
    EXPECT_TRUE(s->HasSpecialBBmark());
    EXPECT_EQ(s->NumBlocksProgGet(), kN);
    EXPECT_EQ(s->NumBlocksReadGet(), kN);
    const unsigned short* mark = s->GetSpecialBBmark();
    EXPECT_EQ(mark[0], 3);
    EXPECT_EQ(mark[63], 15);
    const auto& log = rig.Host().EventLog();
    const auto line = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("BBMgr_GMPF_NFC_BBT_ECC was built on ", 0) == 0;
    });
    ASSERT_NE(line, log.end());
    EXPECT_NE(line->find("    Bbt-P?:0 dbg:1"), std::string::npos) << *line;
    // Every block off, then each partition's first Length blocks, the table area's from its end.
    std::set<uint32_t> on;
    for (const auto& f : rig.Host().flagCalls)
        if (f.list == 1) {
            if (f.on)
                on.insert(f.block);
            else
                on.erase(f.block);
        }
    std::set<uint32_t> want;
    for (uint32_t b : nfc::Programmed(kParts, true, true)) want.insert(b);
    EXPECT_EQ(on, want);
    EXPECT_EQ(want.count(kN - 1) + want.count(kN - 2), 2u);
}

// Random bad blocks per socket: partitions and copies where the rule puts them, the table
// pages decoded by the test's reader, and the pages read back into the same bad blocks.
TEST(NfcBbt220, LayoutTablesAndReadBack) {
    std::mt19937 rng(220);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Rig rig(Dev());
        rig.SetImage();
        rig.Apply(PartSettings(kParts));
        rig.Apply({{"Debug Messages in Eventlog", 2}});
        BadBlockMgr* s = rig.Build(220);
        BadMap bad;
        for (auto& set : bad) {
            for (int k = rng() % 6; k > 0; --k) set.insert(100 + rng() % 100);
            for (int k = rng() % 3; k > 0; --k) set.insert(kN - 4 + rng() % 4);
            if (rng() % 2) set.insert(3000 + rng() % 1000);  // in the second half of the table
        }
        s->BB_InitialHandleBBMark();
        ASSERT_FALSE(rig.PowerUp(bad));
        auto dev = rig.Receive();
        std::vector<std::vector<uint8_t>> back[4];
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const auto map = nfc::Map(kParts, true, true, bad[d], kN);
            for (uint32_t l : nfc::Programmed(kParts, true, true)) EXPECT_EQ(rig.Translate(l)[d], map[l]) << l;
            for (uint32_t copy = 0; copy < 2; ++copy) {
                const uint32_t at = map[kN - 1 - copy];
                if (at == kNone) continue;
                const auto page = PageAt(dev[d], at);
                ASSERT_EQ(page.size(), 2112u);
                const nfc::Table t = nfc::ReadImx35(page.data(), kN);
                EXPECT_EQ(t.problem, "");
                EXPECT_EQ(t.magic, copy == 0 ? "Bbt0" : "1tbB");
                EXPECT_EQ(t.bad, bad[d]);
            }
            // Page 0 of the last four blocks as the engine reads them back.
            for (uint32_t b = kN - 4; b < kN; ++b) {
                auto page = PageAt(dev[d], b);
                back[d].push_back(bad[d].count(b) != 0 || page.empty() ? Erased() : page);
            }
        }
        ReadBack(s, back);
        auto* nfcs = dynamic_cast<BBMgr_NfcBbtBase*>(s);
        ASSERT_NE(nfcs, nullptr);
        std::vector<unsigned char> info(kN, 0);
        ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
        for (int d = 0; d < 4; ++d) {
            std::set<uint32_t> got;
            for (uint32_t b = 0; b < kN; ++b)
                if (info[b] & (1u << d)) got.insert(b);
            EXPECT_EQ(got, bad[d]) << d;
            EXPECT_EQ(nfcs->FoundBlock(d), nfc::Map(kParts, true, true, bad[d], kN)[kN - 1]) << d;
        }
    }
}

TEST(NfcBbt220, TableAreaCopiesStayOnGoodBlocksOfTheArea) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(PartSettings(kParts));
    rig.Build(220);
    // DUT 0: last block bad (main and mirror must not share a block); DUT 1: device - 2 bad
    // (the mirror is not laid on it); DUT 2: one good block (main only); DUT 3: none.
    const BadMap bad = {{{kN - 1}, {kN - 2}, {kN - 1, kN - 2, kN - 3}, {kN - 1, kN - 2, kN - 3, kN - 4}}};
    ASSERT_FALSE(rig.PowerUp(bad));
    const uint32_t main[4] = {kN - 2, kN - 1, kN - 4, kNone};
    const uint32_t mirror[4] = {kN - 3, kN - 3, kNone, kNone};
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(rig.Translate(kN - 1)[d], main[d]) << d;
        EXPECT_EQ(rig.Translate(kN - 2)[d], mirror[d]) << d;
    }
    EXPECT_TRUE(Logged(rig.Host(), "Mapped socket: 4  BB/PP-table blocks to: 4094 "));
    EXPECT_TRUE(Logged(rig.Host(), "Too many bad (4) blocks in partition 2 on DUT1"));
    // The area's count against its reserve fails DUTs 2 and 3 as well, each once per rule.
    const auto& reports = rig.Host().FailReports();
    int noBlock = 0;
    for (const auto& r : reports)
        if (r.data == 0x4444) {
            ++noBlock;
            EXPECT_EQ(r.socketMask, 0x8);
            EXPECT_EQ(r.address, 4u);
            EXPECT_EQ(r.op, AlgorithmTypes::READ);
        }
    EXPECT_EQ(noBlock, 1);
    EXPECT_TRUE(Logged(rig.Host(), "Not enough blocks in partition 2 on DUT2 \n"));
    // No copy lands on a bad block or on another copy.
    auto dev = rig.Receive();
    for (int d = 0; d < 4; ++d)
        for (const auto& blk : dev[d]) EXPECT_EQ(bad[d].count(blk.first), 0u) << d << " " << blk.first;
}

TEST(NfcBbt220, LaterPartitionsSkipTheirOwnBadBlocks) {
    // Partition 1 has no bad block, partition 2 two: the walk of partition 2 must still see
    // them (a cursor bound by a partition's own count would not).
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(PartSettings(kParts));
    rig.Build(220);
    const BadMap bad = {{{150, 151}, {}, {}, {}}};
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_EQ(rig.Translate(149)[0], 149u);
    EXPECT_EQ(rig.Translate(150)[0], 152u);
    EXPECT_EQ(rig.Translate(179)[0], 181u);
    EXPECT_TRUE(Logged(rig.Host(), "SKT:4, Blocks mapped 150 --> 152"));
    EXPECT_TRUE(Logged(rig.Host(), "Skt P StartB EndB Size BB"));
    EXPECT_TRUE(Logged(rig.Host(), "  4 1  140  199   40    2"));
}

TEST(NfcBbt220, ShortPartitionFailsItsSocketOnly) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(PartSettings(kParts));
    rig.Build(220);
    BadMap bad;
    for (uint32_t b = 100; b < 111; ++b) bad[2].insert(b);  // 11 > 40 - 30
    ASSERT_FALSE(rig.PowerUp(bad));
    EXPECT_TRUE(Logged(rig.Host(), "Not enough blocks in partition 0 on DUT2 \n"));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x4);
    EXPECT_EQ(rig.Host().FailReports()[0].data, 1u);
}

TEST(NfcBbt220, OneBlockTableAreaFailsEverySocket) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(PartSettings({{100, 139, 30}, {kN - 1, kN - 1, 1}}));
    rig.Build(220);
    ASSERT_FALSE(rig.PowerUp({}));
    for (int skt = 1; skt <= 4; ++skt)
        EXPECT_TRUE(Logged(rig.Host(), "Too many bad (0) blocks in partition 1 on DUT" + std::to_string(skt)));
}

TEST(NfcBbt220, BbtEnabledKeepsTheImagePage) {
    Rig rig(Dev());
    rig.SetImage();
    rig.Apply(PartSettings(kParts));
    rig.Apply({{"BBT Enabled", 1}});
    BadBlockMgr* s = rig.Build(220);
    ASSERT_FALSE(rig.PowerUp({{{kN - 1}, {}, {}, {}}}));
    // Every partition skips; the last one too.
    EXPECT_EQ(rig.Translate(kN - 4)[0], kN - 4);
    EXPECT_EQ(rig.Translate(kN - 1)[1], kN - 1);
    std::vector<uint8_t> img = bbmtest::MakeImage(rig.Geo(), kN);
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    info.num_blocks = kN;
    rig.Host().SetImage(img);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    unsigned char* data[4] = {};
    s->PageDataGet(kN - 1, 0, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(Logged(rig.Host(), "PageDataGet Blk:4095 P:0 S:2112 BBT-enabled? 1"));
}

// The read-back's rules: only 00 is bad, tables of several blocks are OR-ed, a table's own
// block marked bad is taken as bad at every debug level with no change to the host's lists,
// a socket without a table among sockets with one is failed, and a device change clears
// what the last pass found.
TEST(NfcBbt220, ReadBackRules) {
    for (unsigned long level : {0ul, 1ul, 2ul}) {
        SCOPED_TRACE(level);
        Rig rig(Dev());
        rig.Apply(PartSettings(kParts));
        rig.Apply({{"Debug Messages in Eventlog", level}});
        BadBlockMgr* s = rig.Build(220);
        auto table = [](std::initializer_list<std::pair<uint32_t, unsigned>> pairs) {
            std::vector<uint8_t> p = Erased();
            const uint8_t sig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
            std::copy(sig, sig + 6, p.begin() + 512);
            for (const auto& bp : pairs) {
                const uint32_t at = bp.first / 4 + 16 * (bp.first / 2048);
                const unsigned sh = 2 * (bp.first % 4);
                p[at] = static_cast<uint8_t>((p[at] & ~(3u << sh)) | (bp.second << sh));
            }
            return p;
        };
        std::vector<std::vector<uint8_t>> pages[4];
        // DUT 0: main at 4095 (7 bad, 9 pair 01, 2049 pair 10), an older table at 4093 (12 bad);
        // DUT 1: a table at 4094 that marks 4094 itself bad; DUT 2: no table; DUT 3: 3000 bad.
        pages[0] = {Erased(), table({{12, 0}}), Erased(), table({{7, 0}, {9, 1}, {2049, 2}})};
        pages[1] = {Erased(), Erased(), table({{4094, 0}, {20, 0}}), Erased()};
        pages[2] = {Erased(), Erased(), Erased(), Erased()};
        pages[3] = {Erased(), Erased(), Erased(), table({{3000, 0}})};
        const std::size_t flagsBefore = rig.Host().flagCalls.size();
        ReadBack(s, pages);
        EXPECT_EQ(rig.Host().flagCalls.size(), flagsBefore);
        std::vector<unsigned char> info(kN, 0);
        ASSERT_TRUE(s->BB_GetBadBlockInfo(info.data()));
        std::vector<std::set<uint32_t>> got(4);
        for (uint32_t b = 0; b < kN; ++b)
            for (int d = 0; d < 4; ++d)
                if (info[b] & (1u << d)) got[d].insert(b);
        EXPECT_EQ(got[0], (std::set<uint32_t>{7, 12}));
        EXPECT_EQ(got[1], (std::set<uint32_t>{20, 4094}));
        EXPECT_EQ(got[2], std::set<uint32_t>{});
        EXPECT_EQ(got[3], (std::set<uint32_t>{3000}));
        EXPECT_TRUE(Logged(rig.Host(), "Fresh and Reprogram devices are mixed 3"));
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x4);
        EXPECT_EQ(rig.Host().FailReports()[0].address, 0x4242u);
        EXPECT_EQ(Logged(rig.Host(), "BBmark found: s:3 b:4094 i:2 ofst:40f, BBTABLE block taken as bad."), level != 0);
        EXPECT_EQ(Logged(rig.Host(), "BB-Signature found in device: 4  block: 4095  index: 3"), level != 0);
        auto* n = dynamic_cast<BBMgr_NfcBbtBase*>(s);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->FoundIndex(), 3);
        EXPECT_EQ(n->FoundBlock(0), kN - 1);
        EXPECT_EQ(n->FoundBlock(1), kN - 2);
        // New devices: nothing found on them is nothing found.
        std::vector<std::vector<uint8_t>> fresh[4];
        for (auto& f : fresh) f = {Erased(), Erased(), Erased(), Erased()};
        pages[1] = fresh[1];
        fresh[0] = pages[0];
        ReadBack(s, fresh);
        EXPECT_EQ(n->FoundBlock(1), 0u);
        EXPECT_EQ(n->FoundBlock(0), kN - 1);
    }
}

TEST(NfcBbt220, SixteenBitDeviceSwapsThePageBeforeItsCodes) {
    Geometry g = Dev();
    g.width = 16;
    g.mainWords = 1024;
    g.spareWords = 32;
    Rig rig(g);
    rig.SetImage();
    rig.Apply(PartSettings(kParts));
    rig.Build(220);
    const BadMap bad = {{{5}, {}, {}, {}}};
    ASSERT_FALSE(rig.PowerUp(bad));
    auto dev = rig.Receive();
    const auto page = PageAt(dev[0], kN - 1);
    ASSERT_EQ(page.size(), 2112u);
    // Byte pairs exchanged: the signature reads "bB0t"; the codes cover the exchanged page.
    EXPECT_EQ(std::string(page.begin() + 512, page.begin() + 516), "bB0t");
    EXPECT_EQ(page[0], 0xF3);  // table byte 1 (block 5 bad) in the first pair's first place
    EXPECT_EQ(page[1], 0xFF);
    for (uint32_t s = 0; s < 4; ++s) {
        std::vector<uint8_t> sector(page.begin() + 528 * s, page.begin() + 528 * s + 520);
        sector[519] = 0xFF;
        unsigned char code[9];
        RsGf9Parity(sector.data(), 520, code);
        EXPECT_TRUE(std::equal(code, code + 9, page.begin() + 528 * s + 519)) << s;
    }
}

}  // namespace
