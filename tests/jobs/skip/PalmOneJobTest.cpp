// Whole jobs with Skip PalmOne: the image by plain skipping, page 15 of each socket's first
// block holding that socket's bad-block list, read back by a reader written from the page's
// layout with its own CRC model; a socket with three early bad blocks fails alone.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kImage = 5;
constexpr uint32_t kSpan = 24;

// CRC-32/BZIP2 bit by bit: the list page's CRC is that of main bytes 0..2043 XORed with
// bytes 2044..2047 read most significant first.
uint32_t Bzip2(const uint8_t* d, std::size_t n) {
    uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= uint32_t{d[i]} << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}

void ReadListPage(const board::NandPage& p, const std::set<uint32_t>& bad, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    auto be = [&](std::size_t at) {
        return (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) | p[at + 3];
    };
    auto le = [&](std::size_t at) {
        return (uint32_t{p[at + 3]} << 24) | (uint32_t{p[at + 2]} << 16) | (uint32_t{p[at + 1]} << 8) | p[at];
    };
    EXPECT_EQ(be(0), 0xCEFAADBAu);
    const uint32_t n = le(4);
    ASSERT_EQ(n, bad.size());
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < n; ++i) listed.push_back(le(8 + 4 * i));
    EXPECT_EQ(listed, std::vector<uint32_t>(bad.begin(), bad.end()));
    EXPECT_EQ(be(8 + 4 * n), 0xAFDEFECAu);
    for (std::size_t at = 12 + 4 * n; at < 2048; ++at) ASSERT_EQ(p[at], 0xFF) << at;
    EXPECT_EQ(p[2048], 0xFF);
    EXPECT_EQ(le(2049), Bzip2(p.data(), 2044) ^ be(2044));
    for (std::size_t at = 2053; at < p.size(); ++at) ASSERT_EQ(p[at], 0xFF) << at;
}

class PalmOneJob : public ::testing::TestWithParam<std::tuple<int, Fpga>> {};

TEST_P(PalmOneJob, ListPageInBlockZeroImageBySkipping) {
    const int seed = std::get<0>(GetParam());
    host::JobSpec j = BaseJob(39, kImage, std::get<1>(GetParam()));
    std::mt19937 rng(static_cast<uint32_t>(seed));
    for (int s = 1; s <= 4; ++s) j.board.sockets[s - 1].badBlocks = RandomBad(rng, 14, 6);
    if (seed == 1) j.board.sockets[2].badBlocks = {1, 2, 3, 9};  // three early bad blocks: socket 3 fails
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        uint32_t early = 0;
        for (uint32_t b : bad) early += b < 4 ? 1 : 0;
        if (early > 2) {
            EXPECT_FALSE(r.sockets[s - 1].passed);
            EXPECT_TRUE(Logged(r, "Too many early bad blocks on Skt" + std::to_string(s)));
            ExpectNoBadBlockWrites(run, s);
            continue;
        }
        EXPECT_TRUE(r.sockets[s - 1].passed) << s << " " << r.sockets[s - 1].failedOp;
        Expected want;
        for (uint32_t k = 0; k < kImage; ++k) want[Good(bad, k)] = ImageBlock(k);
        want[Good(bad, 0)][15] = kPageOwn;
        ExpectDevice(run, j, s, kSpan, want,
                     [&](uint32_t, uint32_t, const board::NandPage& got) { ReadListPage(got, bad, s); });
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PalmOneJob,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Values(kStandard, kTurboLane)),
                         [](const auto& i) {
                             return "seed" + std::to_string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
