// Whole jobs through the reference host on the simulated board: what ends up on each
// socket's device, against the layout computed here from the scheme's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

namespace {

using host::JobOp;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;

const std::vector<JobOp> kProgramJob = {JobOp::PowerUp, JobOp::IdCheck, JobOp::Erase,  JobOp::BlankCheck,
                                        JobOp::Program, JobOp::Verify,  JobOp::PowerDown};

struct Fpga {
    const char* name;
    uint16_t version;
    uint8_t revision;
    uint32_t imageKind;
};
const Fpga kStandard{"standard", 0x0008, 0, 1};
const Fpga kAccelerated{"accelerated", 0xF111, 6, 1};
const Fpga kTurboLane{"turbo-lane", 0xF112, 2, 4};

host::JobSpec SkipJob(uint32_t blocks, const Fpga& f) {
    host::JobSpec j;
    j.values["Bad block handling type"] = 1;
    j.image = tools::PatternImage("random", blocks, 7);
    j.imageKind = f.imageKind;
    j.ops = kProgramJob;
    j.board.fpgaVersion = f.version;
    j.board.fpgaRevision = f.revision;
    // A blank check reads every selected block; the host selects what the image needs and
    // a margin for the bad blocks it skips, as a user would.
    j.firstBlock = 0;
    j.lastBlock = blocks + 15;
    return j;
}

// Skip: image block b goes to the b-th good block of the socket's device.
std::vector<uint32_t> SkipPlacement(uint32_t imageBlocks, const std::vector<uint32_t>& bad) {
    std::set<uint32_t> b(bad.begin(), bad.end());
    std::vector<uint32_t> place;
    for (uint32_t phys = 0; place.size() < imageBlocks; ++phys)
        if (b.count(phys) == 0) place.push_back(phys);
    return place;
}

// Every image page where the rule puts it; every other good block up to the last used one erased.
void ExpectSkipLayout(host::JobRunner& run, int socket, const host::JobSpec& j) {
    const auto& bad = j.board.sockets[socket - 1].badBlocks;
    uint32_t blocks = static_cast<uint32_t>(j.image.size() / (kPageBytes * kPages));
    auto place = SkipPlacement(blocks, bad);
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage got = dev.PageGet(place[b], p);
            const uint8_t* want = &j.image[(static_cast<std::size_t>(b) * kPages + p) * kPageBytes];
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want))
                << "socket " << socket << " image block " << b << " page " << p << " at block " << place[b];
        }
    }
    for (uint32_t phys = 0; phys <= place.back() + 1; ++phys) {
        if (std::count(place.begin(), place.end(), phys) != 0) continue;
        bool factoryBad = std::count(bad.begin(), bad.end(), phys) != 0;
        // A factory bad block keeps its mark; a good block the image skipped stays erased.
        EXPECT_EQ(dev.PageGet(phys, 0)[2048], factoryBad ? 0x00 : 0xFF) << "socket " << socket << " block " << phys;
    }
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
    }
    for (const host::OpResult& o : r.ops) EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
}

INSTANTIATE_TEST_SUITE_P(Paths, SkipJobOnEachPath, ::testing::Values(kStandard, kAccelerated, kTurboLane),
                         [](const ::testing::TestParamInfo<Fpga>& i) {
                             std::string n = i.param.name;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

TEST(WholeJob, UnpopulatedSocketIsLeftAlone) {
    host::JobSpec j = SkipJob(2, kStandard);
    j.board.sockets[1].populated = false;
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    EXPECT_FALSE(r.sockets[1].populated);
    EXPECT_EQ(run.Device(2).StoredPages(), 0u);
    EXPECT_TRUE(r.allPassed());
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
    for (int s = 1; s <= 4; ++s) ExpectSkipLayout(run, s, j);
}

}  // namespace
