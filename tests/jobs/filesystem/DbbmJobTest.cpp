// Whole jobs of "Datalight FlashFX Pro 3.3" on four sockets, each with its own random bad
// blocks: the front of every device and the whole area the header describes against the
// rule, the header decoded from each device, and a socket whose header blocks cannot be
// found failed alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/DbbmRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kFrontSpan = 28;

struct Scheme {
    const char* name;
    unsigned long id;
    uint32_t reserve;  // the default reserve of the device
    bool onTop;        // the header in the higher of its two blocks
    uint32_t AreaFirst() const { return kDevBlocks - reserve - 2; }
};
const Scheme kV33{"FlashFX33", 206, 96, false};
const Scheme kBcm{"FlashFX33Bcm5892", 208, 96, false};
const Scheme kTera{"FlashFXTera", 263, 80, true};

host::JobSpec DbbmJob(const Scheme& s, const Fpga& f) {
    host::JobSpec j = BaseJob(s.id, kImageBlocks, f);
    j.values["Spare area"] = 1;
    j.values["Serial Number"] = 0xA5;
    if (s.id == 263) j.values["ECC store from"] = 32;
    const uint32_t kAreaFirst = s.AreaFirst();
    // The header's block is image block I - 2, far past the image: the job's operation spans
    // the device; the program list holds the image blocks (the scheme adds that one), the
    // erase list the front and the area.
    j.imageOperationBlocks = kDevBlocks;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kImageBlocks; ++b) j.programList.push_back(b);
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kAreaFirst; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    return j;
}

std::vector<uint32_t> RandomBad(std::mt19937& rng, const Scheme& s) {
    const uint32_t kAreaFirst = s.AreaFirst(), kReserve = s.reserve;
    std::set<uint32_t> bad;
    const uint32_t n = rng() % 13;
    while (bad.size() < n) {
        switch (rng() % 5) {
            case 0: bad.insert(kAreaFirst + rng() % (kReserve + 2)); break;
            case 1: bad.insert(rng() % 2 == 0 ? kAreaFirst + rng() % 3 : kDevBlocks - 1 - rng() % 2); break;
            case 2: {
                const uint32_t b = 1 + rng() % (kImageBlocks - 2);
                bad.insert(b);
                bad.insert(b + 1);
                break;
            }
            default: bad.insert(1 + rng() % (kFrontSpan - 1)); break;
        }
    }
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, const Scheme& s, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const uint32_t kAreaFirst = s.AreaFirst(), kReserve = s.reserve;
    const std::set<uint32_t> bad = BadSet(j, socket);
    const dbbm_test::Expected e = dbbm_test::Rule(kDevBlocks, kReserve, bad);
    ASSERT_TRUE(e.ok);
    const uint32_t headerBlock = s.onTop ? e.next : e.header, recorded = s.onTop ? e.header : e.next;
    std::vector<int64_t> front(kFrontSpan, kErased);
    std::map<uint32_t, int64_t> area;
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        if (bad.count(b) == 0)
            front[b] = b;
        else
            area[e.replaced.at(b)] = b;
    }
    for (uint32_t b : bad)
        if (b < kFrontSpan) front[b] = kFactoryBad;
    ExpectLayout(run, socket, j.image, front, 0);
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t b = kAreaFirst; b < kDevBlocks; ++b) {
        if (b == headerBlock) {
            board::NandPage p0 = dev.PageGet(b, 0);
            std::vector<uint8_t> page(p0.begin(), p0.end());
            auto h = dbbm_test::ReadHeader(std::vector<uint8_t>(page.begin(), page.begin() + 2048), kDevBlocks, 1);
            ASSERT_TRUE(h.has_value()) << "no valid header in block " << b;
            EXPECT_EQ(h->serial, 0xA5u);
            EXPECT_EQ(h->pages, kPages);
            EXPECT_EQ(h->next, recorded);
            // The header pages' spare areas: the controller's bytes over an empty image page.
            const std::vector<uint8_t> ff(64, 0xFF);
            if (s.id != 206)
                EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), dbbm_test::CtrlSpare(s.id, page, ff.data(), 32));
            else
                EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), ff);
            EXPECT_EQ(h->entries, dbbm_test::Entries(kDevBlocks, kReserve, bad, e));
            // Every data block the header names as replaced is bad, and no block is named twice.
            std::set<uint32_t> named;
            for (const auto& en : h->entries)
                if (en.second != 0xFFFFFFFFu && (en.second >> 28) == 0) {
                    EXPECT_EQ(bad.count(en.second), 1u) << "entry of block " << en.first;
                    EXPECT_TRUE(named.insert(en.second).second);
                }
            for (uint32_t i = 4 * (kReserve + 2) + 48; i < 2048; ++i) ASSERT_EQ(page[i], 0xFF) << i;
            for (uint32_t p = 1; p < kPages; ++p) {
                board::NandPage rest = dev.PageGet(b, p);
                ASSERT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t v) { return v == 0xFF; })) << p;
            }
            continue;
        }
        const int64_t want = bad.count(b) != 0 ? kFactoryBad : area.count(b) != 0 ? area[b] : kErased;
        ExpectLayout(run, socket, j.image, {want}, b);
    }
    ExpectNoBadBlockWrites(run, socket);
}

class DbbmOnPath : public ::testing::TestWithParam<std::tuple<Scheme, Fpga>> {};

TEST_P(DbbmOnPath, EachSocketsBadBlocksAreReplacedAndItsHeaderListsTheArea) {
    const Scheme& s = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(s.id + f.version + seed));
        host::JobSpec j = DbbmJob(s, f);
        for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = RandomBad(rng, s);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, s, socket);
        }
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Scheme, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, DbbmOnPath,
                         ::testing::Combine(::testing::Values(kV33), ::testing::Values(kStandard, kAccelerated, kTurboLane)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Variants, DbbmOnPath,
                         ::testing::Combine(::testing::Values(kBcm, kTera), ::testing::Values(kStandard)), Name);

// The top three blocks bad under a reserve of four: no block for the next header, and that
// socket alone fails.
TEST(DbbmJob, ASocketWithoutHeaderBlocksFailsAlone) {
    host::JobSpec j = DbbmJob(kV33, kStandard);
    j.values["BB: max allowed"] = 4;
    j.eraseList.clear();
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kDevBlocks - 6; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    j.board.sockets[3].badBlocks = {4093, 4094, 4095};  // socket 4 = DUT index 0
    j.board.sockets[0].badBlocks = {2, 4095};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "FAILED to found m_HeaderPhyBlockNext at dut0"));
    EXPECT_FALSE(r.sockets[3].passed);
    for (int socket = 1; socket <= 3; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        const std::set<uint32_t> bad = BadSet(j, socket);
        const auto e = dbbm_test::Rule(kDevBlocks, 4, bad);
        ASSERT_TRUE(e.ok);
        board::NandPage p0 = run.Device(socket).PageGet(e.header, 0);
        auto h = dbbm_test::ReadHeader(std::vector<uint8_t>(p0.begin(), p0.begin() + 2048), kDevBlocks, 1);
        ASSERT_TRUE(h.has_value()) << "socket " << socket;
        EXPECT_EQ(h->entries, dbbm_test::Entries(kDevBlocks, 4, bad, e));
    }
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

}  // namespace
