// Whole jobs of the Voicemate2 schemes (ids 51 and 65) on four sockets, each with its own
// random bad blocks, over the front of the device (block 0 to the first skip regions) and
// over windows of the device end (the large regions, 51's tail region): every good socket's
// blocks against the layout rules, the management pages decoded from the device, the table
// blocks moved onto their regions per socket, and sockets failed by the scheme's rules while
// the others finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/filesystem/Voicemate2Rules.h"

namespace {

using namespace jobtest;
using vm2_test::kNone;

constexpr uint32_t kBlockAddr = 2048 * kPages;

struct Case {
    unsigned long id;
    uint32_t languages;
    uint32_t imageBlocks;  // to the first blocks of the skip regions behind the dynamic ones
};

host::JobSpec Vm2Job(const Case& c, const Fpga& f) {
    host::JobSpec j = BaseJob(c.id, c.imageBlocks, f);
    if (c.id == 65) j.values["Voicemate2 - language cnt"] = c.languages;
    vm2_test::PrepareImage(j.image, c.id, 4096, c.languages, kBlockBytes, kBlockAddr);
    return j;
}

// Whether image block b is erased in a job's image (which starts at image block `at`); a
// block the image does not reach holds nothing.
bool Blank(const std::vector<uint8_t>& img, uint32_t b, uint32_t at = 0) {
    if (b < at) return true;
    const std::size_t from = (std::size_t{b} - at) * kBlockBytes;
    if (from >= img.size()) return true;
    return std::all_of(img.begin() + from, img.begin() + from + kBlockBytes, [](uint8_t v) { return v == 0xFF; });
}

vm2_test::Expected Rule(const Case& c, const host::JobSpec& j, int socket) {
    vm2_test::Socket s;
    s.bad = BadSet(j, socket);
    vm2_test::Expected e = c.id == 51 ? vm2_test::Rule51(s) : vm2_test::Rule65(s, c.languages);
    vm2_test::Resolve(s, e, [&](uint32_t b) { return Blank(j.image, b, j.imageAtBlock); });
    return e;
}

std::vector<uint8_t> Page(host::JobRunner& run, int socket, uint32_t block, uint32_t page) {
    board::NandPage p = run.Device(socket).PageGet(block, page);
    return std::vector<uint8_t>(p.begin(), p.end());
}

// What a good socket's device holds from the image's first block on: each image block on its
// physical block (the held table blocks rewritten, page 0 of blocks 0 and 65 the management
// page), no physical block holding two, every other block erased or still marked bad.
void ExpectDevice(host::JobRunner& run, const Case& c, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const vm2_test::Expected e = Rule(c, j, socket);
    ASSERT_TRUE(e.consistent);
    const uint32_t at = j.imageAtBlock, blocks = static_cast<uint32_t>(j.image.size() / kBlockBytes);
    const auto held = vm2_test::HeldBlocks(e, j.image, kBlockBytes, kBlockAddr, at);
    const uint32_t span = std::min<uint32_t>(blocks + 24, 4096 - at);
    std::vector<int64_t> holds(span, kErased);
    for (uint32_t b : bad)
        if (b >= at && b - at < span) holds[b - at] = kFactoryBad;
    for (uint32_t b = at; b < at + blocks; ++b) {
        const uint32_t p = e.map[b];
        if (p == kNone) continue;
        ASSERT_GE(p, at);
        ASSERT_LT(p - at, span);
        ASSERT_EQ(holds[p - at], kErased) << "block " << b << " laid on block " << p << ", bad or taken";
        holds[p - at] = b;
    }
    for (uint32_t i = 0; i < span; ++i) {
        const uint32_t p = at + i;
        if (holds[i] == kFactoryBad) {
            EXPECT_EQ(Page(run, socket, p, 0)[2048], 0x00) << "bad block " << p << " lost its mark";
            continue;
        }
        for (uint32_t pg = 0; pg < kPages; ++pg) {
            const std::vector<uint8_t> got = Page(run, socket, p, pg);
            if (holds[i] == kErased) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "block " << p << " page " << pg << " should be erased";
                continue;
            }
            const uint32_t b = static_cast<uint32_t>(holds[i]);
            if (pg == 0 && (b == 0 || b == 65)) {
                const vm2_test::Page r = vm2_test::ReadPage(got);
                EXPECT_EQ(r.header, "Voicemate2");
                std::map<uint32_t, uint32_t> want;
                for (const auto& s : e.slots) want[s.first] = s.second * kBlockAddr;
                EXPECT_EQ(r.slots, want) << "block " << b;
                EXPECT_TRUE(r.ecc0 && r.ecc1);
                std::vector<uint32_t> badAddr;
                for (uint32_t x : bad) badAddr.push_back(x * kBlockAddr);
                EXPECT_EQ(r.bad, badAddr);
                continue;
            }
            const uint8_t* want = held.count(b) != 0 ? &held.at(b)[pg * kPageBytes]
                                                     : &j.image[((std::size_t{b} - at) * kPages + pg) * kPageBytes];
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want))
                << "block " << p << " page " << pg << " should hold image block " << b;
        }
    }
    ExpectNoBadBlockWrites(run, socket);
}

// Bad blocks in the first skip region, the dynamic pairs and runs, block 192 (128) and the
// skip region behind it.
void RandomBad(host::JobSpec& j, const Case& c, std::mt19937& rng) {
    const uint32_t next = c.id == 51 ? 193 : 129;
    for (auto& s : j.board.sockets) {
        std::set<uint32_t> bad;
        for (uint32_t k = rng() % 5; k > 0; --k) bad.insert(1 + rng() % 64);
        for (uint32_t k = 1 + rng() % 6; k > 0; --k) bad.insert(65 + rng() % 30);
        if (rng() % 3 == 0) bad.insert(next - 1);
        for (uint32_t k = rng() % 3; k > 0; --k) bad.insert(next + rng() % (c.imageBlocks - next));
        s.badBlocks.assign(bad.begin(), bad.end());
    }
}

const Case kCases[] = {{51, 0, 200}, {65, 5, 136}};

class Voicemate2OnPath : public ::testing::TestWithParam<Fpga> {};

TEST_P(Voicemate2OnPath, EachGoodSocketHoldsTheImageWhereTheRulesPutIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        std::mt19937 rng(static_cast<unsigned>(c.id) + GetParam().version);
        host::JobSpec j = Vm2Job(c, GetParam());
        RandomBad(j, c, rng);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            ExpectDevice(run, c, j, socket);
        }
        EXPECT_TRUE(Logged(r, c.id == 51 ? "Block 82 left out on socket(s) 1, 2, 3, 4: no physical block"
                                         : "Block 88 left out on socket(s) 1, 2, 3, 4: no physical block"));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Voicemate2OnPath, ::testing::Values(kStandard, kAccelerated, kTurboLane), PathName);

TEST(Voicemate2Job, SocketsFailedByTheSchemesRulesWhileTheOthersFinish) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        host::JobSpec j = Vm2Job(c, kStandard);
        j.board.sockets[0].badBlocks = {0, 7};  // socket 1 = DUT 3: the framework's rule
        for (uint32_t b = 66; b <= (c.id == 51 ? 192u : 128u); b += 2) j.board.sockets[1].badBlocks.push_back(b);
        j.board.sockets[3].badBlocks = {66, 70};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "Block 0 is bad on Skt1"));
        EXPECT_TRUE(Logged(r, c.id == 51 ? "Physical block 193 used twice on Skt2" : "Physical block 129 used twice on Skt2"));
        EXPECT_FALSE(r.sockets[0].passed);
        EXPECT_FALSE(r.sockets[1].passed);
        for (int socket : {1, 2}) ExpectNoBadBlockWrites(run, socket);
        for (int socket : {3, 4}) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
            ExpectDevice(run, c, j, socket);
        }
    }
}

// The device end: the large regions (and 51's tail region). One set of per-socket bad blocks
// over the whole device, laid by a job per window: the front (blocks 0 and 65 carry the
// management page, whose region slots and bad-block list reach the end), the first region's
// start with the free blocks before it, every other region's end (the last one's too)
// running into the next region's start, and the device's last blocks. Each job's image
// starts at its window's first block, so a job covers its window only: the scheme reads the
// held blocks the image does not reach as erased, as the test's rule does. A socket whose
// window holds data that lost its place fails by the scheme's rule, the others finish. The
// windows take the three paths in turn.
struct Window {
    uint32_t from, to;  // [from, to)
};

std::vector<Window> Windows(const Case& c) {
    const uint32_t D = 4096, L = c.id == 51 ? 3 : c.languages, B0 = c.id == 51 ? D - 1524 : D - 398 * L;
    std::vector<Window> w = {{0, 90}, {B0 - 8, B0 + 72}};
    // Every other region's end, counted back from the last one.
    for (uint32_t r = 0; r < L; ++r) {
        if ((r + L) % 2 == 0) continue;
        const uint32_t B = B0 + 398 * r;
        w.push_back({B + 384, r + 1 < L ? B + 398 + 72 : c.id == 51 ? B + 398 + 12 : D});
    }
    if (c.id == 51) w.push_back({D - 24, D});
    return w;
}

// A socket that gets nine bad blocks where a region's free blocks hold eight: in a dynamic
// part (51: region 1), in a skip part (65: the last region).
struct Overflow {
    int socket;
    uint32_t from;   // nine bad blocks from here
    uint32_t block;  // the image block that loses its place
};

Overflow OverflowOf(const Case& c) {
    if (c.id == 51) return {2, 4096 - 1524 + 398 + 10, 4096 - 1524 + 398 + 59};
    const uint32_t B = 4096 - 398;
    return {3, B + 100, B + 389};
}

// Bad blocks in the front's pairs and runs, the region before the large ones, each large
// region's pairs, dynamic blocks and skip blocks (some at its end), and 51's tail region.
// Two sockets get nine bad blocks where a region's free blocks hold eight: one in a dynamic
// part (51: region 1), one in a skip part (65: the last region).
void EndBad(host::JobSpec& j, const Case& c, std::mt19937& rng) {
    const uint32_t D = 4096, L = c.id == 51 ? 3 : c.languages, B0 = c.id == 51 ? D - 1524 : D - 398 * L;
    const Overflow o = OverflowOf(c);
    auto some = [&](std::set<uint32_t>& bad, uint32_t most, uint32_t from, uint32_t to) {
        for (uint32_t k = rng() % (most + 1); k > 0; --k) bad.insert(from + rng() % (to - from));
    };
    for (int socket = 1; socket <= 4; ++socket) {
        std::set<uint32_t> bad;
        some(bad, 3, 1, 65);
        some(bad, 4, 65, 95);
        some(bad, 2, c.id == 51 ? 513 : 449, B0);
        for (uint32_t r = 0; r < L; ++r) {
            const uint32_t B = B0 + 398 * r;
            if (socket == o.socket && o.from >= B && o.from < B + 68) {
                for (uint32_t k = 0; k < 9; ++k) bad.insert(o.from + k);
            } else {
                some(bad, 2, B, B + 10);
                some(bad, 2, B + 10, B + 68);
            }
            if (socket == o.socket && o.from >= B + 68 && o.from < B + 398) {
                for (uint32_t k = 0; k < 9; ++k) bad.insert(o.from + k);
            } else {
                some(bad, 1, B + 66, B + 72);  // around the table block B + 68
                some(bad, 3, B + 68, B + 398);
                some(bad, 1, B + 384, B + 398);
            }
        }
        if (c.id == 51) {
            some(bad, 3, D - 330, D);
            some(bad, 1, D - 24, D);
        }
        j.board.sockets[socket - 1].badBlocks.assign(bad.begin(), bad.end());
    }
}

class Voicemate2DeviceEnd : public ::testing::TestWithParam<Case> {};

TEST_P(Voicemate2DeviceEnd, EachGoodSocketHoldsTheImageWhereTheRulesPutIt) {
    const Case& c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.id * 10 + c.languages));
    host::JobSpec bads;
    EndBad(bads, c, rng);
    const Overflow o = OverflowOf(c);
    const Fpga kPaths[] = {kStandard, kAccelerated, kTurboLane};
    unsigned path = static_cast<unsigned>(c.id + c.languages);
    for (const Window& w : Windows(c)) {
        SCOPED_TRACE(std::string(kPaths[path % 3].name) + ", blocks " + std::to_string(w.from) + " to " +
                     std::to_string(w.to - 1));
        host::JobSpec j = BaseJob(c.id, w.to - w.from, kPaths[path++ % 3]);
        if (c.id == 65) j.values["Voicemate2 - language cnt"] = c.languages;
        for (int s = 0; s < 4; ++s) j.board.sockets[s].badBlocks = bads.board.sockets[s].badBlocks;
        j.imageAtBlock = j.imageFirstBlock = j.firstBlock = w.from;
        j.lastBlock = w.to - 1;
        vm2_test::PrepareImage(j.image, c.id, 4096, c.languages, kBlockBytes, kBlockAddr, w.from);
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        const bool overflows = o.block >= w.from && o.block < w.to;
        for (int socket = 1; socket <= 4; ++socket) {
            const vm2_test::Expected e = Rule(c, j, socket);
            const bool kept = vm2_test::Kept(e, [&](uint32_t b) { return Blank(j.image, b, w.from); });
            EXPECT_EQ(kept, !(overflows && socket == o.socket)) << "socket " << socket;  // the rule's own check
            EXPECT_EQ(r.sockets[socket - 1].passed, kept) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
            if (kept) ExpectDevice(run, c, j, socket);
            ExpectNoBadBlockWrites(run, socket);
        }
        EXPECT_EQ(Logged(r, "No physical block for image block " + std::to_string(o.block) + " on Skt" +
                                std::to_string(o.socket)),
                  overflows);
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, Voicemate2DeviceEnd, ::testing::Values(Case{51, 0, 0}, Case{65, 4, 0}, Case{65, 5, 0}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "Id" + std::to_string(i.param.id) + "L" + std::to_string(i.param.languages);
                         });

}  // namespace
