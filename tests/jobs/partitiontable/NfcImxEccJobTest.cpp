// Whole jobs of the i.MX27 NFC table scheme (ids 173 and 270) in the device's last 32
// blocks: the table page built per socket from the image's page, decoded by the test's
// reader (the table holds blocks 0-2047 only), and a second job with each detection
// setting: the table cannot describe this device, so 1 stops and 2 scans.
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

constexpr uint32_t kN = board::kNandBlocks;
// With 4096 blocks this is 4064, past the 2048 blocks the table can hold, so a bad block in the
// job's range can never appear in it.
constexpr uint32_t kFirst = kN - 32;
constexpr uint32_t kQ = 512;
// Inclusive start, inclusive end, then blocks to program. The spare blocks are 3 of 12 and 4 of
// 16; the last entry is the table area, where the table takes the highest good block.
const std::vector<nfc::Part> kParts = {{kFirst, kFirst + 11, 9}, {kFirst + 12, kN - 5, 12}, {kN - 4, kN - 1, 2}};

host::JobSpec ImxJob(unsigned long id, unsigned long detection) {
    host::JobSpec j = BaseJob(id, kN - kFirst, kStandard);
    nfc::PartitionSettings(j.values, kParts);
    j.values["bad block detection"] = detection;
    // The image's last block carries the table page's signature.
    const std::size_t at = static_cast<std::size_t>(kN - 1 - kFirst) * kBlockBytes;
    const uint8_t sig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::copy(sig, sig + 6, j.image.begin() + static_cast<std::ptrdiff_t>(at));
    // The image covers just the tested range, so image block 0 belongs to device block kFirst.
    // ExpectDevice relies on this offset when it turns a logical block into an image block.
    j.imageAtBlock = kFirst;
    j.imageFirstBlock = kFirst;
    j.firstBlock = kFirst;
    j.lastBlock = kN - 1;
    return j;
}

// Gives each socket its own bad blocks, repeatable from the seed. The counts stay within the
// reserves: at most 2, 3 and 2 bad blocks in the three partitions, and duplicates only lower them.
// So a correct job passes on every socket.
void RandomBad(host::JobSpec& j, uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kFirst + rng() % 12);
        for (uint32_t k = rng() % 4; k > 0; --k) bad.insert(kFirst + 12 + rng() % 16);
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(kN - 4 + rng() % 4);
        if (rng() % 2) bad.insert(100 + rng() % 1900);  // one the table holds
        s.badBlocks.assign(bad.begin(), bad.end());
    }
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    const std::set<uint32_t> bad = BadSet(j, socket);
    const std::vector<uint32_t> map = nfc::Map(kParts, true, false, bad, kN);
    std::vector<int64_t> layout(kN - kFirst, kErased);
    // A table area block can have no place of its own. If kN - 1 is bad, the table moves to kN - 2
    // and logical block kN - 2 maps to kNone, so its image block is not expected anywhere.
    for (uint32_t l : nfc::Programmed(kParts, true, true))
        if (map[l] != nfc::kNone && map[l] >= kFirst && map[l] < kN) layout[map[l] - kFirst] = l - kFirst;
    // Runs after the programmed blocks are entered; blocks below kFirst are skipped because the
    // unsigned subtraction would wrap.
    for (uint32_t b : bad)
        if (b >= kFirst) layout[b - kFirst] = kFactoryBad;
    const uint32_t at = map[kN - 1];
    // A fatal assertion leaves only this helper, before the block number is used as an index; the
    // calling test carries on.
    ASSERT_NE(at, nfc::kNone);
    const board::NandPage page = run.Device(socket).PageGet(at, 0);
    const nfc::Table t = nfc::ReadImxEcc(page.data(), kQ, kN);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.magic, "Bbt0");
    // Of the generated bad blocks only the one drawn from 100 to 1999 can pass this filter.
    std::set<uint32_t> held;
    for (uint32_t b : bad)
        if (b < 4 * kQ) held.insert(b);
    EXPECT_EQ(t.bad, held);
    const uint8_t* img = &j.image[static_cast<std::size_t>(kN - 1 - kFirst) * kBlockBytes];
    // The first 523 bytes are built by the scheme: 512 of table, 6 of signature and version, 3 and
    // 2 of codes. From there on the page must equal the image.
    EXPECT_TRUE(std::equal(page.begin() + kQ + 11, page.end(), img + kQ + 11)) << "the image page's rest";
    for (uint32_t p = 1; p < kPages; ++p) {
        const board::NandPage got = run.Device(socket).PageGet(at, p);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), img + p * kPageBytes)) << "page " << p;
    }
    // The table block was compared above and its page 0 differs from the image, so it is marked to
    // be left out of the layout check.
    layout[at - kFirst] = kErased - 1;
    for (uint32_t i = 0; i < layout.size(); ++i)
        if (layout[i] != kErased - 1) ExpectLayout(run, socket, j.image, std::vector<int64_t>{layout[i]}, kFirst + i);
}

class ImxJobs : public ::testing::TestWithParam<std::tuple<unsigned long, unsigned long, uint32_t>> {};

TEST_P(ImxJobs, TablesPerSocketAndTheSecondJob) {
    const unsigned long id = std::get<0>(GetParam());
    const unsigned long second = std::get<1>(GetParam());
    host::JobSpec j = ImxJob(id, 0);
    RandomBad(j, std::get<2>(GetParam()));
    // Raw contents after the first job, kept because that runner is gone when the second starts.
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
            devices[socket - 1] = run.Device(socket).Export(kFirst, kN - kFirst);
        }
    }
    // Copied after RandomBad, so the second job sees the same bad blocks as the devices it
    // imports.
    host::JobSpec again = j;
    again.values["bad block detection"] = second;
    host::JobRunner run(again);
    for (int s = 1; s <= 4; ++s) run.Device(s).Import(devices[s - 1], kFirst);
    host::JobResult r = run.Run();
    if (second == 1) {
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_TRUE(Logged(r, "BB mark style As error met\n"));
    } else {
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    }
    // The message must appear for both table settings and be absent for 0, where the table is not
    // consulted.
    EXPECT_EQ(Logged(r, "BB-TABLE holds blocks 0 to 2047 of 4096 only: not taken as the device's bad blocks."),
              second != 0);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("second job, socket " + std::to_string(socket));
        EXPECT_EQ(r.sockets[socket - 1].passed, second != 1) << r.sockets[socket - 1].failedOp;
        ExpectNoBadBlockWrites(run, socket);
        // Setting 1 ends in an error, so only the absence of writes to bad blocks is checked
        // there.
        if (second != 1) ExpectDevice(run, again, socket);
    }
}

// Test names must be unique and may hold only letters, digits and underscores, as in
// id173_detection0_seed2.
std::string Name(const ::testing::TestParamInfo<std::tuple<unsigned long, unsigned long, uint32_t>>& i) {
    return "id" + std::to_string(std::get<0>(i.param)) + "_detection" + std::to_string(std::get<1>(i.param)) +
           "_seed" + std::to_string(std::get<2>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, ImxJobs,
                         ::testing::Values(std::make_tuple(173ul, 0ul, 2u), std::make_tuple(173ul, 1ul, 6u),
                                           std::make_tuple(173ul, 2ul, 7u), std::make_tuple(270ul, 2ul, 9u)),
                         Name);

TEST(ImxJob, FreshDevicesWithTableDetection) {
    for (unsigned long detection : {1ul, 2ul}) {
        SCOPED_TRACE(detection);
        host::JobSpec j = ImxJob(173, detection);
        // Socket 2 loses the last block, so its table is expected on kN - 2. In the middle
        // partition, logical block kFirst + 14 and those after it move up by one.
        j.board.sockets[1].badBlocks = {kFirst + 14, kN - 1};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        EXPECT_EQ(r.errors.size(), detection == 1 ? 1u : 0u);
        EXPECT_TRUE(Logged(r, detection == 1 ? "BB mark style As error met\n" : "Use BBMARK_DEFAULT BB mark style As error met\n"));
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_EQ(r.sockets[socket - 1].passed, detection == 2) << socket;
            ExpectNoBadBlockWrites(run, socket);
            if (detection == 2) ExpectDevice(run, j, socket);
        }
    }
}

}  // namespace
