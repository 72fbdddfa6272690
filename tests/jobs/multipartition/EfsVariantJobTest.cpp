// Whole jobs of the two EFS layout variants (ids 56 and 43) on four sockets with their own
// random bad blocks: the code region, the gap's image blocks (laid by 43, not by 56) and the
// file system where the rule puts them, and the padding rules that fail a socket.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kCode = 8;      // image blocks 0-7 from device block 0
constexpr uint32_t kImgStart = 14;  // image blocks 8-13: the gap
constexpr uint32_t kDevStart = 20;  // image blocks 14- from device block 20
constexpr uint32_t kImageBlocks = 26;
constexpr uint32_t kSpan = 48;

host::JobSpec EfsJob(unsigned long id) {
    host::JobSpec j = BaseJob(id, kImageBlocks, kStandard);
    j.values["EFS: Device Start block"] = kDevStart;
    j.values["EFS: Image Start block"] = kImgStart;
    j.values["EFS: Boot/Code Partition Size"] = kCode;
    j.lastBlock = kSpan - 1;
    return j;
}

// The rule: the code region skips from block 0; for id 43 the gap's image blocks go on from
// there while they stay below the file system (a block some socket cannot lay so is left out
// on every socket); the file system skips from its device start.
std::vector<int64_t> Layout(unsigned long id, const std::set<uint32_t>& bad, const std::set<uint32_t>& dropped) {
    std::vector<int64_t> l(kSpan, kErased);
    uint32_t phys = 0;
    for (uint32_t k = 0; k < kCode; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        l[phys] = k;
    }
    if (id == 43)
        for (uint32_t k = kCode; k < kImgStart; ++k, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            if (phys < kDevStart && dropped.count(k) == 0) l[phys] = k;
        }
    phys = kDevStart;
    for (uint32_t k = kImgStart; k < kImageBlocks; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        EXPECT_LT(phys, kSpan) << "the test's span is too short";
        if (phys < kSpan) l[phys] = k;
    }
    for (uint32_t b : bad)
        if (b < kSpan) l[b] = kFactoryBad;
    return l;
}

// The gap blocks that some socket cannot lay below the file system.
std::set<uint32_t> Dropped(const host::JobSpec& j) {
    std::set<uint32_t> out;
    for (int socket = 1; socket <= 4; ++socket) {
        const std::set<uint32_t> bad = BadSet(j, socket);
        uint32_t phys = 0;
        for (uint32_t k = 0; k < kImgStart; ++k, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            if (k >= kCode && phys >= kDevStart) out.insert(k);
        }
    }
    return out;
}

class EfsVariantJobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

TEST_P(EfsVariantJobs, EachSocketsRegionsLieWhereTheRulePutsThem) {
    const unsigned long id = std::get<0>(GetParam());
    host::JobSpec j = EfsJob(id);
    std::mt19937 rng(std::get<1>(GetParam()));
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (uint32_t k = rng() % 5; k > 0; --k) bad.insert(1 + rng() % (kDevStart + 3));  // the FS start too
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kDevStart + rng() % 12);
        // The padding holds 12 blocks (20 - 8); 56 counts all, 43 those up to the FS start.
        s.badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    const std::set<uint32_t> dropped = Dropped(j);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        ExpectLayout(run, socket, j.image, Layout(id, BadSet(j, socket), dropped));
        ExpectNoBadBlockWrites(run, socket);
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "id" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, EfsVariantJobs,
                         ::testing::Values(std::make_tuple(56ul, 6u), std::make_tuple(43ul, 6u),
                                           std::make_tuple(43ul, 2027u)),
                         Name);

TEST(EfsVariantJob, GapBlocksReachingTheFileSystemAndThePaddingRules) {
    for (unsigned long id : {56ul, 43ul}) {
        SCOPED_TRACE(id);
        host::JobSpec j = EfsJob(id);
        j.board.sockets[0].badBlocks = {kDevStart};            // neither checks the FS start
        j.board.sockets[1].badBlocks = {2, 3, 9, 10, 11, 12, 14};  // 43: the gap's last block reaches 20
        std::vector<uint32_t> many;
        for (uint32_t b = 30; b < 43; ++b) many.push_back(b);  // 13 in the file system
        j.board.sockets[2].badBlocks = many;
        j.board.sockets[3].badBlocks = {};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_EQ(Logged(r, "Reserved block array too small, need:13 blocks on DUT3 \n"), id == 56);
        const std::set<uint32_t> dropped = id == 43 ? Dropped(j) : std::set<uint32_t>{};
        if (id == 43) {
            EXPECT_EQ(dropped, (std::set<uint32_t>{13}));
        }
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            const bool fails = id == 56 && socket == 3;
            EXPECT_EQ(r.sockets[socket - 1].passed, !fails) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            if (!fails) ExpectLayout(run, socket, j.image, Layout(id, BadSet(j, socket), dropped));
        }
    }
}

}  // namespace
