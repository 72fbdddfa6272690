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
        if (b == L.parts[1].start && p <= 2 && L.Fota()) {
            if (p == 0) {
                std::memcpy(&page[0], "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
                return page;  // the image's spare
            }
            if (p == 1) {  // list page: first, last and reservation end of partitions 3 to 16
                Put32(&page[4], C - 2);
                for (uint32_t i = 2; i < 16; ++i) {
                    uint8_t* e = &page[i < 12 ? 8 + 12 * (i - 2) : 144 + 12 * (i - 12)];
                    const MtkPart& q = L.parts[i];
                    const bool code = i < C;
                    Put32(e, code ? map[q.start] : 0);
                    Put32(e + 4, code ? map[q.start + q.size - 1] : 0);
                    Put32(e + 8, code ? (q.maxBlocks != 0 ? map[q.start] + q.maxBlocks - 1 : map[q.start + q.size - 1]) : 0);
                }
                std::fill(&page[128], &page[144], 0xFF);
                std::fill(&page[192], &page[268], 0x00);
                uint32_t sum = 0;
                for (int w = 0; w < 67; ++w) sum += Le32(&page[4 * w]);
                Put32(&page[268], sum);
            } else {  // partition page of partitions 3 to 12
                for (uint32_t k = 3; k <= 12; ++k) {
                    uint8_t* e = &page[16 * (k - 3)];
                    Put32(e + 8, k - 1 < C ? map[L.parts[k - 1].start] : 0);
                    if (L.parts[k - 1].mflag == 1) std::memcpy(e + 12, "ENFB", 4);
                    if (L.parts[k - 1].mflag == 2) std::memcpy(e + 12, "RESB", 4);
                }
                Put32(&page[160], C - 2);
            }
            spare(false, 0);
            return page;
        }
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

// The FOTA super block as the loader reads it: the header, then per partition from 3 on
// the first and last block and the end of its reservation, the next partition starting
// after that reservation; the partition page's block numbers.
template <class SpareOk>
void ReadSuperBlock(board::NandDevice& dev, const MtkLayout& L, const std::vector<uint8_t>& image,
                    const std::vector<uint32_t>& map, SpareOk spareOk) {
    const uint32_t C = L.CodeParts();
    const uint32_t sb = map[L.parts[1].start];
    board::NandPage hdr = dev.PageGet(sb, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hdr[0]), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    board::NandPage lp = dev.PageGet(sb, 1);
    EXPECT_EQ(static_cast<int32_t>(Le32(&lp[4])), static_cast<int32_t>(C) - 2);
    uint32_t sum = 0;
    for (int w = 0; w < 67; ++w) sum += Le32(&lp[4 * w]);
    EXPECT_EQ(Le32(&lp[268]), sum);
    uint32_t prevEnd = 0;
    for (uint32_t i = 2; i < C; ++i) {
        const uint8_t* e = &lp[i < 12 ? 8 + 12 * (i - 2) : 144 + 12 * (i - 12)];
        const MtkPart& q = L.parts[i];
        EXPECT_TRUE(Holds(dev, image, Le32(e), q.start)) << "list page partition " << i + 1;
        EXPECT_TRUE(Holds(dev, image, Le32(e + 4), q.start + q.size - 1)) << "list page partition " << i + 1;
        if (q.maxBlocks != 0) {
            EXPECT_EQ(Le32(e + 8) - Le32(e) + 1, q.maxBlocks);
        }
        if (i > 2 && L.parts[i - 1].maxBlocks != 0) {
            EXPECT_GT(Le32(e), prevEnd) << "partition " << i + 1;
        }
        prevEnd = Le32(e + 8);
    }
    spareOk(lp, false);
    board::NandPage pp = dev.PageGet(sb, 2);
    EXPECT_EQ(Le32(&pp[160]), C - 2);
    for (uint32_t i = 2; i < 12; ++i) {
        const uint32_t v = Le32(&pp[16 * (i - 2) + 8]);
        if (i < C)
            EXPECT_TRUE(Holds(dev, image, v, L.parts[i].start)) << "partition page partition " << i + 1;
        else
            EXPECT_EQ(v, 0u);
    }
    spareOk(pp, false);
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
        if (L.fdm45 && L.version == 2) {
            std::vector<uint8_t> copy(pg.begin(), pg.end());
            SecondSpare(copy.data(), pattern);
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), pg.begin())) << "second spare layout";
            return;
        }
        for (int s = 0; s < (pattern ? 2 : 4); ++s) {
            auto e = EccVal(&pg[512 * s]);
            EXPECT_TRUE(std::equal(e.begin(), e.end(), &pg[kMain + (pattern ? 8 + 16 * s : 44 + 4 * s)])) << "sector " << s;
        }
        if (!pattern) {
            EXPECT_EQ(Le16(&pg[kMain + 62]), SpareSum(&pg[kMain]));
        }
    };
    spareOk(boot, false);

    if (L.Fota()) {
        ReadSuperBlock(dev, L, image, map, spareOk);
    } else {
        board::NandPage pp = dev.PageGet(map[L.parts[1].start], kPages - 1);
        EXPECT_EQ(L.fdm45 ? Le32(&pp[160]) : Le16(&pp[160]), C - 1);
        for (uint32_t k = 1; k <= 10; ++k) {
            const uint32_t v = Le32(&pp[16 * (k - 1) + 8]);
            if (k < C)
                EXPECT_TRUE(Holds(dev, image, v, L.parts[k].start)) << "partition page entry " << k << " -> " << v;
            else
                EXPECT_EQ(v, 0u);
            EXPECT_EQ(std::memcmp(&pp[16 * (k - 1) + 12], "ENFB", 4) == 0, L.parts[k].mflag == 1) << k;
        }
        spareOk(pp, false);
    }

    for (uint32_t q = 0; q < C; ++q) {
        const MtkPart& part = L.parts[q];
        if (part.mflag != 1) continue;
        board::NandPage bl = dev.PageGet(map[part.start], 0);
        // The list runs from the block after the start block to one past the partition's
        // end; a block that nothing maps (a gap between reserved partitions) reads as none.
        for (uint32_t i = 0; i < part.size; ++i) {
            const uint32_t v = Le32(&bl[4 * i]);
            if (map[part.start + 1 + i] == kNone) {
                EXPECT_EQ(v, kNone);
                continue;
            }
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
        if (!(L.fdm45 && L.version == 2)) {
            EXPECT_EQ(Le32(&pat[kMain + 4]), v);
        }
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

// FDM 4.5: boot 0-2, the super block's partition 3-4, partition 3 with block lists and a
// reservation of 6, partition 4 (RESB) after a one-block gap, file system as above.
MtkLayout Fdm45(uint32_t feature, uint32_t version) {
    MtkLayout L;
    L.fdm45 = true;
    L.feature = feature;
    L.version = version;
    L.parts.assign(16, MtkPart{});
    L.parts[0] = {0, 3, 1, 0, 0};
    L.parts[1] = {3, 2, 1, 0, 0};
    L.parts[2] = {5, 3, 1, 1, 6};
    L.parts[3] = {9, 2, 1, 2, 0};
    L.parts[4] = {20, 512, 0, 0, 6};
    return L;
}

struct Fdm45Case {
    const char* name;
    uint32_t feature, version, seed;
    Fpga fpga;
};

class Fdm45Job : public ::testing::TestWithParam<Fdm45Case> {};

TEST_P(Fdm45Job, EachSocketHoldsTheLayoutOfItsOwnBadBlocks) {
    const Fdm45Case& c = GetParam();
    const MtkLayout L = Fdm45(c.feature, c.version);
    host::JobSpec j = MakeJob(157, L, kTable, c.fpga);
    for (int s = 0; s < 4; ++s) j.board.sockets[s].badBlocks = RandomBad(c.seed * 16 + s);
    j.board.sockets[c.seed % 4].badBlocks.clear();
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        // A socket whose last code block reaches the file system fails by the layout's rule.
        const std::vector<uint32_t> map = ExpectedMap(L, BadSet(j, socket), kTable);
        const bool fits = map[L.parts[3].start + L.parts[3].size - 1] < L.FsStart();
        EXPECT_EQ(r.sockets[socket - 1].passed, fits) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
        if (fits) ExpectDevice(run, socket, L, j, kTable);
        ExpectNoBadBlockWrites(run, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, Fdm45Job,
                         ::testing::Values(Fdm45Case{"fota_v1_accelerated", 0, 1, 6, kAccelerated},
                                           Fdm45Case{"fota_v2_accelerated", 0, 2, 7, kAccelerated},
                                           Fdm45Case{"fota_v2_standard", 2, 2, 8, kStandard},
                                           Fdm45Case{"plain_v2_turbolane", 1, 2, 9, kTurboLane},
                                           Fdm45Case{"plain_v1_accelerated", 1, 0, 10, kAccelerated}),
                         [](const ::testing::TestParamInfo<Fdm45Case>& i) { return std::string(i.param.name); });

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
