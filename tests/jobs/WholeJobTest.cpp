// Whole jobs through the reference host on the simulated board: what ends up on each
// socket's device, against the layout computed here from the scheme's rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/RefHost.h"
#include "tests/jobs/JobTestUtil.h"

namespace {

using namespace jobtest;

host::JobSpec SkipJob(uint32_t blocks, const Fpga& f) { return BaseJob(1, blocks, f); }

// Every image page where the Skip rule puts it, and the blocks around them erased or, when
// factory bad, still marked: up to one block past the last one the image uses.
void ExpectSkipLayout(host::JobRunner& run, int socket, const host::JobSpec& j) {
    const uint32_t blocks = static_cast<uint32_t>(j.image.size() / kBlockBytes);
    const std::set<uint32_t> bad = BadSet(j, socket);
    uint32_t last = 0;
    for (uint32_t k = 0, phys = 0; k < blocks; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        last = phys;
    }
    ExpectLayout(run, socket, j.image, SkipLayout(last + 2, blocks, bad));
}

class SkipJobOnEachPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(SkipJobOnEachPath, EachSocketHoldsTheImagePastItsOwnBadBlocks) {
    host::JobSpec j = SkipJob(6, GetParam());
    j.board.sockets[1].badBlocks = {1, 3};
    j.board.sockets[2].badBlocks = {2, 3, 4};
    j.board.sockets[3].badBlocks = {5};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << " failed " << r.sockets[s - 1].failedOp;
        ExpectSkipLayout(run, s, j);
        ExpectNoBadBlockWrites(run, s);
    }
    for (const host::OpResult& o : r.ops) EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
    // The programmed pages refer to the host's image: the only page the devices hold a copy
    // of is the factory's bad-block mark.
    EXPECT_EQ(run.Pool().DistinctPages(), 1u);
}

// A host whose image file begins at a later image block: every path lays it from that block
// on. (Turbo-Lane once streamed from the image's start and found nothing there; the pages
// came back 0xFF and verified against the same 0xFF.)
TEST_P(SkipJobOnEachPath, AnImageBeginningAtALaterBlockIsLaidFromThatBlock) {
    constexpr uint32_t kAt = 100;
    host::JobSpec j = BaseJob(0, 3, GetParam());
    j.imageAtBlock = kAt;
    j.imageFirstBlock = kAt;
    j.firstBlock = kAt;
    j.lastBlock = kAt + 3;
    j.ops = {JobOp::PowerUp, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s;
        ExpectLayout(run, s, j.image, NoneLayout(4, 3), kAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SkipJobOnEachPath, ::testing::Values(kStandard, kAccelerated, kTurboLane),
                         PathName);

// Simulated time is the board's own and exact, so how close a path keeps the devices to
// their busy times is a property of the engine: the next page loads (or streams) while the
// current one programs or compares, and the busy waits poll without stretching them.
TEST_P(SkipJobOnEachPath, ProgramAndVerifyKeepTheDevicesNearTheirPhysicalLimit) {
    const Fpga f = GetParam();
    host::JobSpec j = SkipJob(3, f);
    j.ops = {JobOp::PowerUp, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    host::JobRunner run(j);
    uint64_t start = 0, programNs = 0, verifyNs = 0;
    host::JobResult r = run.Run([&](JobOp op, double done) {
        uint64_t now = run.Board().Clock().NowNs();
        if (done == 0.0) start = now;
        if (done == 1.0 && op == JobOp::Program) programNs = now - start;
        if (done == 1.0 && op == JobOp::Verify) verifyNs = now - start;
    });
    ASSERT_TRUE(r.allPassed());
    const double pages = 3.0 * kPages;
    // The data moves at the processor's bus cycle on the CPU path, at the state machine's
    // on the others.
    const double cycleNs = f.version == kStandard.version ? 120.0 : 40.0;
    const double programLimit = pages * (200'000.0 + kPageBytes * cycleNs);
    const double verifyLimit = pages * (25'000.0 + kPageBytes * cycleNs);
    EXPECT_LE(programNs, 1.05 * programLimit);
    // The CPU compare writes each expected byte before the read that checks it: two bus
    // cycles a byte.
    const double verifyFactor = f.version == kStandard.version ? 2.0 : 1.05;
    EXPECT_LE(verifyNs, verifyFactor * verifyLimit);
    EXPECT_GE(programNs, programLimit);
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

TEST(WholeJob, UnpopulatedSocketIsLeftAlone) {
    host::JobSpec j = SkipJob(2, kStandard);
    j.board.sockets[1].populated = false;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    EXPECT_FALSE(r.sockets[1].populated);
    EXPECT_EQ(run.Device(2).StoredPages(), 0u);
    EXPECT_TRUE(r.allPassed());
    for (int s : {1, 3, 4}) ExpectNoBadBlockWrites(run, s);
}

TEST(WholeJob, UnsupportedSchemeIsAModuleErrorWithItsText) {
    host::JobSpec j = SkipJob(1, kStandard);
    j.values["Bad block handling type"] = 0x5A;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("Unsupported Bad block handling type ID=0x5A"), std::string::npos) << r.errors[0];
    EXPECT_FALSE(r.allPassed());
}

TEST(WholeJob, TheBundledExampleJobPasses) {
    host::JobSpec j = tools::LoadJobFile(std::string(NAND_SOURCE_DIR) + "/examples/skip-4-sockets.toml");
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        ExpectSkipLayout(run, s, j);
        ExpectNoBadBlockWrites(run, s);
    }
}

}  // namespace
