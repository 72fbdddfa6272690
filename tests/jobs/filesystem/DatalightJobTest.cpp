// Whole jobs of the FlashFX Pro schemes on four sockets, each with its own random bad blocks:
// the front of every device and its whole reserved area against the reserve rule, both
// block-map pages decoded from the device, and a socket the scheme fails while the others
// are programmed and verified.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "ecc/RelocationEcc.h"
#include "tests/bbm/filesystem/FfxRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kReserve = 96;
constexpr uint32_t kRbaFirst = kDevBlocks - kReserve;
constexpr uint32_t kFrontSpan = 28;

struct Scheme {
    const char* name;
    unsigned long id;
};
const Scheme kV3{"FlashFX30", 76};
const Scheme kV41{"FlashFX41", 210};
const Scheme kOmap{"FlashFX41Omap", 212};
const Scheme kMvecc{"FlashFX30MarvelEcc", 142};

ffx_test::Expected RuleOf(const Scheme& s, const std::set<uint32_t>& bad) {
    return s.id == 142 ? ffx_test::SequentialRule(kDevBlocks, bad) : ffx_test::Rule(kDevBlocks, bad);
}

// Bad blocks in the image (never block 0), in runs, at the reserve's edges and inside it.
std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    const uint32_t n = rng() % 13;
    while (bad.size() < n) {
        switch (rng() % 5) {
            case 0: bad.insert(kRbaFirst + rng() % kReserve); break;
            case 1: bad.insert(rng() % 2 == 0 ? kRbaFirst : kDevBlocks - 1 - rng() % 2); break;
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

host::JobSpec FfxJob(const Scheme& s, const Fpga& f) {
    host::JobSpec j = BaseJob(s.id, kImageBlocks, f);
    j.values["Spare area"] = 1;
    // The block-map blocks are logical blocks N and N + 1, far past the image: the job's
    // operation spans the device; the host's program list holds the image blocks (the scheme
    // adds those two), its erase list the front and the reserve.
    j.imageOperationBlocks = kDevBlocks;
    j.hasProgramList = j.hasEraseList = true;
    for (uint32_t b = 0; b < kImageBlocks; ++b) j.programList.push_back(b);
    for (uint32_t b = 0; b < kFrontSpan; ++b) j.eraseList.push_back(b);
    for (uint32_t b = kRbaFirst; b < kDevBlocks; ++b) j.eraseList.push_back(b);
    return j;
}

// The spare area a block-map page carries under each scheme's default settings.
std::vector<uint8_t> BmpSpare(const Scheme& s, const uint8_t* main) {
    if (s.id == 210) return ffx_test::ExpectedSpare41(main, 2048, 64, {});
    std::vector<uint8_t> spare(64, 0xFF);
    if (s.id == 212) spare[3] = 0x00;
    if (s.id == 142)
        for (uint32_t k = 0; k < 4; ++k) ECC_Monahans_6BYTE(main + 512 * k, spare.data() + 40 + 6 * k, 1);
    return spare;
}

void ExpectDevice(host::JobRunner& run, const host::JobSpec& j, const Scheme& s, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const ffx_test::Expected e = RuleOf(s, bad);
    ASSERT_TRUE(e.pairFound);
    // The front: image blocks where they are good, nothing on the blocks they replace.
    std::vector<int64_t> front(kFrontSpan, kErased);
    std::map<uint32_t, int64_t> rba;
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        if (bad.count(b) == 0) {
            front[b] = b;
            continue;
        }
        rba[e.replaced.at(b)] = b;
    }
    for (uint32_t b : bad)
        if (b < kFrontSpan) front[b] = kFactoryBad;
    ExpectLayout(run, socket, j.image, front, 0);
    // The reserve: replacements, the block-map pair, bad and erased blocks.
    for (uint32_t b = kRbaFirst; b < kDevBlocks; ++b) {
        if (b == e.copy0 || b == e.copy0 + 1) {
            ASSERT_EQ(bad.count(b), 0u);
            ASSERT_EQ(rba.count(b), 0u) << "block-map block " << b << " also replaces a block";
            board::NandPage got = run.Device(socket).PageGet(b, 0);
            std::vector<uint8_t> page(got.begin(), got.end());
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), BmpSpare(s, page.data())) << b;
            std::fill(page.begin() + 2048, page.end(), 0xFF);
            auto bmp = ffx_test::ReadBmpPage(page, 2048, 1);
            ASSERT_TRUE(bmp.has_value()) << "block " << b << " holds no block-map page";
            ffx_test::ExpectPageMatches(*bmp, kDevBlocks, e, b - e.copy0, 2048, 2048 * kPages);
            // Every entry the map gives a replacement names a bad block below the reserve, and
            // no bad block has two.
            std::set<uint32_t> used;
            for (uint32_t k = 0; k < kReserve; ++k)
                if ((bmp->map[k] & 0x80000000u) != 0 && bmp->map[k] != 0xFFFFFFFFu) {
                    const uint32_t replaced = bmp->map[k] & 0x7FFFFFFFu;
                    EXPECT_EQ(bad.count(replaced), 1u);
                    EXPECT_EQ(bad.count(kDevBlocks - 1 - k), 0u);
                    EXPECT_TRUE(used.insert(replaced).second);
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

class FfxOnPath : public ::testing::TestWithParam<std::tuple<Scheme, Fpga>> {};

TEST_P(FfxOnPath, EachSocketsBadBlocksGoToTheReserveAndBothBlockMapPagesDescribeIt) {
    const Scheme& s = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(s.id * 31 + f.version + seed));
        host::JobSpec j = FfxJob(s, f);
        for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = RandomBad(rng);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0] << (r.errors.size() > 1 ? r.errors[1] : "");
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, j, s, socket);
        }
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Scheme, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, FfxOnPath,
                         ::testing::Combine(::testing::Values(kV3, kV41, kOmap, kMvecc), ::testing::Values(kStandard)), Name);
INSTANTIATE_TEST_SUITE_P(Paths, FfxOnPath,
                         ::testing::Combine(::testing::Values(kV3), ::testing::Values(kAccelerated, kTurboLane)), Name);

// More bad blocks than the reserve holds beside the block-map pair fails that socket by the
// scheme's rule; the others are programmed and verified.
TEST(FfxJob, ASocketWithTooManyBadBlocksFailsAlone) {
    host::JobSpec j = FfxJob(kV41, kStandard);
    std::vector<uint32_t> many;
    for (uint32_t b = 0; b < 95; ++b) many.push_back(100 + b);
    j.board.sockets[1].badBlocks = many;  // socket 2 = DUT index 2, shown as DUT3
    j.board.sockets[2].badBlocks = {3, 4095};  // socket 3 = DUT index 1
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0] << (r.errors.size() > 1 ? r.errors[1] : "");
    EXPECT_TRUE(Logged(r, "Reserved block array too small, need:95 blocks on DUT3 \n"));
    EXPECT_TRUE(Logged(r, "RBA area bad blocks - Skt:1 Index:0"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int socket : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevice(run, j, kV41, socket);
    }
    ExpectNoBadBlockWrites(run, 2);
}

}  // namespace
