// Whole jobs of the composite schemes on four sockets, each with its own random bad blocks:
// every device against the layout its inner schemes' rules give (computed in the test), the
// relocation table and both FlashFX block-map pages decoded from the devices, and a socket
// one inner scheme's rule fails while the others are programmed and verified.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/CompositeRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kDev = 4096;
constexpr uint32_t kFrontSpan = 28;
// Id 236 with its defaults: M = 6 front blocks, a pool of R = 5; the FX scheme's 4085 blocks
// keep 95 in reserve (composite blocks 3996-4090) and its block-map blocks are 3996 and 3997.
constexpr uint32_t kM = 6, kR = 5;
constexpr uint32_t kFxReserveFirst = 3996;
constexpr uint32_t kTopImage = 3984;  // the image of the top job: blocks 3984-3997

// Random bad blocks of one socket: at most `mon` in the front and the pool together (never
// block 0), and in the FX area its first block, runs, the top data blocks, the FX reserve and
// the block-map pair's default place.
std::vector<uint32_t> RandomBad(std::mt19937& rng, uint32_t mon) {
    std::set<uint32_t> bad;
    const uint32_t m = rng() % (mon + 1);
    while (bad.size() < m) bad.insert(rng() % 2 == 0 ? 1 + rng() % (kM - 1) : kDev - kR + rng() % kR);
    const uint32_t fx = rng() % 12;
    for (uint32_t i = 0; i < fx; ++i) {
        switch (rng() % 6) {
            case 0: bad.insert(kM); break;
            case 1: bad.insert(kTopImage + rng() % 12); break;
            case 2: bad.insert(kFxReserveFirst + rng() % 95); break;
            case 3: bad.insert(4089 + rng() % 2); break;
            default: {
                const uint32_t b = kM + rng() % 20;
                bad.insert(b);
                bad.insert(b + 1);
            }
        }
    }
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

// A job of image blocks [at, at + blocks): the host selects just those (the rest of the
// device is the inner schemes' and stays as the job found it unless a replacement lands
// there), the scheme's records sized for the whole device.
host::JobSpec MixJob(const Fpga& f, uint32_t at, uint32_t blocks) {
    host::JobSpec j = BaseJob(236, blocks, f);
    j.values["MON: Number of Reserved blocks"] = kR;
    j.imageAtBlock = at;
    j.imageOperationBlocks = kDev;
    j.firstBlock = at;
    j.lastBlock = at + blocks - 1;
    return j;
}

// The FX header page of a block-map block: its spare bytes as the 4.1 scheme writes them
// with the composite's signature over bytes 0-7, the page itself decoded.
void ExpectBmpPage(const board::NandPage& got, const mix_test::Layout& l, uint32_t copy) {
    std::vector<uint8_t> page(got.begin(), got.end());
    std::vector<uint8_t> spare = ffx_test::ExpectedSpare41(page.data(), 2048, 64, {});
    std::copy(std::begin(mix_test::kFxSignature), std::end(mix_test::kFxSignature), spare.begin());
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), spare);
    std::fill(page.begin() + 2048, page.end(), 0xFF);
    auto bmp = ffx_test::ReadBmpPage(page, 2048, 1);
    ASSERT_TRUE(bmp.has_value()) << "no block-map page";
    ffx_test::ExpectPageMatches(*bmp, l.fxDev, l.fx, copy, 2048, kBlockBytes - 64 * kPages);
}

// The device blocks [first, first + count) of one socket after a job of image blocks
// [at, at + blocks): each logical block on the physical block the layout gives, bad blocks
// untouched, every other block erased; the table page and the block-map pages decoded.
void ExpectSpan(host::JobRunner& run, const host::JobSpec& j, int socket, const mix_test::Layout& l, uint32_t first,
                uint32_t count) {
    SCOPED_TRACE("socket " + std::to_string(socket) + " blocks " + std::to_string(first));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const uint32_t at = j.imageAtBlock;
    const uint32_t blocks = j.lastBlock - j.firstBlock + 1;
    std::map<uint32_t, uint32_t> laid;  // physical -> logical
    for (uint32_t b = at; b < at + blocks; ++b) {
        if (l.phys.count(b) == 0) continue;  // not in the host's list
        ASSERT_TRUE(laid.emplace(l.phys.at(b), b).second) << "physical block " << l.phys.at(b) << " used twice";
        ASSERT_EQ(bad.count(l.phys.at(b)), 0u);
    }
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t phys = first; phys < first + count; ++phys) {
        auto it = laid.find(phys);
        if (it == laid.end()) {
            ExpectLayout(run, socket, j.image, {bad.count(phys) != 0 ? kFactoryBad : kErased}, phys);
            continue;
        }
        const uint32_t b = it->second;
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage got = dev.PageGet(phys, p);
            const uint8_t* want = &j.image[((static_cast<std::size_t>(b) - at) * kPages + p) * kPageBytes];
            if (b >= l.bmp && p == 0) {
                ExpectBmpPage(got, l, b - l.bmp);
                continue;
            }
            if (l.hasTable && b == 0 && p == kPages - 1) {
                auto t = reloc_test::ReadNrTable(got.data(), 1, kR);
                ASSERT_TRUE(t.has_value()) << "no relocation table";
                EXPECT_EQ(t->entries, l.table);
                EXPECT_TRUE(std::equal(got.begin() + 4 * kR + 4, got.end(), want + 4 * kR + 4));
                continue;
            }
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want)) << "block " << phys << " page " << p
                                                                  << " should hold image block " << b;
        }
    }
}

mix_test::Layout MixLayout(const host::JobSpec& j, int socket) {
    return mix_test::Mix(kDev, kDev, kM, kR, BadSet(j, socket));
}

class MixOnPath : public ::testing::TestWithParam<Fpga> {};

// The front job lays blocks 0-11 (the Monahans front, block 0 with its table, and the FX
// area's first data blocks); the top job the FX area's top data blocks and its block-map
// blocks. Both on the same devices' bad blocks.
TEST_P(MixOnPath, EachAreaOfEverySocketIsLaidAsItsInnerSchemeSays) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(GetParam().version + seed);
        std::array<std::vector<uint32_t>, 4> bad;
        for (auto& b : bad) b = RandomBad(rng, kR);
        for (uint32_t at : {0u, kTopImage}) {
            host::JobSpec j = MixJob(GetParam(), at, at == 0 ? 12 : 14);
            for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = bad[k];
            host::JobRunner run(j);
            host::JobResult r = run.Run();
            ASSERT_TRUE(r.errors.empty()) << r.errors[0];
            EXPECT_TRUE(Logged(r, "Bad blocking scheme = Monahans BBM"));
            EXPECT_TRUE(Logged(r, "Bad blocking scheme = Datalight FlashFX Pro 4.1"));
            if (GetParam().version == kTurboLane.version) {
                EXPECT_TRUE(Logged(r, "Disable TL as On-Chip ECC enabled.\n"));
            }
            for (int socket = 1; socket <= 4; ++socket) {
                EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
                const mix_test::Layout l = MixLayout(j, socket);
                ASSERT_TRUE(l.fx.pairFound);
                ExpectSpan(run, j, socket, l, 0, kFrontSpan);
                ExpectSpan(run, j, socket, l, kTopImage, kDev - kTopImage);
                ExpectNoBadBlockWrites(run, socket);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, MixOnPath, ::testing::Values(kStandard, kTurboLane), PathName);

// More bad blocks in the front and the pool than the pool holds fails that socket by the
// Monahans rule; a socket with many bad blocks in the FX area passes, as do the others.
TEST(MixJob, ASocketOverThePoolFailsAloneWhileTheOthersFinish) {
    host::JobSpec j = MixJob(kStandard, 0, 12);
    j.board.sockets[1].badBlocks = {1, 2, 3, 4092, 4093, 4094};  // socket 2 = DUT index 2
    std::vector<uint32_t> fx = {3, 4095};
    for (uint32_t b = 7; b < 60; b += 2) fx.push_back(b);
    j.board.sockets[2].badBlocks = fx;  // socket 3: 27 bad blocks in the FX area
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Found too many bad blocks: 6, on DUT2, max allowed is 5 \n"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int socket : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        const mix_test::Layout l = MixLayout(j, socket);
        ExpectSpan(run, j, socket, l, 0, kFrontSpan);
        ExpectSpan(run, j, socket, l, kTopImage, kDev - kTopImage);
    }
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

// On-chip ECC from the FX area up: the device writes its own code into the spare area, so
// verify leaves the spare to it there and compares it in the Monahans front.
TEST(MixJob, OnChipEccLeavesTheFxAreasSpareToTheDevice) {
    for (uint32_t block : {2u, kM, 9u}) {
        SCOPED_TRACE("block " + std::to_string(block));
        host::JobSpec j = MixJob(kStandard, 0, 12);
        std::vector<uint8_t> dump[4];
        {
            host::JobRunner run(j);
            ASSERT_TRUE(run.Run().allPassed());
            for (int k = 0; k < 4; ++k) dump[k] = run.Device(k + 1).Export(0, 12);
        }
        host::JobSpec v = j;
        v.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
        host::JobRunner again(v);
        for (int k = 0; k < 4; ++k) again.Device(k + 1).Import(dump[k], 0);
        board::NandPage pg = again.Device(1).PageGet(block, 5);
        pg[2048 + 20] ^= 0xFF;
        again.Device(1).PageSet(block, 5, pg);
        host::JobResult r = again.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_EQ(r.sockets[0].passed, block >= kM) << r.sockets[0].failedOp;
        for (int socket = 2; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
    }
}

// Id 279: partitions 0 and 1 below the FX area, the last from block 3584; a data offset of
// one block. The FX scheme's 512 blocks keep 12 in reserve (composite 4084-4095) and its
// block-map blocks are 4084 and 4085.
const std::vector<mix_test::QmpPart> kParts = {{0, 15, 8}, {16, 3583, 3000}, {3584, 4095, 499}};
constexpr uint32_t kQmpTop = 4070;  // the image of the top job: blocks 4070-4085

host::JobSpec QmpJob(const Fpga& f, uint32_t at, uint32_t blocks) {
    host::JobSpec j = MixJob(f, at, blocks);
    j.values.erase("MON: Number of Reserved blocks");
    j.values["Bad block handling type"] = 279;
    j.values["QMP Max Partitions"] = kParts.size();
    j.values["QMP Data Offset"] = kPages * kPageBytes;  // one block of words on the x8 bus
    for (std::size_t p = 0; p < kParts.size(); ++p) {
        const std::string i = std::to_string(p);
        j.values["QMP Partition " + i + " Start"] = kParts[p].start;
        j.values["QMP Partition " + i + " End"] = kParts[p].end;
        j.values["QMP Partition " + i + " Length"] = kParts[p].length;
    }
    return j;
}

// At most 7 bad blocks in partition 0 (never block 0), some in partition 1, at most 10 in the
// FX area: its first block, the top data blocks, the reserve, the block-map pair's place.
std::vector<uint32_t> QmpBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    for (uint32_t i = rng() % 8; i > 0; --i) bad.insert(1 + rng() % 15);
    for (uint32_t i = rng() % 5; i > 0; --i) bad.insert(16 + rng() % 12);
    std::set<uint32_t> fx;
    for (uint32_t i = rng() % 11; i > 0; --i) {
        switch (rng() % 4) {
            case 0: fx.insert(3584); break;
            case 1: fx.insert(kQmpTop - 1 + rng() % 15); break;
            case 2: fx.insert(4084 + rng() % 12); break;
            default: fx.insert(4094 + rng() % 2); break;
        }
    }
    while (fx.size() > 10) fx.erase(std::prev(fx.end()));
    bad.insert(fx.begin(), fx.end());
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

class QmpFxOnPath : public ::testing::TestWithParam<Fpga> {};

// Id 279 leaves the on-chip ECC off, so Turbo-Lane stays on and streams the top job's image,
// which is held from a later block.
TEST_P(QmpFxOnPath, EachPartitionAndTheFxAreaAreLaidAsTheirSchemesSay) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(GetParam().version * 7 + seed);
        std::array<std::vector<uint32_t>, 4> bad;
        for (auto& b : bad) b = QmpBad(rng);
        for (uint32_t at : {0u, kQmpTop}) {
            host::JobSpec j = QmpJob(GetParam(), at, at == 0 ? 20 : 16);
            for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = bad[k];
            host::JobRunner run(j);
            host::JobResult r = run.Run();
            ASSERT_TRUE(r.errors.empty()) << r.errors[0];
            EXPECT_TRUE(Logged(r, "Bad blocking scheme = Qualcomm Multiple Partition v2.1"));
            EXPECT_TRUE(Logged(r, "Bad blocking scheme = Datalight FlashFX Pro 4.1"));
            EXPECT_TRUE(Logged(r, "m_FXstartBlock= #1 \n"));
            for (int socket = 1; socket <= 4; ++socket) {
                EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
                const mix_test::Layout l = mix_test::QmpFx(kDev, kDev, kParts, 1, BadSet(j, socket));
                ASSERT_TRUE(l.fx.pairFound);
                ASSERT_EQ(l.bmp, 4084u);
                ExpectSpan(run, j, socket, l, 0, kFrontSpan);
                ExpectSpan(run, j, socket, l, 4060, kDev - 4060);
                ExpectNoBadBlockWrites(run, socket);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, QmpFxOnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

// Too many bad blocks in partition 0 fails that socket by the partition rule; a socket with
// bad blocks in the FX area that the last partition would not hold passes, as do the others.
TEST(QmpFx4Job, ASocketOverItsPartitionFailsAloneWhileTheOthersFinish) {
    host::JobSpec j = QmpJob(kStandard, 0, 20);
    j.board.sockets[1].badBlocks = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // socket 2 = DUT index 2
    j.board.sockets[3].badBlocks = {3584, 3600, 3601, 3602, 4000, 4001, 4002, 4003, 4004, 4095};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 0 on DUT2 \n"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int socket : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectSpan(run, j, socket, mix_test::QmpFx(kDev, kDev, kParts, 1, BadSet(j, socket)), 0, kFrontSpan);
    }
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

}  // namespace
