// Whole jobs of the GBBM schemes on the simulated board: four sockets, each with its own
// random bad blocks around the areas' edges; every device against the layout the
// reserved-area rule gives, its control pages decoded by the test's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Gbbm22Pages.h"
#include "GbbmRule.h"
#include "JobTestUtil.h"
#include "PcbReader.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using Bytes = std::vector<uint8_t>;

// A user area of 16 blocks from block 4000, its locked part 4000-4007, the RBA 4016-4095.
constexpr uint32_t kD = 4096, kB = 4000, kL = 4008, kR = 4016, kN = 80;
// The count is taken from the device end, so it equals kR - kB only while the RBA runs right up to
// kD: 4096 - 80 - 4000 = 16, the same as 4016 - 4000. Moving kR alone, without kN, breaks that
// match.
constexpr uint32_t kU = kD - kN - kB;
// The 16 user blocks come first (image blocks 0 to 15), then one image block for each of the three
// control blocks (16, 17 and 18).
constexpr uint32_t kImageBlocks = kU + 3;
// Layout vectors and device exports are indexed from this block, so every bad block given to
// UserLayout must lie at or above it; the lowest fixed one is 3995.
constexpr uint32_t kFirst = 3990;  // the devices' blocks checked: from a little below the UBA

// Sets up a job with the areas above. The sockets' bad blocks depend only on the seed, so a layout
// that fails can be repeated.
host::JobSpec GbbmJob(unsigned long id, const Fpga& f, uint32_t seed) {
    host::JobSpec j = BaseJob(id, kImageBlocks, f);
    j.values["RBA area: Start block"] = kR;
    j.values["RBA area: Number of blocks"] = kN;
    j.values["UBA area: Start block"] = kB;
    j.values["Unlocked area: Start block"] = kL;
    j.values["OS: Start block"] = 0;
    j.values["OS: Number of blocks"] = 0;
    // Zero takes the LPCB's image block right behind the two UPCB ones, which is why the tests
    // look for it at image block kU + 2 = 18.
    j.values["LPCB location in image file"] = 0;
    // Socket 1 clean; the others with the areas' edges, runs and the RBA's ends, and some
    // random blocks from below the UBA to the device end.
    const std::set<uint32_t> edges[4] = {{},
                                         {kB, kL - 1, kL, kR - 1, kR},
                                         {kR, kR + 1, kR + 2, kD - 1, kD - 2, 3995},
                                         {kB + 1, kB + 2, kB + 3, 4050, 4051, kL + 3}};
    // Starts at 1, which keeps socket 1 without bad blocks. Adding s to the seed gives each of the
    // other sockets its own random draw.
    for (int s = 1; s < 4; ++s) {
        const std::set<uint32_t> bad = gbbmrule::RandomBad(seed + s, 5, kFirst, kD, edges[s]);
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    return j;
}

// The 16 spare bytes expected beside each control sector: all 0xFF but byte 5, which is 0xFE.
const Bytes kMarker = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Copies the board's page, data and spare together, into a vector so that it compares directly
// with ImagePage.
Bytes DevicePage(host::JobRunner& run, int socket, uint32_t b, uint32_t p) {
    const board::NandPage pg = run.Device(socket).PageGet(b, p);
    return Bytes(pg.begin(), pg.end());
}
// The block counts from the start of the image, not of the device: device block 4003 without a
// replacement holds image block 3. The copy includes the spare bytes.
Bytes ImagePage(const Bytes& image, uint32_t block, uint32_t p) {
    const auto at = image.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(block) * kPages + p) * kPageBytes);
    return Bytes(at, at + kPageBytes);
}
// The spare bytes that go with 512-byte sector q: for q = 1 they are page bytes 2064 to 2079.
Bytes Quarter(const Bytes& p, int q) { return Bytes(p.begin() + 2048 + 16 * q, p.begin() + 2064 + 16 * q); }

// A GBBM2_UPCB control block: page 0 the image page of `logical` under a header in S0 and
// S1, page 1 the map in S0 and S1 and empty map sectors after, the rest erased.
void ExpectControlBlock(host::JobRunner& run, int socket, const Bytes& image, uint32_t block, uint32_t logical,
                        const char* tag, uint32_t named, const std::vector<std::pair<uint32_t, uint32_t>>& map) {
    // Goes into each message, because the helper is called for several blocks on each socket and a
    // bare failure would not tell which one it was.
    const std::string at = "socket " + std::to_string(socket) + " block " + std::to_string(block);
    const Bytes p0 = DevicePage(run, socket, block, 0), img = ImagePage(image, logical, 0);
    // Only the first two sectors and their spare quarters are replaced by the header. The checks
    // after the loop therefore pick up the image again at data byte 1024 and at spare byte 2080 =
    // 2048 + 2 x 16.
    for (int s = 0; s < 2; ++s) {
        const pcbread::Header h = pcbread::ReadHeader(p0.data() + 512 * s);
        EXPECT_EQ(h.tag, tag) << at;
        EXPECT_EQ(h.block, named) << at;
        EXPECT_TRUE(h.wellFormed) << at;
        EXPECT_EQ(Quarter(p0, s), kMarker) << at;
    }
    EXPECT_TRUE(std::equal(p0.begin() + 1024, p0.begin() + 2048, img.begin() + 1024)) << at << ": image sectors";
    EXPECT_TRUE(std::equal(p0.begin() + 2080, p0.end(), img.begin() + 2080)) << at << ": image spare";
    const Bytes p1 = DevicePage(run, socket, block, 1);
    // All four sectors must be well-formed map sectors with the marker in their spare. Sectors 2
    // and 3 differ only in having no entries, so an erased sector there would not pass for an
    // empty map.
    for (int s = 0; s < 4; ++s) {
        const pcbread::Map m = pcbread::ReadMapSector(p1.data() + 512 * s);
        EXPECT_TRUE(m.signature && m.third == 1 && m.restFF) << at << " sector " << s;
        const std::vector<std::pair<uint32_t, uint32_t>> none;
        EXPECT_EQ(m.entries, s < 2 ? map : none) << at << " sector " << s;
        EXPECT_EQ(Quarter(p1, s), kMarker) << at;
    }
    // ASSERT leaves this helper at the first page that is not erased; the calling test still goes
    // on to its next checks.
    for (uint32_t p = 2; p < kPages; ++p)
        ASSERT_TRUE(pcbread::AllAre(DevicePage(run, socket, block, p).data(), kPageBytes, 0xFF)) << at << " page " << p;
}

// The user blocks of one socket, as the rule places them; control blocks are left to the
// caller (-3), the rest erased or bad.
std::vector<int64_t> UserLayout(const std::set<uint32_t>& bad, const gbbmrule::Controls& c, uint32_t programmed) {
    // One entry for each block from kFirst to the device end, 106 in all. Control blocks keep
    // kErased here, so a caller that expects them written has to pass them to ExpectUserBlocks as
    // skipped.
    std::vector<int64_t> l(kD - kFirst, kErased);
    for (uint32_t log = 0; log < programmed; ++log) {
        uint32_t phys = kB + log;
        // A good block holds its own logical block; a bad one sends it to its replacement. With
        // 4007 bad, logical block 7 is expected on repl.at(4007). The at() throws if the rule gave
        // no replacement, rather than inventing one.
        if (bad.count(phys) != 0) phys = c.repl.at(phys);
        // Catches two logical blocks that the rule puts on one physical block, which the plain
        // store below would hide.
        EXPECT_EQ(l[phys - kFirst], kErased) << "block " << phys << " twice";
        l[phys - kFirst] = log;
    }
    // Marked last, so a bad block is expected to be bad whatever was stored for it before. A block
    // below kFirst would wrap the unsigned index.
    for (uint32_t b : bad) l[b - kFirst] = kFactoryBad;
    return l;
}

void ExpectUserBlocks(host::JobRunner& run, int socket, const Bytes& image, const std::vector<int64_t>& l,
                      const std::set<uint32_t>& skip) {
    // Each block is compared as a layout of its own, with its device block as the start, so that
    // skipped blocks can be left out anywhere in the range.
    for (uint32_t i = 0; i < l.size(); ++i)
        if (skip.count(kFirst + i) == 0) ExpectLayout(run, socket, image, {l[i]}, kFirst + i);
}

// The parameters are the programming path and the seed of the bad blocks.
class Gbbm2UpcbJob : public ::testing::TestWithParam<std::tuple<Fpga, uint32_t>> {};

// Three jobs in a row: one programs the devices and is checked block by block, one only verifies
// copies of those devices, and one verifies them again with a byte changed on socket 2.
TEST_P(Gbbm2UpcbJob, ProgramsVerifiesAndAVerifyOnlyJobCoversTheControlBlocks) {
    const Fpga& f = std::get<0>(GetParam());
    host::JobSpec j = GbbmJob(28, f, std::get<1>(GetParam()));
    std::vector<uint8_t> devices[4];
    {
        host::JobRunner run(j);
        const host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_TRUE(Logged(r, "m_LPCB_Location=0, Next block after UPCB#2"));
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_TRUE(r.sockets[socket - 1].passed) << socket << " " << r.sockets[socket - 1].failedOp;
            const std::set<uint32_t> bad = BadSet(j, socket);
            const gbbmrule::Areas a{kD, kR, kL};
            // Two control blocks at the bottom and one at the top, the same counts that the
            // control block checks below use.
            const gbbmrule::Controls c = gbbmrule::Compute(a, 2, 1, bad);
            ExpectUserBlocks(run, socket, j.image, UserLayout(bad, c, kU), {c.bottom[0], c.bottom[1], c.top[0]});
            const auto unlocked = gbbmrule::MapOf(c, a, kL, kR), locked = gbbmrule::MapOf(c, a, 0, kL);
            // The two ULOCKPCH blocks carry the same map and each header names the other block;
            // the LOCKPCHD header names its own block.
            ExpectControlBlock(run, socket, j.image, c.bottom[0], kU, "ULOCKPCH", c.bottom[1], unlocked);
            ExpectControlBlock(run, socket, j.image, c.bottom[1], kU + 1, "ULOCKPCH", c.bottom[0], unlocked);
            ExpectControlBlock(run, socket, j.image, c.top[0], kU + 2, "LOCKPCHD", c.top[0], locked);
            ExpectNoBadBlockWrites(run, socket);
            // Only these bytes outlive the runner. The verify jobs import them at the same first
            // block.
            devices[socket - 1] = run.Device(socket).Export(kFirst, kD - kFirst);
        }
    }
    // The same devices verified alone: the read count takes in the three control blocks.
    host::JobSpec vj = j;
    // The copy keeps the bad blocks of the first job. Without an erase or program step, a pass can
    // only come from the imported contents.
    vj.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
    {
        host::JobRunner verify(vj);
        for (int socket = 1; socket <= 4; ++socket) verify.Device(socket).Import(devices[socket - 1], kFirst);
        const host::JobResult vr = verify.Run();
        ASSERT_TRUE(vr.errors.empty()) << vr.errors[0];
        for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(vr.sockets[socket - 1].passed) << socket;
    }
    // A control page changed on one socket fails that socket's verify alone.
    host::JobRunner tampered(vj);
    for (int socket = 1; socket <= 4; ++socket) tampered.Device(socket).Import(devices[socket - 1], kFirst);
    const gbbmrule::Controls c2 = gbbmrule::Compute(gbbmrule::Areas{kD, kR, kL}, 2, 1, BadSet(j, 2));
    std::vector<uint8_t> raw = devices[1];
    // Byte 4 of page 1 in the top control block, found as whole blocks from kFirst, then one page.
    // XOR with 0xFF changes the byte whatever it held.
    raw[(static_cast<std::size_t>(c2.top[0] - kFirst) * kPages + 1) * kPageBytes + 4] ^= 0xFF;
    // Replaces what the loop above imported into socket 2; the other three sockets keep the
    // unchanged copies.
    tampered.Device(2).Import(raw, kFirst);
    const host::JobResult tr = tampered.Run();
    for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(tr.sockets[socket - 1].passed, socket != 2) << socket;
}

// The test framework needs unique names made of letters, digits and underscores, hence the path
// and the seed joined by an underscore.
std::string Name(const ::testing::TestParamInfo<std::tuple<Fpga, uint32_t>>& i) {
    return std::string(std::get<0>(i.param).name) + "_" + std::to_string(std::get<1>(i.param));
}
// The sockets use seed + 1 to seed + 3, so seeds 1, 7 and 13 give 2-4, 8-10 and 14-16 and no draw
// is repeated between the paths.
INSTANTIATE_TEST_SUITE_P(Paths, Gbbm2UpcbJob,
                         ::testing::Values(std::make_tuple(kStandard, 1u), std::make_tuple(kAccelerated, 7u),
                                           std::make_tuple(kTurboLane, 13u)),
                         Name);

// A plain TEST can share the suite's name because the parameterized tests are registered under the
// "Paths/" prefix.
TEST(Gbbm2UpcbJob, LpcbFromTheDevicesLastImageBlockNeedsAnImageThatLong) {
    host::JobSpec j = GbbmJob(28, kStandard, 5);
    j.values["LPCB location in image file"] = 1;
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find("error 40 "), std::string::npos) << r.errors[0];
    EXPECT_EQ(OpOf(r, JobOp::Program)->result, -1);
    EXPECT_TRUE(Logged(r, "m_LPCB_Location=1, Last block of device image"));
}

TEST(Gbbm2UpcbJob, ASocketWhoseMapsCannotHoldItsBadBlocksFailsAndTheOthersFinish) {
    host::JobSpec j = GbbmJob(28, kStandard, 9);
    j.values["RBA area: Start block"] = 3816;
    j.values["RBA area: Number of blocks"] = 280;
    j.values["UBA area: Start block"] = 3800;
    j.values["Unlocked area: Start block"] = 3808;
    // Leaves room for the 128 bad blocks of socket 3, so that the size of the map table is what
    // stops it and not this limit.
    j.values["BB: max allowed"] = 300;
    std::vector<uint32_t> many;
    // Blocks 3000 to 3127 all lie below the user area at 3800, so no user block needs replacing;
    // their number alone fills the table.
    for (uint32_t b = 3000; b < 3128; ++b) many.push_back(b);
    j.board.sockets[2].badBlocks = many;  // socket 3, DUT 1
    // 3801 is logical block 1 (3801 - 3800) and needs a replacement. 3900 lies inside the reserved
    // area, 3816 to 4095, and displaces no user block.
    j.board.sockets[1].badBlocks = {3801, 3900};
    j.board.sockets[3].badBlocks = {};
    j.lastBlock = 40;
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Map table is too small for 128 blocks on DUT2 \n"));
    for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(r.sockets[socket - 1].passed, socket != 3) << socket;
    EXPECT_EQ(r.sockets[2].failedOp, "power up");
    for (int socket = 1; socket <= 4; ++socket) ExpectNoBadBlockWrites(run, socket);
    // Socket 2's block 3801 lives on the block below the LPCB (4095).
    const Bytes got = DevicePage(run, 2, 4094, 3), want = ImagePage(j.image, 1, 3);
    EXPECT_EQ(got, want);
}

// "Samsung GBBM2" has no layout for this device's 2048-word pages: the user blocks are
// programmed and the first control page ends the job.
TEST(Gbbm2Job, EndsAtTheFirstControlPageOnThisDevice) {
    host::JobSpec j = GbbmJob(33, kStandard, 3);
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    // Exactly one error is expected for the whole job, yet every socket must fail, the one without
    // bad blocks included.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("error 552 "), std::string::npos);
    EXPECT_NE(r.errors[0].find(": Under development."), std::string::npos) << r.errors[0];
    EXPECT_EQ(OpOf(r, JobOp::Program)->result, -1);
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_FALSE(r.sockets[socket - 1].passed);
        const std::set<uint32_t> bad = BadSet(j, socket);
        const gbbmrule::Controls c = gbbmrule::Compute(gbbmrule::Areas{kD, kR, kL}, 2, 1, bad);
        // Nothing is skipped here, so the blocks the rule picks for control pages must still be
        // erased.
        ExpectUserBlocks(run, socket, j.image, UserLayout(bad, c, kU), {});
        ExpectNoBadBlockWrites(run, socket);
    }
}

// The v2.2 schemes: six control blocks, the partition and EPIA pages, on each path.
class Gbbm22Job : public ::testing::TestWithParam<std::tuple<unsigned long, Fpga>> {};

TEST_P(Gbbm22Job, EverySocketHoldsTheImageAndItsControlBlocks) {
    const unsigned long id = std::get<0>(GetParam());
    host::JobSpec j = GbbmJob(id, std::get<1>(GetParam()), 31);
    // Replaces the image from GbbmJob with one that has six blocks behind the user blocks instead
    // of three.
    j.image = tools::PatternImage("random", kU + 6, 11);
    const gbbm22pages::Epia epia{7, 0x20000, "EPIA one", ""};
    j.values["NumOfPartEntry"] = 2;
    std::vector<pcbread::Partition> parts;
    for (uint32_t i = 1; i <= 2; ++i) {
        // The two partitions cover logical blocks 0-7 and 8-15, the whole user area, and the
        // second starts where the unlocked area does (4000 + 8 = 4008).
        const std::string n = "Partition " + std::to_string(i) + " ";
        j.values[n + "ID"] = i, j.values[n + "Attribute"] = 0x100 * i, j.values[n + "Start"] = 8 * i - 8,
        j.values[n + "Length"] = 8;
        parts.push_back({i, 0x100 * i, 8 * i - 8, 8});
    }
    j.values["EPIAID"] = epia.id;
    j.values["EPIASize"] = epia.size;
    j.strings["EPIAInf1"] = epia.text1;
    host::JobRunner run(j);
    const host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.caughtErrors.empty()) << "the v2.2 partition list catches nothing";
    const gbbmrule::Areas a{kD, kR, kL};
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket << " " << r.sockets[socket - 1].failedOp;
        const std::set<uint32_t> bad = BadSet(j, socket);
        // Four control blocks at the bottom and two at the top; all six are left out of the user
        // block check and read separately.
        const gbbmrule::Controls c = gbbmrule::Compute(a, 4, 2, bad);
        std::set<uint32_t> controls(c.bottom.begin(), c.bottom.end());
        controls.insert(c.top.begin(), c.top.end());
        ExpectUserBlocks(run, socket, j.image, UserLayout(bad, c, kU), controls);
        // The reader gets pages through a callback, so it needs to know nothing of the job runner
        // or the socket.
        gbbm22pages::ExpectControlBlocks([&](uint32_t b, uint32_t p) { return DevicePage(run, socket, b, p); }, kPages,
                                         c, gbbmrule::MapOf(c, a, kL, kR), gbbmrule::MapOf(c, a, 0, kL), parts, epia,
                                         "socket " + std::to_string(socket));
        ExpectNoBadBlockWrites(run, socket);
    }
}

// The path has to be part of the name, since id 95 is used twice.
std::string Name22(const ::testing::TestParamInfo<std::tuple<unsigned long, Fpga>>& i) {
    return std::to_string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
}
INSTANTIATE_TEST_SUITE_P(Paths, Gbbm22Job,
                         ::testing::Values(std::make_tuple(95ul, kStandard), std::make_tuple(112ul, kAccelerated),
                                           std::make_tuple(95ul, kTurboLane)),
                         Name22);

}  // namespace
