// What a job can say reaches the module and the devices: the host's program and erase lists
// with holes, the image descriptor's first block and block count, the host's answer per
// failure report, factory marks elsewhere; and what the runner tells of a job: operation
// orders it refuses, settings never read, the initialize step, an abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

namespace {

using host::JobOp;
using host::SocketOutcome;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kPageBytes;

// Skip with no bad blocks: image block k on block k.
host::JobSpec SkipJob(uint32_t imageBlocks) {
    host::JobSpec j;
    j.values["Bad block handling type"] = 1;
    j.image = tools::PatternImage("random", imageBlocks, 5);
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    j.firstBlock = 0;
    j.lastBlock = 15;
    return j;
}

board::NandPage ImagePage(const host::JobSpec& j, uint32_t block, uint32_t page) {
    board::NandPage p{};
    const uint8_t* at = j.image.data() + block * kBlockBytes + page * kPageBytes;
    std::copy(at, at + kPageBytes, p.begin());
    return p;
}

// Block b of the socket's device holds image block `image` (pages 0 and 63 compared).
bool Holds(host::JobRunner& run, int socket, uint32_t b, const host::JobSpec& j, uint32_t image) {
    return run.Device(socket).PageGet(b, 0) == ImagePage(j, image, 0) &&
           run.Device(socket).PageGet(b, 63) == ImagePage(j, image, 63);
}

TEST(JobRunner, TheHostsProgramAndEraseListsMayHaveHoles) {
    host::JobSpec j = SkipJob(4);
    j.hasProgramList = true;
    j.programList = {0, 2, 3};  // block 1 is not programmed
    j.hasEraseList = true;
    j.eraseList = {0, 2, 3};    // nor erased: what it held stays
    host::JobRunner run(j);
    board::NandPage old{};
    old.fill(0x11);
    for (std::size_t i = 2048; i < old.size(); ++i) old[i] = 0xFF;  // no bad-block mark
    for (int s = 1; s <= 4; ++s) run.Device(s).PageSet(1, 0, old);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.sockets[s - 1].passed) << r.sockets[s - 1].failedOp;
        EXPECT_TRUE(Holds(run, s, 0, j, 0));
        EXPECT_EQ(run.Device(s).PageGet(1, 0), old);
        EXPECT_TRUE(run.Device(s).PageErased(1, 1));
        EXPECT_TRUE(Holds(run, s, 2, j, 2));
        EXPECT_TRUE(Holds(run, s, 3, j, 3));
        EXPECT_EQ(r.sockets[s - 1].imageBlocksLaid, 3u);
    }
    EXPECT_EQ(r.imageBlocks, 4u);
}

TEST(JobRunner, TheImageDescriptorsFirstBlockAndBlockCountBoundTheOperations) {
    host::JobSpec j = SkipJob(4);
    j.imageFirstBlock = 1;
    j.imageOperationBlocks = 2;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.sockets[s - 1].passed);
        EXPECT_TRUE(run.Device(s).PageErased(0, 0));
        EXPECT_TRUE(Holds(run, s, 1, j, 1));
        EXPECT_TRUE(Holds(run, s, 2, j, 2));
        EXPECT_TRUE(run.Device(s).PageErased(3, 0));
        EXPECT_EQ(r.sockets[s - 1].imageBlocksLaid, 2u);
    }
}

TEST(JobRunner, TheHostAnswersEachFailureReportInTurn) {
    host::JobSpec base = SkipJob(4);
    host::FaultSpec f;
    f.kind = "program-fail";
    f.block = 1;
    f.page = 2;
    base.board.sockets[1].faults = {f};  // socket 2 fails first, at block 1
    f.block = 3;
    base.board.sockets[2].faults = {f};  // socket 3 later, at block 3
    {
        host::JobSpec j = base;
        j.answers = {true, false};  // go on without socket 2, stop at socket 3
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_EQ(r.ops.size(), 3u);  // the job ends with the program
        EXPECT_EQ(r.ops[2].op, JobOp::Program);
        EXPECT_NE(r.ops[2].result, 0);
        EXPECT_EQ(run.Host().FailReports().size(), 2u);
        EXPECT_EQ(r.sockets[1].address, (1u << 12) | 2);
        EXPECT_EQ(r.sockets[2].address, (3u << 12) | 2);
        EXPECT_FALSE(r.sockets[0].passed);  // still in the gang when the host stopped
        EXPECT_EQ(r.ops[2].sockets[0], SocketOutcome::Failed);
    }
    {
        host::JobSpec j = base;
        j.answers = {true, true};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_EQ(r.ops.size(), 5u);  // verify and power down ran
        EXPECT_TRUE(r.sockets[0].passed);
        EXPECT_TRUE(r.sockets[3].passed);
        EXPECT_EQ(r.sockets[1].failedOp, "program");
        EXPECT_EQ(r.sockets[2].failedOp, "program");
        EXPECT_EQ(r.sockets[1].imageBlocksLaid, 1u);
        EXPECT_EQ(r.sockets[2].imageBlocksLaid, 3u);
        EXPECT_EQ(r.ops[3].sockets[1], SocketOutcome::Out);  // verify without socket 2
        EXPECT_EQ(r.ops[3].sockets[0], SocketOutcome::Passed);
    }
}

TEST(JobRunner, AFactoryMarkElsewhereIsSeenOnlyWhereTheEngineLooks) {
    host::JobSpec j = SkipJob(4);
    host::FactoryMark m;
    m.block = 2;
    m.offset = 5;
    m.pages = {0};
    j.board.sockets[0].badMarks = {m};
    {
        // The engine reads the mark at spare byte 5: block 2 is bad and skipped.
        host::JobSpec at5 = j;
        at5.values["BB: mark position"] = 5;
        host::JobRunner run(at5);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(r.sockets[0].passed);
        EXPECT_TRUE(Holds(run, 1, 3, at5, 2));
        EXPECT_EQ(run.Device(1).Counters().badBlockPrograms, 0u);
        EXPECT_EQ(run.Device(1).PageGet(2, 0)[2048 + 5], 0x00);
    }
    {
        // At spare byte 0 it sees no mark: image block 2 goes over the bad block.
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Holds(run, 1, 3, j, 3));
        EXPECT_GT(run.Device(1).Counters().badBlockPrograms, 0u);
    }
}

TEST(JobRunner, AnOrderTheProgrammerCannotRunPassesNoSocket) {
    for (const std::vector<JobOp>& ops : {std::vector<JobOp>{JobOp::BlankCheck, JobOp::PowerUp},
                                          std::vector<JobOp>{JobOp::PowerUp, JobOp::PowerDown, JobOp::Verify}}) {
        host::JobSpec j = SkipJob(1);
        j.ops = ops;
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_NE(r.errors[0].find("the devices are not powered"), std::string::npos) << r.errors[0];
        EXPECT_TRUE(r.ops.empty());
        for (const host::SocketResult& s : r.sockets) EXPECT_FALSE(s.passed);
        EXPECT_FALSE(r.allPassed());
    }
}

TEST(JobRunner, InitializeIsItsOwnStepAndAnAbortIsAnAbort) {
    {
        host::JobSpec j = SkipJob(1);
        j.values.erase("Bad block handling type");
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        EXPECT_FALSE(r.initialized);
        ASSERT_EQ(r.ops.size(), 1u);
        EXPECT_EQ(r.ops[0].op, JobOp::Initialize);
        EXPECT_NE(r.ops[0].error.find("Missing parameter: Bad block handling type"), std::string::npos);
        for (const host::SocketResult& s : r.sockets) EXPECT_EQ(s.failedOp, "initialize");
    }
    {
        host::JobSpec j = SkipJob(4);
        j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program};
        j.abortAfterPolls = 0;  // from the first poll on
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        EXPECT_TRUE(r.aborted);
        ASSERT_FALSE(r.ops.empty());
        const host::OpResult& last = r.ops.back();
        for (int s = 1; s <= 4; ++s) {
            EXPECT_TRUE(r.sockets[s - 1].aborted);
            EXPECT_FALSE(r.sockets[s - 1].passed);
            EXPECT_EQ(last.sockets[s - 1], SocketOutcome::Aborted);
        }
    }
}

TEST(JobRunner, SettingsTheModuleNeverReadAreToldApart) {
    host::JobSpec j = SkipJob(1);
    j.ops = {JobOp::PowerUp};
    j.values["BB: max allowed"] = 20;  // read
    j.values["BB: max alowed"] = 20;   // misspelt
    j.strings["Verify Level"] = "10";  // read as a number
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_EQ(r.settingWarnings.size(), 2u);
    EXPECT_EQ(r.settingWarnings[0].label, "BB: max alowed");
    EXPECT_EQ(r.settingWarnings[0].why, "never read by the module");
    EXPECT_EQ(r.settingWarnings[1].label, "Verify Level");
    EXPECT_EQ(r.settingWarnings[1].why, "given as a text, read by the module as a number");
}

}  // namespace

namespace {

// A board whose FPGA no chip select maps: the module cannot start (error 37), and the job
// says so on every socket; the module's objects do not outlive the failed load.
TEST(JobRunner, ABoardTheModuleCannotRecogniseFailsTheLoadCleanly) {
    host::JobSpec j = SkipJob(1);
    j.board.variant = board::BoardVariant::Unknown;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("unable to determine Controller Board type"), std::string::npos) << r.errors[0];
    for (const host::SocketResult& s : r.sockets) EXPECT_EQ(s.failedOp, "load");
    EXPECT_EQ(run.Host().LiveAllocs(), 0u);
}

}  // namespace

namespace {

// The fuzzers and the tool take the scheme ids from the registry's listing.
TEST(Registry, TheListingGivesEveryRegisteredIdWithItsName) {
    std::vector<tools::SchemeEntry> all = tools::RegisteredSchemes();
    auto has = [&](unsigned long id, const char* name) {
        for (const tools::SchemeEntry& e : all)
            if (e.id == id) return e.name == name;
        return false;
    };
    EXPECT_TRUE(has(0, "None"));
    EXPECT_TRUE(has(1, "Skip Bad Blocks"));
    EXPECT_TRUE(has(26, "Qualcomm Multiple Partition style"));
    EXPECT_TRUE(has(116, "Generic Multiple Partition"));
    EXPECT_TRUE(has(181, "Skip with Atmel BBM Largepage"));
    EXPECT_TRUE(has(278, "Skip With 3 ByteECC"));
}

}  // namespace
