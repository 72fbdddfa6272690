// Whole jobs of "Samsung PocketMory Filesystem" on four sockets, each with its own random bad
// blocks in every area: each good socket's first blocks against the layout rules, its VFL
// context page decoded from the device, and the sockets the scheme's rules fail finishing
// apart from the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/PocketMoryRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kImageBlocks = 44;  // block 0 up to the end of area 7's data
constexpr uint32_t kSpan = 64;         // the blocks checked and erased
constexpr uint32_t kContext = 22;      // area 5's first block

const pm_test::Areas kAreas = pm_test::SmallAreas();

bool Erased(const std::vector<uint8_t>& image, uint32_t block) {
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(block) * kBlockBytes;
    return std::all_of(at, at + kBlockBytes, [](uint8_t v) { return v == 0xFF; });
}

host::JobSpec PmJob(const Fpga& f, unsigned seed) {
    host::JobSpec j = BaseJob(111, kImageBlocks, f);
    j.image = tools::PatternImage("random", kImageBlocks, seed);
    // The reserve is erased in the image; one page of area 7 is too, and is never programmed.
    std::fill(j.image.begin() + 26 * kBlockBytes, j.image.begin() + 34 * kBlockBytes, 0xFF);
    std::fill(j.image.begin() + 36 * kBlockBytes + 5 * kPageBytes, j.image.begin() + 36 * kBlockBytes + 6 * kPageBytes,
              0xFF);
    for (const auto& s : kAreas.Settings()) j.values[s.first] = s.second;
    j.lastBlock = kSpan - 1;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kImageBlocks; ++b) j.programList.push_back(b);
    for (uint32_t b = 0; b < kSpan; ++b) j.eraseList.push_back(b);
    return j;
}

// A good socket: every block of the span holds the image block the map puts there (no
// physical block taken twice), the context page its record, the rest erased or still bad.
void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const pm_test::Placement pl = pm_test::Place(kAreas, kDevBlocks, bad);
    ASSERT_FALSE(pl.Fails());
    std::map<uint32_t, uint32_t> holds;  // physical -> logical
    for (uint32_t l : pm_test::Programmed(kAreas, kDevBlocks, j.programList)) {
        if (l >= kImageBlocks || pl.map[l] == pm_test::kNone || Erased(j.image, l)) continue;
        ASSERT_TRUE(holds.emplace(pl.map[l], l).second) << "physical " << pl.map[l] << " taken twice";
    }
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t b = 0; b < kSpan; ++b) {
        if (bad.count(b) != 0) {
            EXPECT_EQ(dev.PageGet(b, 0)[2048], 0x00) << "bad block " << b << " lost its mark";
            continue;
        }
        const auto it = holds.find(b);
        for (uint32_t p = 0; p < kPages; ++p) {
            const board::NandPage got = dev.PageGet(b, p);
            if (it == holds.end()) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "block " << b << " page " << p << " should be erased";
            } else if (it->second == kContext && p == 0) {
                const std::vector<uint8_t> page(got.begin(), got.end());
                const pm_test::Cxt c = pm_test::ReadCxt(page);
                EXPECT_EQ(c.bank, 0u);
                EXPECT_EQ(c.values[0], 34u / 2);
                EXPECT_TRUE(c.fillerOk);
                std::vector<uint32_t> list;
                const std::vector<uint8_t> rec = pm_test::Record(kAreas, kDevBlocks, bad, 0, &list);
                for (std::size_t k = 0; k < list.size(); ++k) EXPECT_EQ(c.entries[k], list[k]);
                EXPECT_EQ(c.count, pm_test::Listed(bad, 14, 21) + pm_test::Listed(bad, 34, kDevBlocks - 1) +
                                       pm_test::Listed(bad, 26, 33) + bad.count(22) + bad.count(24));
                EXPECT_TRUE(std::equal(rec.begin(), rec.end(), page.begin()));
                EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), pm_test::Spare2048(page.data(), 1));
            } else {
                const uint8_t* want = &j.image[(static_cast<std::size_t>(it->second) * kPages + p) * kPageBytes];
                ASSERT_TRUE(std::equal(got.begin(), got.end(), want))
                    << "block " << b << " page " << p << " should hold image block " << it->second;
            }
        }
    }
}

// Bad blocks in every area, at their edges and beyond area 7's data.
std::set<uint32_t> RandomBad(std::mt19937& rng) {
    static const std::vector<std::pair<uint32_t, uint32_t>> regions = {
        {1, 2}, {3, 5}, {6, 13}, {14, 21}, {22, 25}, {26, 33}, {34, 45}, {46, 63}};
    std::set<uint32_t> bad;
    const uint32_t n = rng() % 7;
    while (bad.size() < n) {
        const auto& r = regions[rng() % regions.size()];
        bad.insert(r.first + rng() % (r.second - r.first + 1));
    }
    return bad;
}

class PocketMoryOnPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(PocketMoryOnPath, EachGoodSocketHoldsTheImageWhereItsMapPutsIt) {
    int good = 0, failed = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(111 + GetParam().version + seed);
        host::JobSpec j = PmJob(GetParam(), seed);
        for (int k = 0; k < 4; ++k) {
            const std::set<uint32_t> bad = RandomBad(rng);
            j.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
        }
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            const bool fails = pm_test::Place(kAreas, kDevBlocks, BadSet(j, socket)).Fails();
            EXPECT_EQ(r.sockets[socket - 1].passed, !fails) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            if (fails) {
                ++failed;
                EXPECT_EQ(r.sockets[socket - 1].failedOp, "power up");
            } else {
                ++good;
                ExpectDevice(run, j, socket);
            }
            ExpectNoBadBlockWrites(run, socket);
        }
    }
    EXPECT_GE(good, 6);
}

INSTANTIATE_TEST_SUITE_P(Paths, PocketMoryOnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

TEST(PocketMoryJob, SocketsFailedByTheSchemesRulesWhileTheOthersFinish) {
    host::JobSpec j = PmJob(kStandard, 7);
    // Socket s is DUT index 4 - s, "DUT%d" prints 5 - s.
    j.board.sockets[0].badBlocks = {0};        // the bank's system block
    j.board.sockets[1].badBlocks = {3, 4, 5};  // the whole TOC area
    j.board.sockets[2].badBlocks = {15, 26};   // area 4's block would take bad reserve block 26
    // Area 1's block stays in place (left out), a pair of area 3 goes, the context moves up,
    // area 7's block takes reserve block 26.
    j.board.sockets[3].badBlocks = {1, 7, 22, 38};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt1"));
    EXPECT_TRUE(Logged(r, "System block is bad, 0 bad block in socket 1 \n"));
    EXPECT_TRUE(Logged(r, "Not enough blocks in TOC on DUT3 \n"));
    EXPECT_TRUE(Logged(r, "Not enough blocks in VFS reserved area on DUT2 \n"));
    EXPECT_TRUE(Logged(r, "Block 1 left out on socket(s) 4: no physical block"));
    for (int socket : {1, 2, 3}) {
        EXPECT_FALSE(r.sockets[socket - 1].passed) << "socket " << socket;
        EXPECT_EQ(r.sockets[socket - 1].failedOp, "power up");
    }
    EXPECT_TRUE(r.sockets[3].passed);
    ExpectDevice(run, j, 4);
    EXPECT_EQ(pm_test::Place(kAreas, kDevBlocks, BadSet(j, 4)).map[kContext], 23u);
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

}  // namespace
