// Whole jobs through a scheme that gives per-socket page data, pages that only some sockets
// take, pre-programmed blocks and logical blocks that have no physical block on a socket,
// on each FPGA path: what each device holds, what verify and read make of it, and where a
// program failure among such pages is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/jobs/JobProbeScheme.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 6;
constexpr uint32_t kSpan = 12;
constexpr unsigned long kNoBlock = 0xFFFFFFFFul;

int DutOf(int socket) { return 4 - socket; }

host::JobSpec ProbeJob(const Fpga& f) {
    host::JobSpec j = BaseJob(kJobProbeSchemeId, kImageBlocks, f);
    j.board.sockets[1].badBlocks = {3};     // socket 2
    j.board.sockets[2].badBlocks = {1, 3};  // socket 3
    return j;
}

// The physical block of logical block l on `socket` by the probe's rule: the Skip rule
// unless the table sets it.
unsigned long Physical(const host::JobSpec& j, const JobProbeConfig& c, int socket, unsigned long l) {
    auto it = c.mapTo.find({l, DutOf(socket)});
    if (it != c.mapTo.end()) return it->second;
    const std::set<uint32_t> bad = BadSet(j, socket);
    unsigned long phys = 0;
    for (unsigned long k = 0;; ++phys) {
        if (bad.count(static_cast<uint32_t>(phys)) != 0) continue;
        if (k++ == l) return phys;
    }
}

bool Takes(const JobProbeConfig& c, int socket, unsigned long b, unsigned long p) {
    auto it = c.partial.find({b, p});
    return it == c.partial.end() || (it->second & (1u << DutOf(socket))) != 0;
}

// What page p of logical block l holds on `socket` once programmed (erased when the socket
// does not take it).
board::NandPage Expected(const host::JobSpec& j, const JobProbeConfig& c, int socket, unsigned long l,
                         unsigned long p) {
    board::NandPage want;
    if (!Takes(c, socket, l, p)) {
        want.fill(0xFF);
        return want;
    }
    std::memcpy(want.data(), &j.image[(l * kPages + p) * kPageBytes], kPageBytes);
    if (std::find(c.perSocket.begin(), c.perSocket.end(), BlockPage{l, p}) != c.perSocket.end())
        for (unsigned i = 0; i < kPerSocketBytes; ++i) want[i] ^= PerSocketKey(DutOf(socket));
    return want;
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, const JobProbeConfig& c, int socket) {
    std::map<unsigned long, unsigned long> holds;  // physical -> logical
    for (unsigned long l = 0; l < kImageBlocks; ++l) holds[Physical(j, c, socket, l)] = l;
    const std::set<uint32_t> bad = BadSet(j, socket);
    board::NandDevice& dev = run.Device(socket);
    // Pages that are not erased: the factory's four mark pages of each bad block and the
    // programmed ones; nothing beyond the blocks looked at.
    std::size_t written = 4 * bad.size();
    for (uint32_t b = 0; b < kSpan; ++b) {
        if (bad.count(b) != 0) {
            EXPECT_EQ(dev.PageGet(b, 0)[2048], 0x00) << "socket " << socket << " bad block " << b << " lost its mark";
            continue;
        }
        auto it = holds.find(b);
        for (uint32_t p = 0; p < kPages; ++p) {
            if (it == holds.end()) {
                ASSERT_TRUE(dev.PageErased(b, p)) << "socket " << socket << " block " << b << " page " << p;
                continue;
            }
            const board::NandPage want = Expected(j, c, socket, it->second, p);
            ASSERT_EQ(dev.PageGet(b, p), want)
                << "socket " << socket << " block " << b << " page " << p << " (logical " << it->second << ")";
            if (std::any_of(want.begin(), want.end(), [](uint8_t v) { return v != 0xFF; })) ++written;
        }
    }
    EXPECT_EQ(dev.StoredPages(), written) << "socket " << socket << ": pages written outside the image's blocks";
    ExpectNoBadBlockWrites(run, socket);
}

struct PagesCase {
    const char* name;
    JobProbeConfig config;
    std::vector<std::string> logged;  // event-log lines the job writes
};

const PagesCase kPagesCases[] = {
    {"PerSocketData", {{{1, 0}, {1, 5}, {2, 63}, {5, 17}}, {}, {}, {}}, {}},
    // Socket 3 (DUT 1) out of page 1.3, socket 1 (DUT 3) out of 1.4, socket 4 (DUT 0) out of
    // 2.0 and 2.1 (a page with per-socket data), two sockets out of 4.63.
    {"PagesOnlySomeSocketsTake",
     {{{2, 1}}, {{{1, 3}, 0xD}, {{1, 4}, 0x7}, {{2, 0}, 0xE}, {{2, 1}, 0xE}, {{4, 63}, 0x6}}, {}, {}},
     {}},
    {"PreProgrammedBlocks", {{}, {}, {2, 5000}, {}}, {}},
    // Logical 3 has no block on socket 3 (whose block 3 is bad), logical 4 a block outside
    // the device on socket 2 (whose block 4 is logical 3's home), logical 5 none anywhere;
    // logical 3 is pre-programmed, and the erase goes through the scheme's blocks too.
    {"BlocksWithoutAPhysicalBlock",
     {{},
      {},
      {3},
      {{{3, 1}, kNoBlock}, {{4, 2}, 5000}, {{5, 0}, kNoBlock}, {{5, 1}, kNoBlock}, {{5, 2}, kNoBlock}, {{5, 3}, kNoBlock}},
      true},
     {"Block 3 left out on socket(s) 3: no physical block\n", "Block 4 left out on socket(s) 2: no physical block\n",
      "Block 5 left out on socket(s) 1, 2, 3, 4: no physical block\n"}},
};

void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }

class ProbePagesOnPath : public ::testing::TestWithParam<std::tuple<PagesCase, Fpga>> {};

TEST_P(ProbePagesOnPath, EachSocketHoldsItsOwnPagesAndVerifyAndReadAgree) {
    const PagesCase& c = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    JobProbe() = c.config;
    host::JobSpec j = ProbeJob(f);
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (const host::OpResult& o : r.ops) EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
        for (int s = 1; s <= 4; ++s) {
            EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << " failed " << r.sockets[s - 1].failedOp;
            ExpectDevice(run, j, c.config, s);
            devices[s - 1] = run.Device(s).Export(0, kSpan);
        }
        for (const std::string& line : c.logged) EXPECT_TRUE(Logged(r, line)) << line;
        if (!c.config.preProg.empty()) {
            EXPECT_TRUE(run.Device(1).PageErased(board::kNandBlocks - 1, 0));
        }
    }

    // Read gives back the gang's first socket in DUT order that takes each page: socket 4,
    // or the next one where socket 4 has no block.
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    std::fill(rj.image.begin(), rj.image.end(), 0);
    host::JobRunner reader(rj);
    for (int s = 1; s <= 4; ++s) reader.Device(s).Import(devices[s - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    EXPECT_EQ(OpOf(rr, JobOp::Read)->result, 0);
    const std::vector<uint8_t>& got = reader.Host().Image();
    for (unsigned long l = 0; l < kImageBlocks; ++l) {
        int from = 4;
        while (from >= 1 && Physical(j, c.config, from, l) >= board::kNandBlocks) --from;
        for (unsigned long p = 0; p < kPages; ++p) {
            board::NandPage want;
            if (from >= 1)
                want = Expected(j, c.config, from, l, p);
            else
                want.fill(0);  // no socket holds it: the host's buffer stays as it was
            ASSERT_TRUE(std::equal(want.begin(), want.end(), &got[(l * kPages + p) * kPageBytes]))
                << "read of logical block " << l << " page " << p << " from socket " << from;
        }
    }
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(reader, s);
}

std::string PagesName(const ::testing::TestParamInfo<std::tuple<PagesCase, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ProbePagesOnPath,
                         ::testing::Combine(::testing::ValuesIn(kPagesCases),
                                            ::testing::Values(kStandard, kAccelerated, kTurboLane)),
                         PagesName);

// A program failure next to a page that some sockets skip, or on a pre-programmed block, and
// a verify failure of a page with per-socket data, are reported at their own page and socket,
// and a host that will not go on ends the operation with its failure.
struct FailCase {
    const char* name;
    JobProbeConfig config;
    int socket;              // the failing one
    uint32_t block, page;    // where (physical; the failing sockets have no bad block below it)
    const char* kind = "program-fail";
    JobOp op = JobOp::Program;
};

const FailCase kFailCases[] = {
    // The page after the failing one leaves out another socket, or the failing one.
    {"BeforeAPageSocket3Skips", {{}, {{{1, 3}, 0xD}}, {}, {}}, 4, 1, 2},
    {"BeforeAPageItSkips", {{}, {{{1, 3}, 0xE}}, {}, {}}, 4, 1, 2},
    {"OnAPreProgrammedBlock", {{}, {}, {2}, {}}, 1, 2, 5},
    {"VerifyOfAPerSocketPage", {{{1, 4}, {1, 5}}, {}, {}, {}}, 2, 1, 5, "bit-flip", JobOp::Verify},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ProbeFailOnPath : public ::testing::TestWithParam<std::tuple<FailCase, Fpga, bool>> {};

TEST_P(ProbeFailOnPath, IsReportedAtItsPage) {
    const FailCase& c = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    const bool stop = std::get<2>(GetParam());
    JobProbe() = c.config;
    host::JobSpec j = ProbeJob(f);
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};
    j.stopOnFailure = stop;
    host::FaultSpec fault;
    fault.kind = c.kind;
    fault.block = c.block;
    fault.page = c.page;
    j.board.sockets[c.socket - 1].faults = {fault};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    const host::SocketResult& sr = r.sockets[c.socket - 1];
    EXPECT_FALSE(sr.passed);
    const bool program = c.op == JobOp::Program;
    EXPECT_EQ(sr.failedOp, program ? "program" : "verify");
    EXPECT_EQ(sr.devOp, program ? AlgorithmTypes::DEV_OP_PROGRAM : AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(sr.address, (c.block << 12) | c.page) << std::hex << sr.address;
    ASSERT_NE(OpOf(r, c.op), nullptr);
    EXPECT_EQ(OpOf(r, c.op)->result, !stop ? 0 : program ? ALG_RESULT_PROGRAM_FAIL : ALG_RESULT_VERIFY_FAIL);
    // The other sockets pass when the host goes on; their devices are complete whenever the
    // program ran to its end.
    for (int s = 1; s <= 4; ++s) {
        if (s == c.socket) continue;
        if (!stop) {
            EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s << " failed " << r.sockets[s - 1].failedOp;
        }
        if (!stop || !program) ExpectDevice(run, j, c.config, s);
    }
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ProbeFailOnPath,
                         ::testing::Combine(::testing::ValuesIn(kFailCases),
                                            ::testing::Values(kStandard, kAccelerated, kTurboLane),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FailCase, Fpga, bool>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name +
                                    (std::get<2>(i.param) ? "_HostStops" : "_HostGoesOn");
                         });

}  // namespace

#include <gtest/gtest-spi.h>

namespace {

using namespace jobtest;

host::JobRunner* gRun = nullptr;

// The check itself: a scheme that maps a logical block onto a bad block makes it fire.
TEST(BadBlockWriteCheck, FiresForABlockProgrammedWhileBad) {
    JobProbe() = JobProbeConfig{};
    JobProbe().mapTo[{0, DutOf(3)}] = 1;  // socket 3's block 1 is bad
    host::JobSpec j = ProbeJob(kStandard);
    j.ops = {JobOp::PowerUp, JobOp::Program, JobOp::PowerDown};
    host::JobRunner run(j);
    run.Run();
    gRun = &run;
    EXPECT_NONFATAL_FAILURE(ExpectNoBadBlockWrites(*gRun, 3), "socket 3 programs of bad blocks");
    ExpectBadBlockWrites(run, 3, kPages, 0);
    for (int s : {1, 2, 4}) ExpectNoBadBlockWrites(run, s);
    gRun = nullptr;
}

}  // namespace
