// Whole jobs with Skip BBT: each socket's first good block holds its logical-to-physical
// table, read back by a reader written from the table's layout; the image's other blocks
// by plain skipping; "Special partition end block" keeps the upper blocks unprogrammed.
#include <gtest/gtest.h>

#include <string>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kImage = 5;
constexpr uint32_t kSpan = 24;
constexpr uint32_t kEntries = 4096 - 80;  // device blocks − "BB: max allowed"
constexpr uint32_t kPerPage = 1024;       // 2048 main bytes, two per entry

void ReadTablePage(uint32_t page, const board::NandPage& p, const std::set<uint32_t>& bad, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket) + " page " + std::to_string(page));
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const uint32_t j = page * kPerPage + i;
        const uint32_t got = (p[2 * i] << 8) | p[2 * i + 1];
        if (j < kEntries)
            ASSERT_EQ(got, Good(bad, j)) << "entry " << j;
        else
            ASSERT_EQ(got, 0xFFFFu) << "entry " << j;
    }
    for (std::size_t at = 2048; at < p.size(); ++at) ASSERT_EQ(p[at], 0xFF);
}

struct Case {
    int seed;
    unsigned long endBlock;  // 0: absent
};

class SkipBbtJob : public ::testing::TestWithParam<Case> {};

TEST_P(SkipBbtJob, TableInBlockZeroImageBySkipping) {
    const Case c = GetParam();
    host::JobSpec j = BaseJob(247, kImage, kStandard);
    if (c.endBlock != 0) j.values["Special partition end block"] = c.endBlock;
    std::mt19937 rng(static_cast<uint32_t>(c.seed));
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 14, 6);
    j.board.sockets[1].badBlocks.push_back(4095);  // a bad block far up the table
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        want[Good(bad, 0)] = std::vector<int64_t>(kPages, kPageOwn);
        for (uint32_t k = 1; k < kImage; ++k)
            if (c.endBlock == 0 || k < c.endBlock) want[Good(bad, k)] = ImageBlock(k);
        ExpectDevice(run, j, s, kSpan, want, [&](uint32_t, uint32_t page, const board::NandPage& got) {
            if (page < 4)
                ReadTablePage(page, got, bad, s);
            else
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SkipBbtJob, ::testing::Values(Case{1, 0}, Case{2, 0}, Case{3, 3}));

}  // namespace
