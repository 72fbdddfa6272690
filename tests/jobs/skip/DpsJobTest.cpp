// Whole jobs with Skip with DPS: the image's last four blocks in each socket's four highest
// good blocks, their page 0 patched per socket as the target reads it (numbers, count, sector
// ECC), the rest by plain skipping.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

// 4096 − 4086 = 10 blocks: image blocks 0..5 by skipping, 6..9 the DPS blocks.
constexpr unsigned long kMaxAllowed = 4086;
constexpr uint32_t kImage = 10;
constexpr uint32_t kPlain = 6;
constexpr uint32_t kSpan = 20;
constexpr uint32_t kTop = 4080;

uint32_t SlotAt(int j) { return j <= 8 ? 104 + 48 * j : 120 + 48 * j; }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The k-th highest good block of a socket (k from 1).
uint32_t Top(const std::set<uint32_t>& bad, uint32_t k) {
    for (uint32_t b = 4095;; --b) {
        if (bad.count(b) != 0) continue;
        if (--k == 0) return b;
    }
}

// The block a number names in skip order from the bottom.
uint32_t Up(const std::set<uint32_t>& bad, uint32_t v) {
    uint32_t good = 0;
    for (uint32_t b = 0;; ++b)
        if (bad.count(b) == 0 && good++ == v) return b;
}
std::vector<uint8_t> DpsImage() {
    std::vector<uint8_t> img = tools::PatternImage("random", kImage, 3);
    for (uint32_t blk = kPlain; blk < kImage; ++blk) {
        uint8_t* p = &img[static_cast<std::size_t>(blk) * kBlockBytes];
        Put32(p + 52, 4 + blk);
        // An increasing run of 5 numbers, then a smaller one: only the run is translated.
        const uint32_t t[16] = {1, 3, 5, 8, 13, 2, 30, 31, 32, 33, 34, 35, 36, 37, 38, 4095 - blk};
        for (int j = 0; j < 16; ++j) Put32(p + SlotAt(j), t[j]);
    }
    return img;
}

void ReadDpsPage(const board::NandPage& got, const uint8_t* imagePage, const std::set<uint32_t>& bad, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    std::vector<uint8_t> want(imagePage, imagePage + kPageBytes);
    Put32(&want[52], Up(bad, Get32(&want[52])));
    Put32(&want[68], static_cast<uint32_t>(bad.size()));
    for (int j = 0; j < 5; ++j) Put32(&want[SlotAt(j)], Up(bad, Get32(&want[SlotAt(j)])));
    // The last slot names a block counted from the device end: the same number of good
    // blocks above it as above the image's number.
    const uint32_t last = Get32(&want[SlotAt(15)]);
    Put32(&want[SlotAt(15)], Top(bad, 4096 - last));
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t ecc = SectorEcc(&want[528 * s]);
        for (int k = 0; k < 3; ++k) want[528 * s + 518 + k] = static_cast<uint8_t>(ecc >> (8 * k));
    }
    for (std::size_t i = 0; i < kPageBytes; ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

class DpsJob : public ::testing::TestWithParam<std::tuple<int, Fpga>> {};

TEST_P(DpsJob, DpsBlocksAtTheTopPatchedPerSocket) {
    host::JobSpec j = BaseJob(84, kImage, std::get<1>(GetParam()));
    j.image = DpsImage();
    j.values["BB: max allowed"] = kMaxAllowed;
    j.lastBlock = 0xFFFFFFFFu;  // the DPS blocks lie at the device end
    std::mt19937 rng(static_cast<uint32_t>(std::get<0>(GetParam())));
    for (int s = 1; s <= 4; ++s) {
        auto low = RandomBad(rng, 12, 4);
        std::set<uint32_t> all(low.begin(), low.end());
        for (uint32_t b : RandomBad(rng, 12, 4)) all.insert(4096 - b);  // near the device end
        if (s == 2) all.insert(4095);  // the last block bad on one socket
        j.board.sockets[s - 1].badBlocks.assign(all.begin(), all.end());
    }
    host::JobRunner run(j);
    // The target marks a bad block in spare bytes 0 and 53; the scheme's mark asks for both.
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : j.board.sockets[s - 1].badBlocks)
            for (uint32_t page : {0u, 1u, kPages - 2, kPages - 1}) {
                board::NandPage p = run.Device(s).PageGet(b, page);
                p[2048 + 53] = 0x00;
                run.Device(s).PageSet(b, page, p);
            }
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        for (uint32_t k = 0; k < kPlain; ++k) want[Good(bad, k)] = ImageBlock(k);
        for (uint32_t k = 1; k <= 4; ++k) {
            want[Top(bad, k)] = ImageBlock(kImage - k);
            want[Top(bad, k)][0] = kPageOwn;
        }
        auto own = [&](uint32_t block, uint32_t, const board::NandPage& got) {
            uint32_t k = 1;
            while (Top(bad, k) != block) ++k;
            ReadDpsPage(got, &j.image[static_cast<std::size_t>(kImage - k) * kBlockBytes], bad, s);
        };
        ExpectBlocks(run, j, s, 0, kSpan, want, own);
        ExpectBlocks(run, j, s, kTop, 4096, want, own);
        ExpectNoBadBlockWrites(run, s);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DpsJob,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(kStandard, kTurboLane)),
                         [](const auto& i) {
                             return "seed" + std::to_string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
