// Whole jobs of the ICERA schemes: four sockets with their own random bad blocks (boot area,
// partitions, their edges and reserves), every device against the layout of the rule, the
// header and bitmap pages decoded by the reader, the bitmaps read back by a second job with
// table detection ("bad block detection" 0, 1, 2, fresh and programmed), and a socket failed
// by the scheme's own rule while the others finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "IceraReader.h"
#include "JobTestUtil.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;

constexpr uint32_t kImage = 40;
constexpr uint32_t kSpan = 48;
constexpr uint32_t kBadMax = 6;
// Header copies 0-3, boot code 4-7 (four copies of one block), boot reserve 8-15,
// partition 1 data 16-23 (reserve 24-27), partition 2 data 28-39 (reserve 6: 40-45).
struct FsPart {
    uint32_t start, blocks, reserve;
};
const FsPart kFs[] = {{16, 8, 4}, {28, 12, kBadMax}};

struct Variant {
    const char* name;
    unsigned long id;
    bool bch;
};
const Variant kVariants[] = {{"Icera", 152, false}, {"Icera4bitEcc", 240, true}};

host::JobSpec IceraJob(const Variant& v) {
    host::JobSpec j = BaseJob(v.id, kImage, kStandard);
    j.lastBlock = kSpan - 1;
    j.values["BB: max allowed"] = kBadMax;
    j.values["ICERA: Filesystem 1st Partition Blocks"] = 8;
    j.values["ICERA: Filesystem 2nd Partition Start Block"] = 28;
    return j;
}

// The (logical - start)-th good block from start.
uint32_t SkipFrom(uint32_t start, uint32_t logical, const std::set<uint32_t>& bad) {
    uint32_t phys = start;
    for (uint32_t k = start;; ++phys) {
        if (bad.count(phys) != 0) continue;
        if (k++ == logical) return phys;
    }
}

uint32_t StartOf(uint32_t logical) {
    if (logical < 16) return 4;
    return logical < 28 ? 16 : 28;
}

bool Programmed(uint32_t logical) {
    return (logical >= 4 && logical < 8) || (logical >= 16 && logical < 24) || (logical >= 28 && logical < kImage);
}

// Whether the rule lets the socket go on: no bad header block (none allowed), the boot area's
// bad blocks within its 8 spare blocks, each partition's within its reserve.
bool Fits(const std::set<uint32_t>& bad) {
    uint32_t h = 0, k = 0, n[2] = {};
    for (uint32_t b : bad) {
        h += b < 4;
        k += b >= 4 && b < 16;
        for (int p = 0; p < 2; ++p) n[p] += b >= kFs[p].start && b < kFs[p].start + kFs[p].blocks + kFs[p].reserve;
    }
    return h == 0 && k <= 8 && n[0] <= kFs[0].reserve && n[1] <= kFs[1].reserve && bad.size() <= kBadMax;
}

std::vector<uint32_t> RandomBad(std::mt19937& rng) {
    std::set<uint32_t> bad;
    const uint32_t spots[] = {4, 5, 7, 8, 15, 16, 23, 24, 27, 28, 39, 40};
    for (uint32_t k = rng() % 5; k > 0; --k) {
        const uint32_t b = rng() % 2 == 0 ? spots[rng() % 12] : 4 + rng() % 42;
        bad.insert(b);
        if (rng() % 4 == 0) bad.insert(b + 1);  // a run
    }
    return std::vector<uint32_t>(bad.begin(), bad.end());
}

void ExpectSocket(host::JobRunner& run, const host::JobSpec& j, const Variant& v, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    board::NandDevice& dev = run.Device(socket);
    const std::set<uint32_t> bad = BadSet(j, socket);
    auto imagePage = [&](uint32_t block, uint32_t page) {
        const std::size_t at = (std::size_t{block} * kPages + page) * kPageBytes;
        return std::vector<uint8_t>(&j.image[at], &j.image[at] + kPageBytes);
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("header copy " + std::to_string(i));
        const board::NandPage p0 = dev.PageGet(i, 0);
        const std::vector<uint8_t> h(p0.begin(), p0.end());
        const icera::Header hd = icera::ReadHeader(h);
        EXPECT_TRUE(hd.checksumOk);
        EXPECT_TRUE(icera::CodeOk(h, v.bch));
        EXPECT_EQ(hd.devBlocks, 4096u);
        EXPECT_EQ(hd.copy, i);
        for (uint32_t a = 0; a < 4; ++a) EXPECT_EQ(hd.address[a], SkipFrom(4, 4 + a, bad)) << "copy address " << a;
        if (v.bch) {
            EXPECT_EQ(hd.address[4], SkipFrom(4, 7, bad));
        }
        const std::vector<uint8_t> img = imagePage(i, 0);
        for (uint32_t o = 4; o < kPageBytes; ++o) {
            const bool field = (o >= 16 && o < 40) || (v.bch && o >= 56 && o < 60) || icera::InCodeField(v.bch, o);
            if (!field) {
                ASSERT_EQ(h[o], img[o]) << "header byte " << o;
            }
        }
        const board::NandPage p1 = dev.PageGet(i, 1);
        const std::vector<uint8_t> bm(p1.begin(), p1.end());
        bool clean = false;
        EXPECT_EQ(icera::ReadBitmap(bm, v.bch, clean), bad);
        EXPECT_TRUE(clean);
        EXPECT_TRUE(icera::CodeOk(bm, v.bch));
        for (uint32_t pg = 2; pg < kPages; ++pg) {
            const board::NandPage got = dev.PageGet(i, pg);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), imagePage(i, pg).begin())) << "page " << pg;
        }
    }
    std::vector<int64_t> layout(kSpan - 4, kErased);
    for (uint32_t l = 4; l < kImage; ++l)
        if (Programmed(l)) layout[SkipFrom(StartOf(l), l, bad) - 4] = l;
    for (uint32_t b : bad) layout[b - 4] = kFactoryBad;
    ExpectLayout(run, socket, j.image, layout, 4);
    ExpectNoBadBlockWrites(run, socket);
}

class IceraJobs : public ::testing::TestWithParam<std::tuple<Variant, uint32_t>> {};

TEST_P(IceraJobs, HeadersBitmapsAndSkippedAreasAndTheBitmapsReadBack) {
    const Variant& v = std::get<0>(GetParam());
    host::JobSpec j = IceraJob(v);
    std::mt19937 rng(std::get<1>(GetParam()));
    for (auto& s : j.board.sockets) s.badBlocks = RandomBad(rng);
    std::vector<uint8_t> devices[4];
    bool fits[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            fits[socket - 1] = Fits(BadSet(j, socket));
            EXPECT_EQ(r.sockets[socket - 1].passed, fits[socket - 1]) << "socket " << socket;
            if (fits[socket - 1]) ExpectSocket(run, j, v, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
    }
    // The programmed devices again, their bad blocks taken from the bitmaps: with table
    // detection the scheme reads them back, and verify finds every page where it is.
    for (unsigned long detection : {0ul, 1ul, 2ul}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        host::JobSpec vj = j;
        vj.values["bad block detection"] = detection;
        vj.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
        for (int socket = 1; socket <= 4; ++socket) vj.board.sockets[socket - 1].populated = fits[socket - 1];
        host::JobRunner again(vj);
        for (int socket = 1; socket <= 4; ++socket)
            if (fits[socket - 1]) again.Device(socket).Import(devices[socket - 1]);
        host::JobResult r = again.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket)
            if (fits[socket - 1]) {
                EXPECT_TRUE(r.sockets[socket - 1].passed) << "socket " << socket;
            }
        EXPECT_FALSE(Logged(r, "BB_TableAnalyzeResult ECC mismatch!\n"));
    }
}

std::string VariantName(const ::testing::TestParamInfo<std::tuple<Variant, uint32_t>>& i) {
    return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(Jobs, IceraJobs, ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::Values(3u, 99u, 4242u)),
                         VariantName);

// With "bad block detection" 1 a power-up whose tables are not taken stops the job.
void ExpectTableRefused(const host::JobResult& r) {
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("Unknown error calling BadBlockMemUpdate"), std::string::npos) << r.errors[0];
    EXPECT_TRUE(Logged(r, "BB mark style As error met\n"));
}

class IceraRules : public ::testing::TestWithParam<Variant> {};

TEST_P(IceraRules, ASocketOutOfBlocksFailsWithTheSchemesMessageWhileTheOthersFinish) {
    const Variant& v = GetParam();
    host::JobSpec j = IceraJob(v);
    j.board.sockets[0].badBlocks = {2};                  // a header block, none allowed
    j.board.sockets[1].badBlocks = {16, 18, 20, 22, 24};  // partition 1 holds 4 spare blocks
    j.board.sockets[2].badBlocks = {5, 9};
    j.board.sockets[3].badBlocks = {28, 40, 45};
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "There are too many bad blocks(1) within header copy area on DUT1, only #0 BB allowed\n"));
    EXPECT_TRUE(Logged(r, "There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 BB allowed\n"));
    EXPECT_FALSE(r.sockets[0].passed);
    EXPECT_FALSE(r.sockets[1].passed);
    ExpectSocket(run, j, v, 3);
    ExpectSocket(run, j, v, 4);
}

TEST_P(IceraRules, TableDetectionOnFreshDevicesAndOnABrokenCopy) {
    const Variant& v = GetParam();
    host::JobSpec j = IceraJob(v);
    j.board.sockets[2].badBlocks = {6, 30};
    // Fresh devices hold no bitmap: with 1 every socket fails the analysis, with 2 the
    // engine's own scan takes over.
    for (unsigned long detection : {1ul, 2ul}) {
        host::JobSpec f = j;
        f.values["bad block detection"] = detection;
        host::JobRunner run(f);
        host::JobResult r = run.Run();
        if (detection == 1) {
            ExpectTableRefused(r);
            continue;
        }
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed);
        ExpectSocket(run, f, v, 3);
    }
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        ASSERT_TRUE(run.Run().errors.empty());
        for (int socket = 1; socket <= 4; ++socket) devices[socket - 1] = run.Device(socket).Export(0, kSpan);
    }
    // One flipped bit in copy 0's bitmap on socket 3: that copy says nothing for socket 3,
    // the other copies still give its bad blocks; all four broken on socket 3: no socket
    // takes the bitmaps.
    for (int broken : {1, 4}) {
        SCOPED_TRACE(std::to_string(broken) + " broken copies");
        host::JobSpec vj = j;
        vj.values["bad block detection"] = 1;
        vj.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
        host::JobRunner again(vj);
        for (int socket = 1; socket <= 4; ++socket) again.Device(socket).Import(devices[socket - 1]);
        for (int c = 0; c < broken; ++c) {
            board::NandPage p = again.Device(3).PageGet(c, 1);
            p[100] ^= 0x10;
            again.Device(3).PageSet(c, 1, p);
        }
        host::JobResult r = again.Run();
        EXPECT_TRUE(Logged(r, "BB_TableAnalyzeResult ECC mismatch!\n"));
        if (broken == 4) {
            ExpectTableRefused(r);
            continue;
        }
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        // Socket 3's bad blocks came from its other copies; verify then finds only the
        // flipped bit.
        EXPECT_TRUE(std::any_of(r.eventLog.begin(), r.eventLog.end(),
                                [](const std::string& l) { return l.rfind("Skt3 bad blocks= < 2> 6, 30", 0) == 0; }));
        for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(r.sockets[socket - 1].passed, socket != 3);
        EXPECT_EQ(r.sockets[2].failedOp, "verify");
        EXPECT_EQ(r.sockets[2].address, 1u);  // block 0, page 1
    }
}

TEST_P(IceraRules, ABadHeaderBlockWhereAllowedIsLeftAloneAndTheOtherCopiesRead) {
    const Variant& v = GetParam();
    host::JobSpec j = IceraJob(v);
    j.values["ICERA: Max BB in Header Area"] = 1;
    j.board.sockets[1].badBlocks = {1, 20};
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
            ExpectNoBadBlockWrites(run, socket);
            devices[socket - 1] = run.Device(socket).Export(0, kSpan);
        }
        ExpectSocket(run, j, v, 1);
        // Socket 2: copies 0, 2 and 3 carry its bitmap; block 1 keeps its factory mark.
        EXPECT_EQ(run.Device(2).PageGet(1, 0)[2048], 0x00);
        bool clean = false;
        const board::NandPage p = run.Device(2).PageGet(2, 1);
        EXPECT_EQ(icera::ReadBitmap(std::vector<uint8_t>(p.begin(), p.end()), v.bch, clean),
                  (std::set<uint32_t>{1, 20}));
    }
    // Read back with table detection: socket 2's bad header copy fails its code for that
    // socket only.
    host::JobSpec vj = j;
    vj.values["bad block detection"] = 1;
    vj.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
    host::JobRunner again(vj);
    for (int socket = 1; socket <= 4; ++socket) again.Device(socket).Import(devices[socket - 1]);
    host::JobResult r = again.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
}

std::string Plain(const ::testing::TestParamInfo<Variant>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Jobs, IceraRules, ::testing::ValuesIn(kVariants), Plain);

}  // namespace
