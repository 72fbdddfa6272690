// Whole jobs of "File System style" on four sockets, each with its own random bad blocks:
// every device's front and reserve against the rule, the table in block 0's first page
// decoded from the device, and a socket with a bad block 0 failed alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/FsTableRules.h"

namespace {

using namespace jobtest;

// Image blocks 0-11 end well before block 28, so blocks 12-27 are erased and checked but hold no
// image data. With 16 reserve blocks, the reserve is 4080-4095.
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kReserve = 16;
constexpr uint32_t kRbaFirst = kDevBlocks - kReserve;
constexpr uint32_t kFrontSpan = 28;

// The erase list reaches past the program list on purpose: replacements land in the reserve, and
// ExpectDevice expects unused blocks there and in the front to read erased.
host::JobSpec FsJob(const Fpga& f) {
    host::JobSpec j = BaseJob(11, kImageBlocks, f);
    j.values["Spare area"] = 1;
    // Must equal the reserve size ExpectDevice passes to the rule, or expected and actual
    // replacements would differ.
    j.values["BB: max allowed"] = kReserve;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kImageBlocks; ++b) j.programList.push_back(b);
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kRbaFirst; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    return j;
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const auto repl = fstable_test::Rule(kDevBlocks, kReserve, bad);
    board::NandPage p0 = run.Device(socket).PageGet(0, 0);
    std::vector<uint8_t> page(p0.begin(), p0.end());
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 8, j.image.begin()));
    // The rule is not told the image size, so the expected table does not depend on whether a bad
    // block holds image data.
    std::vector<std::pair<uint32_t, uint32_t>> want(repl.begin(), repl.end());
    EXPECT_EQ(fstable_test::ReadTable(page), want);
    // Each entry takes four bytes after the eight image bytes: three entries fill bytes 8-19, and
    // everything from 20 to the end of the page must be 0xFF. A failed ASSERT leaves only this
    // helper, so the caller goes on to the next socket.
    for (std::size_t i = 8 + 4 * want.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
    // Block 0 past its first page, the front and the reserve.
    for (uint32_t p = 1; p < kPages; ++p) {
        board::NandPage got = run.Device(socket).PageGet(0, p);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), &j.image[p * kPageBytes])) << "page " << p;
    }
    // Both vectors are offset: front[0] is block 1, since block 0 is checked above, and rba[0] is
    // block 4080.
    std::vector<int64_t> front(kFrontSpan - 1, kErased), rba(kReserve, kErased);
    for (uint32_t b = 1; b < kImageBlocks; ++b) {
        if (bad.count(b) == 0)
            front[b - 1] = b;
        else
            rba[repl.at(b) - kRbaFirst] = b;
    }
    // Marks bad blocks beyond the image too, such as 20 or 4095, which the loop above never
    // visits.
    for (uint32_t b : bad) {
        if (b >= 1 && b < kFrontSpan) front[b - 1] = kFactoryBad;
        if (b >= kRbaFirst) rba[b - kRbaFirst] = kFactoryBad;
    }
    ExpectLayout(run, socket, j.image, front, 1);
    ExpectLayout(run, socket, j.image, rba, kRbaFirst);
    ExpectNoBadBlockWrites(run, socket);
}

class FsTableOnPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(FsTableOnPath, EachSocketsBadBlocksGoToTheReserveAndBlockZeroTablesThem) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(11 + GetParam().version + seed);
        host::JobSpec j = FsJob(GetParam());
        for (int k = 0; k < 4; ++k) {
            std::set<uint32_t> bad;
            const uint32_t n = rng() % 9;
            // Counts distinct blocks, since a repeated draw adds nothing. Block 0 is never drawn,
            // and at most five reserve blocks (4080-4083 and 4095) can be bad, leaving eleven for
            // replacements.
            while (bad.size() < n) {
                const uint32_t r = rng() % 3;
                bad.insert(r == 0 ? kRbaFirst + rng() % 4 : r == 1 ? kDevBlocks - 1 : 1 + rng() % (kFrontSpan - 1));
            }
            j.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
        }
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, socket);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FsTableOnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

TEST(FsTableJob, ASocketWithABadBlockZeroFailsAlone) {
    host::JobSpec j = FsJob(kStandard);
    j.board.sockets[2].badBlocks = {0, 5};  // socket 3 = DUT index 1
    // Pairs a bad image block with a bad first reserve block.
    j.board.sockets[0].badBlocks = {4, kRbaFirst};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Block 0 for map table is bad on DUT2."));
    EXPECT_FALSE(r.sockets[2].passed);
    // Socket 3 is left out because ExpectDevice needs a table in block 0.
    for (int socket : {1, 2, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevice(run, j, socket);
    }
    ExpectNoBadBlockWrites(run, 3);
}

}  // namespace
