// Whole jobs with the schemes whose own blocks lie at the device end (Skip_SG_BBT, Skip_MX31):
// their block count is the device's, so the host's image spans the device; the job selects
// the top blocks only, where the tables and boot blocks go, around each socket's own bad
// blocks there. The image's low blocks are the harness tests' part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kBlocks = 4096;
constexpr uint32_t kFrom = 4064;  // the blocks the host selects: the top 32
constexpr uint32_t kTail = kBlocks - kFrom;

// The image: erased but for its top blocks, which carry a pattern.
std::vector<uint8_t> DeviceImage(uint32_t seed) {
    std::vector<uint8_t> img(static_cast<std::size_t>(kBlocks) * kBlockBytes, 0xFF);
    const std::vector<uint8_t> top = tools::PatternImage("random", kTail, seed);
    std::copy(top.begin(), top.end(), img.begin() + static_cast<std::ptrdiff_t>(kFrom) * kBlockBytes);
    return img;
}

uint32_t Top(const std::set<uint32_t>& bad, uint32_t k) {
    for (uint32_t b = kBlocks - 1;; --b) {
        if (bad.count(b) != 0) continue;
        if (--k == 0) return b;
    }
}

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Bad blocks near the top on every socket, the last block on one; the target marks them
// where the scheme's mark offset looks as well as in the factory's place.
host::JobSpec TopJob(unsigned long id, uint32_t seed) {
    host::JobSpec j = BaseJob(id, 1, kStandard);
    j.firstBlock = kFrom;
    j.lastBlock = kBlocks - 1;
    std::mt19937 rng(seed);
    for (int s = 1; s <= 4; ++s) {
        std::set<uint32_t> bad;
        for (uint32_t b : RandomBad(rng, 12, 4)) bad.insert(kBlocks - b);
        if (s == 3) bad.insert(kBlocks - 1);
        j.board.sockets[s - 1].badBlocks.assign(bad.begin(), bad.end());
    }
    j.image.clear();
    return j;
}

void MarkAlso(host::JobRunner& run, const host::JobSpec& j, uint32_t markByte) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : j.board.sockets[s - 1].badBlocks)
            for (uint32_t page : {0u, 1u, kPages - 2, kPages - 1}) {
                board::NandPage p = run.Device(s).PageGet(b, page);
                p[markByte] = 0x00;
                run.Device(s).PageSet(b, page, p);
            }
}

void ReadTableCopy(const board::NandPage& p, uint32_t page, uint32_t copy, const std::set<uint32_t>& bad) {
    if (page == 0) {
        EXPECT_EQ(std::string(p.begin(), p.begin() + 3), "BBT");
        for (int i = 3; i < 8; ++i) EXPECT_EQ(p[i], 0);
        EXPECT_EQ(Le32(&p[8]), copy);
        EXPECT_EQ(Le32(&p[12]), 0x200u);
        EXPECT_EQ(Le32(&p[16]), bad.size());
        for (int i = 20; i < 31; ++i) EXPECT_EQ(p[i], 0);
        for (int i = 31; i < 2048; ++i) ASSERT_EQ(p[i], 0xFF) << i;
    } else {
        for (uint32_t b = 0; b < 2048 * 4; ++b)
            ASSERT_EQ((p[b / 4] >> (2 * (b % 4))) & 3, b < kBlocks && bad.count(b) != 0 ? 0 : 3) << "block " << b;
    }
    for (uint32_t m = 0; m < 8; ++m) EXPECT_EQ(p[2048 + 2 * m] | (p[2049 + 2 * m] << 8), TableCode(&p[256 * m]));
    for (std::size_t i = 2064; i < p.size(); ++i) ASSERT_EQ(p[i], 0xFF);
}

TEST(DeviceEndJob, SgBbtTablesInTheTwoHighestGoodBlocks) {
    const host::JobSpec j = TopJob(227, 5);
    host::JobSpec full = j;
    full.image = DeviceImage(5);
    host::JobRunner run(std::move(full));  // one copy of the image: the host's
    const std::vector<uint8_t>& image = run.Host().Image();
    MarkAlso(run, j, 2048 + 48);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            std::vector<int64_t> pages = ImageBlock(kBlocks - 1 - copy);
            pages[0] = pages[1] = kPageOwn;
            want[Top(bad, copy + 1)] = pages;
        }
        ExpectBlocks(run, j, s, kFrom, kBlocks, want, [&](uint32_t block, uint32_t page, const board::NandPage& got) {
            ReadTableCopy(got, page, block == Top(bad, 1) ? 0 : 1, bad);
        }, &image);
        ExpectNoBadBlockWrites(run, s);
    }
}

constexpr uint32_t kCopyBytes = 16896;
uint32_t SlotAt(int j) { return j <= 8 ? 96 + 48 * j : 112 + 48 * j; }

TEST(DeviceEndJob, Mx31BootBlocksInTheFourHighestGoodBlocks) {
    const host::JobSpec j = TopJob(134, 6);
    host::JobSpec full = j;
    full.image = DeviceImage(6);
    uint8_t* boot = &full.image[static_cast<std::size_t>(kBlocks - 4) * kBlockBytes];
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::memcpy(boot, sig, 4);
    for (int k = 0; k < 16; ++k) {
        Put32(boot + SlotAt(k) + 4, k < 3 ? 1 : 0xFF);
        Put32(boot + SlotAt(k) + 8, k == 0 ? 7 : k == 1 ? 4093 : 4095);  // a low block and two top ones
    }
    const std::vector<uint8_t> bootCopy(boot, boot + kCopyBytes);
    host::JobRunner run(std::move(full));
    const std::vector<uint8_t>& image = run.Host().Image();
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.allPassed());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t> bad = BadSet(j, s);
        // What the target reads: the boot copy with its numbers, count and codes rewritten.
        std::vector<uint8_t> copy = bootCopy;
        auto phys = [&](uint32_t logical) { return logical >= kBlocks - 4 ? Top(bad, kBlocks - logical) : Good(bad, logical); };
        Put32(&copy[52], Good(bad, kBlocks - 80 - 4));
        Put32(&copy[68], static_cast<uint32_t>(bad.size()));
        for (int k = 0; k < 3; ++k) Put32(&copy[SlotAt(k) + 8], phys(Le32(&bootCopy[SlotAt(k) + 8])));
        for (uint32_t sec = 0; sec < 12; ++sec) {
            uint8_t* q = &copy[528 * sec];
            const uint32_t e = SectorEcc(q);
            for (int i = 0; i < 3; ++i) q[518 + i] = static_cast<uint8_t>(e >> (8 * i));
            const uint32_t e3 = ThreeByteEcc(q + 512);
            q[521] = static_cast<uint8_t>(e3);
            q[522] = static_cast<uint8_t>(e3 >> 8);
        }
        Expected want;
        for (uint32_t k = 1; k <= 4; ++k) {
            std::vector<int64_t> pages = ImageBlock(kBlocks - k);
            for (uint32_t p = 0; p < 8; ++p) pages[p] = kPageOwn;
            want[Top(bad, k)] = pages;
        }
        ExpectBlocks(run, j, s, kFrom, kBlocks, want, [&](uint32_t, uint32_t page, const board::NandPage& got) {
            ASSERT_TRUE(std::equal(got.begin(), got.end(), copy.begin() + page * kPageBytes)) << "page " << page;
        }, &image);
        ExpectNoBadBlockWrites(run, s);
    }
}

// Techsonic Mode4 with the default limit: the page's block is the last of the program
// count, so the host's image spans the device. A socket with the most bad blocks allowed
// still holds the image's last block on the device's last block; one over fails alone.
TEST(DeviceEndJob, TechsonicPageAndImageAtTheLimit) {
    constexpr uint32_t kFirst = 3990;
    constexpr uint32_t kPlaced = kBlocks - 80 - 1;  // image blocks every socket holds
    host::JobSpec j = BaseJob(53, 1, kStandard);
    j.values["BB: max allowed"] = 80;
    j.firstBlock = kFirst;
    j.lastBlock = kBlocks - 1;
    for (uint32_t b = 1; b <= 80; ++b) j.board.sockets[1].badBlocks.push_back(b);      // at the limit
    for (uint32_t b = 100; b <= 180; ++b) j.board.sockets[2].badBlocks.push_back(b);   // one over
    j.board.sockets[3].badBlocks = {2, 4050, 4095};
    j.image.clear();
    host::JobSpec full = j;
    full.image.assign(static_cast<std::size_t>(kBlocks) * kBlockBytes, 0xFF);
    const std::vector<uint8_t> top = tools::PatternImage("random", kBlocks - kFirst, 9);
    std::copy(top.begin(), top.end(), full.image.begin() + static_cast<std::ptrdiff_t>(kFirst) * kBlockBytes);
    host::JobRunner run(std::move(full));
    const std::vector<uint8_t>& image = run.Host().Image();
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_FALSE(r.sockets[2].passed);
    EXPECT_TRUE(Logged(r, "To many bad blocks on Skt3, need:82 blocks"));
    ExpectNoBadBlockWrites(run, 3);
    for (int s : {1, 2, 4}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.sockets[s - 1].passed) << r.sockets[s - 1].failedOp;
        const std::set<uint32_t> bad = BadSet(j, s);
        Expected want;
        want[Good(bad, 0)] = std::vector<int64_t>(kPages, kPageOwn);
        for (uint32_t k = kFirst; k < kPlaced; ++k) want[Good(bad, k + 1)] = ImageBlock(k);
        auto page = [&](uint32_t, uint32_t, const board::NandPage& got) {
            EXPECT_EQ(std::string(got.begin(), got.begin() + 13), "NAND128MMODE4");
            EXPECT_EQ(got[16], static_cast<uint8_t>(bad.size() + 1));
            std::vector<uint32_t> listed;
            for (uint32_t i = 0; i < bad.size(); ++i) listed.push_back(got[19 + 2 * i] | (got[20 + 2 * i] << 8));
            EXPECT_EQ(listed, std::vector<uint32_t>(bad.begin(), bad.end()));
            for (std::size_t at = 19 + 2 * bad.size(); at < got.size(); ++at) ASSERT_EQ(got[at], 0xFF);
        };
        ExpectBlocks(run, j, s, 0, 100, want, page, &image);
        ExpectBlocks(run, j, s, 3980, kBlocks, want, page, &image);
        ExpectNoBadBlockWrites(run, s);
    }
    EXPECT_EQ(Good(BadSet(j, 2), kPlaced), kBlocks - 1);  // the image's last block on the last block
}

}  // namespace
