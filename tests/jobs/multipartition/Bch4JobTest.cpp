// Whole jobs of the multiple-style scheme with the flash bad-block table (id 249) in the
// device's last 32 blocks: the boot area's groups and the skipping partition per socket, the
// two table copies read back by the test's reader, a second job that reads the table back
// (and keeps or bumps the version), each detection setting, and the reserved range's limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Bch4TableReader.h"
#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr unsigned long kId = 249;
constexpr uint32_t kN = board::kNandBlocks;
constexpr uint32_t kFirst = kN - 32;
// Groups of 3 blocks in 4064-4069 (all data), a skipping partition 4070-4085 (data 4070-4081);
// the table's reserved range is 4092-4095, its copies at the highest two good blocks there.
constexpr uint32_t kBootStart = kFirst, kBootSize = 6;
constexpr uint32_t kSkipStart = kFirst + 6, kSkipLength = 12, kSkipSize = 16;
constexpr uint32_t kReservedLow = kN - 4;

host::JobSpec TableJob(unsigned long detection) {
    host::JobSpec j = BaseJob(kId, kN - kFirst, kStandard);
    j.values["ALG_MBBS: Partition 0 Start"] = kBootStart;
    j.values["ALG_MBBS: Partition 0 Length"] = kBootSize;
    j.values["ALG_MBBS: Partition 0 Size"] = kBootSize;
    j.values["ALG_MBBS: Partition 1 Start"] = kSkipStart;
    j.values["ALG_MBBS: Partition 1 Length"] = kSkipLength;
    j.values["ALG_MBBS: Partition 1 Size"] = kSkipSize;
    j.values["bad block detection"] = detection;
    j.imageAtBlock = kFirst;
    j.imageFirstBlock = kFirst;
    j.firstBlock = kFirst;
    j.lastBlock = kN - 1;
    return j;
}

void RandomBad(host::JobSpec& j, uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        if (rng() % 2) bad.insert(kBootStart + rng() % kBootSize);  // one per group at most below
        for (uint32_t k = rng() % 5; k > 0; --k) bad.insert(kSkipStart + rng() % kSkipSize);
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kReservedLow + rng() % 4);
        if (rng() % 2) bad.insert(kSkipStart + kSkipSize + rng() % 6);  // between the two
        s.badBlocks.assign(bad.begin(), bad.end());
    }
}

struct Copies {
    uint32_t main = 0xFFFFFFFFu, mirror = 0xFFFFFFFFu;
};
Copies TableBlocks(const std::set<uint32_t>& bad) {
    Copies c;
    for (uint32_t b = kN - 1; b >= kReservedLow; --b) {
        if (bad.count(b) != 0) continue;
        if (c.main == 0xFFFFFFFFu)
            c.main = b;
        else if (c.mirror == 0xFFFFFFFFu)
            c.mirror = b;
    }
    return c;
}

// Physical block (from kFirst) -> image block (from the image's start), erased or bad; the
// table copies' blocks are checked on their own.
std::vector<int64_t> Layout(const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(kN - kFirst, kErased);
    for (uint32_t b = kBootStart; b < kBootStart + kBootSize; ++b)
        if (bad.count(b) == 0) l[b - kFirst] = b - kFirst;
    uint32_t phys = kSkipStart;
    for (uint32_t b = kSkipStart; b < kSkipStart + kSkipLength; ++b, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        l[phys - kFirst] = b - kFirst;
    }
    for (uint32_t b : bad) l[b - kFirst] = kFactoryBad;
    return l;
}

void ExpectTables(host::JobRunner& run, const host::JobSpec& j, int socket, int version) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    const Copies c = TableBlocks(bad);
    std::vector<int64_t> layout = Layout(bad);
    for (uint32_t copy : {c.main, c.mirror}) {
        if (copy == 0xFFFFFFFFu) continue;
        const multipartition::Bch4Table t = multipartition::ReadBch4Table(run.Device(socket).PageGet(copy, 0).data(), kN);
        EXPECT_EQ(t.problem, "") << "block " << copy;
        EXPECT_EQ(t.magic, copy == c.main ? "Bbt0" : "1tbB") << "block " << copy;
        EXPECT_EQ(t.version, version) << "block " << copy;
        EXPECT_EQ(t.bad, bad) << "block " << copy;
        for (uint32_t p = 1; p < kPages; ++p) {
            const board::NandPage got = run.Device(socket).PageGet(copy, p);
            ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; })) << "page " << p;
        }
        layout[copy - kFirst] = kErased - 1;  // not an erased block
    }
    // Everything else as the partitions' rules have it.
    for (uint32_t i = 0; i < layout.size(); ++i)
        if (layout[i] != kErased - 1) ExpectLayout(run, socket, j.image, std::vector<int64_t>{layout[i]}, kFirst + i);
}

class TableJobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

TEST_P(TableJobs, TablesHoldEachSocketsBadBlocksAndASecondJobReadsThemBack) {
    const unsigned long second = std::get<0>(GetParam());
    host::JobSpec j = TableJob(0);  // a fresh device has no table to read
    RandomBad(j, std::get<1>(GetParam()));
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            ExpectTables(run, j, socket, 0x00);
            devices[socket - 1] = run.Device(socket).Export(kFirst, kN - kFirst);
        }
    }
    host::JobSpec again = j;
    again.values["bad block detection"] = second;
    host::JobRunner run(again);
    for (int s = 1; s <= 4; ++s) run.Device(s).Import(devices[s - 1], kFirst);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("second job, socket " + std::to_string(socket));
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        ExpectNoBadBlockWrites(run, socket);
        // Read back, the table keeps its pairs and its version goes up by one; rebuilt from the
        // factory marks (detection 0) it starts again at 0.
        ExpectTables(run, again, socket, second == 0 ? 0x00 : 0x01);
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "detection" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, TableJobs,
                         ::testing::Values(std::make_tuple(0ul, 4u), std::make_tuple(1ul, 4u),
                                           std::make_tuple(2ul, 59u)),
                         Name);

TEST(TableJob, AFreshDeviceWithTableDetectionFailsEverySocketOrFallsBack) {
    for (unsigned long detection : {1ul, 2ul}) {
        SCOPED_TRACE(detection);
        host::JobSpec j = TableJob(detection);
        j.board.sockets[1].badBlocks = {kSkipStart + 2};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        // Detection 1 trusts the table alone: every socket fails the scan and the power-up
        // ends with the engine's error; 2 falls back to the factory marks.
        if (detection == 1) {
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_NE(r.errors[0].find("Unknown error calling BadBlockMemUpdate"), std::string::npos) << r.errors[0];
        } else {
            ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        }
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_EQ(r.sockets[socket - 1].passed, detection == 2) << socket;
            if (detection == 1) {
                EXPECT_EQ(r.sockets[socket - 1].devOp, AlgorithmTypes::DEV_OP_BBM_ANALYSIS) << socket;
            }
            ExpectNoBadBlockWrites(run, socket);
        }
        EXPECT_TRUE(Logged(r, detection == 1 ? "BB mark style As error met\n"
                                             : "Use BBMARK_DEFAULT BB mark style As error met\n"));
        if (detection == 2)
            for (int socket = 1; socket <= 4; ++socket) ExpectTables(run, j, socket, 0x00);
    }
}

TEST(TableJob, ReservedRangeLimitsCorruptedCopiesAndTheInitVersion) {
    host::JobSpec j = TableJob(0);
    j.board.sockets[0].badBlocks = {kN - 1, kN - 2, kN - 3};          // one good block: main only
    j.board.sockets[1].badBlocks = {kN - 1, kN - 2, kN - 3, kN - 4};  // none
    j.board.sockets[2].badBlocks = {kN - 2};                          // main 4095, mirror 4093
    j.board.sockets[3].badBlocks = {kBootStart + 1, kSkipStart};
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "Not enough blocks to store BBTable on SKT 2 \n"));
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            EXPECT_EQ(r.sockets[socket - 1].passed, socket != 2) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            if (socket != 2) ExpectTables(run, j, socket, 0x00);
            devices[socket - 1] = run.Device(socket).Export(kFirst, kN - kFirst);
        }
    }
    // Socket 4's main copy gets a flipped bit: the mirror is taken. The init version is set.
    board::NandPage p = board::NandPage{};
    {
        host::JobSpec again = j;
        again.values["bad block detection"] = 1;
        again.values["MBBS BCH4: BB-Table Init Version"] = 7;
        again.board.sockets[1].badBlocks = {};  // a fresh part in socket 2 has no table
        again.board.sockets[1].populated = false;
        host::JobRunner run(again);
        for (int s = 1; s <= 4; ++s) run.Device(s).Import(devices[s - 1], kFirst);
        p = run.Device(4).PageGet(kN - 1, 0);
        p[100] ^= 0x10;
        run.Device(4).PageSet(kN - 1, 0, p);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket : {1, 3, 4}) {
            SCOPED_TRACE("second job, socket " + std::to_string(socket));
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            ExpectNoBadBlockWrites(run, socket);
            ExpectTables(run, again, socket, 7);
        }
    }
}

}  // namespace
