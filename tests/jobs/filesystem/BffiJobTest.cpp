// Whole jobs of "Samsung Windows CE style" on four sockets, each with its own random bad
// blocks: every device's front and top blocks against the rule of BffiRules.h, the image
// shifted by one page, the BFFI table read back from the table block, and a socket failed by
// the count rule while the others are programmed and verified.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "ecc/NandEcc.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/BffiRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kLimit = 16;
constexpr uint32_t kTableLogical = kDevBlocks - kLimit - 1;  // 4079
constexpr uint32_t kTopFirst = kTableLogical;                // the blocks the table and replacements use
constexpr uint32_t kFrontSpan = 28;
// Logical block b's last page carries image block b + 1's first page: the last image block
// is the one past the programmed ones.
constexpr uint32_t kLaid = kImageBlocks - 1;

host::JobSpec BffiJob(const Fpga& f) {
    host::JobSpec j = BaseJob(16, kImageBlocks, f);
    j.values["Spare area"] = 1;
    j.values["BB: max allowed"] = kLimit;
    // The table block is logical block D - B - 1, far past the image: the operation spans the
    // device and the program list holds the laid blocks and that one.
    j.imageOperationBlocks = kDevBlocks;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kLaid; ++b) j.programList.push_back(b);
    j.programList.push_back(kTableLogical);
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kTopFirst; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    return j;
}

// Bad blocks in the image (never block 0), in runs, at the top (the table block's search) and
// among the replacement blocks.
std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    const uint32_t n = rng() % 7;
    while (bad.size() < n) {
        switch (rng() % 4) {
            case 0: bad.insert(kDevBlocks - 1 - rng() % 2); break;
            case 1: bad.insert(kDevBlocks - 3 - rng() % 6); break;
            case 2: {
                const uint32_t b = 1 + rng() % (kLaid - 1);
                bad.insert(b);
                bad.insert(b + 1);
                break;
            }
            default: bad.insert(1 + rng() % (kFrontSpan - 1)); break;
        }
    }
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

// Physical block `phys` holds logical block b: the image's pages from b's second page on.
void ExpectShifted(host::JobRunner& run, const host::JobSpec& j, int socket, uint32_t phys, uint32_t b) {
    for (uint32_t p = 0; p < kPages; ++p) {
        board::NandPage got = run.Device(socket).PageGet(phys, p);
        const uint8_t* want = &j.image[(static_cast<std::size_t>(b) * kPages + p + 1) * kPageBytes];
        ASSERT_TRUE(std::equal(got.begin(), got.end(), want))
            << "socket " << socket << " block " << phys << " page " << p << " should hold logical block " << b;
    }
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const bffi_test::Expected e = bffi_test::Rule(kDevBlocks, kLimit, bad);
    ASSERT_FALSE(e.failed);
    std::map<uint32_t, uint32_t> holds;  // physical -> logical
    for (uint32_t b = 0; b < kLaid; ++b) {
        auto r = e.replaced.find(b);
        holds[r == e.replaced.end() ? b : r->second] = b;
    }
    for (uint32_t b = 0; b < kFrontSpan; ++b) {
        if (bad.count(b) != 0)
            ExpectLayout(run, socket, j.image, {kFactoryBad}, b);
        else if (holds.count(b) != 0)
            ExpectShifted(run, j, socket, b, holds[b]);
        else
            ExpectLayout(run, socket, j.image, {kErased}, b);
    }
    for (uint32_t b = kTopFirst; b < kDevBlocks; ++b) {
        if (b == e.table) {
            ASSERT_EQ(bad.count(b), 0u);
            ASSERT_EQ(holds.count(b), 0u) << "table block " << b << " also replaces a block";
            board::NandPage p0 = run.Device(socket).PageGet(b, 0);
            ASSERT_TRUE(std::equal(p0.begin(), p0.end(), j.image.begin())) << "the image's first page";
            std::vector<uint8_t> bytes;
            for (uint32_t p = 1; p < kPages; ++p) {
                board::NandPage got = run.Device(socket).PageGet(b, p);
                bytes.insert(bytes.end(), got.begin(), got.end());
            }
            const std::vector<uint8_t> spare(j.image.begin() + 2048, j.image.begin() + kPageBytes);
            auto t = bffi_test::ReadTable(bytes, 2048, 64, kDevBlocks, spare, [](const uint8_t* s) {
                make_ecc_512(s);
                return std::array<uint8_t, 3>{ecc_gen[0], ecc_gen[1], ecc_gen[2]};
            });
            ASSERT_TRUE(t.has_value()) << "block " << b << " holds no table";
            EXPECT_EQ(t->count, e.used);
            for (uint32_t l = 0; l < kDevBlocks; ++l) {
                auto r = e.replaced.find(l);
                ASSERT_EQ(t->entries[l], r == e.replaced.end() ? 0xFFFFu : r->second) << "entry " << l;
            }
            continue;
        }
        if (bad.count(b) != 0)
            ExpectLayout(run, socket, j.image, {kFactoryBad}, b);
        else if (holds.count(b) != 0)
            ExpectShifted(run, j, socket, b, holds[b]);
        else
            ExpectLayout(run, socket, j.image, {kErased}, b);
    }
    ExpectNoBadBlockWrites(run, socket);
}

class BffiOnPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(BffiOnPath, EachSocketHoldsTheShiftedImageAndItsTableInTheLastGoodBlock) {
    const Fpga& f = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(16u * 31 + f.version + seed);
        host::JobSpec j = BffiJob(f);
        for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = RandomBad(rng);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, socket);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, BffiOnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

// Three bad blocks at the top count twice and ten more in the front make sixteen, the limit:
// that socket fails by the count rule with 13 distinct bad blocks; the others finish (socket 4
// fails by the framework for its bad block 0).
TEST(BffiJob, ASocketWhoseCountReachesTheLimitFailsWhileTheOthersFinish) {
    host::JobSpec j = BffiJob(kStandard);
    std::vector<uint32_t> many = {4093, 4094, 4095};
    for (uint32_t b = 1; b <= 10; ++b) many.push_back(b);
    j.board.sockets[1].badBlocks = many;          // socket 2
    j.board.sockets[2].badBlocks = {4095, 3, 4};  // socket 3: the table one block down
    j.board.sockets[3].badBlocks = {0, 5};        // socket 4: block 0, by the framework's rule
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Number of bad blocks exceeds maximum on dut2"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt4"));
    EXPECT_FALSE(r.sockets[3].passed);
    for (int socket : {1, 3}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevice(run, j, socket);
    }
    ExpectLayout(run, 2, j.image, std::vector<int64_t>{kErased}, 0);
    ExpectNoBadBlockWrites(run, 2);
    ExpectNoBadBlockWrites(run, 4);
}

}  // namespace
