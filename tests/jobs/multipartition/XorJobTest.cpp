// Whole jobs of the XOR-remapping partition scheme (id 86): partitions given in the
// processor's block numbers, which on this device are the device's numbers XOR 0xFE0; each
// socket's bad blocks skipped in that numbering.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kN = board::kNandBlocks;
constexpr uint32_t kLow = 32;        // image (processor) blocks 0-31
constexpr uint32_t kHigh = kN - 32;  // device blocks 4064-4095, processor blocks 0-31
const std::vector<Part> kParts = {{10, 19, 8}, {20, 29, 8}};

// XOR with a constant is its own inverse, so the same call also turns a device number back into a
// processor number; processor block 10 is device block 4064 + 10 = 4074.
uint32_t Device(uint32_t processor) { return processor ^ 0xFE0u; }  // 512 MiB: no window offset

host::JobSpec XorJob(uint32_t seed) {
    host::JobSpec j = BaseJob(86, 30, kStandard);
    for (int p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        const bool used = p < 2;
        j.values[n + " Start"] = used ? kParts[p].start : 0xFFFFFFFFul;
        j.values[n + " End"] = used ? kParts[p].end : 0xFFFFFFFFul;
        j.values[n + " Length"] = used ? kParts[p].length : 0;
    }
    j.lastBlock = kN - 1;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        // Each partition spans 10 blocks and needs 8, so at most two bad blocks are drawn for it
        // and it still fits; a block drawn twice counts once in the set.
        for (const Part& p : kParts)
            for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(Device(p.start + rng() % 10));
        // Processor blocks 30 and 31 lie past both partitions, so a bad block here must not shift
        // any data.
        if (rng() % 2) bad.insert(Device(30 + rng() % 2));
        s.badBlocks.assign(bad.begin(), bad.end());
    }
    return j;
}

// Slot i stands for device block kHigh + i. q walks the processor numbers and b the image blocks:
// with processor block 11 bad, image block 10 stays at 10, 11 moves to 12 and 17 to 18. q is not
// checked against the partition's end, so the caller must give no more than two bad blocks per
// partition.
std::vector<int64_t> Layout(const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(kN - kHigh, kErased);
    for (const Part& p : kParts) {
        uint32_t q = p.start;
        for (uint32_t b = p.start; b < p.start + p.length; ++b, ++q) {
            while (bad.count(Device(q)) != 0) ++q;
            l[Device(q) - kHigh] = b;
        }
    }
    // The index is an unsigned subtraction, so a bad block below the window has to be filtered out
    // first.
    for (uint32_t b : bad)
        if (b >= kHigh) l[b - kHigh] = kFactoryBad;
    return l;
}

class XorJobs : public ::testing::TestWithParam<uint32_t> {};

TEST_P(XorJobs, EachSocketsPartitionsLieInTheProcessorsNumbering) {
    host::JobSpec j = XorJob(GetParam());
    host::JobRunner run(j);
    for (uint32_t b = kLow; b < kHigh; ++b) run.Host().DeselectBlock(b);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        ExpectLayout(run, socket, j.image, Layout(BadSet(j, socket)), kHigh);
        ExpectLayout(run, socket, j.image, std::vector<int64_t>(kLow, kErased));  // nothing at the image's numbers
        ExpectNoBadBlockWrites(run, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, XorJobs, ::testing::Values(17u, 4711u));

}  // namespace
