// The engine's construction, initialisation from the job's settings, primitives and socket
// control, each on the simulated board through the reference host.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "nand/NANDAPI.h"
#include "platform/LM_Phapi.h"
#include "tests/engine/EngineRig.h"

using namespace enginetest;

namespace {

// Reads the most significant byte first, so table checks do not depend on the byte order of the
// machine running the tests.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// ---------------------------------------------------------------- device tables and factory

TEST(EngineTables, FactoryGivesTheFlashAlgPartOfATypeFiveObjectInTheBuffer) {
    Rig rig;
    rig.Connect();
    EXPECT_EQ(rig.Flash()->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_STDNAND);
    EXPECT_EQ(rig.Alg().AlgoTypeWordGet(), 0x80000005u);
    // Converting back to the base must give the pointer the session handed out, which also checks
    // the chain of downcasts in Rig::Connect.
    EXPECT_EQ(static_cast<FlashAlg*>(&rig.Alg()), rig.Flash());
    // Only the engine object is in the buffer so far; Initialize adds two more blocks.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    // On this x8 device a word is one byte, so the word count and the byte count are equal.
    EXPECT_EQ(rig.Alg().PageWordsGet(), 2112u);
    EXPECT_EQ(rig.Alg().PageBytesGet(), 2112u);
    EXPECT_EQ(rig.Alg().BadBlkmarkOffsetGet(), 0u);
    EXPECT_EQ(rig.Alg().DefaultMaskGet(), 0xFF00);
    EXPECT_EQ(rig.Flash()->GetNumSectors(), 4096);
}

TEST(EngineTables, DeviceRecordIsTheDevicesBigEndianLayout) {
    Rig rig;
    rig.Connect();
    const DEVPARMS* d = rig.Flash()->GetDevParms();
    // {offset, width, value}
    const uint32_t fields[][3] = {
        {0, 4, 1},        {4, 4, 761},     {8, 2, 0x6400},   {10, 2, 0x0001},     {12, 2, 0x00DC},
        {14, 1, 8},       {15, 1, 0},      {16, 4, 0x21000000}, {20, 4, 4096},    {24, 2, 63},
        {26, 2, 330},     {28, 2, 800},    {30, 2, 300},     {32, 4, 0},          {36, 4, 30000},
        {40, 4, 750},     {44, 4, 3},      {48, 4, 0x8000},  {52, 4, 1},          {56, 4, 0},
        {60, 4, 0},
    };
    // The fields cover bytes 0 to 63 without gaps. Each is joined most significant byte first: at
    // offset 8 the bytes 0x64 and 0x00 give 0x6400.
    for (const auto& f : fields) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < f[1]; ++i) v = (v << 8) | d->bytes[f[0] + i];
        EXPECT_EQ(v, f[2]) << "offset " << f[0];
    }
    // The rest of the record, up to byte 83, must be zero.
    for (std::size_t i = 64; i < 84; ++i) EXPECT_EQ(d->bytes[i], 0) << i;
}

TEST(EngineTables, PinAndSectorTables) {
    Rig rig;
    rig.Connect();
    const DEVPINS* pins = rig.Flash()->GetDevPins();
    ASSERT_EQ(pins->entries, 63u);
    // Keys are pin entries counted from 1, and values are the entry's two words. Entries left out
    // of the map are expected to hold 31 and 0.
    std::map<int, std::pair<uint32_t, uint32_t>> used = {
        {1, {12, 1}},   {2, {165, 1}},  {4, {0x100A0, 1}}, {5, {166, 4}},  {6, {15, 1}},  {8, {167, 4}},
        {9, {164, 1}},  {32, {32, 4}},  {36, {1, 10}},     {38, {33, 4}},  {40, {1, 10}}, {41, {37, 4}},
        {42, {39, 4}},  {43, {3, 11}},  {44, {34, 4}},     {45, {35, 4}},  {46, {36, 4}}, {47, {38, 4}},
        {48, {3, 11}},
    };
    for (int e = 1; e <= 63; ++e) {
        auto want = used.count(e) ? used[e] : std::make_pair(31u, 0u);
        // An entry takes eight bytes, so entry 4 has its first word at byte 24 and its second at
        // byte 28.
        EXPECT_EQ(Be32(pins->bytes + (e - 1) * 8), want.first) << "entry " << e;
        EXPECT_EQ(Be32(pins->bytes + (e - 1) * 8 + 4), want.second) << "entry " << e;
    }
    const DEVSECTORS* s = rig.Flash()->GetDevSectors();
    ASSERT_EQ(s->entries, 2u);
    // Both ranges are inclusive and one block long. A block has 64 * 2112 = 0x21000 bytes, so
    // block 0 ends at 0x20FFF and block 4095 starts at 4095 * 0x21000 = 0x20FDF000.
    EXPECT_EQ(Be32(s->bytes + 0), 0u);
    EXPECT_EQ(Be32(s->bytes + 4), 0x20FFFu);
    EXPECT_EQ(Be32(s->bytes + 8), 0x20FDF000u);
    EXPECT_EQ(Be32(s->bytes + 12), 0x20FFFFFFu);
}

TEST(EngineTables, DestructionReleasesInterfaceSchemeAndObject) {
    Rig rig;
    rig.Connect();
    // Initialize raises an error without this setting, so it has to be made first.
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Flash()->Initialize();
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 3u);
    // The rig's destructor sends signal 4; the buffer must be empty after it.
}

// ---------------------------------------------------------------- initialisation

struct InitCase {
    // Used as the suffix of the generated test name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // Set on the host after the bad block handling type and before Initialize runs.
    std::map<std::string, unsigned long> settings;
    uint32_t errorCode;     // 0: none
    const char* errorText;  // the error's text
    // Runs after the error checks, also when an error was expected; nullptr leaves it out.
    std::function<void(Rig&)> check;
};

class EngineInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(EngineInit, Settings) {
    const InitCase& c = GetParam();
    Rig rig;
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    for (const auto& kv : c.settings) rig.Host().SetValue(kv.first, kv.second);
    // Raised turns a thrown host error into a value, so accepted and refused settings share one
    // path: code 0 means Initialize went through.
    host::HostError e = Rig::Raised([&] { rig.Flash()->Initialize(); });
    EXPECT_EQ(e.code, c.errorCode) << e.text;
    if (c.errorCode != 0) {
        EXPECT_EQ(e.text, c.errorText);
        EXPECT_EQ(e.file, "stdnand");
    }
    if (c.check) c.check(rig);
}

// The whole line must match, including a trailing newline; some of the engine's lines end in one
// and others do not.
bool Logged(Rig& rig, const std::string& line) {
    for (const auto& l : rig.Host().EventLog())
        if (l == line) return true;
    return false;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineInit,
    ::testing::Values(
        InitCase{"Defaults", {}, 0, "",
                 [](Rig& r) {
                     EXPECT_EQ(r.Alg().BlkBadMaxGet(), 80u);
                     // The spare area has 2112 - 2048 = 64 bytes. A mark position of 64 falls just
                     // past it and leaves this value at 0, while 5 is taken, as later cases show.
                     EXPECT_EQ(r.Alg().BadBlkmarkOffsetGet(), 0u);
                     EXPECT_EQ(r.Alg().BBMarkCompMaskGet(), 0xFF00);
                     EXPECT_EQ(r.Alg().VerifyLevelGet(), 1);
                     EXPECT_EQ(r.Alg().SdelayBusyPollGet(), 0u);
                     EXPECT_EQ(r.Alg().ExtraIdCountGet(), 0u);
                     EXPECT_TRUE(r.Alg().FpgaPinsGet());
                     // This is the layout DeviceAddrCompute produces: block 3, page 5 becomes (3
                     // << 12) | 5 = 0x3005.
                     EXPECT_TRUE(Logged(r, "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
                 }},
        InitCase{"MaxAllowedEqualToDeviceIsIgnored", {{"BB: max allowed", 4096}}, 0, "",
                 [](Rig& r) { EXPECT_EQ(r.Alg().BlkBadMaxGet(), 80u); }},
        InitCase{"MaxAllowed100", {{"BB: max allowed", 100}}, 0, "",
                 [](Rig& r) {
                     // A limit of 100 is taken because it is below the 4096 blocks of the device;
                     // the case above gives 4096 itself and keeps the default of 80.
                     EXPECT_EQ(r.Alg().BlkBadMaxGet(), 100u);
                     // The scheme got the limit: the skip scheme keeps that many blocks back.
                     EXPECT_EQ(r.Alg().Scheme()->NumBlocksProgGet(), 4096u - 100u);
                 }},
        InitCase{"MarkPositionAtSpareSizeIsIgnored", {{"BB: mark position", 64}}, 0, "",
                 [](Rig& r) { EXPECT_EQ(r.Alg().BadBlkmarkOffsetGet(), 0u); }},
        InitCase{"MarkPosition5", {{"BB: mark position", 5}}, 0, "",
                 [](Rig& r) { EXPECT_EQ(r.Alg().BadBlkmarkOffsetGet(), 5u); }},
        InitCase{"MarkMaskIgnoredOnX8", {{"BB: mark mask", 0x00FF}}, 0, "",
                 [](Rig& r) { EXPECT_EQ(r.Alg().BBMarkCompMaskGet(), 0xFF00); }},
        InitCase{"VerifyLevel25", {{"Verify Level", 25}}, 0, "",
                 [](Rig& r) {
                     // The setting is translated, not stored: 25 becomes level 4, and the log
                     // still shows the 25 that was set. A value such as 30 has no level and raises
                     // an error.
                     EXPECT_EQ(r.Alg().VerifyLevelGet(), 4);
                     EXPECT_TRUE(Logged(r, "Verify Level=25"));
                 }},
        InitCase{"VerifyLevel30", {{"Verify Level", 30}}, 553, "Unexpected setting for Verify Level", nullptr},
        InitCase{"VerifyAfterProgramming1", {{"Verify After Programming", 1}}, 0, "",
                 [](Rig& r) {
                     // Only the value 1 is shown to switch this on; 2 is an error in the next case
                     // and is not read as true.
                     EXPECT_TRUE(r.Alg().VerifyAfterProgGet());
                     EXPECT_TRUE(Logged(r, "Verify After Programming=1"));
                 }},
        InitCase{"VerifyAfterProgramming2", {{"Verify After Programming", 2}}, 553,
                 "Unexpected setting for Verify After Programming", nullptr},
        InitCase{"ErrorBits14", {{"Error bits allowed in one page", 14}}, 0, "",
                 [](Rig& r) {
                     // 14 is accepted and stored unchanged, while the next case expects 15 to be
                     // refused.
                     EXPECT_EQ(r.Alg().ErrorBitsLimitGet(), 14u);
                     EXPECT_TRUE(Logged(r, "Error bits allowed in one page=14"));
                 }},
        InitCase{"ErrorBits15", {{"Error bits allowed in one page", 15}}, 553,
                 "Error bits allowed in one page exceeds maximum of 16", nullptr},
        InitCase{"ExtraIds11GiveNone", {{"extra ID: check extra IDs", 11}}, 0, "",
                 [](Rig& r) {
                     // A count of 11 raises no error but leaves the engine with no extra IDs, so
                     // no line about checking them may be logged either.
                     EXPECT_EQ(r.Alg().ExtraIdCountGet(), 0u);
                     for (const auto& l : r.Host().EventLog()) EXPECT_EQ(l.find("check #"), std::string::npos) << l;
                 }},
        InitCase{"ExtraIdsTwo", {{"extra ID: check extra IDs", 2}, {"extra ID: 2th ID value", 0x95}}, 0, "",
                 [](Rig& r) {
                     // Two IDs are asked for but only the second is given. The first then appears
                     // in the log as 0xFFFF, and the second as the 0x95 that was set.
                     EXPECT_EQ(r.Alg().ExtraIdCountGet(), 2u);
                     EXPECT_TRUE(Logged(r, "check #2 extra IDs: _0xFFFF_0x95"));
                 }},
        InitCase{"DetectionWithDefaultStyle", {{"bad block detection", 1}}, 0, "",
                 [](Rig& r) {
                     // Detection is on but no mark style is set, so the engine falls back to style
                     // 0 and says so in the log.
                     EXPECT_EQ(r.Alg().MarkStyleGet(), 0u);
                     EXPECT_TRUE(Logged(r, "BBM Use BBMARK_DEFAULT BB mark style\n"));
                 }},
        InitCase{"SafetyIdClosed", {{"forcely close safety ID check", 1}}, 0, "",
                 [](Rig& r) {
                     EXPECT_TRUE(Logged(r, "safety ID check(what is designed to make sure the chip is properly "
                                           "working while detect BB) had been forcely closed, NOT recommend!\n"));
                 }},
        InitCase{"SkipFreePagesDisablesTurboLane", {{"Skip Free Pages", 1}}, 0, "",
                 [](Rig& r) { EXPECT_TRUE(Logged(r, "Disable TL as Skip Free Pages enabled.\n")); }}),
    [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

TEST(EngineInitJob, FillOnlyInAProgramJob) {
    Rig rig;
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetValue("Fill00 to Initial BB", 1);
    // The same fill setting is refused under this job type, and the refusal comes from Initialize,
    // before any device operation is asked for.
    rig.Host().SetJobType(2);
    host::HostError e = Rig::Raised([&] { rig.Flash()->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "\"Fill00 to Initial BB\" can only be used in Program Job");
}

TEST(EngineInitJob, MissingSchemeSettingIsTheFrameworksError) {
    Rig rig;
    rig.Connect();
    // The handling type is left out on purpose here; the error text ends with the name of the
    // missing setting.
    host::HostError e = Rig::Raised([&] { rig.Flash()->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Missing parameter: Bad block handling type");
}

TEST(EngineInitJob, InfoArrayMemoryRefused) {
    Rig rig;
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    // Makes the host refuse memory while Initialize runs. The engine must raise an error then, and
    // the rig's destructor still checks that whatever it had obtained is given back.
    rig.Host().FailAllocAfter(1);
    host::HostError e = Rig::Raised([&] { rig.Flash()->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No enough memory m_SecondaryBadBlockInfo_p");
}

TEST(EngineInitJob, SecondInitializeKeepsTheSchemeAndTurboLaneOff) {
    // Turbo-Lane is reported as supported with this FPGA version and revision, which differ from
    // the rig's defaults; the test needs that starting point to see it go off.
    Rig rig(RigOptions{0xF112, 2, {}});
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Flash()->Initialize();
    EXPECT_TRUE(rig.Alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_TURBO_LANE, nullptr));
    BadBlockMgr* scheme = rig.Alg().Scheme();
    rig.Host().SetValue("Disable Turbo-Lane", 1);
    rig.Flash()->Initialize();
    EXPECT_TRUE(Logged(rig, "Disable TL as special feature disabled it\n"));
    EXPECT_FALSE(rig.Alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_TURBO_LANE, nullptr));
    rig.Host().Unset("Disable Turbo-Lane");
    rig.Flash()->Initialize();
    // Switching off is one-way for this engine object: with the setting removed, another
    // Initialize does not bring Turbo-Lane back.
    EXPECT_FALSE(rig.Alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_TURBO_LANE, nullptr));
    EXPECT_EQ(rig.Alg().Scheme(), scheme);
    // Still the engine and the two blocks of the first Initialize, so the later calls reused them
    // and did not allocate again.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 3u);
}

// ---------------------------------------------------------------- primitives

TEST(EnginePrimitives, FailureAddressLayout) { EXPECT_EQ(StdNand::DeviceAddrCompute(3, 5), 0x3005u); }

TEST(EnginePrimitives, StateMachineAddressWords) {
    Rig rig;
    rig.Connect();
    ulong inDie[4] = {1, 2, 3, 4};
    // Prefilled with 9, so the zeros expected below prove that those words were written.
    ulong cycles[5] = {9, 9, 9, 9, 9};
    // Each output word carries one address cycle for all four DUTs, array element 0 in the lowest
    // byte. The row is block * 64 + page: block 2, page 5 gives 133 = 0x85, the second lowest byte
    // of cycles[2].
    rig.Alg().GenerateDevAddr(inDie, 5, cycles);
    EXPECT_EQ(cycles[0], 0u);
    EXPECT_EQ(cycles[1], 0u);
    EXPECT_EQ(cycles[2], 0x05C58545u);  // rows 69, 133, 197, 261: low bytes
    EXPECT_EQ(cycles[3], 0x01000000u);  // 261 >> 8 on DUT 4
    EXPECT_EQ(cycles[4], 0u);
}

TEST(EnginePrimitives, SmallHelpers) {
    // The division rounds up: 1025 bytes need three units of 512, and exactly 512 need one.
    EXPECT_EQ(StdNand::GetNum512bPages(1025), 3);
    EXPECT_EQ(StdNand::GetNum512bPages(512), 1);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4);
    // There are four sockets, so 5 matches none and gives 0.
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0);
}

// Gives each test its own rig, already initialised and powered up, so faults and socket changes
// cannot carry over to the next test.
class EnginePowered : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Start, because Start runs Initialize.
        rig.Host().SetValue("Bad block handling type", 1);
        rig.Start();
    }
    Rig rig;
};

TEST_F(EnginePowered, BusyWaitWithCountZeroReadsNothing) {
    // Power-up may already have read data, so the test compares with a snapshot and not with zero.
    uint64_t reads = rig.Fpga().Counters().dataReads;
    EXPECT_FALSE(rig.Alg().BusyWait(0, AlgorithmTypes::READ, 0, true));
    EXPECT_EQ(rig.Fpga().Counters().dataReads, reads);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST_F(EnginePowered, AddressCyclesOfStyleFive) {
    struct Case {
        bool rowOnly;
        uint64_t cycles;
    };
    // An address with rows only takes three cycles; the full address adds two column cycles in
    // front, which makes five.
    for (const Case& c : {Case{true, 3}, Case{false, 5}}) {
        uint64_t before = rig.Dev(0).Counters().addressCycles;
        ulong inDie[4] = {7, 7, 7, 7};
        // A NAND device takes in address cycles only while its chip enable is low.
        rig.Alg().CeLow();
        EXPECT_EQ(rig.Alg().BlkAddSet(0x60, false, 7, inDie, 0, 30, c.rowOnly), 0);
        EXPECT_EQ(rig.Dev(0).Counters().addressCycles - before, c.cycles) << "rowOnly " << c.rowOnly;
        // ResetDevice returns false on success. Only the first half of a command was sent, so the
        // reset also returns the device to idle before the next round.
        EXPECT_FALSE(rig.Alg().ResetDevice());
    }
}

TEST_F(EnginePowered, OneDieSwitchLeavesSocketsAndChipEnable) {
    // With a single die there is nothing to switch, so both calls must succeed without changing
    // the control register or the sockets.
    uint32_t ctrl = rig.Fpga().Peek(board::fpga::NAND_CTRL, 4);
    EXPECT_TRUE(rig.Alg().SwitchToDie(0));
    EXPECT_TRUE(rig.Alg().SwitchToDie(1));
    EXPECT_EQ(rig.Fpga().Peek(board::fpga::NAND_CTRL, 4), ctrl);
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Host().SocketOn(s));
}

TEST_F(EnginePowered, ResetFailsOnAStuckDevice) {
    EXPECT_FALSE(rig.Alg().ResetDevice());
    // Added only after one good reset, so the failure below can come from nothing but this fault.
    rig.Dev(2).AddFault(board::NandFault{board::NandFaultKind::StuckBusy});
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    EXPECT_TRUE(rig.Alg().ResetDevice());
    ASSERT_FALSE(rig.Host().FailReports().empty());
    // The mask has one bit per DUT index: index 2 gives 1 << 2 = 0x4.
    EXPECT_EQ(rig.Host().FailReports().back().socketMask, 0x4);
    EXPECT_EQ(rig.Host().FailReports().back().op, AlgorithmTypes::READ);
}

// ---------------------------------------------------------------- sockets

TEST_F(EnginePowered, DutsStateSwitchesOutAndBack) {
    // 0x0B is binary 1011, so bit 2 is clear: DUT index 2, which is socket 4 - 2 = 2, goes out and
    // appears as 0x4 in the disabled mask.
    EXPECT_TRUE(rig.Alg().SetDutsState(0x0B));
    EXPECT_FALSE(rig.Host().SocketOn(2));
    EXPECT_EQ(rig.Alg().DisabledDutMaskGet(), 0x4u);
    EXPECT_TRUE(rig.Alg().SetDutsState(0xFF));
    EXPECT_TRUE(rig.Host().SocketOn(2));
    EXPECT_EQ(rig.Alg().DisabledDutMaskGet(), 0u);
    // False tells the caller that no DUT is left, yet the sockets have been switched off all the
    // same.
    EXPECT_FALSE(rig.Alg().SetDutsState(0));
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(rig.Host().SocketOn(s));
    EXPECT_TRUE(rig.Alg().SetDutsState(0xFF));
}

TEST_F(EnginePowered, DutLifeFromPerSocketData) {
    rig.Host().SetSocketPopulated(1, false);  // DUT index 3
    uchar page[4] = {0, 0, 0, 0};
    uchar* data[4] = {page, nullptr, page, page};
    // Index 1 has no data and index 3 has no device, which leaves bits 0 and 2, or 0x05.
    EXPECT_EQ(rig.Alg().CheckDutlife(BadBlockMgr::DATA_MODE_PER_SOCKET, data), 0x05);
    uchar* all[4] = {page, page, page, page};
    // When no populated socket lacks data the result is 0xFF and not 0x07, although index 3 is
    // still empty.
    EXPECT_EQ(rig.Alg().CheckDutlife(BadBlockMgr::DATA_MODE_PER_SOCKET, all), 0xFF);
    uchar* none[4] = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(rig.Alg().CheckDutlife(BadBlockMgr::DATA_MODE_PER_SOCKET, none), 0);
    // In common mode the missing entry at index 1 does not matter: the result is 0xFF here, and 0
    // when no pointer is given.
    EXPECT_EQ(rig.Alg().CheckDutlife(BadBlockMgr::DATA_MODE_COMMON, data), 0xFF);
    EXPECT_EQ(rig.Alg().CheckDutlife(BadBlockMgr::DATA_MODE_COMMON, none), 0);
}

TEST_F(EnginePowered, MisCompareGoesOnWhileTheEngineHasSocketsOut) {
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    // With all sockets in, the result follows the policy's answer, which is false.
    EXPECT_FALSE(rig.Alg().MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0x2, 0x3005, 0));
    // 0x0E clears bit 0 and so takes DUT index 0 out; the checks below rest on this, hence the
    // assert.
    ASSERT_TRUE(rig.Alg().SetDutsState(0x0E));
    // The same arguments now give true, so the remaining DUTs can go on, and the failure is still
    // reported to the host.
    EXPECT_TRUE(rig.Alg().MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0x2, 0x3005, 0));
    EXPECT_EQ(rig.Host().FailReports().back().socketMask, 0x2);
    EXPECT_EQ(rig.Host().FailReports().back().address, 0x3005u);
    AlgorithmTypes::DEV_OP_E op;
    uint64_t value = 0;
    // The failing operation and address are also kept per DUT index, where bit 1 of the mask 0x2
    // is index 1.
    theLM_Phapi.SocketFailStatusGet(1, op, value);  // DUT index 1 (socket 3)
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(value, 0x3005u);
    // A mask of 0 names no failing DUT, so the result depends on the sockets alone: true while one
    // is out, and false again once all are back.
    EXPECT_TRUE(rig.Alg().MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0, 0, 0));
    rig.Alg().SetDutsState(0xFF);
    EXPECT_FALSE(rig.Alg().MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0, 0, 0));
}

}  // namespace
