// Whole jobs of the XSR schemes: four sockets with their own random bad blocks, every
// device against the reserved-area rule with its control and partition pages decoded by
// the test's reader; the partition list's one caught error as the host records it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "GbbmRule.h"
#include "HiffsRule.h"
#include "JobTestUtil.h"
#include "PcbReader.h"
#include "XsrPages.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using Bytes = std::vector<uint8_t>;

// Blocks per device, so block numbers run from 0 to 4095 and each layout vector below has one
// entry per block.
constexpr uint32_t kD = 4096;

// The list carries no count: it ends at the first number whose parameters are missing, so with n =
// 3 the lookup of "Partition 4 ID" is what stops it. The starts come out as 0, 8 and 12 with four
// blocks each. Partitions() has to give the same numbers, or the control page check compares
// against the wrong list.
void AddPartitions(host::JobSpec& j, uint32_t n) {
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string p = "Partition " + std::to_string(i) + " ";
        j.values[p + "ID"] = 0x1000 + i;
        j.values[p + "Attribute"] = i;
        j.values[p + "Start"] = i == 1 ? 0 : 4 * i;
        j.values[p + "Length"] = 4;
    }
}
// The expected side of AddPartitions(), in the order ID, attribute, start, length. For n = 3 it
// gives {0x1001, 1, 0, 4}, {0x1002, 2, 8, 4} and {0x1003, 3, 12, 4}.
std::vector<pcbread::Partition> Partitions(uint32_t n) {
    std::vector<pcbread::Partition> v;
    for (uint32_t i = 1; i <= n; ++i) v.push_back({0x1000 + i, i, i == 1 ? 0 : 4 * i, 4});
    return v;
}

Bytes DevicePage(host::JobRunner& run, int socket, uint32_t b, uint32_t p) {
    const board::NandPage pg = run.Device(socket).PageGet(b, p);
    return Bytes(pg.begin(), pg.end());
}

// The block numbers one scheme is run with. XsrJob() writes them into the job's parameters and the
// test derives the expected layout from the same values, so both sides move together when a number
// changes.
struct Layout {
    unsigned long id;
    uint32_t R, N, B, L, C;
    // How many image blocks have a place in the user area. Id 77 counts from B up to the reserved
    // area, 4096 - 80 - 4000 = 16; id 172 starts at block 0 and leaves B out, 4096 - 4072 = 24.
    uint32_t U() const { return id == 172 ? kD - N : kD - N - B; }
};
// 77: a user area of 16 blocks from 4000; 172: the image block for block below an RBA
// from block 24 that runs to the device end.
const Layout kPia{77, 4016, 80, 4000, 4008, 0};
const Layout kAdi{172, 24, 4072, 0, 16, 2};

// The image is six blocks longer than the user area, 22 blocks for id 77 and 30 for id 172; the
// layout in the test has no place for the surplus. Only sockets 2 to 4 get a bad-block map here,
// so edges[0] stays unused and socket 1 keeps what BaseJob() gave it.
host::JobSpec XsrJob(const Layout& l, const Fpga& f, uint32_t seed) {
    host::JobSpec j = BaseJob(l.id, l.U() + 6, f);
    j.values["RBA area: Start block"] = l.R;
    j.values["RBA area: Number of blocks"] = l.N;
    j.values["Unlocked area: Start block"] = l.L;
    j.values["Partition Table Format start size"] = 0;
    if (l.id == 172) j.values["BootCode SizeBlock"] = l.C;
    else j.values["UBA area: Start block"] = l.B;
    AddPartitions(j, 3);
    const uint32_t low = l.id == 172 ? 8 : l.B;
    // Blocks at the borders of the areas, where an off-by-one in the rule would show. For id 77
    // the second socket's list is 4000, 4007, 4008, 4015, 4016 and 4095: both sides of the
    // unlocked start, both sides of the reserved area's start and the last block of the device.
    const std::set<uint32_t> edges[4] = {{},
                                         {low, l.L - 1, l.L, l.R - 1, l.R, kD - 1},
                                         {l.R + 1, l.R + 2, l.R + 3, kD - 2, kD - 3, low + 2},
                                         l.id == 172 ? std::set<uint32_t>{3, 5, l.L + 2, l.L + 3}
                                                     : std::set<uint32_t>{3990, l.L + 2, l.L + 3, 4090}};
    for (int s = 1; s < 4; ++s) {
        std::set<uint32_t> bad = gbbmrule::RandomBad(seed + s, 3, l.id == 172 ? 9 : 3990, l.id == 172 ? 40 : kD, edges[s]);
        // Blocks 4051 to 4053 lie in the reserved area of both layouts, so each of these three
        // sockets has at least one bad block there whatever the seed gives.
        bad.insert(4050 + s);
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    return j;
}

class XsrJob6 : public ::testing::TestWithParam<std::tuple<Layout, Fpga>> {};

TEST_P(XsrJob6, EverySocketHoldsTheImageAndItsControlBlocks) {
    const Layout& l = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    const bool adi = l.id == 172;
    const host::JobSpec j = XsrJob(l, f, 21);
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(r.caughtErrors.size(), 1u) << "the end of the partition list";
    // The message is matched in two pieces around the module's line number, so edits that move
    // lines in the module don't break the test.
    EXPECT_TRUE(Logged(r, "Host: error caught by the module: error 553 at XsrPartition line "));
    EXPECT_TRUE(Logged(r, ": Missing parameter: Partition 4 ID"));
    // The last value is the first block the replacement rule covers. Id 172 starts at 8 because
    // its boot blocks 0 to 7 skip bad blocks and are not replaced from the reserved area.
    const gbbmrule::Areas a{kD, l.R, l.L, adi ? 8u : 0u};
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket << " " << r.sockets[socket - 1].failedOp;
        const std::set<uint32_t> bad = BadSet(j, socket);
        const gbbmrule::Controls c = gbbmrule::Compute(a, 4, 2, bad);
        // Physical block to image block, built from the rule alone and compared with the device
        // afterwards. Entries start as erased, which is also how the loop notices two image blocks
        // that claim the same physical one.
        std::vector<int64_t> layout(kD, kErased);
        for (uint32_t log = 0; log < l.U(); ++log) {
            uint32_t phys = adi ? log : l.B + log;
            if (adi && log < 8) {
                if (log >= l.C) continue;  // the boot blocks past the boot code stay erased
                phys = 0;
                // Finds the log-th usable block from the device's start. Block 0 counts without a
                // look at the bad set; later bad blocks are passed over without advancing k. With
                // block 1 bad, image block 1 goes to physical block 2.
                for (uint32_t k = 0;; ++phys)
                    if (phys == 0 || bad.count(phys) == 0)
                        if (k++ == log) break;
            } else if (bad.count(phys) != 0) {
                phys = c.repl.at(phys);
            }
            ASSERT_EQ(layout[phys], kErased) << "socket " << socket << " block " << phys << " twice";
            layout[phys] = log;
        }
        // Marked after the image loop, so the check for a block used twice meets only erased or
        // image entries.
        for (uint32_t b : bad) layout[b] = kFactoryBad;
        // The control blocks hold the scheme's own pages and no image data, so the layout
        // comparison leaves them out and ExpectControlBlocks() decodes them instead.
        std::set<uint32_t> controls(c.bottom.begin(), c.bottom.end());
        controls.insert(c.top.begin(), c.top.end());
        // The device around the areas: the user blocks and their replacements, the RBA ends.
        for (uint32_t b = 0; b < kD; ++b) {
            // Reading all 4096 blocks on four sockets isn't needed: the check takes the ends of
            // the device, erased entries included, and wherever else image data is expected. For
            // id 77 the first condition compares with 0 and so selects nothing.
            const bool near = b < (adi ? 64u : 0u) || (b >= 3984 && b < kD);
            if ((near || layout[b] >= 0) && controls.count(b) == 0) ExpectLayout(run, socket, j.image, {layout[b]}, b);
        }
        // The bad-block map is checked in two parts that meet at the unlocked area's start: from L
        // to R, and from the first covered block to L. For id 172 these are blocks 16 to 23 and 8
        // to 15.
        xsrpages::ExpectControlBlocks([&](uint32_t b, uint32_t p) { return DevicePage(run, socket, b, p); }, kPages, c,
                                      gbbmrule::MapOf(c, a, l.L, l.R), gbbmrule::MapOf(c, a, adi ? 8 : 0, l.L),
                                      Partitions(3),
                                      xsrpages::Style{adi ? 0x00010000u : 0x00011000u, !adi, adi, adi ? 1u : 0u},
                                      "socket " + std::to_string(socket));
        ExpectNoBadBlockWrites(run, socket);
    }
}

// gtest needs unique names made of letters, digits and underscores; scheme id and FPGA name
// together keep the six combinations apart.
std::string Name(const ::testing::TestParamInfo<std::tuple<Layout, Fpga>>& i) {
    return std::to_string(std::get<0>(i.param).id) + "_" + std::get<1>(i.param).name;
}
INSTANTIATE_TEST_SUITE_P(Paths, XsrJob6,
                         ::testing::Combine(::testing::Values(kPia, kAdi),
                                            ::testing::Values(kStandard, kAccelerated, kTurboLane)),
                         Name);

// With blocks 1 to 7 bad, only block 0 is left of the eight boot blocks, while the boot code needs
// two. That must stop socket 2 alone at power up: the job's own error list stays empty and the
// other three sockets pass.
TEST(AdiXsrJob, ASocketWithTooManyBadBootBlocksFailsAndTheOthersFinish) {
    host::JobSpec j = XsrJob(kAdi, kStandard, 4);
    j.board.sockets[1].badBlocks = {1, 2, 3, 4, 5, 6, 7};  // socket 2, DUT 2
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding "
                          "on DUT2 \n"));
    for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(r.sockets[socket - 1].passed, socket != 2) << socket;
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

// "Samsung GBBM2 XSR" ends at its first control page on this device; the partition list
// read at its start caught the host's error for the missing fourth partition only.
TEST(SamsungGbbm2XsrJob, EndsAtTheFirstControlPageAndCaughtOnlyTheListsEnd) {
    host::JobSpec j = XsrJob(kPia, kStandard, 8);
    j.values["Bad block handling type"] = 262;
    // 4096 - 80 - 4000 + 3 = 19 blocks: the 16 of the user area and three beyond it.
    j.image = tools::PatternImage("random", kD - 80 - 4000 + 3, 11);
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    // The error that ends the job and the one the module catches land in separate lists, so each
    // list must hold exactly one entry.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("error 552 "), std::string::npos);
    EXPECT_NE(r.errors[0].find("Under development."), std::string::npos) << r.errors[0];
    ASSERT_EQ(r.caughtErrors.size(), 1u);
    EXPECT_NE(r.caughtErrors[0].find("Missing parameter: Partition 4 ID"), std::string::npos);
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

// "ADI With HiFFS System" with a reserve from block 24 to the device end (the job's limit
// of 4070 bad blocks and two map blocks), so that the map blocks lie inside a small image.
class AdiHiffsJob : public ::testing::TestWithParam<Fpga> {};

TEST_P(AdiHiffsJob, EverySocketHoldsTheImageAndTheMapPages) {
    // S = 4096 - 4070 - 2 = 24 is both the number of image blocks with a place and the first block
    // of the reserve. The image has S + M = 26 blocks, so its last two are expected nowhere.
    constexpr uint32_t B = 4070, M = 2, C = 2, S = kD - B - M;
    host::JobSpec j = BaseJob(163, S + M, GetParam());
    j.values["BB: max allowed"] = B;
    j.values["HiFFS Version"] = 0;
    j.values["BootCode SizeBlock"] = C;
    const std::set<uint32_t> edges[4] = {{}, {3, 8, S - 1, kD - 1}, {S, S + 2, kD - 2, kD - 3, 15}, {1, 9, 10, 4000}};
    for (int s = 1; s < 4; ++s) {
        const std::set<uint32_t> bad = gbbmrule::RandomBad(40 + s, 3, 9, S, edges[s]);
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    // Rounded up to whole pages of 120 entries: 4072 slots need (4072 + 119) / 120 = 34 pages.
    const uint32_t mapPages = (B + M + 119) / 120;
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket << " " << r.sockets[socket - 1].failedOp;
        const std::set<uint32_t> bad = BadSet(j, socket);
        const hiffsrule::Reserve res = hiffsrule::Compute(kD, B, M, bad);
        std::vector<int64_t> layout(kD, kErased);
        for (uint32_t log = 0; log < S; ++log) {
            uint32_t phys = log;
            if (log < 8) {
                if (log >= C) continue;
                phys = 0;
                // The bad test comes first, so a bad block doesn't advance k. On a socket with
                // block 1 bad, image block 1 is expected at physical block 2.
                for (uint32_t k = 0;; ++phys)
                    if (bad.count(phys) == 0 && k++ == log) break;
            } else if (bad.count(log) != 0) {
                phys = res.repl.at(log);
            }
            ASSERT_EQ(layout[phys], kErased) << "socket " << socket << " block " << phys << " twice";
            layout[phys] = log;
        }
        for (uint32_t b : bad) layout[b] = kFactoryBad;
        for (uint32_t b = 0; b < kD; ++b) {
            const bool near = b < 64 || b >= 4032;
            const bool isMap = b == res.mapBlocks[0] || b == res.mapBlocks[1];
            if ((near || layout[b] >= 0) && !isMap) ExpectLayout(run, socket, j.image, {layout[b]}, b);
        }
        // Both map blocks carry the same entries, as the slot number doesn't depend on k. Only the
        // sequence tells them apart: it runs from 0 to 33 in the first and from 34 to 67 in the
        // second, while the index starts again at 0.
        for (uint32_t k = 0; k < M; ++k) {
            for (uint32_t p = 0; p < kPages; ++p) {
                const Bytes page = DevicePage(run, socket, res.mapBlocks[k], p);
                const std::string at = "socket " + std::to_string(socket) + " map block " + std::to_string(k) +
                                       " page " + std::to_string(p);
                if (p >= mapPages) {
                    ASSERT_TRUE(pcbread::AllAre(page.data(), page.size(), 0xFF)) << at;
                    continue;
                }
                const hiffsrule::MapPage m = hiffsrule::ReadMapPage(page.data());
                ASSERT_TRUE(m.signature && m.zeros && m.checksum) << at;
                EXPECT_EQ(m.sequence, p + k * mapPages) << at;
                EXPECT_EQ(m.index, p) << at;
                for (uint32_t e = 0; e < 120; ++e) {
                    const uint32_t slot = 120 * p + e;
                    // The last page covers slots 3960 to 4079 but only 4072 exist, so its final
                    // eight entries must read as all ones.
                    ASSERT_EQ(m.entries[e], slot < B + M ? res.slots[slot] : 0xFFFFFFFFu) << at << " slot " << slot;
                }
            }
        }
        ExpectNoBadBlockWrites(run, socket);
    }
}

// Id 214 keeps its map in the reserve's first two blocks (logical 4014 and 4015 with the
// job's limit of 80): an image of a few blocks programs its blocks and their replacements
// from the device's top, and leaves the map blocks alone.
TEST(TdHiffsJob, ASmallImageLandsAroundItsBadBlocksAndLeavesTheReserveErased) {
    constexpr uint32_t kBlocks = 12, Q = kD - 80 - 2;
    host::JobSpec j = BaseJob(214, kBlocks, kStandard);
    j.board.sockets[1].badBlocks = {3, 4, kD - 1};
    j.board.sockets[2].badBlocks = {11, Q, Q + 1};
    j.board.sockets[3].badBlocks = {1};
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "The two sectors(#4015, #4014) of sector table are reserved as 'BBM map blocks'"));
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
        const std::set<uint32_t> bad = BadSet(j, socket);
        std::vector<int64_t> layout(kD, kErased);
        uint32_t next = kD - 1;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            uint32_t phys = b;
            // Replacements are handed out from the device's last block downwards, skipping bad
            // ones. On socket 2 block 4095 is bad itself, so image block 3 goes to 4094 and image
            // block 4 to 4093.
            if (bad.count(b) != 0) {
                while (bad.count(next) != 0) --next;
                phys = next--;
            }
            layout[phys] = b;
        }
        for (uint32_t b : bad) layout[b] = kFactoryBad;
        ExpectLayout(run, socket, j.image, std::vector<int64_t>(layout.begin(), layout.begin() + 32));
        // From block 4006 to the end: eight blocks below the reserve, the two map blocks, which
        // must still be erased or bad, and the replacements at the top.
        ExpectLayout(run, socket, j.image, std::vector<int64_t>(layout.begin() + Q - 8, layout.end()), Q - 8);
        ExpectNoBadBlockWrites(run, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AdiHiffsJob, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

}  // namespace
