// Whole jobs of "HYUNDAI" and "RBALGE25": each socket's random bad blocks replaced from the
// top of the RBA, and a second job on the programmed devices after more blocks went bad.
// The engine programs the image's blocks only, and the table blocks lie at the device's end
// (HYUNDAI) or after block 1975 (RBALGE25): a small image leaves them erased, and the table
// pages of a full-size image are checked on the engine stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t D = 4096;

struct Scheme {
    const char* name;
    unsigned long id;
    bool hyundai;
    uint32_t rbaStart, top;  // candidates from top down to rbaStart
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // device blocks checked
    uint32_t userStart;  // physical block of logical block 0
};
const Scheme kHyundai{"Hyundai", 218, true, 4014, 4093, {{0, 28}, {4000, 96}}, 0};
const Scheme kLge25{"RbaLge25", 275, false, 1984, 4095, {{0, 28}, {1970, 20}, {4070, 26}}, 0};
const Scheme kLge14{"RbaLge14", 277, false, 960, 4095, {{0, 28}, {950, 20}, {4070, 26}}, 1};

// Bad block -> replacement under the rule: the user-area bad blocks in order take the good
// blocks from the top down.
std::map<uint32_t, uint32_t> Replacements(const Scheme& s, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> r;
    uint32_t f = s.top;
    for (uint32_t b : bad) {
        if (s.hyundai ? b > s.rbaStart : b >= s.rbaStart) break;
        while (bad.count(f) != 0) --f;
        r[b] = f--;
    }
    return r;
}

std::vector<int64_t> Layout(const Scheme& s, const std::set<uint32_t>& bad, uint32_t first, uint32_t count) {
    std::vector<int64_t> l(count, kErased);
    const auto repl = Replacements(s, bad);
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        const uint32_t u = b + s.userStart;
        const uint32_t p = bad.count(u) != 0 ? repl.at(u) : u;
        if (p >= first && p < first + count) l[p - first] = b;
    }
    for (uint32_t b : bad)
        if (b >= first && b < first + count) l[b - first] = kFactoryBad;
    return l;
}

void ExpectDevices(host::JobRunner& run, const host::JobSpec& j, const Scheme& s) {
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const std::set<uint32_t> bad = BadSet(j, socket);
        for (const auto& span : s.spans) ExpectLayout(run, socket, j.image, Layout(s, bad, span.first, span.second), span.first);
        ExpectNoBadBlockWrites(run, socket);
    }
}

class ReservedAreaOnPath : public ::testing::TestWithParam<Scheme> {};

TEST_P(ReservedAreaOnPath, EachSocketsBadBlocksAreReplacedAndTabledAndAGrownBadBlockMovesThem) {
    const Scheme& s = GetParam();
    std::mt19937 rng(static_cast<unsigned>(s.id));
    host::JobSpec j = BaseJob(s.id, kImageBlocks, kStandard);
    j.lastBlock = D - 1;  // the table blocks lie at the device's end
    // A blank check of every block would take minutes; erase, program and verify cover them.
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    j.values["BB: max allowed"] = 80;
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad;
        const uint32_t n = rng() % 12;
        while (bad.size() < n) {
            const uint32_t r = rng() % 4;
            bad.insert(r == 0 ? s.top - rng() % 4 : r == 1 && !s.hyundai ? s.rbaStart - 8 + rng() % 8 : 1 + rng() % 27);
        }
        j.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
    std::vector<std::vector<uint8_t>> saved[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
        ExpectDevices(run, j, s);
        for (int k = 0; k < 4; ++k)
            for (const auto& span : s.spans) saved[k].push_back(run.Device(k + 1).Export(span.first, span.second));
    }
    host::JobSpec j2 = j;
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad = BadSet(j, k + 1);
        const auto repl = Replacements(s, bad);
        bad.insert(repl.empty() ? 2 : repl.begin()->second);  // a replacement of the first job goes bad
        for (uint32_t b = 1; b < kImageBlocks; ++b)
            if (bad.insert(b).second) break;
        j2.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run2(j2);
    for (int k = 0; k < 4; ++k) {
        const std::set<uint32_t> bad = BadSet(j2, k + 1);
        for (std::size_t i = 0; i < s.spans.size(); ++i)
            for (uint32_t b = 0; b < s.spans[i].second; ++b)
                if (bad.count(s.spans[i].first + b) == 0)
                    run2.Device(k + 1).Import(std::vector<uint8_t>(saved[k][i].begin() + b * kBlockBytes,
                                                                   saved[k][i].begin() + (b + 1) * kBlockBytes),
                                              s.spans[i].first + b);
    }
    host::JobResult r2 = run2.Run();
    ASSERT_TRUE(r2.errors.empty()) << r2.errors[0];
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r2.sockets[socket - 1].passed) << "socket " << socket;
    ExpectDevices(run2, j2, s);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ReservedAreaOnPath, ::testing::Values(kHyundai, kLge25, kLge14),
                         [](const ::testing::TestParamInfo<Scheme>& i) { return std::string(i.param.name); });

// A bad table block fails HYUNDAI's socket alone.
TEST(HyundaiJob, ABadTableBlockFailsItsSocketAlone) {
    host::JobSpec j = BaseJob(218, kImageBlocks, kStandard);
    j.lastBlock = D - 1;
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    j.board.sockets[3].badBlocks = {5, D - 2};  // socket 4 = DUT 0
    j.board.sockets[0].badBlocks = {3};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Not enough blocks for bad block table area 4094 on DUT4 \n"));
    EXPECT_FALSE(r.sockets[3].passed);
    for (int socket = 1; socket <= 3; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

}  // namespace
