// Whole jobs of "Lexmark RBA style": the table pages of block 0 decoded from each device,
// the replacement chain on the device, and the table read-back of "bad block detection"
// 0, 1 and 2 on fresh and on programmed devices; the verify limits the scheme hands the
// engine on the accelerated path.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "JobTestUtil.h"
#include "host/RefHost.h"
#include "tests/bbm/relocation/RelocationRules.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kReserved = 16;
constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kSpan = 28;

host::JobSpec LexJob(unsigned long detection, const Fpga& f = kStandard) {
    host::JobSpec j = BaseJob(222, kImageBlocks, f);
    j.values["Lex: Manufactory ID"] = 0x2C;
    j.values["Lex: Device ID"] = 0xDC;
    j.values["Lex: Number of Reserved blocks"] = kReserved;
    j.values["BB: max allowed"] = 80;
    j.values["bad block detection"] = detection;
    return j;
}

void RandomBad(host::JobSpec& j, unsigned seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 4; ++k) {
        std::set<uint32_t> bad;
        const uint32_t n = rng() % 10;
        while (bad.size() < n) bad.insert(rng() % 3 == 0 ? kDevBlocks - 1 - rng() % 4 : 1 + rng() % (kSpan - 1));
        j.board.sockets[k].badBlocks.assign(bad.begin(), bad.end());
    }
}

std::vector<int64_t> Layout(const std::set<uint32_t>& bad, uint32_t first, uint32_t count) {
    std::vector<int64_t> l(count, kErased);
    for (uint32_t b = 1; b < kImageBlocks; ++b) {
        const uint32_t p = reloc_test::LexTranslate(bad, kDevBlocks, b);
        if (p >= first && p < first + count) l[p - first] = b;
    }
    for (uint32_t b : bad)
        if (b >= first && b < first + count) l[b - first] = kFactoryBad;
    return l;
}

// Block 0 from the device: the header words on page 0, the entries on page 63, both under
// their codes, every other byte the image's.
void ExpectTables(host::JobRunner& run, int socket, const std::vector<uint8_t>& image, const std::set<uint32_t>& bad) {
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t p = 1; p + 1 < kPages; ++p) {
        board::NandPage got = dev.PageGet(0, p);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), &image[p * kPageBytes])) << "socket " << socket << " page " << p;
    }
    board::NandPage g0 = dev.PageGet(0, 0), g63 = dev.PageGet(0, kPages - 1);
    std::vector<uint8_t> p0(g0.begin(), g0.end()), p63(g63.begin(), g63.end());
    using reloc_test::LexGet32;
    EXPECT_EQ(LexGet32(&p0[68], 2), 0xDC2Cu);
    EXPECT_EQ(LexGet32(&p0[72], 2), 2048u * 64);
    EXPECT_EQ(LexGet32(&p0[76], 2), 4096u * 2048 * 64);
    EXPECT_EQ(LexGet32(&p0[104], 2), 80u);
    EXPECT_EQ(LexGet32(&p0[108], 2), 130048u);
    EXPECT_EQ(LexGet32(&p0[132], 2), 2048u);
    std::vector<uint8_t> want0(&image[0], &image[kPageBytes]), want63(&image[63 * kPageBytes], &image[64 * kPageBytes]);
    for (uint32_t off : {68u, 72u, 76u, 104u, 108u, 132u}) std::copy_n(&p0[off], 4, want0.begin() + off);
    uint32_t j = 0;
    for (uint32_t b : bad) {
        const uint32_t v = LexGet32(&p63[1024 + 4 * j], 2);
        EXPECT_EQ(v >> 16, b) << "socket " << socket << " entry " << j;
        EXPECT_EQ(v & 0xFFFF, kDevBlocks - 1 - j) << "socket " << socket << " entry " << j;
        std::copy_n(&p63[1024 + 4 * j], 4, want63.begin() + 1024 + 4 * j);
        ++j;
    }
    const auto c0 = reloc_test::LexCode(want0.data()), c63 = reloc_test::LexCode(want63.data() + 1024);
    std::copy(c0.begin() + 1, c0.end(), want0.begin() + 2049);  // not the code's 00 on the mark
    std::copy(c63.begin(), c63.end(), want63.begin() + 2048 + 32);
    EXPECT_EQ(p0, want0) << "socket " << socket;
    EXPECT_EQ(p63, want63) << "socket " << socket;
}

void ExpectDevices(host::JobRunner& run, const host::JobSpec& j) {
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const std::set<uint32_t> bad = BadSet(j, socket);
        ExpectTables(run, socket, j.image, bad);
        ExpectLayout(run, socket, j.image, Layout(bad, 1, kSpan - 1), 1);
        ExpectLayout(run, socket, j.image, Layout(bad, kDevBlocks - kReserved, kReserved), kDevBlocks - kReserved);
        ExpectNoBadBlockWrites(run, socket);
    }
}

struct Exported {
    std::vector<uint8_t> front[4], end[4];
};

Exported Export(host::JobRunner& run) {
    Exported e;
    for (int k = 0; k < 4; ++k) {
        e.front[k] = run.Device(k + 1).Export(0, kSpan);
        e.end[k] = run.Device(k + 1).Export(kDevBlocks - kReserved, kReserved);
    }
    return e;
}

void Import(host::JobRunner& run, const host::JobSpec& j, const Exported& e) {
    for (int k = 0; k < 4; ++k) {
        const std::set<uint32_t> bad = BadSet(j, k + 1);
        auto put = [&](const std::vector<uint8_t>& raw, uint32_t first, uint32_t count) {
            for (uint32_t b = 0; b < count; ++b)
                if (bad.count(first + b) == 0)
                    run.Device(k + 1).Import(
                        std::vector<uint8_t>(raw.begin() + b * kBlockBytes, raw.begin() + (b + 1) * kBlockBytes), first + b);
        };
        put(e.front[k], 0, kSpan);
        put(e.end[k], kDevBlocks - kReserved, kReserved);
    }
}

TEST(LexmarkJob, FreshDevicesWithEachDetection) {
    for (unsigned long detection : {0ul, 1ul, 2ul}) {
        SCOPED_TRACE("detection " + std::to_string(detection));
        host::JobSpec j = LexJob(detection);
        RandomBad(j, static_cast<unsigned>(3 + detection));
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        if (detection == 1) {
            // An erased entry page is no table: with detection 1 the scan fails and the job
            // ends with the engine's error before anything is written.
            EXPECT_TRUE(Logged(r, "BB mark style As error met\n"));
            ASSERT_FALSE(r.errors.empty());
            EXPECT_NE(r.errors[0].find("error 553"), std::string::npos) << r.errors[0];
            for (int socket = 1; socket <= 4; ++socket) {
                EXPECT_FALSE(r.sockets[socket - 1].passed);
                EXPECT_EQ(run.Device(socket).Counters().programs, 0u);
            }
            continue;
        }
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevices(run, j);
    }
}

// The programmed devices again: with detection 1 or 2 their tables give the bad blocks and
// the same entries come back; with 0 the mark scan finds them, block 0 among the good.
TEST(LexmarkJob, ProgrammedDevicesWithEachDetection) {
    host::JobSpec j = LexJob(0);
    RandomBad(j, 11);
    Exported e;
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        ASSERT_TRUE(r.allPassed());
        e = Export(run);
    }
    for (unsigned long detection : {1ul, 2ul, 0ul}) {
        SCOPED_TRACE("detection " + std::to_string(detection));
        host::JobSpec j2 = j;
        j2.values["bad block detection"] = detection;
        host::JobRunner run(j2);
        Import(run, j2, e);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
        ExpectDevices(run, j2);
    }
}

// The scheme's verify limits on the accelerated path: no bit error at all in the no-error
// area, and a total per block; the job allows 4 bit errors a page.
TEST(LexmarkJob, VerifyLimitsOnTheAcceleratedPath) {
    struct Case {
        const char* what;
        std::map<std::string, unsigned long> extra;
        std::vector<uint32_t> pages;  // of block 3 with two flipped bits on socket 1
        bool passes;
    };
    const std::vector<Case> cases = {
        {"no limits", {}, {5}, true},
        {"in the no-error area", {{"No Error Bits Area: Start Block", 3}, {"No Error Bits Area: Num Blocks", 1}}, {5}, false},
        {"beside the no-error area", {{"No Error Bits Area: Start Block", 4}, {"No Error Bits Area: Num Blocks", 2}}, {5}, true},
        {"over the block's total", {{"Max Error Bits Per Block", 3}}, {5, 6}, false},
        {"at the block's total", {{"Max Error Bits Per Block", 4}}, {5, 6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::JobSpec j = LexJob(0, kAccelerated);
        j.ops = {JobOp::PowerUp, JobOp::Erase, JobOp::Program, JobOp::Verify, JobOp::PowerDown};  // flips fail a blank check
        j.values["Error bits allowed in one page"] = 4;
        for (const auto& kv : c.extra) j.values[kv.first] = kv.second;
        for (uint32_t p : c.pages) {
            host::FaultSpec f;
            f.kind = "bit-flip";
            f.block = 3;
            f.page = p;
            f.bits = 2;
            j.board.sockets[0].faults.push_back(f);
        }
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_EQ(r.sockets[0].passed, c.passes) << r.sockets[0].failedOp;
        if (!c.passes) {
            EXPECT_EQ(r.sockets[0].failedOp, "verify");
        }
        for (int socket = 2; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
    }
}

}  // namespace
