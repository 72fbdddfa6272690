// Whole jobs of the U-Boot multiple-partition scheme on four sockets, each with its own
// random bad-block map: the partitions against the layout their rule gives, the table
// pages read back by the test's reader, a second job on the programmed devices, and the
// sockets the table area fails.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "UbootTableReader.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr unsigned long kId = 184;
constexpr uint32_t kN = board::kNandBlocks;
// The job covers the device's last 32 blocks, where the table area is: the image starts
// there and the host selects only these blocks.
constexpr uint32_t kFirst = kN - 32;
constexpr uint32_t kImageBlocks = kN - kFirst;
constexpr uint32_t kTableArea = kN - 4;  // the last four blocks must be good
// Data 4065-4071 with reserve 4072-4075, data 4076-4084 with reserve 4085-4087; 4064 and
// 4088-4091 belong to no partition.
const std::vector<Part> kParts = {{kFirst + 1, kFirst + 11, 7}, {kFirst + 12, kFirst + 23, 9}};

void AddPartitions(host::JobSpec& j, const std::vector<Part>& parts) {
    for (int p = 0; p < 16; ++p) {
        const std::string n = std::to_string(p + 1);
        const bool used = p < static_cast<int>(parts.size());
        j.values["QMP Partition " + n + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        j.values["QMP Partition " + n + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        j.values["QMP Partition " + n + " Length"] = used ? parts[p].length : 0;
    }
}

// Per socket: up to its reserve in each partition, edges likely, and a few outside the
// partitions, at the device's end below the table area among them.
std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    for (const Part& p : kParts) {
        const uint32_t reserve = p.end - p.start + 1 - p.length;
        const uint32_t n = rng() % (reserve + 1);
        const uint32_t edges[] = {p.start, p.end, p.start + p.length - 1, p.start + p.length};
        for (uint32_t k = 0; k < n; ++k)
            bad.insert(rng() % 2 == 0 ? edges[rng() % 4] : p.start + rng() % (p.end - p.start + 1));
    }
    for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kFirst + 24 + rng() % (kTableArea - kFirst - 24));
    if (rng() % 3 == 0) bad.insert(kFirst);
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

host::JobSpec UbootJob(unsigned long detection, uint32_t seed) {
    host::JobSpec j = BaseJob(kId, kImageBlocks, kStandard);
    AddPartitions(j, kParts);
    j.values["bad block detection"] = detection;
    j.imageAtBlock = kFirst;
    j.imageFirstBlock = kFirst;
    j.firstBlock = kFirst;
    j.lastBlock = kN - 1;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) s.badBlocks = RandomBad(rng);
    return j;
}

// Physical block (from kFirst) -> image block (from the image's start) or erased or bad.
std::vector<int64_t> WindowLayout(const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(kTableArea + 2 - kFirst, kErased);
    const std::vector<uint32_t> map = PartitionMap(kParts, bad, kN);
    for (const Part& p : kParts)
        for (uint32_t b = p.start; b < p.start + p.length; ++b)
            if (map[b] - kFirst < l.size()) l[map[b] - kFirst] = b - kFirst;
    for (uint32_t b : bad)
        if (b - kFirst < l.size()) l[b - kFirst] = kFactoryBad;
    return l;
}

// Every socket that passed: the partitions where the rule puts them, erased elsewhere,
// bad blocks untouched, and the two table pages naming exactly its bad blocks.
void ExpectDevices(host::JobRunner& run, const host::JobSpec& j, const host::JobResult& r) {
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        ExpectNoBadBlockWrites(run, socket);
        if (!r.sockets[socket - 1].passed) continue;
        const std::set<uint32_t> bad = BadSet(j, socket);
        ExpectLayout(run, socket, j.image, WindowLayout(bad), kFirst);
        for (uint32_t blk : {kN - 1, kN - 2}) {
            const board::NandPage p0 = run.Device(socket).PageGet(blk, 0);
            const multipartition::UbootTable t = multipartition::ReadUbootTable(p0.data(), kN);
            EXPECT_EQ(t.problem, "") << "block " << blk;
            EXPECT_EQ(t.magic, blk == kN - 1 ? "Bbt0" : "1tbB");
            EXPECT_EQ(t.version, 1);
            EXPECT_EQ(t.bad, bad) << "block " << blk;
            for (uint32_t p = 1; p < kPages; ++p) {
                const board::NandPage got = run.Device(socket).PageGet(blk, p);
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "block " << blk << " page " << p;
            }
        }
    }
}

class UbootJobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

TEST_P(UbootJobs, EachSocketGetsItsPartitionsAndItsTableAndASecondJobFindsTheSame) {
    const unsigned long detection = std::get<0>(GetParam());
    host::JobSpec j = UbootJob(detection, std::get<1>(GetParam()));
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int s = 1; s <= 4; ++s) EXPECT_TRUE(r.sockets[s - 1].passed) << s << " " << r.sockets[s - 1].failedOp;
        ExpectDevices(run, j, r);
        for (int s = 1; s <= 4; ++s) devices[s - 1] = run.Device(s).Export(kFirst, kN - kFirst);
    }
    // The programmed devices again: the page check must see the factory marks and nothing
    // of the image or the tables.
    host::JobRunner again(j);
    for (int s = 1; s <= 4; ++s) again.Device(s).Import(devices[s - 1], kFirst);
    host::JobResult r = again.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(r.sockets[s - 1].passed) << s << " " << r.sockets[s - 1].failedOp;
    ExpectDevices(again, j, r);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "detection" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

// The factory-mark scan (0), the scheme's page check (1), and the page check with the scan
// to fall back on (2), which the page check never needs.
INSTANTIATE_TEST_SUITE_P(Jobs, UbootJobs,
                         ::testing::Values(std::make_tuple(0ul, 7u), std::make_tuple(0ul, 1013u),
                                           std::make_tuple(1ul, 20261231u), std::make_tuple(2ul, 1013u)),
                         Name);

TEST(UbootJob, SocketsFailedByTheTableAreaOrAFullPartitionWhileTheOthersFinish) {
    host::JobSpec j = UbootJob(0, 99);
    j.board.sockets[0].badBlocks = {kFirst + 5};
    j.board.sockets[1].badBlocks = {kFirst + 3, kN - 3};  // table area, not a table block
    // Partition 1 has 3 spare blocks.
    j.board.sockets[2].badBlocks = {kFirst + 12, kFirst + 13, kFirst + 14, kFirst + 15};
    j.board.sockets[3].badBlocks = {kFirst + 25, kTableArea - 1};  // just below the table area
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Device failed due to bad block in table area: skt:2 blkNum:4093"));
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 1 on DUT3 \n"));
    EXPECT_TRUE(r.sockets[0].passed);
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].devOp, AlgorithmTypes::DEV_OP_BBM_ANALYSIS);
    EXPECT_FALSE(r.sockets[2].passed);
    EXPECT_EQ(r.sockets[2].devOp, AlgorithmTypes::READ);
    EXPECT_TRUE(r.sockets[3].passed);
    ExpectDevices(run, j, r);
}

}  // namespace
