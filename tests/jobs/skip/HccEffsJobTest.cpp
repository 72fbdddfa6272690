// Whole jobs with Skip HCC EFFS: the image by plain skipping, the last page of each
// socket's first block holding its bad-block page, read back by a reader with its own CRC
// and parity models written from the page's layout.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kImage = 4;
constexpr uint32_t kSpan = 24;

uint32_t Crc(const uint8_t* d, std::size_t n) {
    uint32_t r = 1;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) r = ((r ^ (d[i] >> k)) & 1u) != 0 ? (r >> 1) ^ 0x84088000u : r >> 1;
    return r;
}

uint32_t Parity(const uint8_t* d, std::size_t n) {
    uint32_t w = 0;
    for (std::size_t a = 0; a < n; ++a)
        for (uint32_t k = 0; k < 8; ++k)
            if ((d[a] >> k) & 1u) w ^= 0xFFFFu * (static_cast<uint32_t>(a) * 8u + k + 1u);
    return w;
}

uint32_t Le32(const board::NandPage& p, std::size_t at) {
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (uint32_t{p[at + 3]} << 24);
}

void ReadEffsPage(const board::NandPage& p, const std::set<uint32_t>& bad, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4), (std::vector<uint8_t>{0x42, 0x23, 0x1A, 0xBB}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 2056, p.begin() + 2060), (std::vector<uint8_t>{0x53, 0x74, 0x98, 0x78}));
    const uint32_t n = p[8] | (p[9] << 8);
    ASSERT_EQ(n, bad.size());
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < n; ++i) listed.push_back(p[10 + 2 * i] | (p[11 + 2 * i] << 8));
    EXPECT_EQ(listed, std::vector<uint32_t>(bad.begin(), bad.end()));
    for (std::size_t at = 10 + 2 * n; at < 2048; ++at) ASSERT_EQ(p[at], 0xFF) << at;
    EXPECT_EQ(Le32(p, 4), Crc(p.data() + 8, 2040));
    EXPECT_EQ(Le32(p, 2048), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(p, 2052), Parity(p.data(), 2048));
    for (std::size_t at = 2060; at < p.size(); ++at) ASSERT_EQ(p[at], 0xFF) << at;
}

class HccEffsJob : public ::testing::TestWithParam<std::tuple<int, Fpga>> {};

TEST_P(HccEffsJob, BadBlockPageInTheLastPageOfBlockZero) {
    host::JobSpec j = BaseJob(166, kImage, std::get<1>(GetParam()));
    std::mt19937 rng(static_cast<uint32_t>(std::get<0>(GetParam())));
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 14, 6, std::get<0>(GetParam()) == 2 && s == 1);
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
        EXPECT_TRUE(r.sockets[s - 1].passed) << s;
        Expected want;
        for (uint32_t k = 0; k < kImage; ++k) want[Good(bad, k)] = ImageBlock(k);
        want[Good(bad, 0)][kPages - 1] = kPageOwn;
        ExpectDevice(run, j, s, kSpan, want,
                     [&](uint32_t, uint32_t, const board::NandPage& got) { ReadEffsPage(got, bad, s); });
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HccEffsJob,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(kStandard, kTurboLane)),
                         [](const auto& i) {
                             return "seed" + std::to_string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
