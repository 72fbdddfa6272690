// Whole jobs of the packed-partition scheme: each partition's data from its own physical
// start on every socket, skipping that socket's bad blocks.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr unsigned long kBlockMain = 2048ul * kPages;  // a block's main-area bytes

struct Packed {
    bool used;
    uint32_t phys;    // physical start block
    uint32_t blocks;  // data blocks
};
// Partition 2 has no physical start: its data still takes its place in the image.
const std::vector<Packed> kParts = {{true, 0, 4}, {true, 8, 3}, {false, 0, 2}, {true, 14, 2}};
constexpr uint32_t kImage = 11;
constexpr uint32_t kSpan = 24;

host::JobSpec MtdJob(const Fpga& f) {
    host::JobSpec j = BaseJob(213, kImage, f);
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const std::string n = std::to_string(i);
        // Sizes and starts off whole blocks round down.
        if (kParts[i].used) j.values["Partition " + n + " Physical Start"] = kParts[i].phys * kBlockMain + (i == 3 ? 100 : 0);
        j.values["Partition " + n + " Data Size"] = kParts[i].blocks * kBlockMain + (i == 3 ? 5 : 0);
    }
    j.lastBlock = kImage - 1;
    return j;
}

// Logical block -> physical block: the k-th good block from its partition's start.
std::vector<int64_t> MtdLayout(const std::set<uint32_t>& bad, bool* fits) {
    std::vector<int64_t> l(kSpan, kErased);
    uint32_t logical = 0;
    *fits = true;
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const uint32_t next = i + 1 < kParts.size() ? (kParts[i + 1].used ? kParts[i + 1].phys : kParts[3].phys) : 4096;
        uint32_t phys = kParts[i].phys;
        for (uint32_t k = 0; k < kParts[i].blocks; ++k, ++logical, ++phys) {
            if (!kParts[i].used) continue;
            while (bad.count(phys) != 0) ++phys;
            if (phys >= next) *fits = false;
            if (phys < kSpan) l[phys] = logical;
        }
    }
    for (uint32_t b : bad)
        if (b < kSpan) l[b] = kFactoryBad;
    return l;
}

class MtdMpJob : public ::testing::TestWithParam<std::tuple<Fpga, uint32_t>> {};

TEST_P(MtdMpJob, EachPartitionFromItsOwnStartOnEverySocket) {
    const Fpga& f = std::get<0>(GetParam());
    std::mt19937 rng(std::get<1>(GetParam()));
    host::JobSpec j = MtdJob(f);
    const std::vector<uint32_t> edges = {0, 1, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};
    for (int s = 0; s < 4; ++s) {
        std::set<uint32_t> bad;
        for (uint32_t n = rng() % 5; n > 0; --n) bad.insert(edges[rng() % edges.size()]);
        bad.erase(0);  // block 0 fails a socket by the framework's rule: another test's case
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    j.board.sockets[1].badBlocks = {1, 2, 3, 5, 6};  // partition 0 reaches partition 1's start
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#4\n"));
    EXPECT_TRUE(Logged(r, "Partition #3: PhyStartBlock#14, DataStartBlock#9, DataBlocks#2\n"));
    EXPECT_FALSE(Logged(r, "Partition #2:"));
    EXPECT_TRUE(Logged(r, "Please note data blocks should be continuously allocated, NO padding data!!!!\n"));
    EXPECT_TRUE(Logged(r, "Please note FW >= 5.35.00 required!!!!\n"));
    EXPECT_TRUE(Logged(r, "Partition #0 does not fit before the next partition on DUT2\n"));
    for (int socket = 1; socket <= 4; ++socket) {
        bool fits = true;
        const std::vector<int64_t> layout = MtdLayout(BadSet(j, socket), &fits);
        EXPECT_EQ(r.sockets[socket - 1].passed, fits) << "socket " << socket;
        if (fits) ExpectLayout(run, socket, j.image, layout);
        ExpectNoBadBlockWrites(run, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, MtdMpJob,
                         ::testing::Values(std::make_tuple(kAccelerated, 1u), std::make_tuple(kAccelerated, 2u),
                                           std::make_tuple(kStandard, 3u), std::make_tuple(kTurboLane, 4u)));

}  // namespace
