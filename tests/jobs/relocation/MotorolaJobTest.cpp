// Whole jobs of "Motorola NAND": each socket's random bad blocks replaced upward from the
// pool base, a second job after more blocks went bad, and the special bad-block-mark record
// in the engine's scan. The module's device file gives the scheme 4096 image blocks, so the
// five table blocks are the logical blocks just below the pool, which only a full-size image
// reaches; their pages are checked on the engine stand-in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 20;
constexpr uint32_t kMax = 8;  // "BB: max allowed"
constexpr uint32_t D = 4096;
constexpr uint32_t T = D - kMax;  // the usable range ends here (4096 image blocks)
constexpr uint32_t U = D - kMax - 5;         // the first replacement candidate

host::JobSpec MotoJob() {
    host::JobSpec j = BaseJob(174, kImageBlocks, kStandard);
    j.values["BB: max allowed"] = kMax;
    // The candidates from the pool base up are logical table blocks by number, erased only
    // when the host selects them: the job covers the whole device, without the minutes a
    // blank check of every block takes.
    j.lastBlock = D - 1;
    j.ops = {JobOp::PowerUp, JobOp::IdCheck, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    return j;
}

std::map<uint32_t, uint32_t> Replacements(const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> r;
    uint32_t c = U;
    for (uint32_t b : bad) {
        if (b >= U) break;
        while (bad.count(c) != 0) ++c;
        r[b] = c++;
    }
    return r;
}

std::vector<int64_t> Layout(const std::set<uint32_t>& bad, uint32_t first, uint32_t count) {
    std::vector<int64_t> l(count, kErased);
    const auto repl = Replacements(bad);
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        const uint32_t p = bad.count(b) != 0 ? repl.at(b) : b;
        if (p >= first && p < first + count) l[p - first] = b;
    }
    for (uint32_t b : bad)
        if (b >= first && b < first + count) l[b - first] = kFactoryBad;
    return l;
}

void ExpectDevices(host::JobRunner& run, const host::JobSpec& j) {
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const std::set<uint32_t> bad = BadSet(j, socket);
        ExpectLayout(run, socket, j.image, Layout(bad, 0, 28), 0);
        ExpectLayout(run, socket, j.image, Layout(bad, D - 24, 24), D - 24);
        ExpectNoBadBlockWrites(run, socket);
    }
}

TEST(MotorolaJob, EachSocketsBadBlocksAreReplacedAndTabledAndAGrownBadBlockMovesThem) {
    host::JobSpec j = MotoJob();
    std::mt19937 rng(174);
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad;
        const uint32_t n = k == 0 ? kMax - 2 : rng() % (kMax - 1);
        while (bad.size() < n) bad.insert(rng() % 3 == 0 ? D - 1 - rng() % 16 : 1 + rng() % (kImageBlocks + 5));
        j.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
    std::vector<uint8_t> front[4], end[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevices(run, j);
        for (int k = 0; k < 4; ++k) {
            front[k] = run.Device(k + 1).Export(0, 28);
            end[k] = run.Device(k + 1).Export(D - 24, 24);
        }
    }
    // Two more bad blocks a socket: its first replacement (or the pool base) and one block of
    // the image.
    host::JobSpec j2 = j;
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad = BadSet(j, k + 1);
        const auto repl = Replacements(bad);
        bad.insert(repl.empty() ? U : repl.begin()->second);
        for (uint32_t b = 1; b < kImageBlocks; ++b)
            if (bad.insert(b).second) break;
        j2.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run2(j2);
    for (int k = 0; k < 4; ++k) {
        const std::set<uint32_t> bad = BadSet(j2, k + 1);
        for (uint32_t b = 0; b < 28; ++b)
            if (bad.count(b) == 0)
                run2.Device(k + 1).Import(
                    std::vector<uint8_t>(front[k].begin() + b * kBlockBytes, front[k].begin() + (b + 1) * kBlockBytes), b);
        for (uint32_t b = 0; b < 24; ++b)
            if (bad.count(D - 24 + b) == 0)
                run2.Device(k + 1).Import(
                    std::vector<uint8_t>(end[k].begin() + b * kBlockBytes, end[k].begin() + (b + 1) * kBlockBytes), D - 24 + b);
    }
    host::JobResult r2 = run2.Run();
    ASSERT_TRUE(r2.errors.empty()) << r2.errors[0];
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_TRUE(r2.sockets[socket - 1].passed) << "socket " << socket << " " << r2.sockets[socket - 1].failedOp;
    ExpectDevices(run2, j2);
}

// The scheme's mark record in the engine's scan: each code names a byte that reads 0xFF on a
// good block, and one such byte suffices. A block whose byte 0 is 00 is bad, unless "Special
// BB Mark Valid" names another mark byte that still reads 0xFF.
TEST(MotorolaJob, TheSpecialMarkRecordFindsATargetsOwnMark) {
    for (bool valid : {false, true}) {
        SCOPED_TRACE(valid);
        host::JobSpec j = MotoJob();
        if (valid) {
            j.values["Special BB Mark Valid"] = 1;
            j.values["Bad Block Marker Offset"] = 3;
        }
        host::JobRunner run(j);
        board::NandPage marked;
        std::fill(marked.begin(), marked.end(), 0xFF);
        marked[2048] = 0x00;
        for (uint32_t p : {0u, 1u, kPages - 2, kPages - 1}) run.Device(2).PageSet(3, p, marked);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        board::NandPage got = run.Device(2).PageGet(3, 0);
        if (!valid) {
            EXPECT_EQ(got[2048], 0x00);  // bad: left alone, its data on the pool base
            board::NandPage repl = run.Device(2).PageGet(U, 0);
            EXPECT_TRUE(std::equal(repl.begin(), repl.end(), &j.image[3 * kPages * kPageBytes]));
        } else {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), &j.image[3 * kPages * kPageBytes]));
        }
    }
}

}  // namespace
