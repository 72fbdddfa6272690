// Whole jobs of the v2.1 partition layout with a data offset (ids 115 and 266) and of its
// L300 variant (id 182): each socket with its own random bad blocks, the image's data
// windows where the rule puts them, read back, and sockets failed by their partitions or
// by block 7.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kSpan = 32;
constexpr uint32_t kOffset = 2;  // blocks of image before the data
// Windows (image blocks): 4-8, 12-20 (one past partition 1's End), 22-28; partition 3 is
// unused but gives a Length.
const std::vector<Part> kParts = {{2, 9, 5}, {10, 19, 9}, {20, 29, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu, 5}};

void AddSettings(host::JobSpec& j) {
    j.values["QMP Max Partitions"] = kParts.size();
    j.values["QMP Data Offset"] = kOffset * kPages * kPageBytes;
    for (std::size_t p = 0; p < kParts.size(); ++p) {
        const std::string i = "QMP Partition " + std::to_string(p);
        j.values[i + " Start"] = kParts[p].start;
        j.values[i + " End"] = kParts[p].end;
        j.values[i + " Length"] = kParts[p].length;
    }
}

// Image block b of a used partition's window goes to the (b - Start - offset)-th good block
// from the partition's Start; the L300 variant lays partition 0 block for block.
std::vector<int64_t> Layout(unsigned long id, const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(kSpan, kErased);
    for (std::size_t p = 0; p < kParts.size(); ++p) {
        const Part& part = kParts[p];
        if (part.start == 0xFFFFFFFFu) continue;
        uint32_t phys = part.start;
        for (uint32_t b = part.start + kOffset; b < part.start + part.length + kOffset; ++b, ++phys) {
            if (id == 182 && p == 0) {
                l[b - kOffset] = b;
                continue;
            }
            while (bad.count(phys) != 0) ++phys;
            l[phys] = b;
        }
    }
    for (uint32_t b : bad) l[b] = kFactoryBad;
    return l;
}

std::vector<uint32_t> RandomBad(std::mt19937& rng, unsigned long id) {
    std::set<uint32_t> bad;
    for (std::size_t p = 0; p < 3; ++p) {
        const Part& part = kParts[p];
        if (id == 182 && p == 0) continue;  // laid block for block: covered at the harness
        const uint32_t reserve = part.end - part.start + 1 - part.length - (p == 1 ? 1 : 0);
        const uint32_t from = id == 182 ? part.start : part.start - kOffset;  // below Start too
        for (uint32_t k = rng() % (reserve + 1); k > 0; --k) {
            const uint32_t b = rng() % 2 ? part.start + rng() % (part.end - part.start + 1) : from + rng() % 3;
            bad.insert(b);
        }
    }
    bad.erase(7);
    bad.erase(0);
    // Counted against the partition a block lies in.
    std::set<uint32_t> kept;
    uint32_t per[3] = {};
    for (uint32_t b : bad) {
        const std::size_t p = b < 10 ? 0 : b < 20 ? 1 : 2;
        const uint32_t reserve = kParts[p].end - kParts[p].start + 1 - kParts[p].length;
        if (b < kParts[p].start || per[p] < reserve - (p == 1 ? 0 : 0)) {
            kept.insert(b);
            if (b >= kParts[p].start) ++per[p];
        }
    }
    return std::vector<uint32_t>(kept.begin(), kept.end());
}

host::JobSpec Job(unsigned long id, uint32_t seed) {
    host::JobSpec j = BaseJob(id, kSpan, kStandard);
    AddSettings(j);
    j.lastBlock = kSpan - 1;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) s.badBlocks = RandomBad(rng, id);
    return j;
}

class Qmp21Jobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

TEST_P(Qmp21Jobs, EachSocketsWindowsLieWhereTheRulePutsThemAndReadGivesThemBack) {
    const unsigned long id = std::get<0>(GetParam());
    host::JobSpec j = Job(id, std::get<1>(GetParam()));
    std::size_t bad = 0;
    for (const auto& s : j.board.sockets) bad += s.badBlocks.size();
    ASSERT_GT(bad, 2u) << "the seed gives the sockets too few bad blocks";
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            ExpectLayout(run, socket, j.image, Layout(id, BadSet(j, socket)));
            ExpectNoBadBlockWrites(run, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
    }
    host::JobSpec rj = j;
    rj.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    std::fill(rj.image.begin(), rj.image.end(), 0);
    host::JobRunner reader(rj);
    for (int socket = 1; socket <= 4; ++socket) reader.Device(socket).Import(devices[socket - 1]);
    host::JobResult rr = reader.Run();
    ASSERT_TRUE(rr.errors.empty()) << rr.errors[0];
    EXPECT_EQ(OpOf(rr, JobOp::Read)->result, 0);
    const std::vector<int64_t> l4 = Layout(id, BadSet(j, 4));
    for (uint32_t phys = 0; phys < kSpan; ++phys) {
        if (l4[phys] < 0) continue;
        const std::size_t at = static_cast<std::size_t>(l4[phys]) * kPages * kPageBytes;
        EXPECT_TRUE(std::equal(&j.image[at], &j.image[at] + kPages * kPageBytes, &reader.Host().Image()[at]))
            << "image block " << l4[phys] << " read from socket 4 block " << phys;
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "id" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, Qmp21Jobs,
                         ::testing::Values(std::make_tuple(115ul, 1u), std::make_tuple(115ul, 77u),
                                           std::make_tuple(266ul, 5u), std::make_tuple(182ul, 12u),
                                           std::make_tuple(182ul, 31u)),
                         Name);

TEST(Qmp21Job, SocketsFailedByTheirPartitionsWhileTheOthersFinish) {
    for (unsigned long id : {115ul, 182ul}) {
        SCOPED_TRACE(id);
        host::JobSpec j = Job(id, 2);
        j.board.sockets[0].badBlocks = {12};
        j.board.sockets[1].badBlocks = {12, 13};  // partition 1 has one spare block
        j.board.sockets[2].badBlocks = {7, 21};   // block 7 must be good for the L300 target
        j.board.sockets[3].badBlocks = {};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "Not enough blocks in partition 1 on DUT2 \n"));
        EXPECT_EQ(Logged(r, "Block#7 is bad on DUT3 \n"), id == 182);
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            const bool fails = socket == 2 || (socket == 3 && id == 182);
            EXPECT_EQ(r.sockets[socket - 1].passed, !fails) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            if (!fails) ExpectLayout(run, socket, j.image, Layout(id, BadSet(j, socket)));
        }
    }
}

}  // namespace
