// Whole jobs of the main-area mark check (id 219) with each of the three detection
// settings, fresh and programmed again, and of the valid page counts (id 221).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

// Blocks 0-23 are covered by each job. The images have only 20 or 21 blocks, so the layout checks
// also reach blocks beyond the image's end.
constexpr uint32_t kSpan = 24;

// Setting names count partitions from 1 while parts counts from 0, so parts[4] becomes "QMP
// Partition 5". All 16 slots are written: those beyond parts.size() get 0xFFFFFFFF as Start and
// End and 0 as Length.
void AddPartitions(host::JobSpec& j, const std::vector<Part>& parts) {
    for (int p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        const bool used = p < static_cast<int>(parts.size());
        j.values[n + " Start"] = used ? parts[p].start : 0xFFFFFFFFul;
        j.values[n + " End"] = used ? parts[p].end : 0xFFFFFFFFul;
        j.values[n + " Length"] = used ? parts[p].length : 0;
    }
}

// ---- id 219: the target marks bad blocks at main bytes 100 and 101 of page 0.
constexpr uint32_t kMarkAt = 100;
// Data 1-6 with reserve 7-9, data 10-17 with reserve 18-19. Block 0 and blocks 20-23 belong to no
// partition.
const std::vector<Part> kMarkParts = {{1, 9, 6}, {10, 19, 8}};

host::JobSpec MarkJob(unsigned long detection, uint32_t seed) {
    host::JobSpec j = BaseJob(219, 20, kStandard);
    AddPartitions(j, kMarkParts);
    j.values["bad block detection"] = detection;
    j.values["BBM location in Main Area"] = kMarkAt;
    j.values["BBM bytes in Main Area"] = 2;
    j.values["BBM location Pages"] = 1;  // page 0 alone: half the scan's time
    j.lastBlock = kSpan - 1;
    // The target's images keep the mark bytes blank.
    for (uint32_t b = 0; b < 20; ++b)
        for (uint32_t p : {0u})
            for (uint32_t k : {kMarkAt, kMarkAt + 1}) j.image[(b * kPages + p) * kPageBytes + k] = 0xFF;
    std::mt19937 rng(seed);
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (const Part& p : kMarkParts) {
            // First block, last block, last data block and first reserve block: 10, 19, 17 and 18
            // for the second partition.
            const uint32_t edges[] = {p.start, p.end, p.start + p.length - 1, p.start + p.length};
            // The modulus is the spare blocks plus one: 9 - 1 + 2 - 6 = 4 gives 0 to 3 draws in
            // the first partition, and the second gets 0 to 2. A block drawn twice counts once in
            // the set, so no partition gets more bad blocks than it has spares.
            for (uint32_t k = rng() % (p.end - p.start + 2 - p.length); k > 0; --k)
                bad.insert(rng() % 2 ? edges[rng() % 4] : p.start + rng() % (p.end - p.start + 1));
        }
        if (rng() % 2) bad.insert(20 + rng() % 4);
        s.badBlocks.assign(bad.begin(), bad.end());
    }
    return j;
}

// Has to run after the runner is built and before Run, so that the scheme finds the marks. Page 0
// is read, changed in one byte and put back, which keeps its other bytes. Block 4 is marked at
// byte 100, block 9 at byte 101.
void MarkInMainArea(host::JobRunner& run, const host::JobSpec& j) {
    for (int socket = 1; socket <= 4; ++socket)
        for (uint32_t b : BadSet(j, socket)) {
            board::NandPage page = run.Device(socket).PageGet(b, 0);
            page[kMarkAt + (b % 2)] = 0x00;  // either of the two bytes marks it
            run.Device(socket).PageSet(b, 0, page);
        }
}

class MarkCheckJobs : public ::testing::TestWithParam<std::tuple<unsigned long, uint32_t>> {};

// The second pass builds a new runner and imports what the first one exported, without marking
// again. It passes only if the marks outlived the first job and no programmed block looks marked,
// which is why MarkJob blanks the mark bytes in the image.
TEST_P(MarkCheckJobs, TheMainAreaMarksFindEachSocketsBadBlocksOnFreshAndProgrammedDevices) {
    host::JobSpec j = MarkJob(std::get<0>(GetParam()), std::get<1>(GetParam()));
    std::vector<uint8_t> devices[4];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "fresh" : "programmed again");
        host::JobRunner run(j);
        if (pass == 0)
            MarkInMainArea(run, j);
        else
            for (int s = 1; s <= 4; ++s) run.Device(s).Import(devices[s - 1]);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "In page #0 to #0, (0 based) of each block\n"));
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE("socket " + std::to_string(socket));
            EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
            // The expected layout comes from the job's own bad-block lists, not from what the
            // scheme reports, so an overlooked mark shows up as misplaced data.
            ExpectLayout(run, socket, j.image, PartitionLayout(kSpan, kMarkParts, BadSet(j, socket)));
            ExpectNoBadBlockWrites(run, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
    }
}

std::string MarkName(const ::testing::TestParamInfo<std::tuple<unsigned long, uint32_t>>& i) {
    return "detection" + std::to_string(std::get<0>(i.param)) + "_seed" + std::to_string(std::get<1>(i.param));
}

// Detection 0 and 2 share seed 11 and so run on the same bad blocks, since the detection setting
// does not touch the generator.
INSTANTIATE_TEST_SUITE_P(Jobs, MarkCheckJobs,
                         ::testing::Values(std::make_tuple(0ul, 11u), std::make_tuple(1ul, 808u),
                                           std::make_tuple(2ul, 11u)),
                         MarkName);

TEST(MarkCheckJob, WithoutMainAreaMarksThePageCheckFindsNothing) {
    // Detection 1 trusts the scheme's check: a device marked only at the factory position
    // shows no bad block to it, so the scheme's maps go block for block.
    host::JobSpec j = MarkJob(1, 11);
    // MarkJob has already drawn random bad blocks; they are dropped so that block 4 of socket 1 is
    // the only one. MarkInMainArea is deliberately not called here.
    for (auto& s : j.board.sockets) s.badBlocks.clear();
    j.board.sockets[0].badBlocks = {4};
    j.ops = {JobOp::PowerUp, JobOp::PowerDown};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Skt1 bad blocks= < 0>"));
}

// ---- id 221: partition 5's last image block holds 150 - 2 x 64 + 1 = 23 valid pages.
TEST(ValidPageCountJob, PagesBeyondTheCountStayErasedAndVerifyPasses) {
    const std::vector<Part> parts = {{1, 4, 3}, {5, 8, 3}, {9, 12, 3}, {13, 16, 3}, {17, 20, 3}};
    host::JobSpec j = BaseJob(221, 21, kStandard);
    AddPartitions(j, parts);
    j.values["QMP Partition 5 validpagecnt"] = 150;
    j.lastBlock = kSpan - 1;
    j.board.sockets[0].badBlocks = {18};
    j.board.sockets[2].badBlocks = {19};
    j.board.sockets[3].badBlocks = {2, 9, 13};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        EXPECT_TRUE(r.sockets[socket - 1].passed) << r.sockets[socket - 1].failedOp;
        const std::set<uint32_t> bad = BadSet(j, socket);
        std::vector<int64_t> layout = PartitionLayout(kSpan, parts, bad);
        // Physical block that holds image block 19, the last of partition 5. With block 18 bad on
        // socket 1, image blocks 17, 18, 19 go to 17, 19, 20, so last is 20; on sockets 2 and 4 it
        // stays 19.
        const uint32_t last = PartitionMap(parts, bad, kSpan)[19];
        // All blocks but that one as the rule has them; that one page by page below.
        ExpectLayout(run, socket, j.image, std::vector<int64_t>(layout.begin(), layout.begin() + last));
        // The second part starts at last + 1, which is passed as the base so that its entries are
        // compared with the right physical blocks.
        ExpectLayout(run, socket, j.image, std::vector<int64_t>(layout.begin() + last + 1, layout.end()), last + 1);
        for (uint32_t p = 0; p < kPages; ++p) {
            const board::NandPage got = run.Device(socket).PageGet(last, p);
            const uint8_t* want = &j.image[(19 * kPages + p) * kPageBytes];
            // Page 22 is the 23rd valid page and still carries image data; pages from 23 on must
            // be blank although the image has data for them.
            if (p <= 22)
                ASSERT_TRUE(std::equal(got.begin(), got.end(), want)) << "page " << p;
            else
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; })) << "page " << p;
        }
        ExpectNoBadBlockWrites(run, socket);
    }
}

}  // namespace
