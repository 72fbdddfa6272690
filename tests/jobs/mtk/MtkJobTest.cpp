// Whole jobs of the MTK schemes on four sockets, each with its own bad blocks: every page of
// each good socket's device against the page the layout's rules give, and the pages the
// scheme builds decoded as the target's loader reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../JobTestUtil.h"
#include "MtkRule.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using namespace mtktest;

// Boot partition of 3 blocks, two partitions with block lists, one without, then a
// file system of two regions with 6 blocks: three in region 0 and three in region 1.
MtkLayout FileTrans() {
    MtkLayout L;
    L.parts.assign(16, MtkPart{});
    L.parts[0] = {0, 3, 1, 0, 0};
    L.parts[1] = {3, 4, 1, 1, 0};
    L.parts[2] = {7, 5, 1, 1, 0};
    L.parts[3] = {12, 4, 1, 0, 0};
    L.parts[4] = {20, 512, 0, 6, 0};
    return L;
}
const std::vector<uint32_t> kTable = {0, 1, 2, 250, 251, 300};

host::JobSpec MakeJob(unsigned long id, const MtkLayout& L, const std::vector<uint32_t>& table, const Fpga& f) {
    host::JobSpec j = BaseJob(id, L.TableBlock() + 1, f);
    for (const auto& kv : L.Settings()) j.values[kv.first] = kv.second;
    for (uint32_t i = 0; i < table.size(); ++i)
        Put32(&j.image[static_cast<std::size_t>(L.TableBlock()) * kBlockBytes + 4 * i], table[i]);
    j.lastBlock = L.TableBlock();
    return j;
}

// Bad blocks where the layout has its edges: the code area, both region starts, the blocks
// the file system takes, runs, and a few anywhere in region 0.
std::vector<uint32_t> RandomBad(uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<uint32_t> bad;
    const std::vector<uint32_t> edges = {1, 2, 3, 6, 7, 11, 12, 15, 16, 19, 20, 21, 22, 276, 277, 278};
    const uint32_t n = rng() % 6;
    for (uint32_t i = 0; i < n; ++i) bad.insert(edges[rng() % edges.size()]);
    if (rng() % 2) {  // a run
        const uint32_t s = 20 + rng() % 8;
        for (uint32_t b = s; b < s + 3; ++b) bad.insert(b);
    }
    for (uint32_t i = rng() % 4; i > 0; --i) bad.insert(30 + rng() % 240);
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

// The page the socket's device must hold for logical block b, page p.
std::vector<uint8_t> ExpectedPage(const MtkLayout& L, const std::vector<uint8_t>& image, const std::vector<uint32_t>& map,
                                  const std::set<uint32_t>& bad, uint32_t b, uint32_t p) {
    const uint8_t* src = &image[(static_cast<std::size_t>(b) * kPages + p) * kPageBytes];
    std::vector<uint8_t> page(src, src + kPageBytes);
    const uint32_t C = L.CodeParts();
    auto spare = [&](bool pattern, uint32_t v) {
        if (L.fdm45 && L.version == 2)
            SecondSpare(page.data(), pattern);
        else
            FirstSpare(page.data(), pattern, v);
    };
    if (b == 0 && p == 0) {
        for (uint32_t c = 0; c < 8; ++c)
            for (uint32_t k = 1; k <= 6; ++k) Put16(&page[64 * c + 50 + 2 * (k - 1)], k < L.parts[0].size ? map[k] : 0);
        spare(false, 0);
        return page;
    }
    if (b < L.FsStart()) {
        if (b == L.parts[1].start && p == kPages - 1 && !L.Fota()) {
            for (uint32_t k = 1; k <= 10; ++k) {
                uint8_t* e = &page[16 * (k - 1)];
                Put32(e + 8, k < C ? map[L.parts[k].start] : 0);
                if (L.parts[k].mflag == 1) std::memcpy(e + 12, "ENFB", 4);
                if (L.fdm45 && L.parts[k].mflag == 2) std::memcpy(e + 12, "RESB", 4);
            }
            if (L.fdm45)
                Put32(&page[160], C - 1);
            else
                Put16(&page[160], C - 1);
            spare(false, 0);
            return page;
        }
        for (uint32_t q = 0; q < C; ++q) {
            const MtkPart& part = L.parts[q];
            if (part.start != b || part.mflag != 1) continue;
            const uint32_t n = kMain / 4, lo = p * n, S = part.size;
            if (lo > S) break;
            const uint32_t count = std::min(n, S - lo);
            for (uint32_t i = 0; i < count; ++i) Put32(&page[4 * i], map[b + 1 + lo + i]);
            spare(false, 0);
            return page;
        }
        return page;
    }
    for (uint32_t r = 0; r < L.Regions(); ++r) {
        if (b != L.PatternBlock(r) || p != 0) continue;
        const uint32_t v = BadInRegion(L, bad, r) + 12;
        Put32(&page[0x40], v);
        Put32(&page[0x140], v);
        spare(true, v);
    }
    return page;
}

// Page 1 of a block is never one the scheme builds in these layouts: it tells which image
// block a physical block holds.
bool Holds(board::NandDevice& dev, const std::vector<uint8_t>& image, uint32_t phys, uint32_t logical) {
    if (phys >= board::kNandBlocks) return false;
    board::NandPage got = dev.PageGet(phys, 1);
    return std::equal(got.begin(), got.end(), &image[(static_cast<std::size_t>(logical) * kPages + 1) * kPageBytes]);
}

// The loader's reading of a socket's device: boot page, partition page, block lists and
// pattern pages, each checked against what the device holds where they point.
void ReadAsLoader(board::NandDevice& dev, const MtkLayout& L, const std::vector<uint8_t>& image,
                  const std::set<uint32_t>& bad, const std::vector<uint32_t>& map, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const uint32_t C = L.CodeParts();
    board::NandPage boot = dev.PageGet(map[0], 0);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t k = 1; k <= 6; ++k) {
            const uint16_t v = Le16(&boot[64 * c + 50 + 2 * (k - 1)]);
            if (k < L.parts[0].size)
                EXPECT_TRUE(Holds(dev, image, v, k)) << "boot page entry " << k << " -> " << v;
            else
                EXPECT_EQ(v, 0u);
        }
    auto spareOk = [&](const board::NandPage& pg, bool pattern) {
        for (int s = 0; s < (pattern ? 2 : 4); ++s) {
            auto e = EccVal(&pg[512 * s]);
            EXPECT_TRUE(std::equal(e.begin(), e.end(), &pg[kMain + (pattern ? 8 + 16 * s : 44 + 4 * s)])) << "sector " << s;
        }
        if (!pattern) {
            EXPECT_EQ(Le16(&pg[kMain + 62]), SpareSum(&pg[kMain]));
        }
    };
    spareOk(boot, false);

    board::NandPage pp = dev.PageGet(map[L.parts[1].start], kPages - 1);
    EXPECT_EQ(Le16(&pp[160]), C - 1);
    for (uint32_t k = 1; k <= 10; ++k) {
        const uint32_t v = Le32(&pp[16 * (k - 1) + 8]);
        if (k < C)
            EXPECT_TRUE(Holds(dev, image, v, L.parts[k].start)) << "partition page entry " << k << " -> " << v;
        else
            EXPECT_EQ(v, 0u);
        EXPECT_EQ(std::memcmp(&pp[16 * (k - 1) + 12], "ENFB", 4) == 0, L.parts[k].mflag == 1) << k;
    }
    spareOk(pp, false);

    for (uint32_t q = 0; q < C; ++q) {
        const MtkPart& part = L.parts[q];
        if (part.mflag != 1) continue;
        board::NandPage bl = dev.PageGet(map[part.start], 0);
        for (uint32_t i = 0; i < part.size; ++i) {
            const uint32_t v = Le32(&bl[4 * i]);
            EXPECT_TRUE(Holds(dev, image, v, part.start + 1 + i)) << "block list of partition " << q + 1 << " entry " << i;
        }
        spareOk(bl, false);
    }

    std::set<uint32_t> used;
    for (uint32_t r = 0; r < L.Regions(); ++r) {
        const uint32_t R = L.FsStart() + 256 * r;
        uint32_t pb = R;
        while (bad.count(pb) != 0) ++pb;  // the first good block of the region
        board::NandPage pat = dev.PageGet(pb, 0);
        const uint32_t v = Le32(&pat[0x40]);
        EXPECT_EQ(v, BadInRegion(L, bad, r) + 12) << "region " << r;
        EXPECT_EQ(Le32(&pat[0x140]), v);
        EXPECT_EQ(Le32(&pat[kMain + 4]), v);
        spareOk(pat, true);
        EXPECT_TRUE(Holds(dev, image, pb, L.PatternBlock(r)));
    }
    // Every programmed logical block on a block of its own, none on a bad one.
    for (uint32_t b : Programmed(L)) {
        EXPECT_EQ(bad.count(map[b]), 0u) << "logical " << b;
        EXPECT_TRUE(used.insert(map[b]).second) << "physical " << map[b] << " used twice";
    }
}

// Every page of the blocks the layout touches, and erased blocks around them.
void ExpectDevice(host::JobRunner& run, int socket, const MtkLayout& L, const host::JobSpec& j,
                  const std::vector<uint32_t>& table) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    const std::vector<uint32_t> map = ExpectedMap(L, bad, table);
    board::NandDevice& dev = run.Device(socket);
    std::map<uint32_t, uint32_t> holder;  // physical -> logical
    for (uint32_t b : Programmed(L)) holder[map[b]] = b;
    std::vector<uint32_t> span;
    for (uint32_t b = 0; b < 40; ++b) span.push_back(b);
    for (uint32_t b = L.FsStart() + 256; b < L.FsStart() + 266; ++b) span.push_back(b);
    for (uint32_t phys : span) {
        if (bad.count(phys) != 0) {
            EXPECT_EQ(dev.PageGet(phys, 0)[2048], 0x00) << "socket " << socket << " bad block " << phys;
            continue;
        }
        auto it = holder.find(phys);
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage got = dev.PageGet(phys, p);
            if (it == holder.end()) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "socket " << socket << " block " << phys << " page " << p << " should be erased";
                continue;
            }
            const std::vector<uint8_t> want = ExpectedPage(L, j.image, map, bad, it->second, p);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
                << "socket " << socket << " block " << phys << " page " << p << " (logical " << it->second << ")";
        }
    }
    ReadAsLoader(dev, L, j.image, bad, map, socket);
    ExpectNoBadBlockWrites(run, socket);
}

struct Case {
    const char* name;
    Fpga fpga;
    uint32_t seed;
};

class FileTransJob : public ::testing::TestWithParam<Case> {};

TEST_P(FileTransJob, EachSocketHoldsTheLayoutOfItsOwnBadBlocks) {
    const Case& c = GetParam();
    const MtkLayout L = FileTrans();
    host::JobSpec j = MakeJob(99, L, kTable, c.fpga);
    for (int s = 0; s < 4; ++s) j.board.sockets[s].badBlocks = RandomBad(c.seed * 16 + s);
    j.board.sockets[c.seed % 4].badBlocks.clear();  // one socket without bad blocks
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
        ExpectDevice(run, socket, L, j, kTable);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, FileTransJob,
                         ::testing::Values(Case{"accelerated_1", kAccelerated, 1}, Case{"accelerated_2", kAccelerated, 2},
                                           Case{"accelerated_3", kAccelerated, 3}, Case{"standard_4", kStandard, 4},
                                           Case{"turbolane_5", kTurboLane, 5}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(FileTransJob, ASocketFailedByTheLayoutsRulesLeavesTheOthersToFinish) {
    const MtkLayout L = FileTrans();
    host::JobSpec j = MakeJob(99, L, kTable, kAccelerated);
    j.board.sockets[0].badBlocks = {21, 276};
    j.board.sockets[1].badBlocks = {2, 5, 8, 9, 13};  // the last code block reaches the file system
    j.board.sockets[2].badBlocks = {0};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "FS Image start after 20, on DUT2, currently 20 \n"));
    EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt3"));
    for (int socket : {2, 3}) {
        EXPECT_FALSE(r.sockets[socket - 1].passed) << socket;
        EXPECT_EQ(r.sockets[socket - 1].failedOp, "power up") << socket;
    }
    for (int socket : {1, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
        ExpectDevice(run, socket, L, j, kTable);
    }
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

}  // namespace
