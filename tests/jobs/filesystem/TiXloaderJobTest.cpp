// Whole jobs of "TI X-Loader and FFX3.0" on four sockets, each with its own random bad blocks:
// both image partitions and the file-system area of every device against the layout's rules
// (TiRules.h), the whole reserve page by page, both block-map pages decoded from the device,
// and a socket failed by the partition rule while the others are programmed and verified.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/FfxRules.h"
#include "tests/bbm/filesystem/TiRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 20;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kReserve = 16;
constexpr uint32_t kRbaFirst = kDevBlocks - kReserve;
constexpr uint32_t kFrontSpan = 28;

// Image 1 in 0-3 and image 2 in 6-9, each with two blocks of padding; the file system from 12.
ti_test::Layout Small() {
    ti_test::Layout t;
    t.img1Start = 0, t.img1Blocks = 4, t.img2Start = 6, t.img2Blocks = 4, t.fsStart = 12;
    t.dev = kDevBlocks, t.reserve = kReserve;
    return t;
}

host::JobSpec TiJob(const Fpga& f) {
    const ti_test::Layout t = Small();
    host::JobSpec j = BaseJob(141, kImageBlocks, f);
    j.values["Spare area"] = 1;
    j.values["BB: max allowed"] = kReserve;
    j.values["TI Parition: 1st Image Start Block"] = t.img1Start;
    j.values["TI Partition: 1st Image Code Size (blocks)"] = t.img1Blocks;
    j.values["TI Partition: 2nd Image Start Block"] = t.img2Start;
    j.values["TI Partition: 2nd Image Code Size (blocks)"] = t.img2Blocks;
    j.values["TI Partition: FS Image Start Block"] = t.fsStart;
    // The block-map blocks are logical blocks N and N + 1 = 4080 and 4081, past the image: the
    // operation spans the device, the program list holds the image, the erase list the front
    // and the reserve.
    j.imageOperationBlocks = kDevBlocks;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kImageBlocks; ++b) j.programList.push_back(b);
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kRbaFirst; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    return j;
}

// Bad blocks in both partitions and their padding (at most what the padding holds, never
// block 0), at the partitions' edges, in the file-system area and in the reserve.
std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    const uint32_t inImage1 = rng() % 3, inImage2 = rng() % 3;
    while (bad.size() < inImage1) bad.insert(1 + rng() % 5);
    while (bad.size() < inImage1 + inImage2) bad.insert(6 + rng() % 6);
    const uint32_t more = bad.size() + rng() % 7;
    while (bad.size() < more) {
        switch (rng() % 4) {
            case 0: bad.insert(kRbaFirst + rng() % kReserve); break;
            case 1: bad.insert(rng() % 2 == 0 ? 12 : kDevBlocks - 1 - rng() % 2); break;
            default: bad.insert(12 + rng() % (kFrontSpan - 12)); break;
        }
    }
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const ti_test::Layout t = Small();
    const std::set<uint32_t> bad = BadSet(j, socket);
    const ti_test::Expected e = ti_test::Rule(t, bad, socket);
    ASSERT_TRUE(e.failure.empty()) << e.failure;
    // The front: each partition's blocks where its walk puts them, the file-system blocks in
    // place or in the reserve.
    std::vector<int64_t> front(kFrontSpan, kErased);
    std::map<uint32_t, int64_t> rba;
    for (const auto& f : e.front) front[f.second] = f.first;
    for (uint32_t b = t.fsStart; b < kImageBlocks; ++b) {
        if (bad.count(b) == 0)
            front[b] = b;
        else
            rba[e.replaced.at(b)] = b;
    }
    for (uint32_t b : bad)
        if (b < kFrontSpan) front[b] = kFactoryBad;
    ExpectLayout(run, socket, j.image, front, 0);
    for (uint32_t b = kRbaFirst; b < kDevBlocks; ++b) {
        if (b == e.copy0 || b == e.copy0 + 1) {
            ASSERT_EQ(bad.count(b), 0u);
            ASSERT_EQ(rba.count(b), 0u) << "block-map block " << b << " also replaces a block";
            board::NandPage got = run.Device(socket).PageGet(b, 0);
            auto bmp = ffx_test::ReadBmpPage(std::vector<uint8_t>(got.begin(), got.end()), 2048, 1);
            ASSERT_TRUE(bmp.has_value()) << "block " << b << " holds no block-map page";
            // The file-system area alone: 4084 blocks of which the top 16 are the reserve.
            EXPECT_EQ(bmp->usable, kDevBlocks - t.fsStart - kReserve);
            EXPECT_EQ(bmp->sizeCode, 17u);  // 2048 x 64 main bytes
            EXPECT_EQ(bmp->reserve, kReserve);
            EXPECT_EQ(bmp->copy, b - e.copy0);
            EXPECT_EQ(bmp->pageSize, 2048u);
            for (uint32_t k = 0; k < bmp->map.size(); ++k)
                EXPECT_EQ(bmp->map[k], k < kReserve ? e.map[k] : 0xFFFFFFFFu) << "entry " << k;
            // A replacement entry names a bad file-system block by its number in the area,
            // with odd parity over the word.
            for (uint32_t k = 0; k < kReserve; ++k) {
                const uint32_t v = bmp->map[k];
                if (v == 0xFFFFFFFFu || v == 0x7FFFFFFEu || v == 0x7FFFFFFFu) continue;
                EXPECT_EQ(__builtin_popcount(v) % 2, 1) << "entry " << k;
                EXPECT_EQ(bad.count((v & 0x7FFFFFFFu) + t.fsStart), 1u) << "entry " << k;
            }
            for (uint32_t p = 1; p < kPages; ++p) {
                board::NandPage rest = run.Device(socket).PageGet(b, p);
                ASSERT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t v) { return v == 0xFF; })) << b;
            }
            continue;
        }
        const int64_t want = bad.count(b) != 0 ? kFactoryBad : rba.count(b) != 0 ? rba[b] : kErased;
        ExpectLayout(run, socket, j.image, {want}, b);
    }
    ExpectNoBadBlockWrites(run, socket);
}

class TiXloaderOnPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(TiXloaderOnPath, EachSocketHoldsBothImagesInTheirPartitionsAndTheFileSystemAreaWithItsBlockMap) {
    const Fpga& f = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(141u * 31 + f.version + seed);
        host::JobSpec j = TiJob(f);
        for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = RandomBad(rng);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, socket);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, TiXloaderOnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

// Three bad blocks in image 2 and its two blocks of padding fail that socket by the partition
// rule; a bad block on image 2's first block counts for image 2 and fits; the others are
// programmed and verified (socket 1 fails by the framework for its bad block 0).
TEST(TiXloaderJob, ASocketWhosePartitionOverflowsFailsWhileTheOthersFinish) {
    host::JobSpec j = TiJob(kStandard);
    j.board.sockets[1].badBlocks = {7, 8, 11};   // socket 2
    j.board.sockets[2].badBlocks = {5, 6, 13};   // socket 3: image 1's padding, image 2's first block
    j.board.sockets[3].badBlocks = {12, 4095};   // socket 4: the area's first block, the top block
    j.board.sockets[0].badBlocks = {0, 5};       // socket 1: block 0, by the framework's rule
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "There are too many bad blocks in Image 2 on the device need:3 blocks of padding on DUT2 \n"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt1"));
    EXPECT_FALSE(r.sockets[0].passed);
    for (int socket : {3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevice(run, j, socket);
    }
    // The failed socket is never programmed.
    ExpectLayout(run, 2, j.image, std::vector<int64_t>{kErased, kErased, kErased, kErased, kErased, kErased}, 0);
    ExpectNoBadBlockWrites(run, 2);
    ExpectNoBadBlockWrites(run, 1);
}

}  // namespace
