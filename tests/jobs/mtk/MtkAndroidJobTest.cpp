// Whole jobs of the Android writer scheme: the image by skip on every socket and the mark
// block in the device's last block, with each socket's own bad-block list; erase through
// the scheme.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kLast = 4095;
// "BB: max allowed" 4090 leaves 6 blocks the image can be sure of: an image of 7 blocks
// puts the mark block at logical 6, inside the host's image range.
constexpr unsigned long kLimit = 4090;
constexpr uint32_t kImage = 7;
constexpr uint32_t kSpan = 20;
const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

host::JobSpec AndroidJob(const Fpga& f) {
    host::JobSpec j = BaseJob(238, kImage, f);
    j.values["BB: max allowed"] = kLimit;
    j.values["BB: mark position"] = 0x0FFFFFFF;  // spare word 24: page byte 2048 + 48
    return j;
}

// A mark page: 0xFF, the text with its NUL at 0, a zero byte at 2048 + 2 x 24.
board::NandPage MarkPage() {
    board::NandPage p;
    p.fill(0xFF);
    std::memcpy(p.data(), kMark, sizeof kMark);
    p[2048 + 48] = 0x00;
    return p;
}

void ExpectMarkBlock(board::NandDevice& dev, const std::vector<uint32_t>& badList, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    board::NandPage blank;
    blank.fill(0xFF);
    for (uint32_t p = 0; p < kPages; ++p) {
        board::NandPage got = dev.PageGet(kLast, p);
        if (p == 0 || p == 1 || p == kPages - 4 || p == kPages - 2) {
            EXPECT_EQ(got, MarkPage()) << "page " << p;
        } else if (p == kPages - 1) {
            // The list as the target reads it: 32-bit big-endian block numbers, then zeros.
            std::vector<uint32_t> list;
            for (std::size_t i = 0; i < got.size() / 4; ++i) {
                const uint32_t v = uint32_t(got[4 * i]) << 24 | got[4 * i + 1] << 16 | got[4 * i + 2] << 8 | got[4 * i + 3];
                if (v == 0 && std::all_of(got.begin() + 4 * i, got.end(), [](uint8_t b) { return b == 0; })) break;
                list.push_back(v);
            }
            EXPECT_EQ(list, badList);
        } else {
            EXPECT_EQ(got, blank) << "page " << p;
        }
    }
}

class AndroidJob6516 : public ::testing::TestWithParam<std::tuple<Fpga, uint32_t>> {};

TEST_P(AndroidJob6516, ImageBySkipAndTheMarkBlockOnEverySocket) {
    host::JobSpec j = AndroidJob(std::get<0>(GetParam()));
    std::mt19937 rng(std::get<1>(GetParam()));
    for (int s = 0; s < 4; ++s) {
        std::set<uint32_t> bad;
        for (uint32_t n = rng() % 5; n > 0; --n) bad.insert(1 + rng() % 12);
        if (rng() % 2) bad.insert(kLast - 1 - rng() % 3);  // near the mark block
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    j.board.sockets[2].badBlocks.push_back(kLast);  // the mark block's own block
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Mark block 4095 is bad on DUT3\n"));
    for (int socket = 1; socket <= 4; ++socket) {
        const std::set<uint32_t> bad = BadSet(j, socket);
        EXPECT_EQ(r.sockets[socket - 1].passed, socket != 3) << socket;
        ExpectNoBadBlockWrites(run, socket);
        if (socket == 3) continue;
        ExpectLayout(run, socket, j.image, SkipLayout(kSpan, kImage - 1, bad));
        ExpectMarkBlock(run.Device(socket), j.board.sockets[socket - 1].badBlocks, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, AndroidJob6516,
                         ::testing::Values(std::make_tuple(kAccelerated, 1u), std::make_tuple(kStandard, 2u),
                                           std::make_tuple(kTurboLane, 3u)));

TEST(AndroidJob6516, EraseGoesThroughTheScheme) {
    host::JobSpec j = AndroidJob(kAccelerated);
    j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::PowerDown};
    j.board.sockets[0].badBlocks = {2};
    j.board.sockets[1].badBlocks = {4093};
    host::JobRunner run(j);
    board::NandPage old;
    old.fill(0x5A);
    for (int socket = 1; socket <= 4; ++socket)
        for (uint32_t b : {0u, 1u, 3u, 6u, 7u, 15u, 4094u, kLast})
            if (BadSet(j, socket).count(b) == 0) run.Device(socket).PageSet(b, 9, old);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(OpOf(r, JobOp::Erase)->result, 0);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const std::set<uint32_t> bad = BadSet(j, socket);
        std::set<uint32_t> erased = {kLast};  // the scheme's blocks: the image's by skip and the mark block
        for (uint32_t k = 0, phys = 0; k < kImage - 1; ++k, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            erased.insert(phys);
        }
        for (uint32_t b : {0u, 1u, 3u, 6u, 7u, 15u, 4094u, kLast}) {
            if (bad.count(b) != 0) continue;
            EXPECT_EQ(run.Device(socket).PageGet(b, 9)[0], erased.count(b) != 0 ? 0xFF : 0x5A) << "block " << b;
        }
        ExpectNoBadBlockWrites(run, socket);
    }
}

}  // namespace
