// Whole jobs with Skip With ReedSolomonECC: one block more than plain skipping's room is
// programmed, by plain skipping around each socket's bad blocks.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

// Room 4096 − 4083 = 13 blocks; the image's 14th block is the extra one.
constexpr unsigned long kMaxAllowed = 4083;
constexpr uint32_t kImage = 14;
constexpr uint32_t kSpan = 30;

class ExtraBlockJob : public ::testing::TestWithParam<std::tuple<int, Fpga>> {};

TEST_P(ExtraBlockJob, RoomPlusOneBlocksBySkipping) {
    host::JobSpec j = BaseJob(242, kImage, std::get<1>(GetParam()));
    j.values["BB: max allowed"] = kMaxAllowed;
    std::mt19937 rng(static_cast<uint32_t>(std::get<0>(GetParam())));
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 16, 6);
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        for (uint32_t k = 0; k < kImage; ++k) want[Good(bad, k)] = ImageBlock(k);
        ExpectDevice(run, j, s, kSpan, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExtraBlockJob,
                         ::testing::Combine(::testing::Values(5, 6), ::testing::Values(kStandard, kTurboLane)),
                         [](const auto& i) {
                             return "seed" + std::to_string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
