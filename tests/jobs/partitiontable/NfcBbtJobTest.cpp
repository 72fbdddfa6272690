// Whole jobs of the i.MX35 NFC table scheme (id 220) in the device's last 32 blocks: two
// skipping partitions and the table area per socket, the table copies decoded by the test's
// reader, a second job that reads the tables back with each detection setting, a fresh
// device among re-programmed ones, and a socket whose partition runs out of blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "NfcRule.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr unsigned long kId = 220;
constexpr uint32_t kN = board::kNandBlocks;
constexpr uint32_t kFirst = kN - 32;
// Each entry gives the first block, the last block and the blocks needed: 9 of 12, 12 of 16 and 2
// of 4, which leaves 3, 4 and 2 spare. The last range is the table area, whose two needed blocks
// are the two table copies.
const std::vector<nfc::Part> kParts = {{kFirst, kFirst + 11, 9}, {kFirst + 12, kN - 5, 12}, {kN - 4, kN - 1, 2}};

host::JobSpec NfcJob(unsigned long detection, const Fpga& f = kStandard) {
    host::JobSpec j = BaseJob(kId, kN - kFirst, f);
    nfc::PartitionSettings(j.values, kParts);
    j.values["bad block detection"] = detection;
    j.values["Debug Messages in Eventlog"] = 0;
    // The image's first block belongs to device block kFirst, so every lookup in j.image has to
    // subtract kFirst from the logical block number.
    j.imageAtBlock = kFirst;
    j.imageFirstBlock = kFirst;
    j.firstBlock = kFirst;
    j.lastBlock = kN - 1;
    return j;
}

// The draws stay within the spare blocks of each range (at most 2 of 3, 3 of 4 and 2 of 2), so no
// seed can make a socket run out of blocks. One generator runs on through the sockets, which gives
// each its own draws while the seed keeps them repeatable.
void RandomBad(host::JobSpec& j, uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kFirst + rng() % 12);
        for (uint32_t k = rng() % 4; k > 0; --k) bad.insert(kFirst + 12 + rng() % 16);
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kN - 4 + rng() % 4);
        if (rng() % 2) bad.insert(2048 + rng() % 1000);  // in the table's second sector pair
        s.badBlocks.assign(bad.begin(), bad.end());
    }
}

// Every block of the window as the rule has it, the table copies' page 0 by the reader.
void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    // map goes from logical to physical block, with kNone for a logical block that found no place.
    // The layout below is the reverse: it is indexed by physical block and holds the image block
    // expected there.
    const std::vector<uint32_t> map = nfc::Map(kParts, true, true, bad, kN);
    std::vector<int64_t> layout(kN - kFirst, kErased);
    for (uint32_t l : nfc::Programmed(kParts, true, true))
        if (map[l] != nfc::kNone && map[l] >= kFirst && map[l] < kN) layout[map[l] - kFirst] = l - kFirst;
    // Bad blocks around 2048 to 3047 lie below the window. They must appear in the tables but have
    // no slot here, and the unsigned subtraction would wrap for them.
    for (uint32_t b : bad)
        if (b >= kFirst) layout[b - kFirst] = kFactoryBad;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        // Copy 0 belongs to logical block 4095 and copy 1 to 4094; bad blocks in the table area
        // can put either at another physical block.
        const uint32_t at = map[kN - 1 - copy];
        if (at == nfc::kNone) continue;
        const board::NandPage page = run.Device(socket).PageGet(at, 0);
        const nfc::Table t = nfc::ReadImx35(page.data(), kN);
        EXPECT_EQ(t.problem, "") << "block " << at;
        EXPECT_EQ(t.magic, copy == 0 ? "Bbt0" : "1tbB") << "block " << at;
        // The table has to list the whole device's bad blocks, including those outside the
        // programmed window.
        EXPECT_EQ(t.bad, bad) << "block " << at;
        // Pages 1-63 carry the image's pages of the logical block.
        for (uint32_t p = 1; p < kPages; ++p) {
            const board::NandPage got = run.Device(socket).PageGet(at, p);
            // Copy 0 is logical block 4095, which is image block 4095 - 4064 = 31, so its page 1
            // is image page 31 * 64 + 1 = 1985.
            const uint8_t* want = &j.image[(static_cast<std::size_t>(kN - 1 - copy - kFirst) * kPages + p) * kPageBytes];
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want)) << "block " << at << " page " << p;
        }
        // The value marks a block already checked here. Its page 0 holds a table instead of the
        // image's page, so a comparison of the whole block with the image would fail.
        layout[at - kFirst] = kErased - 1;
    }
    // Blocks go in one at a time, each as a layout of length one, so that the marked table blocks
    // can be left out.
    for (uint32_t i = 0; i < layout.size(); ++i)
        if (layout[i] != kErased - 1) ExpectLayout(run, socket, j.image, std::vector<int64_t>{layout[i]}, kFirst + i);
}

std::vector<uint8_t> Export(host::JobRunner& run, int socket) { return run.Device(socket).Export(kFirst, kN - kFirst); }

// The parameters are the second job's detection setting and the seed of the bad blocks; the first
// job runs with detection 0 in each case.
class NfcJobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

TEST_P(NfcJobs, EachSocketHoldsItsLayoutAndTablesAndASecondJobReadsThemBack) {
    const unsigned long second = std::get<0>(GetParam());
    host::JobSpec j = NfcJob(0);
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
            ExpectDevice(run, j, socket);
            devices[socket - 1] = Export(run, socket);
        }
    }
    // The second power-up reads the tables from page 0 of the last four blocks.
    host::JobSpec again = j;
    // The spec keeps the first job's bad blocks. That matters for those below kFirst, since the
    // exported window does not cover them.
    again.values["bad block detection"] = second;
    host::JobRunner run(again);
    // The import has to come before Run, whose power-up already looks for the tables.
    for (int s = 1; s <= 4; ++s) run.Device(s).Import(devices[s - 1], kFirst);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    // The comparison works both ways: with detection 0 the message must be missing even though
    // sound tables are on the devices.
    EXPECT_EQ(Logged(r, "BBM Use BBMARK_TABLE BB mark style\n"), second != 0);
    EXPECT_FALSE(Logged(r, "As error met"));
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("second job, socket " + std::to_string(socket));
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        ExpectNoBadBlockWrites(run, socket);
        ExpectDevice(run, again, socket);
    }
}

// Both values go into the name because detection 1 occurs with two seeds and GoogleTest needs
// unique names.
std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "detection" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, NfcJobs,
                         ::testing::Values(std::make_tuple(0ul, 3u), std::make_tuple(1ul, 5u),
                                           std::make_tuple(2ul, 8u), std::make_tuple(1ul, 13u)),
                         Name);

TEST(NfcJob, FreshDevicesWithTableDetection) {
    for (unsigned long detection : {1ul, 2ul}) {
        SCOPED_TRACE(detection);
        host::JobSpec j = NfcJob(detection);
        j.board.sockets[2].badBlocks = {kFirst + 3, kN - 1};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        // 1 trusts the tables alone: none is there, every socket fails the power-up; 2 scans.
        if (detection == 1) {
            // All four sockets fail, yet the job reports a single error.
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_TRUE(Logged(r, "BB mark style As error met\n"));
        } else {
            ASSERT_TRUE(r.errors.empty()) << r.errors[0];
            EXPECT_TRUE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met\n"));
        }
        // The bad-block check also runs for the refused job, while the layout is compared only
        // where the devices were programmed.
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_EQ(r.sockets[socket - 1].passed, detection == 2) << socket;
            ExpectNoBadBlockWrites(run, socket);
            if (detection == 2) ExpectDevice(run, j, socket);
        }
    }
}

// A fresh device put among re-programmed ones is failed by the scheme's rule; a socket whose
// partition has too many bad blocks is failed in the first job; the others finish.
TEST(NfcJob, SocketsFailedByTheSchemesRules) {
    host::JobSpec j = NfcJob(0, kAccelerated);
    // Five bad blocks leave 11 of the 16 where 12 are needed. The message counts partitions from 0
    // and sockets from 1, so this range is partition 1 on DUT1.
    j.board.sockets[0].badBlocks = {kFirst + 12, kFirst + 13, kFirst + 14, kFirst + 15, kFirst + 16};  // 5 > 16 - 12
    j.board.sockets[1].badBlocks = {kN - 1};
    j.board.sockets[3].badBlocks = {kN - 2, kFirst + 1};
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "Not enough blocks in partition 1 on DUT1 \n"));
        EXPECT_FALSE(r.sockets[0].passed);
        EXPECT_EQ(r.sockets[0].devOp, AlgorithmTypes::READ);
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            ExpectNoBadBlockWrites(run, socket);
            // Socket 1 has no finished layout to compare or export, so devices[0] stays empty and
            // the import loop below starts at socket 2.
            if (socket == 1) continue;
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, socket);
            devices[socket - 1] = Export(run, socket);
        }
    }
    host::JobSpec again = j;
    again.values["bad block detection"] = 1;
    // One bad block fits easily into the first partition's three spares, so this socket can fail
    // only for being fresh among programmed devices, not for lack of blocks.
    again.board.sockets[0].badBlocks = {kFirst + 2};  // a fresh device in socket 1
    host::JobRunner run(again);
    for (int s = 2; s <= 4; ++s) run.Device(s).Import(devices[s - 1], kFirst);
    host::JobResult r = run.Run();
    // The mix fails just the one socket. When every device is fresh, the same detection setting
    // ends in a job error instead.
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Fresh and Reprogram devices are mixed 3"));
    EXPECT_FALSE(r.sockets[0].passed);
    EXPECT_EQ(r.sockets[0].address, 0x4242u);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("second job, socket " + std::to_string(socket));
        ExpectNoBadBlockWrites(run, socket);
        if (socket == 1) continue;
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        ExpectDevice(run, again, socket);
    }
}

}  // namespace
