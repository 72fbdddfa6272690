// Whole jobs of the multiple-style partition scheme (id 243): keep-place, pair and skip
// partitions on four sockets with their own random bad blocks, against the styles' rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kSpan = 28;
struct MP {
    uint32_t start, length, size;
};
// Keep place 1-6 (data 1-4), pairs 7-12 (data 7-10), skip 13-21 (data 13-18).
const MP kParts[] = {{1, 4, 6}, {7, 4, 6}, {13, 6, 9}};

host::JobSpec MbbsJob(uint32_t seed) {
    host::JobSpec j = BaseJob(243, 22, kStandard);
    for (int p = 0; p < 3; ++p) {
        const std::string i = "ALG_MBBS: Partition " + std::to_string(p);
        j.values[i + " Start"] = kParts[p].start;
        j.values[i + " Length"] = kParts[p].length;
        j.values[i + " Size"] = kParts[p].size;
    }
    j.values["ALG_MBBS: BBS 0 partition"] = 0;
    j.values["ALG_MBBS: BBS 1 partition"] = 1;
    j.lastBlock = kSpan - 1;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(1 + rng() % 12);  // some in the keep/pair styles
        for (uint32_t k = rng() % 4; k > 0; --k) bad.insert(13 + rng() % 9);   // up to the skip reserve
        if (rng() % 2) bad.insert(22 + rng() % 6);
        s.badBlocks.assign(bad.begin(), bad.end());
    }
    return j;
}

// The styles' rules: keep place (a bad block's data nowhere), pairs (a pair with a bad
// block carries nothing), skip (the k-th good block from the start).
std::vector<int64_t> Layout(const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(kSpan, kErased);
    for (uint32_t b = kParts[0].start; b < kParts[0].start + kParts[0].length; ++b)
        if (bad.count(b) == 0) l[b] = b;
    for (uint32_t b = kParts[1].start; b < kParts[1].start + kParts[1].length; ++b) {
        const uint32_t first = kParts[1].start + (b - kParts[1].start) / 2 * 2;
        if (bad.count(first) == 0 && bad.count(first + 1) == 0) l[b] = b;
    }
    uint32_t phys = kParts[2].start;
    for (uint32_t b = kParts[2].start; b < kParts[2].start + kParts[2].length; ++b, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        l[phys] = b;
    }
    for (uint32_t b : bad)
        if (b < kSpan) l[b] = kFactoryBad;
    return l;
}

class MbbsJobs : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MbbsJobs, EachStyleHandlesEachSocketsBadBlocks) {
    host::JobSpec j = MbbsJob(GetParam());
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const std::set<uint32_t> bad = BadSet(j, socket);
        uint32_t skipBad = 0;
        for (uint32_t b : bad) skipBad += b >= 13 && b <= 21;
        const bool partitionFull = skipBad > 3;
        EXPECT_EQ(r.sockets[socket - 1].passed, !partitionFull) << r.sockets[socket - 1].failedOp;
        ExpectNoBadBlockWrites(run, socket);
        if (!partitionFull) ExpectLayout(run, socket, j.image, Layout(bad));
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, MbbsJobs, ::testing::Values(8u, 99u, 1234u));

}  // namespace
