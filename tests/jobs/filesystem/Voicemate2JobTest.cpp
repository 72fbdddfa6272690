// Whole jobs of the Voicemate2 schemes (ids 51 and 65) on four sockets, each with its own
// random bad blocks, over the front of the device (block 0 to the first skip regions): every
// good socket's blocks against the layout rules, the management pages decoded from the
// device, the table block moved onto its region per socket, and sockets failed by the
// scheme's rules while the others finish.
#include <gtest/gtest.h>

#include <random>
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

bool Blank(const std::vector<uint8_t>& img, uint32_t b) {
    const std::size_t at = std::size_t{b} * kBlockBytes;
    if (at >= img.size()) return true;
    return std::all_of(img.begin() + at, img.begin() + at + kBlockBytes, [](uint8_t v) { return v == 0xFF; });
}

vm2_test::Expected Rule(const Case& c, const host::JobSpec& j, int socket) {
    vm2_test::Socket s;
    s.bad = BadSet(j, socket);
    vm2_test::Expected e = c.id == 51 ? vm2_test::Rule51(s) : vm2_test::Rule65(s, c.languages);
    vm2_test::Resolve(s, e, [&](uint32_t b) { return Blank(j.image, b); });
    return e;
}

std::vector<uint8_t> Page(host::JobRunner& run, int socket, uint32_t block, uint32_t page) {
    board::NandPage p = run.Device(socket).PageGet(block, page);
    return std::vector<uint8_t>(p.begin(), p.end());
}

// What a good socket's device holds: each image block on its physical block (the held table
// blocks rewritten, page 0 of blocks 0 and 65 the management page), every other block of
// the front erased or still marked bad.
void ExpectDevice(host::JobRunner& run, const Case& c, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const vm2_test::Expected e = Rule(c, j, socket);
    ASSERT_TRUE(e.consistent);
    const auto held = vm2_test::HeldBlocks(e, j.image, kBlockBytes, kBlockAddr);
    const uint32_t span = c.imageBlocks + 24;
    std::vector<int64_t> holds(span, kErased);
    for (uint32_t b : bad)
        if (b < span) holds[b] = kFactoryBad;
    for (uint32_t b = 0; b < c.imageBlocks; ++b) {
        const uint32_t p = e.map[b];
        if (p == kNone) continue;
        ASSERT_LT(p, span);
        holds[p] = b;
    }
    for (uint32_t p = 0; p < span; ++p) {
        if (holds[p] == kFactoryBad) {
            EXPECT_EQ(Page(run, socket, p, 0)[2048], 0x00) << "bad block " << p << " lost its mark";
            continue;
        }
        for (uint32_t pg = 0; pg < kPages; ++pg) {
            const std::vector<uint8_t> got = Page(run, socket, p, pg);
            if (holds[p] == kErased) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "block " << p << " page " << pg << " should be erased";
                continue;
            }
            const uint32_t b = static_cast<uint32_t>(holds[p]);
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
                                                     : &j.image[(std::size_t{b} * kPages + pg) * kPageBytes];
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

}  // namespace
