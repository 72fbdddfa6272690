// Board faults in whole jobs: each fails exactly its socket, with the operation and address
// it struck at, while the other sockets finish and verify; a host that will not go on ends
// the operation with its failure result.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using AlgorithmTypes::DEV_OP_E;

constexpr uint32_t kImageBlocks = 4;
constexpr int kSocket = 3;  // the faulty one

struct FaultCase {
    const char* name;
    host::FaultSpec fault;
    const char* failedOp;   // the job operation the socket fails in
    DEV_OP_E devOp;         // as the failure report names it
    uint32_t address;       // block << 12 | page
    JobOp endedOp;          // with a host that stops: the operation that ends
    int stopResult;         // ... and its answer, -1 for a module error
    const char* stopError;  // ... with this text
};

host::FaultSpec Fault(const char* kind, uint32_t block, uint32_t page, uint32_t after = 0, uint32_t bits = 1) {
    host::FaultSpec f;
    f.kind = kind;
    f.block = block;
    f.page = page;
    f.after = after;
    f.bits = bits;
    return f;
}

// Faults are placed on physical blocks of socket 3, whose bad block 1 shifts its image by
// one block: reports name the logical block, except erase, which works on physical blocks.
const FaultCase kCases[] = {
    {"ProgramFail", Fault("program-fail", 2, 5), "program", AlgorithmTypes::DEV_OP_PROGRAM, (1u << 12) | 5,
     JobOp::Program, ALG_RESULT_PROGRAM_FAIL, ""},
    {"EraseFail", Fault("erase-fail", 3, 0), "erase", AlgorithmTypes::DEV_OP_ERASE, 3u << 12, JobOp::Erase,
     ALG_RESULT_ERASE_FAIL, ""},
    // One bit more than the page may have in error.
    {"BitFlips", Fault("bit-flip", 2, 7, 0, 3), "verify", AlgorithmTypes::DEV_OP_VERIFY, (1u << 12) | 7,
     JobOp::Verify, ALG_RESULT_VERIFY_FAIL, ""},
    // Erased once, then its first page program fails.
    {"GoesBad", Fault("goes-bad", 3, 0, 1), "program", AlgorithmTypes::DEV_OP_PROGRAM, 2u << 12, JobOp::Program,
     ALG_RESULT_PROGRAM_FAIL, ""},
    // Power-up: the scan's busy wait, then the reset, find the device never ready.
    {"StuckBusy", Fault("stuck-busy", 0, 0), "power up", AlgorithmTypes::READ, 0, JobOp::PowerUp, -1,
     "Unknown error calling ResetDie"},
    {"Absent", Fault("absent", 0, 0), "power up", AlgorithmTypes::DEV_OP_IDCHECK, 0, JobOp::PowerUp, -1,
     "Unknown error calling BadBlockMemUpdate"},
    {"WrongId", Fault("wrong-id", 0, 0), "power up", AlgorithmTypes::DEV_OP_IDCHECK, 0, JobOp::PowerUp, -1,
     "Unknown error calling BadBlockMemUpdate"},
};

host::JobSpec FaultJob(const FaultCase& c, const Fpga& f) {
    host::JobSpec j = BaseJob(1, kImageBlocks, f);
    j.ops = {JobOp::PowerUp, JobOp::IdCheck, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    j.values["Error bits allowed in one page"] = 2;
    j.board.sockets[0].badBlocks = {2};
    j.board.sockets[kSocket - 1].badBlocks = {1};
    j.board.sockets[kSocket - 1].faults = {c.fault};
    return j;
}

class FaultInJob : public ::testing::TestWithParam<std::tuple<FaultCase, Fpga>> {};

TEST_P(FaultInJob, FailsOnlyItsSocketAtItsAddress) {
    const FaultCase& c = std::get<0>(GetParam());
    host::JobSpec j = FaultJob(c, std::get<1>(GetParam()));
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    const host::SocketResult& bad = r.sockets[kSocket - 1];
    EXPECT_FALSE(bad.passed);
    EXPECT_EQ(bad.failedOp, c.failedOp);
    EXPECT_EQ(bad.devOp, c.devOp);
    EXPECT_EQ(bad.address, c.address) << std::hex << bad.address;
    for (int s : {1, 2, 4}) {
        EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << " failed " << r.sockets[s - 1].failedOp;
        ExpectLayout(run, s, j.image, SkipLayout(kImageBlocks + 4, kImageBlocks, BadSet(j, s)));
    }
    for (const host::OpResult& o : r.ops) EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

TEST_P(FaultInJob, AHostThatStopsEndsTheOperationWithItsFailure) {
    const FaultCase& c = std::get<0>(GetParam());
    host::JobSpec j = FaultJob(c, std::get<1>(GetParam()));
    j.stopOnFailure = true;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_FALSE(r.ops.empty());
    EXPECT_EQ(r.ops.back().op, c.endedOp) << host::JobOpName(r.ops.back().op);
    EXPECT_EQ(r.ops.back().result, c.stopResult) << r.ops.back().error;
    EXPECT_NE(r.ops.back().error.find(c.stopError), std::string::npos) << r.ops.back().error;
    EXPECT_FALSE(r.sockets[kSocket - 1].passed);
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInJob,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kStandard, kAccelerated, kTurboLane)),
                         [](const ::testing::TestParamInfo<std::tuple<FaultCase, Fpga>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

TEST(JobAbort, MidProgramAnswers1AndGoesNoFurther) {
    for (const Fpga& f : {kStandard, kAccelerated, kTurboLane}) {
        SCOPED_TRACE(f.name);
        host::JobSpec j = BaseJob(1, 8, f);
        j.ops = {JobOp::PowerUp, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
        // The host is polled once a block: abort at the program's fourth block, counting the
        // power-up's polls first.
        long powerUpPolls = 0;
        {
            host::JobSpec powerUp = j;
            powerUp.ops = {JobOp::PowerUp};
            host::JobRunner counter(powerUp);
            counter.Run();
            powerUpPolls = counter.Host().Polls();
        }
        host::JobRunner run(j);
        run.Host().AbortAfterPolls(powerUpPolls + 3);
        host::JobResult r = run.Run();
        ASSERT_EQ(r.ops.size(), 2u);
        EXPECT_EQ(r.ops[1].op, JobOp::Program);
        EXPECT_EQ(r.ops[1].result, ALG_RESULT_ABORTED);
        // Blocks before the abort are written, the last image block is not.
        EXPECT_FALSE(run.Device(1).PageErased(0, 0));
        EXPECT_TRUE(run.Device(1).PageErased(7, 0));
        for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
    }
}

TEST(JobBadBlocks, MoreThanAllowedFailsThatSocketWithTheCountItNeeds) {
    host::JobSpec j = BaseJob(1, 2, kStandard);
    j.values["BB: max allowed"] = 2;
    j.board.sockets[1].badBlocks = {20, 21, 22};  // socket 2: one too many
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    EXPECT_TRUE(Logged(r, "To many bad blocks on Skt2, need:4 blocks"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int s : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s;
        ExpectLayout(run, s, j.image, SkipLayout(4, 2, BadSet(j, s)));
    }
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

}  // namespace
