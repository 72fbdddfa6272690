// Whole jobs with the Techsonic bad-block page schemes: four sockets with their own seeded
// bad-block maps; each good socket holds its bad-block page in its first good block and the
// image from its second good block on, the page read back by a reader written from the
// page's layout.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

struct Mode {
    const char* name;
    unsigned long id;
    const char* signature;
    uint32_t countBytes;
    uint32_t listStart;
};
const Mode kMode4{"MODE4", 53, "NAND128MMODE4", 1, 19};
const Mode kMode5{"MODE5", 72, "NAND002GMODE5", 2, 20};

// "BB: max allowed" this high shrinks the room to 4096 − 4083 − 1 = 12 image blocks, so
// that the page's block (logical 12) lies inside a 13-block image's range.
constexpr unsigned long kMaxAllowed = 4083;
constexpr uint32_t kPlaced = 12;
constexpr uint32_t kImage = 13;
constexpr uint32_t kSpan = 30;

// The reader: the signature, the fixed bytes, count + 1, the list, and 0xFF to the end of
// the page, main and spare.
void ReadPage(const Mode& m, const board::NandPage& p, const std::set<uint32_t>& bad, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    EXPECT_EQ(std::string(p.begin(), p.begin() + 13), m.signature);
    EXPECT_EQ(p[13], 0x00);
    EXPECT_EQ(p[14], 0xFF);
    EXPECT_EQ(p[15], 0xFF);
    uint32_t count = 0;
    for (uint32_t k = 0; k < m.countBytes; ++k) count |= uint32_t{p[16 + k]} << (8 * k);
    EXPECT_EQ(count, bad.size() + 1);
    EXPECT_EQ(p[16 + m.countBytes], 0x00);
    EXPECT_EQ(p[17 + m.countBytes], 0x00);
    std::vector<uint32_t> listed;
    uint32_t at = m.listStart;
    for (uint32_t i = 0; i + 1 < count; ++i, at += 2) listed.push_back(p[at] | (p[at + 1] << 8));
    EXPECT_EQ(listed, std::vector<uint32_t>(bad.begin(), bad.end()));
    for (; at < p.size(); ++at) ASSERT_EQ(p[at], 0xFF) << "byte " << at;
}

class TechsonicJob : public ::testing::TestWithParam<std::tuple<Mode, int, Fpga>> {};

TEST_P(TechsonicJob, PageInFirstGoodBlockImageBehindIt) {
    const Mode& m = std::get<0>(GetParam());
    const int seed = std::get<1>(GetParam());
    host::JobSpec j = BaseJob(m.id, kImage, std::get<2>(GetParam()));
    j.values["BB: max allowed"] = kMaxAllowed;
    std::mt19937 rng(static_cast<uint32_t>(seed));
    // Seed 1 puts block 0 bad on socket 2: that socket fails by the base rule.
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 20, 6, seed == 1 && s == 2);
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        if (bad.count(0) != 0) {
            EXPECT_FALSE(r.sockets[s - 1].passed);
            EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt" + std::to_string(s)));
            ExpectNoBadBlockWrites(run, s);
            continue;
        }
        EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << " " << r.sockets[s - 1].failedOp;
        Expected want;
        want[Good(bad, 0)] = std::vector<int64_t>(kPages, kPageOwn);
        for (uint32_t k = 0; k < kPlaced; ++k) want[Good(bad, k + 1)] = ImageBlock(k);
        ExpectDevice(run, j, s, kSpan, want,
                     [&](uint32_t, uint32_t, const board::NandPage& got) { ReadPage(m, got, bad, s); });
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Mode, int, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param)) + "_" +
           std::get<2>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TechsonicJob,
                         ::testing::Combine(::testing::Values(kMode4, kMode5), ::testing::Values(1, 2, 3),
                                            ::testing::Values(kStandard)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Paths, TechsonicJob,
                         ::testing::Combine(::testing::Values(kMode4), ::testing::Values(4),
                                            ::testing::Values(kAccelerated, kTurboLane)),
                         Name);

TEST(TechsonicJob, OffsetWritesNoPageAndLeavesTheBlocksInFront) {
    host::JobSpec j = BaseJob(53, kImage, kStandard);
    j.values["BB: max allowed"] = kMaxAllowed - 2;  // the same room behind an offset of 2
    j.values["device blocks offset"] = 2;
    j.board.sockets[0].badBlocks = {1, 4, 5};
    j.board.sockets[3].badBlocks = {11};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    ASSERT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        for (uint32_t k = 0; k < kPlaced; ++k) want[Good(bad, k + 3)] = ImageBlock(k);
        ExpectDevice(run, j, s, kSpan, want);
    }
}

}  // namespace
