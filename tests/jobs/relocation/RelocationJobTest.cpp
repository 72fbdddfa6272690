// Whole jobs of the relocation-table schemes on four sockets, each with its own random bad
// blocks: every device against the layout of the replacement rule, the table page decoded
// from the device, and a second job on the programmed devices after more blocks went bad.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/relocation/RelocationRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kReserved = 16;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kFrontSpan = 28;  // device blocks checked from 0

struct Scheme {
    const char* name;
    unsigned long id;
    uint32_t top;       // replacements counted down from top - 1
    uint32_t reserved;  // blocks of the pool below top
    bool table;         // the NR relocation table in block 0's last page
    uint32_t PoolFirst() const { return top - reserved; }
};

const Scheme kMonahans{"Monahans", 108, kDevBlocks, kReserved, true};
const Scheme kAtmel{"AtmelECC", 201, kDevBlocks, kReserved, true};
const Scheme kInternal{"InternalECC", 230, kDevBlocks, kReserved, true};
const Scheme kInternalV2{"InternalECCV2", 233, kDevBlocks, kReserved, true};
const Scheme kBch{"BchEcc", 248, kDevBlocks, kReserved, true};
const Scheme kBootRom{"BootRom", 225, kDevBlocks, kReserved, true};
// The boot area of a 2048-byte x8 page of 64 pages: 512 blocks, the top 32 in reserve.
const Scheme kPan{"PanNoMap", 127, 512, 32, false};
const Scheme kPanConfig{"PanNoMapConfig", 169, 512, 32, false};

// Random factory bad blocks for each socket: in the image (never block 0, which fails every
// scheme), runs, the pool's edges, at most `max` of them.
std::vector<uint32_t> RandomBad(std::mt19937& rng, const Scheme& s, uint32_t max) {
    std::set<uint32_t> bad;
    const uint32_t n = rng() % (max + 1);
    while (bad.size() < n) {
        switch (rng() % 5) {
            case 0: bad.insert(s.PoolFirst() + rng() % s.reserved); break;
            case 1: bad.insert(rng() % 2 == 0 ? s.PoolFirst() : s.top - 1); break;
            case 2: {
                const uint32_t b = 1 + rng() % (kImageBlocks - 2);
                bad.insert(b);
                bad.insert(b + 1);
                break;
            }
            default: bad.insert(1 + rng() % (kFrontSpan - 1)); break;
        }
    }
    while (bad.size() > max) bad.erase(std::prev(bad.end()));
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

host::JobSpec MonahansJob(const Scheme& s, const Fpga& f) {
    host::JobSpec j = BaseJob(s.id, kImageBlocks, f);
    j.values["MON: Number of Reserved blocks"] = kReserved;
    j.values["RBA area: Number of blocks"] = kReserved;
    j.values["Spare area"] = 1;
    j.values["BB: max allowed"] = 80;
    return j;
}

// Logical block -> physical block of one socket: a bad one goes to its replacement.
std::map<uint32_t, uint32_t> Replacements(const Scheme& s, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> r;
    for (const auto& p : reloc_test::PoolPairs(bad, s.top, false)) r[p.first] = p.second;
    return r;
}

// Blocks [first, first + count) of one socket's device under the rule (block 0, whose last
// page holds the table, is checked on its own).
std::vector<int64_t> Layout(const Scheme& s, const std::set<uint32_t>& bad, uint32_t first, uint32_t count) {
    std::vector<int64_t> l(count, kErased);
    const auto repl = Replacements(s, bad);
    for (uint32_t b = s.table ? 1 : 0; b < kImageBlocks; ++b) {
        const uint32_t phys = bad.count(b) != 0 ? repl.at(b) : b;
        if (phys >= first && phys < first + count) l[phys - first] = b;
    }
    for (uint32_t b : bad)
        if (b >= first && b < first + count) l[b - first] = kFactoryBad;
    return l;
}

void ExpectBlockZero(host::JobRunner& run, const Scheme& s, int socket, const std::vector<uint8_t>& image,
                     const std::set<uint32_t>& bad) {
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t p = 0; p + 1 < kPages; ++p) {
        board::NandPage got = dev.PageGet(0, p);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), &image[p * kPageBytes])) << "socket " << socket << " page " << p;
    }
    board::NandPage got = dev.PageGet(0, kPages - 1);
    const std::vector<uint8_t> page(got.begin(), got.end());
    auto table = reloc_test::ReadNrTable(page.data(), 1, kReserved);
    ASSERT_TRUE(table.has_value()) << "socket " << socket << " has no relocation table";
    const auto pairs = reloc_test::PoolPairs(bad, s.top, false);
    ASSERT_EQ(table->entries.size(), pairs.size()) << "socket " << socket;
    std::set<uint32_t> used;
    for (uint32_t b = 0; b < kImageBlocks; ++b) used.insert(b);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(table->entries[k].first, pairs[k].first);
        if (pairs[k].first >= s.PoolFirst()) {
            EXPECT_EQ(table->entries[k].second, 0xFFFFu) << "socket " << socket << " pool block " << pairs[k].first;
            continue;
        }
        EXPECT_EQ(table->entries[k].second, pairs[k].second) << "socket " << socket << " block " << pairs[k].first;
        EXPECT_EQ(bad.count(table->entries[k].second), 0u);
        if (pairs[k].first < kImageBlocks) {
            EXPECT_TRUE(used.insert(table->entries[k].second).second);
        }
    }
    // Behind the table: the image's page, its spare area under the scheme's code.
    const uint8_t* img = &image[(kPages - 1) * kPageBytes];
    const uint32_t t = 4 * kReserved + 4;
    EXPECT_TRUE(std::equal(page.begin() + t, page.begin() + 2048, img + t)) << "socket " << socket;
    std::vector<uint8_t> spare(img + 2048, img + kPageBytes);
    reloc_test::spare::Default(s.id, 1, page, spare);
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.end()), spare) << "socket " << socket;
}

void ExpectDevices(host::JobRunner& run, const host::JobSpec& j, const Scheme& s) {
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const std::set<uint32_t> bad = BadSet(j, socket);
        const uint32_t first = s.table ? 1 : 0;
        if (s.table) ExpectBlockZero(run, s, socket, j.image, bad);
        ExpectLayout(run, socket, j.image, Layout(s, bad, first, kFrontSpan - first), first);
        const uint32_t pool = s.PoolFirst() - 4;
        ExpectLayout(run, socket, j.image, Layout(s, bad, pool, s.reserved + 4), pool);
        ExpectNoBadBlockWrites(run, socket);
    }
}

class MonahansOnPath : public ::testing::TestWithParam<std::tuple<Scheme, Fpga>> {};

TEST_P(MonahansOnPath, EachSocketsBadBlocksAreRelocatedAndTabledAndAGrownBadBlockMovesThem) {
    const Scheme& s = std::get<0>(GetParam());
    const Fpga& f = std::get<1>(GetParam());
    std::mt19937 rng(static_cast<unsigned>(s.id * 7 + f.version));
    host::JobSpec j = MonahansJob(s, f);
    for (int k = 0; k < 4; ++k) j.board.sockets[k].badBlocks = RandomBad(rng, s, s.reserved - 2);
    std::vector<uint8_t> front[4], pool[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket << " " << r.sockets[socket - 1].failedOp;
        ExpectDevices(run, j, s);
        for (int k = 0; k < 4; ++k) {
            front[k] = run.Device(k + 1).Export(0, kFrontSpan);
            pool[k] = run.Device(k + 1).Export(s.PoolFirst(), s.reserved);
        }
    }

    // The same devices again, each with two more bad blocks: one the first job used as a
    // replacement (or the image's), one in the image.
    host::JobSpec j2 = j;
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad = BadSet(j, k + 1);
        const auto repl = Replacements(s, bad);
        bad.insert(repl.empty() ? 5 : repl.begin()->second);
        for (uint32_t b = 1; b < kImageBlocks; ++b)
            if (bad.insert(b).second) break;
        j2.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run2(j2);
    for (int k = 0; k < 4; ++k) {
        const std::set<uint32_t> bad = BadSet(j2, k + 1);
        board::NandDevice& dev = run2.Device(k + 1);
        auto put = [&](const std::vector<uint8_t>& raw, uint32_t first, uint32_t count) {
            for (uint32_t b = 0; b < count; ++b)
                if (bad.count(first + b) == 0)
                    dev.Import(std::vector<uint8_t>(raw.begin() + b * kBlockBytes, raw.begin() + (b + 1) * kBlockBytes),
                               first + b);
        };
        put(front[k], 0, kFrontSpan);
        put(pool[k], s.PoolFirst(), s.reserved);
    }
    host::JobResult r2 = run2.Run();
    ASSERT_TRUE(r2.errors.empty()) << r2.errors[0];
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r2.sockets[socket - 1].passed) << "socket " << socket;
    ExpectDevices(run2, j2, s);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Scheme, Fpga>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, MonahansOnPath,
                         ::testing::Combine(::testing::Values(kMonahans, kAtmel, kInternal, kInternalV2, kBch, kBootRom, kPan,
                                                              kPanConfig),
                                            ::testing::Values(kStandard)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Paths, MonahansOnPath,
                         ::testing::Combine(::testing::Values(kMonahans), ::testing::Values(kAccelerated, kTurboLane)),
                         Name);

// A socket with one bad block more than the pool holds fails at power-up by the scheme's
// rule; the others are programmed and verified.
TEST(MonahansJob, ASocketWithMoreBadBlocksThanThePoolFailsAlone) {
    host::JobSpec j = MonahansJob(kMonahans, kStandard);
    std::vector<uint32_t> many;
    for (uint32_t b = 0; b <= kReserved; ++b) many.push_back(100 + b);
    j.board.sockets[1].badBlocks = many;  // socket 2 = DUT 2
    j.board.sockets[2].badBlocks = {3};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"));
    EXPECT_FALSE(r.sockets[1].passed);
    EXPECT_EQ(r.sockets[1].failedOp, "power up");
    for (int socket : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectBlockZero(run, kMonahans, socket, j.image, BadSet(j, socket));
        ExpectLayout(run, socket, j.image, Layout(kMonahans, BadSet(j, socket), 1, kFrontSpan - 1), 1);
    }
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
}

// On-chip ECC state 15: the device writes its own code into the spare area, so verify leaves
// the spare to it. A spare byte changed on the device after programming fails verify under
// "Monahans BBM", passes under "Monahans with InternalECC", and under V2 passes from block
// "OMAP ECC Block Cnt" (1) on but not on block 0.
TEST(MonahansJob, OnChipEccLeavesTheSpareAreaToTheDevice) {
    struct Case {
        unsigned long id;
        uint32_t block;
        bool passes;
    };
    for (const Case& c : {Case{108, 2, false}, Case{230, 2, true}, Case{233, 2, true}, Case{233, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.id) + " block " + std::to_string(c.block));
        host::JobSpec j = MonahansJob(Scheme{"x", c.id, kDevBlocks, kReserved, true}, kStandard);
        j.board.sockets[2].badBlocks = {5};
        std::vector<uint8_t> front[4], pool[4];
        {
            host::JobRunner run(j);
            ASSERT_TRUE(run.Run().allPassed());
            for (int k = 0; k < 4; ++k) {
                front[k] = run.Device(k + 1).Export(0, kFrontSpan);
                pool[k] = run.Device(k + 1).Export(kDevBlocks - kReserved, kReserved);
            }
        }
        host::JobSpec v = j;
        v.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
        host::JobRunner again(v);
        for (int k = 0; k < 4; ++k) {
            const std::set<uint32_t> bad = BadSet(v, k + 1);
            for (uint32_t b = 0; b < kFrontSpan; ++b)
                if (bad.count(b) == 0)
                    again.Device(k + 1).Import(
                        std::vector<uint8_t>(front[k].begin() + b * kBlockBytes, front[k].begin() + (b + 1) * kBlockBytes), b);
            again.Device(k + 1).Import(pool[k], kDevBlocks - kReserved);
        }
        board::NandPage pg = again.Device(1).PageGet(c.block, 5);
        pg[2048 + 20] ^= 0xFF;
        again.Device(1).PageSet(c.block, 5, pg);
        host::JobResult r = again.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_EQ(r.sockets[0].passed, c.passes) << r.sockets[0].failedOp;
        for (int socket = 2; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
    }
}

// "PAN No Map style" counts every bad block of a socket against its reserve, wherever it
// lies; "PAN No Map Config style" only those of the boot area.
TEST(PanNoMapJob, ASocketOverTheLimitFailsAloneWithItsText) {
    for (const Scheme& s : {kPan, kPanConfig}) {
        host::JobSpec j = MonahansJob(s, kStandard);
        std::vector<uint32_t> many;
        for (uint32_t b = 0; b <= s.reserved; ++b) many.push_back(s.id == 127 ? 1000 + b : 100 + b);
        j.board.sockets[2].badBlocks = many;  // socket 3 = DUT 1
        j.board.sockets[0].badBlocks = {4, 511};
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, s.id == 127 ? "Too many bad blocks in SKT3 (33 bad blks)"
                                          : "Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"));
        EXPECT_FALSE(r.sockets[2].passed);
        for (int socket : {1, 2, 4}) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
            ExpectLayout(run, socket, j.image, Layout(s, BadSet(j, socket), 0, kFrontSpan), 0);
            ExpectLayout(run, socket, j.image, Layout(s, BadSet(j, socket), 480, 32), 480);
        }
        for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
    }
}

}  // namespace
