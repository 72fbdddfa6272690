// Whole operations of the engine on four simulated devices: the power-up scan, program,
// verify and read through the None and Skip schemes, erase and blank check, and the
// board's faults. Expected device contents are computed here from the schemes' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/LM_Phapi.h"
#include "tests/engine/EngineRig.h"

using namespace enginetest;

namespace {

// The image is packed without gaps, kPages pages of kPageBytes to a block. The cast widens the
// offset before the multiplication, so large block numbers do not wrap at 32 bits.
board::NandPage ImagePage(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    board::NandPage p{};
    std::memcpy(p.data(), img.data() + (static_cast<std::size_t>(block) * kPages + page) * kPageBytes, kPageBytes);
    return p;
}

board::NandPage Erased() {
    board::NandPage p{};
    p.fill(0xFF);
    return p;
}

// The skip rule: logical block i lands on the i-th good block of the socket.
uint32_t SkipTarget(const std::set<uint32_t>& bad, uint32_t logical) {
    // b walks the physical blocks and good counts the usable ones passed so far. With bad blocks 1
    // and 3, logical blocks 0, 1 and 2 land on 0, 2 and 4. The walk does not stop at the end of
    // the device, so the caller must ask for a block that fits.
    uint32_t b = 0;
    for (uint32_t good = 0;; ++b) {
        if (bad.count(b) != 0) continue;
        if (good == logical) return b;
        ++good;
    }
}

// Page n of the expected layout of socket `d` after programming blocks [0, blocks).
void ExpectLayout(Rig& rig, const BadMap& bad, int scheme, uint32_t blocks, int dut) {
    const auto& img = rig.Host().Image();
    std::map<uint32_t, uint32_t> target;  // physical -> logical
    for (uint32_t l = 0; l < blocks; ++l)
        target[scheme == 1 ? SkipTarget(bad[static_cast<std::size_t>(dut)], l) : l] = l;
    // Looks two blocks past the highest one written, so that data spilling over the end of the job
    // is noticed.
    uint32_t last = target.empty() ? 0 : target.rbegin()->first + 2;
    for (uint32_t b = 0; b <= last; ++b) {
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage want;
            auto it = target.find(b);
            // The target is looked up before the bad list. A block with a target must hold the
            // image, a bad block without one is passed over, and a good block without one must
            // still be erased.
            if (it != target.end())
                want = ImagePage(img, it->second, p);
            else if (bad[static_cast<std::size_t>(dut)].count(b) != 0)
                continue;  // the factory's marks stay
            else
                want = Erased();
            // ASSERT leaves this helper at the first wrong page but does not end the calling test,
            // which goes on with the next device.
            ASSERT_EQ(rig.Dev(dut).PageGet(b, p), want) << "DUT " << dut << " block " << b << " page " << p;
        }
    }
}

// Bit d stands for device d. A block that is bad on devices 1 and 3 gives 0x0A.
uint8_t InfoByte(const BadMap& bad, uint32_t b) {
    uint8_t v = 0;
    for (int d = 0; d < 4; ++d)
        if (bad[static_cast<std::size_t>(d)].count(b) != 0) v = static_cast<uint8_t>(v | (1u << d));
    return v;
}

// ---------------------------------------------------------------- power-up scan

struct ScanCase {
    // Becomes the test's suffix through the name generator, so it may hold only letters, digits
    // and underscores and must be unique in the suite.
    const char* name;
    BadMap bad;
};

class EngineScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EngineScan, InfoArrayAndSchemeListsFollowTheMarks) {
    const ScanCase& c = GetParam();
    Rig rig(RigOptions{0x0100, 0, c.bad});
    // Type 1 is Skip and 0 is None. Settings are made before Start, which brings the engine up
    // with them.
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    const uchar* info = rig.Alg().PrimaryBadBlockInfo();
    for (uint32_t b = 0; b < 4096; ++b) ASSERT_EQ(info[b], InfoByte(c.bad, b)) << "block " << b;
    for (int d = 0; d < 4; ++d) {
        const auto& want = c.bad[static_cast<std::size_t>(d)];
        ASSERT_EQ(rig.Alg().Scheme()->BadListed(d), want.size()) << "DUT " << d;
        uint32_t i = 0;
        // std::set iterates in ascending order, so this also demands that the scheme lists its bad
        // blocks in ascending order.
        for (uint32_t b : want) EXPECT_EQ(rig.Alg().Scheme()->BadList(d)[i++].block, b);
    }
    EXPECT_EQ(rig.Host().ScanMode(), 1);
    EXPECT_EQ(rig.Host().DutPower(), 1);
    // Nothing changed: the second scan at power-down reports nothing.
    rig.Flash()->PowerDown();
    // Naming the reports one by one tells more on failure than a bare check for an empty list.
    for (const auto& r : rig.Host().FailReports()) ADD_FAILURE() << "report op " << r.op << " mask " << int(r.socketMask);
    EXPECT_EQ(rig.Host().DutPower(), 0);
    // In the case with block 3 bad on two devices this byte was 0x0A before, so the check shows
    // that power-down clears the array.
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[3], 0);
}

INSTANTIATE_TEST_SUITE_P(Maps, EngineScan,
                         ::testing::Values(ScanCase{"None", {}},
                                           ScanCase{"Dut2AndDut4", {{{}, {3}, {}, {3}}}},
                                           ScanCase{"Spread", {{{5, 4095}, {}, {100, 101}, {7}}}}),
                         [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

TEST(EngineScanChange, ABlockTurningBadIsReportedAtPowerDown) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    // The mark appears after the first scan has been taken, so only the comparison at power-down
    // can notice it.
    rig.Dev(2).SetFactoryBad(9);  // DUT index 2 is socket 2
    rig.Flash()->PowerDown();
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x4);
    bool logged = false;
    // Looks for one exact line anywhere in the log; other entries are allowed. The new value 0x4
    // is bit 2, the device marked above.
    for (const auto& l : rig.Host().EventLog())
        logged = logged || l == "Inconsistent Bad Block Info: Block 9 was 0x0, now it's 0x4\n";
    EXPECT_TRUE(logged);
}

TEST(EngineScanChange, CheckOffSkipsTheSecondScan) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetValue("Check BB Marker In DataFile", 0);
    rig.Start();
    rig.Dev(2).SetFactoryBad(9);
    // Taken after Start, because the power-up scan reads the devices as well. An unchanged counter
    // then proves that power-down read nothing from this one.
    uint64_t reads = rig.Dev(2).Counters().reads;
    rig.Flash()->PowerDown();
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Dev(2).Counters().reads, reads);
}

TEST(EngineId, WrongIdIsReportedPerSocket) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    // IDCheck answers 1 for a pass and 0 for a failure, the reverse of the other operations here,
    // which return 0 on success.
    EXPECT_EQ(rig.Flash()->IDCheck(), 1);
    // The fault makes ID byte 1 of device 1 read 0xDA. The report is expected to carry 0xDC in its
    // data field, not the byte that was read.
    rig.Dev(1).AddFault(board::NandFault{board::NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 1, 0, 0xDA});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_EQ(rig.Flash()->IDCheck(), 0);
    ASSERT_FALSE(rig.Host().FailReports().empty());
    const auto& r = rig.Host().FailReports().back();
    EXPECT_EQ(r.op, AlgorithmTypes::DEV_OP_IDCHECK);
    EXPECT_EQ(r.socketMask, 0x2);
    EXPECT_EQ(r.data, 0xDCu);
}

TEST(EngineId, AMakerMismatchLeavesTheOthersCheckedInFull) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    rig.Dev(0).AddFault(board::NandFault{board::NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 0, 0, 0x2C});
    // Device 0 fails on ID byte 0 and device 3 on byte 1. Finding the second report shows that the
    // check went on to the later byte after the first mismatch, and that each report names its own
    // socket alone.
    rig.Dev(3).AddFault(board::NandFault{board::NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 1, 0, 0xDA});
    EXPECT_EQ(rig.Flash()->IDCheck(), 1);  // the host went on without both
    ASSERT_EQ(rig.Host().FailReports().size(), 2u);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x1);
    EXPECT_EQ(rig.Host().FailReports()[0].data, 0x01u);
    EXPECT_EQ(rig.Host().FailReports()[1].socketMask, 0x8);
    EXPECT_EQ(rig.Host().FailReports()[1].data, 0xDCu);
}

TEST(EngineId, ExtraIdMismatchNamesItsIndex) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetValue("extra ID: check extra IDs", 2);
    // The first extra value matches the simulated devices and the second does not. The expected
    // address 0xED01 therefore ends in the zero-based index of the second value, and the mask 0xF
    // names all four devices.
    rig.Host().SetValue("extra ID: 1th ID value", board::kNandId[2]);
    rig.Host().SetValue("extra ID: 2th ID value", 0x77);
    rig.Start();
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_EQ(rig.Flash()->IDCheck(), 0);
    ASSERT_FALSE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Host().FailReports().back().address, 0xED01u);
    EXPECT_EQ(rig.Host().FailReports().back().socketMask, 0xF);
}

// ---------------------------------------------------------------- program, verify, read

struct JobCase {
    const char* name;
    int scheme;  // 0 None, 1 Skip
    // Selects the data path: 0x0100 leaves the work to the CPU, 0xF111 has the state machine, and
    // 0xF112 can also stream when kind is 4.
    uint16_t fpgaVersion;
    uint8_t fpgaRevision;
    BadMap bad;
    uint32_t kind;  // 4: mass storage, the Turbo-Lane path where the FPGA has it
};

// GoogleTest finds this overload by argument lookup and prints the name instead of a dump of the
// structure's bytes.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class EngineJob : public ::testing::TestWithParam<JobCase> {};

// Writes one image to four devices whose bad blocks differ, then checks the raw contents, the
// engine's own Verify and a read back. Comparing the devices directly matters, because a layout
// error shared by Program, Verify and Read would cancel out in the last two.
TEST_P(EngineJob, ProgramVerifyReadLayTheImageAroundBadBlocks) {
    const JobCase& c = GetParam();
    // Six blocks reach past every bad block of kSomeBad. On the device with 1 and 3 bad, logical
    // blocks 0 to 5 land on 0, 2, 4, 5, 6 and 7, while the device without bad blocks keeps them in
    // place.
    constexpr uint32_t kBlocks = 6;
    Rig rig(RigOptions{c.fpgaVersion, c.fpgaRevision, c.bad});
    rig.Host().SetValue("Bad block handling type", static_cast<unsigned long>(c.scheme));
    rig.Host().SetImage(Rig::MakeImage(kBlocks));
    rig.Start();
    ImagePageInfo info = rig.Info(0, kBlocks);
    info.kind = c.kind;
    EXPECT_EQ(rig.Alg().Program(info), 0);
    for (int d = 0; d < 4; ++d) ExpectLayout(rig, c.bad, c.scheme, kBlocks, d);
    EXPECT_EQ(rig.Alg().Verify(info), 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());

    // Starts as zeros, so image bytes that Read does not deliver show up as differences.
    std::vector<uint8_t> back(rig.Host().Image().size(), 0);
    ImagePageInfo rd = info;
    rd.beg_data_p = back.data();
    // The end pointer addresses the last byte itself, not the one after it.
    rd.end_data_p = back.data() + back.size() - 1;
    EXPECT_EQ(rig.Alg().Read(rd), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both buffers, as
    // EXPECT_EQ would.
    EXPECT_TRUE(back == rig.Host().Image());
    bool accelerated = c.fpgaVersion >= 0xF110;
    // The counters prove which path did the work. A correct layout alone would not show that the
    // engine had fallen back to the CPU.
    EXPECT_EQ(rig.Fpga().Counters().smPrograms > 0, accelerated);
    // Streaming takes both the 0xF112 FPGA and kind 4; with kind 0 the same FPGA must stay on the
    // state machine.
    EXPECT_EQ(rig.Fpga().Counters().streams > 0, c.fpgaVersion == 0xF112 && c.kind == 4);
    EXPECT_EQ(rig.Host().otpCalls, 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(rig.Dev(0).ProtocolErrors().empty()) << rig.Dev(0).ProtocolErrors().front();
    EXPECT_TRUE(rig.Fpga().ProtocolErrors().empty()) << rig.Fpga().ProtocolErrors().front();
    ExpectNoBadBlockWrites(rig);  // the None cases have no bad blocks
}

// Covers a single bad block, two separate ones, none, and an adjacent pair that must be stepped
// over in one go.
const BadMap kSomeBad = {{{2}, {1, 3}, {}, {4, 5}}};

INSTANTIATE_TEST_SUITE_P(
    Paths, EngineJob,
    ::testing::Values(JobCase{"NoneCpu", 0, 0x0100, 0, {}, 0}, JobCase{"SkipCpu", 1, 0x0100, 0, kSomeBad, 0},
                      JobCase{"NoneStateMachine", 0, 0xF111, 6, {}, 0},
                      JobCase{"SkipStateMachine", 1, 0xF111, 6, kSomeBad, 0},
                      JobCase{"SkipStateMachineOnTurboLaneFpga", 1, 0xF112, 2, kSomeBad, 0},
                      JobCase{"SkipTurboLane", 1, 0xF112, 2, kSomeBad, 4},
                      JobCase{"NoneTurboLane", 0, 0xF112, 2, {}, 4}),
    [](const ::testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

// GoogleTest builds a new fixture for each test, so faults and reports do not carry over. Start is
// left to the tests, after these settings and the image are in place.
class EngineFault : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Host().SetValue("Bad block handling type", 1);
        rig.Host().SetImage(Rig::MakeImage(3));
    }
    Rig rig;
};

TEST_F(EngineFault, ProgramFailReportsThatPageAndTheOthersFinish) {
    rig.Start();
    // The fault is added after Start, so power-up sees four sound devices. It strikes block 1,
    // page 3.
    rig.Dev(2).AddFault(board::NandFault{board::NandFaultKind::ProgramFail, 1, 3});
    ImagePageInfo info = rig.Info(0, 3);
    // The rig's host accepts the failure here, so the job as a whole still returns 0 although one
    // device dropped out.
    EXPECT_EQ(rig.Alg().Program(info), 0);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    const auto& r = rig.Host().FailReports()[0];
    EXPECT_EQ(r.op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(r.socketMask, 0x4);
    // A report address holds the block from bit 12 up and the page below it, so block 1, page 3 is
    // 0x1003.
    EXPECT_EQ(r.address, (1u << 12) | 3u);
    for (int d : {0, 1, 3}) ExpectLayout(rig, BadMap{}, 1, 3, d);
    // Sockets are numbered against the device index: device d sits in socket 4 - d. Device 2 is
    // thus socket 2, which must no longer be both on and active.
    EXPECT_FALSE(rig.Host().SocketOn(2) && rig.Host().SocketActiveGet(2) == 1);
    ExpectNoBadBlockWrites(rig);
}

TEST_F(EngineFault, ProgramFailWithTheHostRefusingEndsWithSix) {
    rig.Start();
    rig.Dev(0).AddFault(board::NandFault{board::NandFaultKind::ProgramFail, 2, 63});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    ImagePageInfo info = rig.Info(0, 3);
    EXPECT_EQ(rig.Alg().Program(info), ALG_RESULT_PROGRAM_FAIL);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    // The block's last page is collected after the loop: its own address is reported.
    EXPECT_EQ(rig.Host().FailReports()[0].address, (2u << 12) | 63u);
}

TEST(EngineAbort, AnswersOneInEveryOperation) {
    struct Case {
        const char* name;
        // The common signature lets one loop run operations that take page info and operations
        // that do not.
        std::function<int(Rig&, ImagePageInfo&)> op;
    };
    const Case cases[] = {
        {"Program", [](Rig& r, ImagePageInfo& i) { return r.Alg().Program(i); }},
        {"Verify", [](Rig& r, ImagePageInfo& i) { return r.Alg().Verify(i); }},
        {"Read", [](Rig& r, ImagePageInfo& i) { return r.Alg().Read(i); }},
        {"Erase", [](Rig& r, ImagePageInfo&) { return r.Flash()->Erase(); }},
        {"BlankCheck", [](Rig& r, ImagePageInfo&) { return r.Flash()->BlankCheck(); }},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so one abort cannot influence the next operation.
        Rig r;
        r.Host().SetValue("Bad block handling type", 1);
        r.Host().SetImage(Rig::MakeImage(3));
        r.Start();
        // Start has already polled the host, so the limit is set relative to that count. The abort
        // then falls inside the operation under test and not in power-up.
        r.Host().AbortAfterPolls(static_cast<long>(r.Host().Polls()) + 2);
        ImagePageInfo info = r.Info(0, 3);
        EXPECT_EQ(c.op(r, info), ALG_RESULT_ABORTED) << c.name;
    }
}

TEST(EngineVerify, BitFlipFailsVerifyUnlessWithinTheLimit) {
    struct Case {
        const char* name;
        long limit;  // -1: setting absent
        int flips;
        bool goOn;  // the host's answer to the report
        int result;
        bool reported;
    };
    // Runs the four cases on the CPU path and again on the state machine. Result and report must
    // agree between the two, while the logged bit counts may differ.
    for (uint16_t version : {uint16_t{0x0100}, uint16_t{0xF111}})
    for (const Case& c : {Case{"NoLimit", -1, 1, false, 11, true}, Case{"LimitFour", 4, 1, false, 0, false},
                          Case{"LimitFourSixFlips", 4, 6, true, 0, true},
                          Case{"LimitFourSixFlipsRefused", 4, 6, false, 11, true}}) {
        bool sm = version == 0xF111;
        Rig r(RigOptions{version, 6, {}});
        r.Host().SetValue("Bad block handling type", 1);
        // A limit of -1 leaves the setting out altogether, which is a different case from setting
        // it to 0.
        if (c.limit >= 0) r.Host().SetValue("Error bits allowed in one page", static_cast<unsigned long>(c.limit));
        r.Host().SetImage(Rig::MakeImage(3));
        // Capturing c by reference holds because the rig and its policy are destroyed at the end
        // of the same loop pass.
        r.Host().failPolicy = [&c](const host::FailReport&) { return c.goOn; };
        r.Start();
        ImagePageInfo info = r.Info(0, 3);
        // Programming comes before the flips are added, so the image goes in without an error and
        // the flips show up only in Verify.
        ASSERT_EQ(r.Alg().Program(info), 0) << c.name;
        for (int i = 0; i < c.flips; ++i)
            r.Dev(0).AddFault(board::NandFault{board::NandFaultKind::BitFlip, 1, 2, static_cast<uint32_t>(10 + i), 3});
        EXPECT_EQ(r.Alg().Verify(info), c.result) << c.name << (sm ? " state machine" : " CPU");
        auto logged = [&](const std::string& line) {
            for (const auto& l : r.Host().EventLog())
                if (l == line) return true;
            return false;
        };
        if (c.limit == 4 && c.flips == 6 && sm) {
            // The state machine counts every differing bit of the page.
            EXPECT_TRUE(logged("Verify blk 1 page 2 - fail Skt4 (6 bit-errors)"));
        }
        if (c.limit == 4 && c.flips == 6 && c.goOn && !sm) {
            // Counting stops at the fifth flipped bit (byte 14), where the limit was passed.
            EXPECT_TRUE(logged("Verify blk 1 page 2 - fail Skt4 (5 bit-errors)"));
            EXPECT_TRUE(logged("Dut#0 found ErrorBits#5 till byte#14 (in one page), block=#1, page=#2\n"));
        }
        if (c.limit < 0) {
            // Without a limit no bits are counted, so the log must hold no counting line.
            for (const auto& l : r.Host().EventLog()) EXPECT_EQ(l.find("ErrorBits#"), std::string::npos) << l;
        }
        // One flip under a limit of four passes without a report. Six flips are reported whatever
        // the host answers; the answer decides only whether the result is 0 or 11.
        EXPECT_EQ(!r.Host().FailReports().empty(), c.reported) << c.name;
        if (c.reported) {
            ASSERT_FALSE(r.Host().FailReports().empty()) << c.name;
            EXPECT_EQ(r.Host().FailReports().back().op, AlgorithmTypes::DEV_OP_VERIFY);
            EXPECT_EQ(r.Host().FailReports().back().socketMask, 0x1);
            // Block 1, page 2, where the flips were placed.
            EXPECT_EQ(r.Host().FailReports().back().address, (1u << 12) | 2u);
        }
    }
}

TEST(EngineImageMarks, AnImageCarryingABadMarkIsRefusedUnlessTheCheckIsOff) {
    for (bool check : {true, false}) {
        Rig rig;
        rig.Host().SetValue("Bad block handling type", 1);
        if (!check) rig.Host().SetValue("Check BB Marker In DataFile", 0);
        auto img = Rig::MakeImage(3);
        // Blocks before the page, pages before it, then byte 2048, the first one after the 2048
        // data bytes.
        img[(1 * kPages + 1) * kPageBytes + 2048] = 0x00;  // block 1, page 1, mark byte
        rig.Host().SetImage(img);
        rig.Start();
        ImagePageInfo info = rig.Info(0, 3);
        // Keeps its -1 if Program raises an error, because the assignment inside the lambda is
        // then not reached.
        int result = -1;
        // Only Program is wrapped, so the refusal has to come from there and not from Start.
        host::HostError e = Rig::Raised([&] { result = rig.Alg().Program(info); });
        if (check) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text,
                      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
            bool logged = false;
            for (const auto& l : rig.Host().EventLog())
                logged = logged || l == "Datafile has invalid bad block mark: blk=1, page=1\n";
            EXPECT_TRUE(logged);
        } else {
            // A code of 0 stands for no error raised; the result is checked as well to show that
            // the job really ran to its end.
            EXPECT_EQ(e.code, 0u);
            EXPECT_EQ(result, 0);
        }
    }
}

TEST_F(EngineFault, DeselectedBlocksAreNotVerifiedButRead) {
    rig.Start();
    ImagePageInfo info = rig.Info(0, 3);
    ASSERT_EQ(rig.Alg().Program(info), 0);
    rig.Dev(3).AddFault(board::NandFault{board::NandFaultKind::BitFlip, 1, 0, 5, 1});
    // Deselected only after programming, so block 1 holds image data on the devices when Read
    // fetches it.
    rig.Host().DeselectBlock(1);
    EXPECT_EQ(rig.Alg().Verify(info), 0);
    std::vector<uint8_t> back(rig.Host().Image().size(), 0);
    ImagePageInfo rd = info;
    rd.beg_data_p = back.data();
    rd.end_data_p = back.data() + back.size() - 1;
    EXPECT_EQ(rig.Alg().Read(rd), 0);
    // Read takes the first active socket's data, which the flip on DUT 3 does not touch.
    EXPECT_TRUE(std::equal(back.begin() + kBlockBytes, back.begin() + 2 * kBlockBytes,
                           rig.Host().Image().begin() + kBlockBytes));
}

// ---------------------------------------------------------------- erase and blank check

class EngineErase : public ::testing::Test {
protected:
    // Only blocks 2-4 of the scheme's range take part; the blocks beyond it (4016 on)
    // are erased without asking.
    void Limit(Rig& r) {
        // Leaving three blocks selected keeps the test short and gives it deselected neighbours on
        // both sides to check.
        for (uint32_t b = 0; b < 4096; ++b)
            if (b < 2 || b > 4) r.Host().DeselectBlock(b);
    }
    static board::NandPage Written() {
        board::NandPage p{};
        p.fill(0x5A);
        // The mark byte keeps its erased value, so the written page does not carry a bad-block
        // mark.
        p[2048] = 0xFF;
        return p;
    }
};

TEST_F(EngineErase, BadBlocksStayUnlessTheSchemeIsNone) {
    struct Case {
        const char* name;
        unsigned long type;
        bool badErased;
    };
    for (const Case& c : {Case{"Skip", 1, false}, Case{"None", 0, true}}) {
        Rig rig(RigOptions{0x0100, 0, {{{}, {3}, {}, {}}}});
        rig.Host().SetValue("Bad block handling type", c.type);
        Limit(rig);
        rig.Start();
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : {2u, 4u, 4020u}) rig.Dev(d).PageSet(b, 5, Written());
        // A control page in a block the host deselected; it must survive the erase under both
        // schemes.
        rig.Dev(0).PageSet(1, 5, Written());
        EXPECT_EQ(rig.Flash()->Erase(), 0) << c.name;
        for (int d = 0; d < 4; ++d) {
            for (uint32_t b : {2u, 4u}) EXPECT_TRUE(rig.Dev(d).PageErased(b, 5)) << c.name << d << " " << b;
            // Skip's range ends at 4016: the blocks after it are erased without asking;
            // None's covers the device, so the host's deselection holds.
            EXPECT_EQ(rig.Dev(d).PageErased(4020, 5), c.type == 1) << c.name << d;
            // Page 0 of block 3 was not written here, so it is erased on three devices anyway. On
            // device 1 it carries the factory mark, which disappears only when None erases the bad
            // block.
            EXPECT_EQ(rig.Dev(d).PageErased(3, 0), d != 1 || c.badErased) << c.name << " DUT " << d;
        }
        EXPECT_FALSE(rig.Dev(0).PageErased(1, 5)) << "a block the host did not select";
        // Being left out for one bad block must not cost a socket its place: sockets 1 to 4 are
        // still on after the job.
        for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Host().SocketOn(s)) << c.name;
        EXPECT_EQ(rig.Dev(1).Counters().badBlockErases, c.badErased ? 1u : 0u) << c.name;
    }
}

TEST_F(EngineErase, EraseFailReportsTheBlockExceptWhereTheSocketWasOut) {
    Rig rig(RigOptions{0x0100, 0, {{{}, {3}, {}, {}}}});
    rig.Host().SetValue("Bad block handling type", 1);
    Limit(rig);
    rig.Start();
    // Block 4 comes after block 3, for which device 1 had to be left out. The mask 0x8 expected
    // below shows that this earlier exclusion does not leak into the report for block 4.
    rig.Dev(3).AddFault(board::NandFault{board::NandFaultKind::EraseFail, 4});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_EQ(rig.Flash()->Erase(), ALG_RESULT_ERASE_FAIL);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::DEV_OP_ERASE);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x8);
    // An erase concerns a whole block, so the page part of the address is zero.
    EXPECT_EQ(rig.Host().FailReports()[0].address, 4u << 12);
}

TEST_F(EngineErase, BlankCheckFindsOneWordOnEachPath) {
    for (uint16_t version : {uint16_t{0x0100}, uint16_t{0xF111}}) {
        Rig rig(RigOptions{version, 6, {}});
        rig.Host().SetValue("Bad block handling type", 1);
        Limit(rig);
        rig.Start();
        // The first pass runs on erased devices, so the failure after it must come from the page
        // written in between.
        EXPECT_EQ(rig.Flash()->BlankCheck(), 0) << std::hex << version;
        board::NandPage p = Erased();
        // A single cleared bit in the page has to be enough.
        p[100] = 0xFE;
        rig.Dev(0).PageSet(3, 7, p);
        rig.Host().failPolicy = [](const host::FailReport&) { return false; };
        EXPECT_EQ(rig.Flash()->BlankCheck(), ALG_RESULT_BLANKCHECK_FAIL);
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
        EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x1);
        EXPECT_EQ(rig.Host().FailReports()[0].address, (3u << 12) | 7u);
        // Compares made by the state machine are counted only with FPGA 0xF111, which shows that
        // the two rounds really took different paths.
        EXPECT_EQ(rig.Fpga().Counters().smCompares > 0, version == 0xF111);
    }
}

}  // namespace

namespace {

TEST(EngineSockets, AnEmptySocketLeavesTheGangAtPowerUpAndTheOthersProgram) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetImage(Rig::MakeImage(2));
    // The fault must be in place before Start, because the test is about the ID check at power-up.
    rig.Dev(1).AddFault(board::NandFault{board::NandFaultKind::Absent});
    rig.Start();
    ASSERT_FALSE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::DEV_OP_IDCHECK);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x2);
    // Device 1 sits in socket 3, the number that also appears in the log line below, while the
    // report's mask uses the device bit 0x2.
    EXPECT_EQ(rig.Host().SocketActiveGet(3), 0);
    bool listed = false;
    for (const auto& l : rig.Host().EventLog()) listed = listed || l == "StdNand::IDCheckLoop(): failed on socket(s): 3, ";
    EXPECT_TRUE(listed);
    ImagePageInfo info = rig.Info(0, 2);
    // With the empty socket out of the gang, program and verify return 0 for the three devices
    // that are left.
    EXPECT_EQ(rig.Alg().Program(info), 0);
    EXPECT_EQ(rig.Alg().Verify(info), 0);
    for (int d : {0, 2, 3}) ExpectLayout(rig, BadMap{}, 1, 2, d);
    ExpectNoBadBlockWrites(rig);
}

TEST(EngineSockets, AStuckDeviceFailsItsSocketOnly) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetImage(Rig::MakeImage(2));
    rig.Start();
    // Added after Start, so the device passes power-up and gets stuck only once the job is
    // running.
    rig.Dev(3).AddFault(board::NandFault{board::NandFaultKind::StuckBusy, board::kAnyBlock, board::kAnyPage, 0, 0, 0, 3});
    ImagePageInfo info = rig.Info(0, 2);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    // More than one report is allowed; the first must name device 3 alone.
    ASSERT_FALSE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x8);
    for (int d : {0, 1, 2}) ExpectLayout(rig, BadMap{}, 1, 2, d);
    ExpectNoBadBlockWrites(rig);
}

TEST(EngineRange, ARangeBeyondTheSchemesBlocksProgramsNothing) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetImage(Rig::MakeImage(1));
    rig.Start();
    uint64_t programs = rig.Dev(0).Counters().programs;
    // Skip's range ends at block 4016, so a job starting there has no block to write. It returns
    // 0, and the unchanged program counter shows that nothing was written to device 0.
    ImagePageInfo info = rig.Info(4016, 10);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    EXPECT_EQ(rig.Dev(0).Counters().programs, programs);
}

}  // namespace

namespace {

struct PathCase {
    const char* name;
    uint16_t fpgaVersion;
    uint8_t fpgaRevision;
    uint32_t kind;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class EnginePathFaults : public ::testing::TestWithParam<PathCase> {};

// Runs the same two failures over the CPU, state machine and streaming paths. Reports must not
// depend on the path, even though the status is gathered in different ways.
TEST_P(EnginePathFaults, ProgramAndVerifyFailuresNameTheirSocketAndPage) {
    const PathCase& c = GetParam();
    Rig rig(RigOptions{c.fpgaVersion, c.fpgaRevision, {}});
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetImage(Rig::MakeImage(3));
    rig.Start();
    rig.Dev(2).AddFault(board::NandFault{board::NandFaultKind::ProgramFail, 1, 3});
    ImagePageInfo info = rig.Info(0, 3);
    info.kind = c.kind;
    EXPECT_EQ(rig.Alg().Program(info), 0);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(rig.Host().FailReports()[0].socketMask, 0x4);
    EXPECT_EQ(rig.Host().FailReports()[0].address, (1u << 12) | 3u);
    for (int d : {0, 1, 3}) ExpectLayout(rig, BadMap{}, 1, 3, d);

    // Byte 77, bit 5 in block 2, page 60 of device 1. No limit for error bits is set, so one flip
    // is enough to fail.
    rig.Dev(1).AddFault(board::NandFault{board::NandFaultKind::BitFlip, 2, 60, 77, 5});
    // The policy changes only now: the program failure had to be accepted for the job to finish,
    // while the verify failure must end its operation.
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_EQ(rig.Alg().Verify(info), ALG_RESULT_VERIFY_FAIL);
    // Reports add up across operations, so the verify report is the second. There is no third from
    // device 2, whose page failed to program, as it no longer takes part.
    ASSERT_EQ(rig.Host().FailReports().size(), 2u);
    EXPECT_EQ(rig.Host().FailReports()[1].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(rig.Host().FailReports()[1].socketMask, 0x2);
    EXPECT_EQ(rig.Host().FailReports()[1].address, (2u << 12) | 60u);
    ExpectNoBadBlockWrites(rig);
}

// Kind 4 goes only with FPGA 0xF112, the combination that selects streaming.
INSTANTIATE_TEST_SUITE_P(Paths, EnginePathFaults,
                         ::testing::Values(PathCase{"Cpu", 0x0100, 0, 0}, PathCase{"StateMachine", 0xF111, 6, 0},
                                           PathCase{"TurboLane", 0xF112, 2, 4}),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

}  // namespace
