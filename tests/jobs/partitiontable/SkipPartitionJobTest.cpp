// Whole jobs of the partition schemes described in pages: four sockets, each with its own
// random bad blocks (partition edges, reserves, runs, the blocks between partitions), every
// device against the layout the member's rule gives, a read-back job, and a socket failed
// by its partition running out of blocks while the others finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "SmpRule.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kSpan = 40;
// Blocks 0, 1, 12, 13 and 36-39 lie outside every partition.
const std::vector<Part> kParts = {{2, 11, 6}, {14, 25, 8}, {26, 35, 6}};
const smptest::Range kPairs = {16, 21};

struct Member {
    const char* name;
    unsigned long id;
    enum { REFERENCE, NO_OMAP, OMAP } kind;
    bool pairs;
};

const Member kMembers[] = {
    {"SkipPartition", 66, Member::REFERENCE, false},
    {"NoOmapBoot", 149, Member::NO_OMAP, false},
    {"OmapBoot", 120, Member::OMAP, false},
    {"V21", 215, Member::REFERENCE, true},
};

// The partitions as the member counts them: OMAP boot keeps one reserve block in partition 1.
std::vector<Part> Laid(const Member& m) {
    std::vector<Part> parts = kParts;
    if (m.kind == Member::OMAP) parts[0].length = parts[0].end - parts[0].start;
    return parts;
}

host::JobSpec MemberJob(const Member& m) {
    host::JobSpec j = BaseJob(m.id, kSpan, kStandard);
    j.lastBlock = kSpan - 1;
    j.values["SMP Partition Number"] = kParts.size();
    for (std::size_t p = 0; p < kParts.size(); ++p) {
        const std::string n = "SMP Partition " + std::to_string(p + 1);
        j.values[n + " Start"] = kParts[p].start * kPages;
        j.values[n + " End"] = kParts[p].end * kPages + kPages - 1;
        // Lengths in pages round up to whole blocks.
        j.values[n + " Length"] = kParts[p].length * kPages - (p == 1 ? 63 : 0);
    }
    if (m.pairs) {
        j.values["SWP: Special Range Start Block"] = kPairs.first;
        j.values["SWP: Special Range End Block"] = kPairs.last;
    }
    return j;
}

std::vector<uint32_t> RandomBad(std::mt19937& rng, const std::vector<Part>& parts) {
    std::set<uint32_t> bad;
    for (const Part& p : parts) {
        const uint32_t reserve = p.end - p.start + 1 - p.length;
        const uint32_t edges[] = {p.start, p.end, p.start + p.length - 1, p.start + p.length};
        for (uint32_t k = rng() % (reserve + 2); k > 0; --k) {  // now and then one over
            const uint32_t b = rng() % 2 == 0 ? edges[rng() % 4] : p.start + rng() % (p.end - p.start + 1);
            bad.insert(b);
            if (rng() % 4 == 0 && b < p.end) bad.insert(b + 1);  // a run
        }
    }
    if (rng() % 2 == 0) bad.insert(12 + rng() % 2);
    if (rng() % 3 == 0) bad.insert(36 + rng() % 4);
    if (rng() % 2 == 0) bad.insert(1);
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

// Physical block -> image block of one socket, from the rule.
std::vector<int64_t> Expected(const Member& m, const std::set<uint32_t>& bad, const std::vector<uint64_t>& map) {
    std::vector<int64_t> l(kSpan, kErased);
    for (const Part& p : Laid(m))
        for (uint32_t b = p.start; b < p.start + p.length; ++b)
            if (map[b] < kSpan) l[map[b]] = m.kind == Member::OMAP && b <= kParts[0].end ? 0 : b;
    // The no-OMAP member also programs partition 1's reserve with its own image blocks, as far
    // as they stay inside the partition.
    if (m.kind == Member::NO_OMAP)
        for (uint32_t b = kParts[0].start + kParts[0].length; b <= kParts[0].end; ++b)
            if (map[b] <= kParts[0].end) l[map[b]] = b;
    for (uint32_t b : bad) l[b] = kFactoryBad;
    return l;
}

class MemberJobs : public ::testing::TestWithParam<std::tuple<Member, uint32_t>> {};

TEST_P(MemberJobs, EachSocketsPartitionsSkipItsOwnBadBlocksAndReadGivesThemBack) {
    const Member& m = std::get<0>(GetParam());
    host::JobSpec j = MemberJob(m);
    std::mt19937 rng(std::get<1>(GetParam()));
    for (auto& s : j.board.sockets) s.badBlocks = RandomBad(rng, Laid(m));
    std::vector<uint8_t> devices[4];
    bool fits[4];
    std::vector<uint64_t> maps[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            const std::set<uint32_t> bad = BadSet(j, socket);
            maps[socket - 1] = smptest::SmpMap(Laid(m), bad, kSpan, m.pairs ? kPairs : smptest::Range{});
            fits[socket - 1] = smptest::Fits(Laid(m), bad, maps[socket - 1]);
            EXPECT_EQ(r.sockets[socket - 1].passed, fits[socket - 1]) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
            if (!fits[socket - 1]) {
                // The scheme's own message, naming the socket.
                bool named = false;
                for (int p = 0; p < 3; ++p)
                    named |= Logged(r, "Not enough blocks in partition " + std::to_string(p) + " on DUT" +
                                           std::to_string(socket) + " \n");
                EXPECT_TRUE(named);
                continue;
            }
            ExpectLayout(run, socket, j.image, Expected(m, bad, maps[socket - 1]));
        }
        // The blocks outside the partitions: taken out of the list by the reference members,
        // left out by the engine (no physical block) for the others.
        for (uint32_t b : {0u, 13u, 39u})
            EXPECT_EQ(std::any_of(r.eventLog.begin(), r.eventLog.end(),
                                  [&](const std::string& l) {
                                      return l.rfind("Block " + std::to_string(b) + " left out on socket(s) ", 0) == 0;
                                  }),
                      m.kind != Member::REFERENCE)
                << b;
    }
    // Read back from the first socket that fits, into a cleared buffer.
    int from = 0;
    for (int d = 3; d >= 0 && from == 0; --d)
        if (fits[d]) from = d + 1;
    if (from == 0) return;
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    std::fill(rj.image.begin(), rj.image.end(), 0);
    for (int socket = 1; socket <= 4; ++socket)
        if (socket != from) rj.board.sockets[socket - 1].populated = false;
    host::JobRunner reader(rj);
    reader.Device(from).Import(devices[from - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    EXPECT_EQ(OpOf(rr, JobOp::Read)->result, 0);
    for (const Part& p : Laid(m))
        for (uint32_t l = p.start; l < p.start + p.length; ++l) {
            const uint32_t source = m.kind == Member::OMAP && l <= kParts[0].end ? 0 : l;
            for (uint32_t pg = 0; pg < kPages; ++pg) {
                const std::size_t want = (static_cast<std::size_t>(source) * kPages + pg) * kPageBytes;
                const std::size_t at = (static_cast<std::size_t>(l) * kPages + pg) * kPageBytes;
                ASSERT_TRUE(std::equal(&j.image[want], &j.image[want] + kPageBytes, &reader.Host().Image()[at]))
                    << "logical block " << l << " page " << pg << " (socket " << from << " block "
                    << maps[from - 1][l] << ")";
            }
        }
}

std::string MemberName(const ::testing::TestParamInfo<std::tuple<Member, uint32_t>>& i) {
    return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, MemberJobs,
                         ::testing::Combine(::testing::ValuesIn(kMembers), ::testing::Values(3u, 77u, 4242u)),
                         MemberName);

class MemberFullPartition : public ::testing::TestWithParam<Member> {};

TEST_P(MemberFullPartition, FailsThatSocketOnlyWithTheSchemesMessage) {
    const Member& m = GetParam();
    host::JobSpec j = MemberJob(m);
    j.board.sockets[0].badBlocks = {3};
    j.board.sockets[1].badBlocks = {};
    j.board.sockets[2].badBlocks = {27, 28, 29, 30, 31};  // partition 3 (index 2) holds 4 spare blocks
    j.board.sockets[3].badBlocks = {25, 26};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 2 on DUT3 \n"));
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        EXPECT_EQ(r.sockets[socket - 1].passed, socket != 3) << r.sockets[socket - 1].failedOp;
        ExpectNoBadBlockWrites(run, socket);
        if (socket == 3) {
            EXPECT_EQ(r.sockets[2].devOp, AlgorithmTypes::READ);
            continue;
        }
        const std::set<uint32_t> bad = BadSet(j, socket);
        ExpectLayout(run, socket, j.image,
                     Expected(m, bad, smptest::SmpMap(Laid(m), bad, kSpan, m.pairs ? kPairs : smptest::Range{})));
    }
}

std::string Plain(const ::testing::TestParamInfo<Member>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Jobs, MemberFullPartition, ::testing::ValuesIn(kMembers), Plain);

}  // namespace
