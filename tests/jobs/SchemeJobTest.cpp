// Whole jobs per scheme and path: each socket's device against the layout its scheme's rule
// gives around that socket's own bad blocks, read-back of what the devices hold, and erase
// and blank check over bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kSpan = 20;  // device blocks checked: the image, the skips and some beyond

// Two partitions covering the image: data 0-3 with reserve 4-5, data 6-8 with reserve 9-11.
const std::vector<Part> kParts = {{0, 5, 4}, {6, 11, 3}};

enum class Rule { None, Skip, Partitions, Efs };

struct Scheme {
    const char* name;
    unsigned long id;
    Rule rule;
};
const Scheme kNone{"None", 0, Rule::None};
const Scheme kSkip{"Skip", 1, Rule::Skip};
const Scheme kQualcomm{"Qualcomm", 6, Rule::Skip};
const Scheme kQualcommEfs{"QualcommEFS", 9, Rule::Efs};
const Scheme kQualcommMpf{"QualcommMPF", 26, Rule::Partitions};
const Scheme kGenericMpf{"GenericMPF", 116, Rule::Partitions};

// The EFS regions: image blocks 0-3 from device block 0, nothing in image blocks 4-5, image
// blocks from 6 on from device block 9, each region skipping bad blocks from its own start.
constexpr uint32_t kEfsCode = 4;
constexpr uint32_t kEfsImageStart = 6;
constexpr uint32_t kEfsDeviceStart = 9;

void AddPartitions(host::JobSpec& j) {
    for (int p = 0; p < 16; ++p) {
        const std::string n = std::to_string(p + 1);
        const bool used = p < static_cast<int>(kParts.size());
        j.values["QMP Partition " + n + " Start"] = used ? kParts[p].start : 0xFFFFFFFFul;
        j.values["QMP Partition " + n + " End"] = used ? kParts[p].end : 0xFFFFFFFFul;
        j.values["QMP Partition " + n + " Length"] = used ? kParts[p].length : 0;
    }
}

host::JobSpec SchemeJob(const Scheme& s, const Fpga& f) {
    host::JobSpec j = BaseJob(s.id, kImageBlocks, f);
    // Bad blocks inside each partition and its reserve, a run of two, none on socket 1.
    j.board.sockets[1].badBlocks = {3};
    j.board.sockets[2].badBlocks = {7, 8};
    j.board.sockets[3].badBlocks = {1, 2, 10};
    if (s.rule == Rule::Partitions) {
        AddPartitions(j);
        j.lastBlock = kImageBlocks - 1;  // the blocks the partitions describe
    }
    if (s.rule == Rule::Efs) {
        j.values["EFS: Device Start block"] = kEfsDeviceStart;
        j.values["EFS: Image Start block"] = kEfsImageStart;
        j.values["EFS: Boot/Code Partition Size"] = kEfsCode;
    }
    return j;
}

bool CarriesData(const Scheme& s, uint32_t logical) {
    if (s.rule == Rule::Efs) return logical < kEfsCode || logical >= kEfsImageStart;
    if (s.rule != Rule::Partitions) return true;
    for (const Part& p : kParts)
        if (logical >= p.start && logical < p.start + p.length) return true;
    return false;
}

// Logical block -> physical block of one socket under the scheme's rule (none: 0xFFFFFFFF).
uint32_t Physical(const Scheme& s, const host::JobSpec& j, int socket, uint32_t logical) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    auto kthGood = [&](uint32_t from, uint32_t k) {
        uint32_t phys = from;
        for (;; ++phys) {
            if (bad.count(phys) != 0) continue;
            if (k-- == 0) return phys;
        }
    };
    switch (s.rule) {
        case Rule::None: return logical;
        case Rule::Skip: return kthGood(0, logical);
        case Rule::Partitions: return PartitionMap(kParts, bad, kImageBlocks)[logical];
        case Rule::Efs:
            if (logical < kEfsCode) return kthGood(0, logical);
            if (logical < kEfsImageStart) return 0xFFFFFFFFu;
            return kthGood(kEfsDeviceStart, logical - kEfsImageStart);
    }
    return 0xFFFFFFFFu;
}

std::vector<int64_t> Layout(const Scheme& s, const host::JobSpec& j, int socket) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    switch (s.rule) {
        case Rule::None: return NoneLayout(kSpan, kImageBlocks);
        case Rule::Skip: return SkipLayout(kSpan, kImageBlocks, bad);
        case Rule::Partitions: return PartitionLayout(kSpan, kParts, bad);
        case Rule::Efs: break;
    }
    std::vector<int64_t> l(kSpan, kErased);
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        const uint32_t phys = Physical(s, j, socket, b);
        if (CarriesData(s, b) && phys < kSpan) l[phys] = b;
    }
    for (uint32_t b : bad) l[b] = kFactoryBad;
    return l;
}

// Without a scheme the job overwrites the factory marks, so the second read of the marks at
// power-down finds them changed on each socket that had bad blocks; every other socket passes.
void ExpectSocketOutcome(const host::JobResult& r, const Scheme& s, const host::JobSpec& j, int socket) {
    const host::SocketResult& sr = r.sockets[socket - 1];
    const std::set<uint32_t> bad = BadSet(j, socket);
    if (s.id != 0 || bad.empty()) {
        EXPECT_TRUE(sr.passed) << "socket " << socket << " failed " << sr.failedOp;
        return;
    }
    EXPECT_FALSE(sr.passed) << "socket " << socket;
    EXPECT_EQ(sr.failedOp, "power down");
    EXPECT_EQ(sr.devOp, AlgorithmTypes::READ);
    EXPECT_TRUE(Logged(r, "Inconsistent Bad Block Info: Block " + std::to_string(*bad.begin()) + " was "));
}

// Every scheme leaves bad blocks alone; None's rule erases every block the host selects and
// programs every image block, bad or not.
void ExpectSchemeBadBlockWrites(host::JobRunner& run, const Scheme& s, const host::JobSpec& j, int socket,
                                uint32_t programmedBlocks) {
    if (s.rule != Rule::None) {
        ExpectNoBadBlockWrites(run, socket);
        return;
    }
    const std::set<uint32_t> bad = BadSet(j, socket);
    const bool programs = std::find(j.ops.begin(), j.ops.end(), JobOp::Program) != j.ops.end();
    uint64_t programmed = 0;
    for (uint32_t b : bad)
        if (programs && b < programmedBlocks) programmed += kPages;
    ExpectBadBlockWrites(run, socket, programmed, bad.size());
}

class SchemeOnPath : public ::testing::TestWithParam<std::tuple<Scheme, Fpga>> {};

TEST_P(SchemeOnPath, ProgramPutsTheImageAroundEachSocketsBadBlocksAndReadGivesBackTheDevice) {
    const Scheme& s = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    host::JobSpec j = SchemeJob(s, f);
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (const host::OpResult& o : r.ops)
            EXPECT_EQ(o.result, o.op == JobOp::IdCheck ? 1 : 0) << host::JobOpName(o.op);
        for (int socket = 1; socket <= 4; ++socket) {
            ExpectSocketOutcome(r, s, j, socket);
            ExpectLayout(run, socket, j.image, Layout(s, j, socket));
            ExpectSchemeBadBlockWrites(run, s, j, socket, kImageBlocks);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
    }

    // The programmed devices in a fresh job that only reads, into a host buffer cleared first.
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    std::fill(rj.image.begin(), rj.image.end(), 0);
    host::JobRunner reader(rj);
    for (int socket = 1; socket <= 4; ++socket) reader.Device(socket).Import(devices[socket - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    ASSERT_NE(OpOf(rr, JobOp::Read), nullptr);
    EXPECT_EQ(OpOf(rr, JobOp::Read)->result, 0);
    // The gang's data comes from its first socket in DUT order: socket 4, whose bad blocks
    // shift every block after the first.
    const std::vector<int64_t> layout4 = Layout(s, j, 4);
    const std::vector<uint8_t>& got = reader.Host().Image();
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(reader, socket);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t phys = Physical(s, j, 4, l);
        // A block the scheme maps nowhere (the EFS gap) is left out on every socket: the
        // host's buffer keeps what it held.
        const bool nowhere = phys >= board::kNandBlocks;
        if (nowhere) {
            EXPECT_TRUE(Logged(rr, "Block " + std::to_string(l) + " left out on socket(s) 1, 2, 3, 4: no physical block\n"));
        }
        const int64_t held = phys < kSpan ? layout4[phys] : kErased;
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* page = &got[(static_cast<std::size_t>(l) * kPages + p) * kPageBytes];
            const uint8_t fill = nowhere ? 0x00 : 0xFF;
            bool same = held == kErased
                            ? std::all_of(page, page + kPageBytes, [fill](uint8_t v) { return v == fill; })
                            : std::equal(page, page + kPageBytes,
                                         &j.image[(static_cast<std::size_t>(held) * kPages + p) * kPageBytes]);
            ASSERT_TRUE(same) << "read of logical block " << l << " page " << p << " (socket 4 block " << phys << ")";
        }
    }
}

std::string SchemePathName(const ::testing::TestParamInfo<std::tuple<Scheme, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, SchemeOnPath,
                         ::testing::Combine(::testing::Values(kNone, kSkip, kQualcomm, kQualcommEfs, kQualcommMpf, kGenericMpf),
                                            ::testing::Values(kStandard, kAccelerated, kTurboLane)),
                         SchemePathName);

// Erase then blank check of devices that hold old data on good and bad blocks.
class EraseOnPath : public ::testing::TestWithParam<std::tuple<Scheme, Fpga>> {};

TEST_P(EraseOnPath, BadBlocksAreErasedOnlyWithoutAScheme) {
    const Scheme& s = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    constexpr uint32_t kBlocks = 6;
    constexpr uint32_t kEnd = 6;  // blocks checked at the device's end
    constexpr uint32_t kEndFirst = board::kNandBlocks - kEnd;
    host::JobSpec j = BaseJob(s.id, kBlocks, f);
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::BlankCheck, JobOp::PowerDown};
    j.board.sockets[0].badBlocks = {2};
    j.board.sockets[2].badBlocks = {1, 4, 4093};
    j.board.sockets[3].badBlocks = {4095};
    // The host selects the first and the last blocks of the device only.
    j.lastBlock = board::kNandBlocks - 1;
    host::JobRunner run(j);
    for (uint32_t b = kSpan; b < kEndFirst; ++b) run.Host().DeselectBlock(b);
    board::NandPage old;
    old.fill(0x5A);
    for (int socket = 1; socket <= 4; ++socket)
        for (uint32_t b = 0; b < board::kNandBlocks; b = b + 1 == kSpan ? kEndFirst : b + 1)
            if (BadSet(j, socket).count(b) == 0) run.Device(socket).PageSet(b, 9, old);
    // Well past what the skips reach, where no blank check of the selection looks.
    constexpr uint32_t kUnselected = 100;
    for (int socket = 1; socket <= 4; ++socket) run.Device(socket).PageSet(kUnselected, 9, old);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(OpOf(r, JobOp::Erase)->result, 0);
    EXPECT_EQ(OpOf(r, JobOp::BlankCheck)->result, 0);
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectSocketOutcome(r, s, j, socket);
        std::vector<int64_t> start(kSpan, kErased), end(kEnd, kErased);
        if (s.id != 0) {
            for (uint32_t b : BadSet(j, socket)) {
                if (b < kSpan) start[b] = kFactoryBad;
                if (b >= kEndFirst) end[b - kEndFirst] = kFactoryBad;
            }
        }
        ExpectLayout(run, socket, j.image, start);
        ExpectLayout(run, socket, j.image, end, kEndFirst);
        EXPECT_EQ(run.Device(socket).PageGet(kUnselected, 9), old) << "socket " << socket << ": unselected block erased";
        ExpectSchemeBadBlockWrites(run, s, j, socket, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EraseOnPath,
                         ::testing::Combine(::testing::Values(kNone, kSkip),
                                            ::testing::Values(kStandard, kAccelerated)),
                         SchemePathName);

TEST(BlankCheck, AWordLeftProgrammedFailsThatSocketAtItsPage) {
    for (const Fpga& f : {kStandard, kAccelerated}) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (stop ? ", host stops" : ", host goes on"));
            host::JobSpec j = BaseJob(1, 4, f);
            j.ops = {JobOp::PowerUp, JobOp::BlankCheck, JobOp::PowerDown};
            j.stopOnFailure = stop;
            host::JobRunner run(j);
            board::NandPage p = run.Device(2).PageGet(3, 17);
            p[700] = 0xFE;
            run.Device(2).PageSet(3, 17, p);
            host::JobResult r = run.Run();
            EXPECT_FALSE(r.sockets[1].passed);
            EXPECT_EQ(r.sockets[1].failedOp, "blank check");
            EXPECT_EQ(r.sockets[1].devOp, AlgorithmTypes::DEV_OP_BLANKCHECK);
            EXPECT_EQ(r.sockets[1].address, (3u << 12) | 17u);
            EXPECT_EQ(OpOf(r, JobOp::BlankCheck)->result, stop ? ALG_RESULT_BLANKCHECK_FAIL : 0);
            if (!stop) {
                for (int s : {1, 3, 4}) EXPECT_TRUE(r.sockets[s - 1].passed) << "socket " << s;
            }
            for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
        }
    }
}

}  // namespace
