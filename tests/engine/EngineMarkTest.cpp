// Construction variants of the engine from other device records, the mark pages, bad-block
// marking and filling, pre-programmed blocks, free pages, on-chip ECC and the buffer the
// module's objects live in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bbm/BBMgr_Skip.h"
#include "nand/NANDAPI.h"
#include "platform/LM_Phapi.h"
#include "tests/engine/EngineRig.h"
#include "tests/engine/ProbeScheme.h"

using namespace enginetest;

namespace {

// The engine's record of this device, as the device file has it.
StdNandParamsPins DeviceParams() {
    // This geometry fixes the numbers used throughout: 4096 blocks of 64 pages, each page 2048
    // main plus 64 spare words. On the x8 device a word is one byte, so a page has 2112 bytes and
    // its spare area starts at byte 2048.
    return StdNandParamsPins{4096, 4096, 64, 80, 2048, 64, 5, 30, 500, 0xA6, 0xA7, 0xA5, 0xA4, 8, 0xA9,
                             nullptr, 0, {0, 0, 0, 0}};
}

// Stores v most significant byte first, so Put32(d, 48, 0x8003) leaves 0x00, 0x00, 0x80, 0x03 in
// bytes 48 to 51.
void Put32(DEVPARMS& d, std::size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.bytes[off + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A second engine object in the module's buffer, built from edited tables, on the rig's host.
class Variant {
public:
    // Starts from copies of the rig's device record and the standard parameters, so an edit
    // changes this engine only. The obsolete flag is tested first; when it is set, a die table is
    // not passed on.
    Variant(Rig& rig, const std::function<void(DEVPARMS&, StdNandParamsPins&)>& edit, bool use8BitMarking = false,
            bool obsolete = false, NandDieInfo* dies = nullptr)
        : m_parms(*rig.Flash()->GetDevParms()), m_params(DeviceParams()) {
        // The edit has to run before CreateObj, because some cases check values that are settled
        // as soon as construction ends, such as the mark offset.
        edit(m_parms, m_params);
        DEVPINS* pins = rig.Flash()->GetDevPins();
        DEVSECTORS* sects = rig.Flash()->GetDevSectors();
        if (obsolete) {
            // The older record is filled from the edited one but has no pin fields, so a pinSE set
            // by the edit does not reach the engine on this route.
            StdNandParams old{m_params.devBlocks, m_params.imgBlocks,  m_params.pagesPerBlk,
                              m_params.blkBadMax, m_params.mainWords,  m_params.spareWords,
                              m_params.aleStyle,  m_params.readTimeout, m_params.progTimeout};
            m_alg_p = StdNand::CreateObj(&m_parms, pins, sects, &old, use8BitMarking);
        } else if (dies != nullptr) {
            m_alg_p = StdNand::CreateObj(&m_parms, pins, sects, &m_params, nullptr, dies, 0, 0, 0, 0, 0, use8BitMarking);
        } else {
            m_alg_p = StdNand::CreateObj(&m_parms, pins, sects, &m_params, 0, 0, 0, 0, 0, use8BitMarking);
        }
        // The host is attached only once the object exists, so an error noticed during
        // construction can reach it no earlier than a later call; the tests look for it in
        // Initialize.
        m_alg_p->ProgApiPtrSet(&rig.Host());
    }
    // The object was made by CreateObj in the module's buffer, so it goes back through
    // AlgorithmDestruct rather than delete. A Variant is declared after its Rig, which makes C++
    // destroy it first, while the rig and its host still exist.
    ~Variant() { VKAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(m_alg_p)); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    StdNand& Alg() { return *m_alg_p; }

private:
    // CreateObj is given the addresses of the edited records, so they are members and outlive the
    // engine, which the destructor body ends before members go.
    DEVPARMS m_parms;
    StdNandParamsPins m_params;
    StdNand* m_alg_p;
};

// ---------------------------------------------------------------- construction variants

struct MarkDefaultCase {
    const char* name;
    uint8_t width;
    // Goes to byte 48 of the device record. Bit 15 tells an override of 0 from no override: 0x8000
    // moves the x8 offset from 5 to 0, 0x8003 sets it to 3, and 0 keeps the default.
    uint32_t overrideWord;
    bool use8Bit;
    uint32_t offset;
    uint16_t mask;
};

class EngineVariant : public ::testing::TestWithParam<MarkDefaultCase> {};

// The getters are read straight after construction. Initialize is not called, so no bad block
// scheme gets the chance to replace the offset.
TEST_P(EngineVariant, MarkOffsetAndMaskFollowTheRecord) {
    const MarkDefaultCase& c = GetParam();
    Rig rig;
    rig.Connect();
    Variant v(
        rig,
        [&](DEVPARMS& d, StdNandParamsPins& p) {
            d.bytes[14] = c.width;
            Put32(d, 48, c.overrideWord);
            // An x16 page has half as many words for the same bytes, (1024 + 32) * 2 = 2112, which
            // is why one page size is expected for both widths.
            if (c.width == 16) p.mainWords = 1024, p.spareWords = 32;
        },
        c.use8Bit);
    EXPECT_EQ(v.Alg().BadBlkmarkOffsetGet(), c.offset);
    EXPECT_EQ(v.Alg().DefaultMaskGet(), c.mask);
    EXPECT_EQ(v.Alg().PageBytesGet(), 2112u);
}

INSTANTIATE_TEST_SUITE_P(Records, EngineVariant,
                         ::testing::Values(MarkDefaultCase{"X8NoOverride", 8, 0, false, 5, 0xFF00},
                                           MarkDefaultCase{"X8Override", 8, 0x8000, false, 0, 0xFF00},
                                           MarkDefaultCase{"X16", 16, 0, false, 0, 0},
                                           MarkDefaultCase{"X16EightBitMarks", 16, 0, true, 2, 0},
                                           MarkDefaultCase{"X16Override3", 16, 0x8003, false, 3, 0}),
                         [](const ::testing::TestParamInfo<MarkDefaultCase>& i) { return std::string(i.param.name); });

struct CtorErrorCase {
    const char* name;
    uint32_t adapter;
    uint32_t pinSE;
    bool obsolete;
    const char* text;  // null: no error
};

class EngineCtorCheck : public ::testing::TestWithParam<CtorErrorCase> {};

// The engine can be built in each case; a refusal comes out of Initialize as code 552. Raised
// gives back the error its callable produced, with code 0 when there was none, which is what the
// accepting cases check.
TEST_P(EngineCtorCheck, RefusalsReachTheHostAtInitialize) {
    const CtorErrorCase& c = GetParam();
    Rig rig;
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    Variant v(
        rig,
        [&](DEVPARMS& d, StdNandParamsPins& p) {
            Put32(d, 4, c.adapter);
            p.pinSE = c.pinSE;
        },
        false, c.obsolete);
    host::HostError e = Rig::Raised([&] { v.Alg().Initialize(); });
    if (c.text == nullptr) {
        EXPECT_EQ(e.code, 0u) << e.text;
    } else {
        EXPECT_EQ(e.code, 552u);
        EXPECT_EQ(e.text, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, EngineCtorCheck,
    ::testing::Values(CtorErrorCase{"Q761WithA9", 761, 0xA9, false, nullptr},
                      CtorErrorCase{"Q761WithA8", 761, 0xA8, false, "m_pinSE must be A9 on adapter Q761"},
                      CtorErrorCase{"ObsoleteOnFpgaPinAdapter", 761, 0, true, nullptr},
                      CtorErrorCase{"ObsoleteElsewhere", 947, 0, true,
                                    "Obsolete ctor used; please use Parameterset with Pins"}),
    [](const ::testing::TestParamInfo<CtorErrorCase>& i) { return std::string(i.param.name); });

struct MarkPagesCase {
    const char* name;
    // Goes to byte 60 of the record. 0x20 selects page 62 and 0x50 selects pages 0 and 63, so 0x70
    // gives all three in ascending order. With none of these bits set the engine falls back to
    // pages 0 and 1.
    uint32_t optB;
    std::vector<int> pages;
};

class EngineMarkPages : public ::testing::TestWithParam<MarkPagesCase> {};

TEST_P(EngineMarkPages, OptionBitsChooseThePages) {
    const MarkPagesCase& c = GetParam();
    Rig rig;
    rig.Connect();
    Variant v(rig, [&](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 60, c.optB); });
    ASSERT_EQ(v.Alg().GetBBMarkPages(7), static_cast<int>(c.pages.size()));
    for (std::size_t i = 0; i < c.pages.size(); ++i)
        EXPECT_EQ(v.Alg().GetRealBBMarkPage(7, static_cast<int>(i)), c.pages[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(OptionB, EngineMarkPages,
                         ::testing::Values(MarkPagesCase{"None", 0, {0, 1}},
                                           MarkPagesCase{"FirstAndLast", 0x50, {0, 63}},
                                           MarkPagesCase{"SecondToLastAlone", 0x20, {62}},
                                           MarkPagesCase{"All", 0x70, {0, 62, 63}}),
                         [](const ::testing::TestParamInfo<MarkPagesCase>& i) { return std::string(i.param.name); });

// The word at byte 56 holds an exponent n from bit 8 up, and the delay is 50 * (2^n - 1): n = 1
// gives 50, n = 3 gives 50 * 7 = 350, and n = 0 gives no delay.
TEST(EngineVariantInit, BusyPollDelayFromOptionC) {
    Rig rig;
    rig.Connect();
    rig.Host().SetValue("Bad block handling type", 1);
    for (uint32_t n : {0u, 1u, 3u}) {
        Variant v(rig, [&](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 56, n << 8); });
        v.Alg().Initialize();
        EXPECT_EQ(v.Alg().SdelayBusyPollGet(), n == 0 ? 0u : 50u * ((1u << n) - 1u)) << n;
    }
}

TEST(EngineVariantInit, AddressStyleZeroSendsOneColumnAndTwoRowBytes) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    Variant v(rig, [](DEVPARMS&, StdNandParamsPins& p) { p.aleStyle = 0; });
    v.Alg().Initialize();
    ulong inDie[4] = {1, 1, 1, 1};
    // Power-up may already have sent addresses, so just the difference across BlkAddSet counts:
    // one column byte plus two row bytes make 3.
    uint64_t before = rig.Dev(0).Counters().addressCycles;
    v.Alg().CeLow();
    EXPECT_EQ(v.Alg().BlkAddSet(0x60, false, 1, inDie, 0, 30, false), 0);
    EXPECT_EQ(rig.Dev(0).Counters().addressCycles - before, 3u);
}

// Runs the same one-block job on two fresh rigs whose option words at byte 52 differ only in
// 0x1000. The block has 64 pages, so one extra status command 0x70 per page makes a difference of
// 64, whatever the other status reads add up to.
TEST(EngineVariantInit, OptionA0x1000ReadsEveryPagesStatusTwice) {
    uint64_t statusReads[2] = {0, 0};
    for (int withBit = 0; withBit < 2; ++withBit) {
        Rig rig;
        rig.Host().SetValue("Bad block handling type", 1);
        rig.Host().SetImage(Rig::MakeImage(1));
        rig.Connect();
        Variant v(rig, [&](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 52, withBit != 0 ? 0x1001u : 0x1u); });
        v.Alg().Initialize();
        v.Alg().PowerUp();
        // A copy of the command counts, taken after power-up so that the scan's own commands are
        // left out.
        auto before = rig.Dev(0).Counters().commands;
        ImagePageInfo info = rig.Info(0, 1);
        EXPECT_EQ(v.Alg().Program(info), 0);
        statusReads[withBit] = rig.Dev(0).Counters().commands.at(0x70) - before[0x70];
    }
    EXPECT_EQ(statusReads[1] - statusReads[0], 64u);
}

TEST(EngineVariantInit, Adapter947LeavesPin179Alone) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Connect();
    // Not an FPGA-pin adapter: the host drives OE and WE.
    Variant v(rig, [](DEVPARMS& d, StdNandParamsPins& p) {
        Put32(d, 4, 947);
        p.pinOE = 5;
        p.pinWE = 6;
    });
    v.Alg().Initialize();
    v.Alg().SetUpPrePowerUp();
    EXPECT_EQ(rig.Host().PinLevel(179), -1);
    EXPECT_EQ(rig.Host().PinLevel(12), 0);
}

// 0x100 in the word at byte 60 makes the engine count more than one die, while the variant passes
// no die table. Construction still succeeds and Initialize raises the error.
TEST(EngineVariantInit, TwoDiesWithoutATableAreRefused) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Connect();
    Variant v(rig, [](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 60, 0x100); });
    host::HostError e = Rig::Raised([&] { v.Alg().Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Error: No die info while die numbers > 1");
}

// Block 2050 lies in the second table entry, 2048 to 4095, so it is on die 1. With 0x100 alone the
// block number passes through unchanged; adding 0x1000 makes it relative to the die's first block,
// 2050 - 2048 = 2.
TEST(EngineVariantInit, DieTableTranslatesBlocksAndSwitchesSockets) {
    struct Case {
        const char* name;
        uint32_t optB;
        ulong inDie;  // of block 2050
    };
    for (const Case& c : {Case{"Absolute", 0x100, 2050}, Case{"RelativeToDie", 0x1100, 2}}) {
        Rig rig;
        rig.Host().SetValue("Bad block handling type", 1);
        rig.Connect();
        NandDieInfo dies[2] = {{0xDC, 8, 0, 2047, {}}, {0xDA, 8, 2048, 4095, {}}};
        Variant v(rig, [&](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 60, c.optB); }, false, false, dies);
        v.Alg().Initialize();
        ulong inDie[4];
        ulong die[4];
        EXPECT_TRUE(v.Alg().BlockNumTranslate(2050, nullptr, inDie, die));
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(die[d], 1u) << c.name;
            EXPECT_EQ(inDie[d], c.inDie) << c.name;
        }
        // One die number per socket, indexed from 0 while SocketOn counts from 1. Entries 1 and 2
        // are sockets 2 and 3, so switching to die 1 must turn off sockets 1 and 4.
        ulong mixed[4] = {0, 1, 1, 0};
        EXPECT_TRUE(v.Alg().CheckDieExist(1, mixed));
        ulong none[4] = {0, 0, 0, 0};
        EXPECT_FALSE(v.Alg().CheckDieExist(1, none));
        // Selecting die 1 for the sockets that have it takes the others out and names the
        // die's ID in the device record.
        EXPECT_TRUE(v.Alg().SwitchToDie(1, mixed));
        EXPECT_FALSE(rig.Host().SocketOn(4));
        EXPECT_FALSE(rig.Host().SocketOn(1));
        EXPECT_TRUE(rig.Host().SocketOn(3));
        EXPECT_EQ(v.Alg().GetDevParms()->U16(12), 0xDA);
        // Without a per-socket list the switch takes in all four sockets, so the two turned off
        // above come back and the record names the ID of die 0 again.
        EXPECT_TRUE(v.Alg().SwitchToDie(0));
        for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Host().SocketOn(s)) << c.name << s;
        EXPECT_EQ(v.Alg().GetDevParms()->U16(12), 0xDC);
    }
}

// ---------------------------------------------------------------- marking and filling

board::NandPage Erased() {
    board::NandPage p{};
    p.fill(0xFF);
    return p;
}

// The pattern is a zero at offset 5 of each 16-byte group of the spare area: 2048 + 5 = 2053, then
// 16 further each time up to 2101. Block 6 is bad on DUTs 1 and 3 only, so the same block on DUTs
// 0 and 2 must stay erased.
TEST(EngineMarking, MarkBadBlockWritesThePatternIntoEveryPageOfTheBadSockets) {
    Rig rig(RigOptions{0x0100, 0, {{{}, {6}, {}, {6}}}});
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Start();
    // Read before marking, because afterwards the page holds the factory mark and the pattern
    // together.
    board::NandPage factory = rig.Dev(1).PageGet(6, 0);
    rig.Alg().MarkBadBlock();
    for (int d = 0; d < 4; ++d) {
        for (uint32_t p = 0; p < 64; ++p) {
            board::NandPage got = rig.Dev(d).PageGet(6, p);
            if (d == 1 || d == 3) {
                // Programming NAND can only clear bits, so pages 0, 1, 62 and 63, which came with
                // a factory mark, keep it under the pattern; the rest start from erased.
                board::NandPage want = (p == 0 || p == 1 || p >= 62) ? factory : Erased();
                for (uint32_t off : {2053u, 2069u, 2085u, 2101u}) want[off] = 0;
                ASSERT_EQ(got, want) << "DUT " << d << " page " << p;
            } else {
                ASSERT_EQ(got, Erased()) << "DUT " << d << " page " << p;
            }
        }
    }
}

TEST(EngineMarking, FillAtPowerUpZeroesTheMarkPagesOfTheBadSockets) {
    Rig rig(RigOptions{0x0100, 0, {{{}, {}, {}, {11}}}});
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetValue("Fill00 to Initial BB", 1);
    rig.Start();
    // Bit 3 stands for DUT 3. The fill overwrites the factory mark, but the block is still
    // recorded as bad.
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[11], 0x8);
    board::NandPage zeros{};
    EXPECT_EQ(rig.Dev(3).PageGet(11, 0), zeros);
    EXPECT_EQ(rig.Dev(3).PageGet(11, 1), zeros);
    EXPECT_TRUE(rig.Dev(3).PageErased(11, 2));
    EXPECT_TRUE(rig.Dev(2).PageErased(11, 0));
}

TEST(EngineMarking, SchemeMarkOffsetTakesItsLowByte) {
    Probe() = ProbeConfig{};
    // 0x105 & 0xFF = 5, so the high byte of the scheme's value is dropped.
    Probe().markOffset = 0x105;
    Rig rig;
    rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    rig.Connect();
    rig.Flash()->Initialize();
    EXPECT_EQ(rig.Alg().BadBlkmarkOffsetGet(), 5u);
}

TEST(EngineMarking, FillWithZeroCoversTheFirstTwoPagesOfTheBadSockets) {
    Rig rig(RigOptions{0x0100, 0, {{{4}, {}, {4}, {}}}});
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Host().SetValue("Fill bad block with zero", 1);
    rig.Host().SetImage(Rig::MakeImage(2));
    rig.Start();
    // Page 62 carries a factory mark too but is not one of the two filled pages. Its content is
    // kept here to show that Program leaves it alone.
    board::NandPage factory62 = rig.Dev(0).PageGet(4, 62);
    // The job covers blocks 0 and 1 while the bad block is 4: the fill goes by the device's bad
    // blocks, not by the range being programmed.
    ImagePageInfo info = rig.Info(0, 2);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    board::NandPage zeros{};
    for (int d = 0; d < 4; ++d) {
        bool bad = d == 0 || d == 2;
        EXPECT_EQ(rig.Dev(d).PageGet(4, 0), bad ? zeros : Erased()) << d;
        EXPECT_EQ(rig.Dev(d).PageGet(4, 1), bad ? zeros : Erased()) << d;
        EXPECT_EQ(rig.Dev(d).PageGet(4, 2), Erased()) << d;
        EXPECT_EQ(rig.Dev(d).PageGet(4, 62), bad ? factory62 : Erased()) << d;
    }
}

class EngineProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // Probe() hands out one configuration that outlives a test, so what the previous test left
        // is cleared here. A test sets its fields before it starts the rig, since power-up already
        // acts on them.
        Probe() = ProbeConfig{};
        rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    }
    // The probe skips bad blocks and no case here fills them: DUT 0's bad block 3 is never
    // written, not even when the scheme lists it as newly bad.
    void TearDown() override { ExpectNoBadBlockWrites(rig); }
    Rig rig{RigOptions{0x0100, 0, {{{3}, {}, {}, {}}}}};
};

TEST_F(EngineProbe, NewBadBlocksAreMarkedOnceOnTheirSocketBeforeTheFirstProgram) {
    Probe().markAnswer = 0;
    Probe().markPages = 3;
    Probe().newBad[1] = {2};
    Probe().newBad[0] = {3};  // already bad on DUT 0: not written again
    rig.Host().SetImage(Rig::MakeImage(2));
    rig.Start();
    // Bit 1 is DUT 1. The block named by the scheme counts as bad from power-up on, before Program
    // is called.
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[2], 0x2);
    ImagePageInfo info = rig.Info(0, 2);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    // The mark is a single zero at byte 2048, the first spare byte, on pages 0 to 2 as markPages
    // asks; page 3 shows that it stops there.
    board::NandPage mark = Erased();
    mark[2048] = 0;
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(rig.Dev(1).PageGet(2, p), mark) << p;
    EXPECT_EQ(rig.Dev(1).PageGet(2, 3), Erased());
    // Page 2 is the telling one: a three-page mark would reach it, while the factory mark lies on
    // pages 0, 1, 62 and 63.
    EXPECT_TRUE(rig.Dev(0).PageErased(3, 2));
    // The skip scheme went round the new bad block on DUT 1 only.
    const auto& img = rig.Host().Image();
    board::NandPage first{};
    std::memcpy(first.data(), img.data() + 64 * kPageBytes, kPageBytes);  // logical block 1, page 0
    EXPECT_EQ(rig.Dev(1).PageGet(1, 0), first);
    EXPECT_EQ(rig.Dev(2).PageGet(1, 0), first);
    // The marks are on the devices now: the power-down scan agrees with the power-up one.
    rig.Flash()->PowerDown();
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST_F(EngineProbe, NoPagesToMarkWritesNothing) {
    Probe().markAnswer = 0;
    Probe().markPages = 0;
    Probe().newBad[2] = {5};
    rig.Host().SetImage(Rig::MakeImage(1));
    rig.Start();
    uint64_t programs = rig.Dev(2).Counters().programs;
    // Block 5 is listed as newly bad, yet with zero mark pages even a direct call must not issue a
    // program operation.
    rig.Alg().WriteNewBadBlocks();
    EXPECT_EQ(rig.Dev(2).Counters().programs, programs);
}

TEST_F(EngineProbe, PreProgrammedBlocksAreWrittenVerifiedAndGivenBack) {
    // Block 1 is in the image but outside the one-block job. 5000 is past the device's 4096 blocks
    // and ends up at the last one, 4095.
    Probe().preProg = {1, 5000};
    rig.Host().SetImage(Rig::MakeImage(2));
    rig.Start();
    // The flag is gone after Program and must be back after the power cycle at the end, so the
    // host's setting is suspended, not lost.
    rig.Host().BlockFlagSet(1, 1, 1);
    uint64_t programs = rig.Dev(2).Counters().programs;
    ImagePageInfo info = rig.Info(0, 1);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    // Block 1 is outside the host's range but the scheme wanted it: programmed from the image.
    const auto& img = rig.Host().Image();
    for (uint32_t p = 0; p < 64; ++p) {
        board::NandPage want{};
        std::memcpy(want.data(), img.data() + (64 + p) * kPageBytes, kPageBytes);
        ASSERT_EQ(rig.Dev(2).PageGet(1, p), want) << p;  // DUT 2 has no bad block: logical = physical
    }
    EXPECT_EQ(rig.Host().BlockFlags(1).count(1), 0u);
    // Block 0 of the range, block 1 and the device's last block (the entry beyond the image).
    EXPECT_EQ(rig.Dev(2).Counters().programs - programs, 3u * 64u);
    // The image has no data for this block, so it is programmed with 0xFF and still reads as
    // erased; the program count above is what shows that it was written.
    EXPECT_TRUE(rig.Dev(2).PageErased(4095, 0));
    rig.Flash()->PowerDown();
    rig.Flash()->PowerUp();
    EXPECT_EQ(rig.Host().BlockFlags(1).count(1), 1u);
}

TEST_F(EngineProbe, OnChipEccSpareIsNotComparedAndTurboLaneIsOff) {
    Probe().onChipEccBlock = 1;
    rig.Host().SetImage(Rig::MakeImage(3));
    rig.Start();
    bool logged = false;
    for (const auto& l : rig.Host().EventLog()) logged = logged || l == "Disable TL as On-Chip ECC enabled.\n";
    EXPECT_TRUE(logged);
    ImagePageInfo info = rig.Info(0, 3);
    ASSERT_EQ(rig.Alg().Program(info), 0);
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    // DUT 2's physical blocks equal the logical ones (no bad blocks there).
    for (uint32_t b : {1u, 2u}) {
        board::NandPage p = rig.Dev(2).PageGet(b, 0);
        // Byte 2100 is in the spare area, at offset 52, and both blocks are changed the same way,
        // so the two verifies below differ only in the on-chip ECC setting.
        p[2100] = static_cast<uint8_t>(p[2100] & 0x0F);
        rig.Dev(2).PageSet(b, 0, p);
    }
    // Block 1 is the scheme's on-chip ECC block, so its changed spare byte passes; in block 2 the
    // same change is a failure.
    ImagePageInfo one = rig.Info(1, 1);
    EXPECT_EQ(rig.Alg().Verify(one), 0);
    ImagePageInfo two = rig.Info(2, 1);
    EXPECT_EQ(rig.Alg().Verify(two), ALG_RESULT_VERIFY_FAIL);
    // A reported address has the block from bit 12 up and the page below it, so block 2, page 0 is
    // 0x2000.
    EXPECT_EQ(rig.Host().FailReports().back().address, 2u << 12);
}

TEST_F(EngineProbe, AVerifyOnlyJobStopsAtTheSchemesReadBlocks) {
    Probe().readBlocks = 1;
    rig.Host().SetImage(Rig::MakeImage(2));
    rig.Start();
    ImagePageInfo info = rig.Info(0, 2);
    ASSERT_EQ(rig.Alg().Program(info), 0);
    board::NandPage p = rig.Dev(2).PageGet(1, 3);
    // The wrong byte sits in block 1, the second block of the job, so with readBlocks = 1 a
    // verify-only run ends after block 0 and does not see it.
    p[7] = 0;
    rig.Dev(2).PageSet(1, 3, p);
    rig.Host().failPolicy = [](const host::FailReport&) { return false; };
    rig.Host().SetCurOp(CUR_OP_VERIFY_ONLY);
    EXPECT_EQ(rig.Alg().Verify(info), 0);
    // The read-block limit does not apply to the verify of a programming job, so the same range
    // now reaches page 3 of block 1, address 4096 + 3 = 4099.
    rig.Host().SetCurOp(CUR_OP_PROGRAM);
    EXPECT_EQ(rig.Alg().Verify(info), ALG_RESULT_VERIFY_FAIL);
    EXPECT_EQ(rig.Host().FailReports().back().address, (1u << 12) | 3u);
}

TEST_F(EngineProbe, SchemeStyleEraseGoesToEachSocketsPhysicalBlock) {
    Probe().bbmErase = true;
    rig.Host().SetImage(Rig::MakeImage(1));
    for (uint32_t b = 0; b < 4096; ++b)
        if (b != 3) rig.Host().DeselectBlock(b);
    rig.Start();
    board::NandPage written{};
    written.fill(0x33);
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : {3u, 4u}) rig.Dev(d).PageSet(b, 9, written);
    EXPECT_EQ(rig.Flash()->Erase(), 0);
    // Logical block 3 is physical 4 on DUT 0, whose block 3 is bad, and 3 elsewhere.
    for (int d = 0; d < 4; ++d) {
        uint32_t target = d == 0 ? 4 : 3;
        // Comparing with b == target checks both ways: the target must be erased and the other
        // block must keep its 0x33 bytes. An erase sent to the same physical block on all sockets
        // would fail on DUT 0.
        for (uint32_t b : {3u, 4u})
            EXPECT_EQ(rig.Dev(d).PageErased(b, 9), b == target) << "DUT " << d << " block " << b;
    }
}

// Programming is accepted with the budget set. The refusal comes from Verify, because the rig's
// FPGA version 0x0100 is the standard one.
TEST_F(EngineProbe, BlockBitErrorBudgetNeedsTheAcceleratedFpga) {
    Probe().totalErrorBitsInBlock = 10;
    rig.Host().SetImage(Rig::MakeImage(1));
    rig.Start();
    ImagePageInfo info = rig.Info(0, 1);
    ASSERT_EQ(rig.Alg().Program(info), 0);
    host::HostError e = Rig::Raised([&] { rig.Alg().Verify(info); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "TotallyErrorBitsAllowedInBlock not supported on ZM1");
}

// ---------------------------------------------------------------- the scheme's own mark styles

TEST(EngineTableStyle, PagesAreReadPerSocketAndTheSchemesInfoReplacesTheScan) {
    Probe() = ProbeConfig{};
    Probe().markStyle = BBMARK_TABLE;
    Probe().tablePages = {{7, 0}, {7, 1}};
    Probe().tableInfo = true;
    // Block 20 is bad on DUTs 0 and 1, hence 0x3. As tableInfo is set, this list fills the map,
    // and block 9 with its factory mark must come out as good.
    Probe().tableBad = {{20, 0x3}};
    Rig rig(RigOptions{0x0100, 0, {{{9}, {}, {}, {}}}});  // a factory mark the table style does not look at
    rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    rig.Host().SetValue("bad block detection", 1);
    // Connect, Initialize and PowerUp are called one by one instead of Start, because the table
    // page has to be on the devices before power-up reads it.
    rig.Connect();
    rig.Flash()->Initialize();
    for (int d = 0; d < 4; ++d) {
        board::NandPage p{};
        // Each DUT gets a different sequence, so data taken from the wrong socket shows: byte 100
        // is 100 on DUT 0 but 300 mod 256 = 44 on DUT 2.
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * (d + 1));
        rig.Dev(d).PageSet(7, 1, p);
    }
    rig.Flash()->PowerUp();
    ASSERT_EQ(Probe().tableRead.size(), 2u);
    for (int d = 0; d < 4; ++d) {
        const auto& page1 = Probe().tableRead[1][static_cast<std::size_t>(d)];
        ASSERT_EQ(page1.size(), 2112u);
        for (std::size_t i = 0; i < 2112; ++i)
            ASSERT_EQ(page1[i] & 0xFF, static_cast<uint8_t>(i * (d + 1))) << "DUT " << d << " word " << i;
        // tableRead follows the order of tablePages, so entry 0 is page 0, which was left erased.
        EXPECT_EQ(Probe().tableRead[0][static_cast<std::size_t>(d)][0] & 0xFF, 0xFF);
    }
    for (uint32_t b = 0; b < 4096; ++b) ASSERT_EQ(rig.Alg().PrimaryBadBlockInfo()[b], b == 20 ? 0x3 : 0) << b;
}

TEST(EnginePageCheckStyle, TheSchemesComparePerWordFindsTheMarks) {
    Probe() = ProbeConfig{};
    Probe().markStyle = BBMARK_PAGECHECK;
    Probe().pageCheckBlocks = {9, 10};
    Probe().tableInfo = true;
    Rig rig(RigOptions{0x0100, 0, {{{}, {9}, {9}, {}}}});
    rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    rig.Host().SetValue("bad block detection", 1);
    rig.Connect();
    rig.Flash()->Initialize();
    rig.Flash()->PowerUp();
    ASSERT_EQ(Probe().pageCheckResults.size(), 2u);
    // Bits 1 and 2 for DUTs 1 and 2 give 0x6. Block 10 has no mark and shows that a good block is
    // reported with 0 rather than left out.
    EXPECT_EQ(Probe().pageCheckResults[0], std::make_pair(9, static_cast<unsigned short>(0x6)));
    EXPECT_EQ(Probe().pageCheckResults[1], std::make_pair(10, static_cast<unsigned short>(0)));
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[9], 0x6);
}

TEST(EngineTableStyle, WithoutTheSchemesInfoTheDetectionSettingDecides) {
    struct Case {
        const char* name;
        unsigned long detection;
        bool fails;  // else the standard scan runs
    };
    // With setting 1 the missing scheme info ends power-up with an error and a failure report.
    // With 2 the engine falls back to the default scan, which finds the factory mark of block 9 on
    // DUT 1 as 0x2.
    for (const Case& c : {Case{"One", 1, true}, Case{"Two", 2, false}}) {
        Probe() = ProbeConfig{};
        Probe().markStyle = BBMARK_TABLE;
        Rig rig(RigOptions{0x0100, 0, {{{}, {9}, {}, {}}}});
        rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
        rig.Host().SetValue("bad block detection", c.detection);
        rig.Connect();
        rig.Flash()->Initialize();
        host::HostError e = Rig::Raised([&] { rig.Flash()->PowerUp(); });
        auto logged = [&](const std::string& line) {
            for (const auto& l : rig.Host().EventLog())
                if (l == line) return true;
            return false;
        };
        if (c.fails) {
            EXPECT_EQ(e.code, 553u) << c.name;
            EXPECT_EQ(e.text, "Unknown error calling BadBlockMemUpdate");
            EXPECT_TRUE(logged("BB mark style As error met\n"));
            ASSERT_FALSE(rig.Host().FailReports().empty());
            EXPECT_EQ(rig.Host().FailReports().back().op, AlgorithmTypes::DEV_OP_BBM_ANALYSIS);
            // 0xF names all four sockets although just DUT 1 has a bad block: the analysis as a
            // whole failed, not one device.
            EXPECT_EQ(rig.Host().FailReports().back().socketMask, 0xF);
        } else {
            EXPECT_EQ(e.code, 0u) << e.text;
            EXPECT_TRUE(logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
            EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[9], 0x2);
        }
    }
}

// ---------------------------------------------------------------- free pages

struct FreeCase {
    const char* name;
    const char* setting;
    uint64_t skipped;  // pages of the job not programmed
};

class EngineFreePages : public ::testing::TestWithParam<FreeCase> {};

TEST_P(EngineFreePages, ErasedImagePagesAreNotProgrammed) {
    const FreeCase& c = GetParam();
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    if (c.setting != nullptr) rig.Host().SetValue(c.setting, 1);
    auto img = Rig::MakeImage(3);
    // Block 1: page 5 and the last four pages hold nothing but 0xFF.
    for (uint32_t p : {5u, 60u, 61u, 62u, 63u})
        std::memset(img.data() + (64 + p) * kPageBytes, 0xFF, kPageBytes);
    rig.Host().SetImage(img);
    rig.Start();
    uint64_t before = rig.Dev(0).Counters().programs;
    ImagePageInfo info = rig.Info(0, 3);
    EXPECT_EQ(rig.Alg().Program(info), 0);
    // The job has 192 pages, five of them free. Page 5 has data after it, so it separates the
    // modes: 192 - 5 = 187 programs when every free page is skipped, 192 - 4 = 188 when just the
    // trailing run is.
    EXPECT_EQ(rig.Dev(0).Counters().programs - before, 3u * 64u - c.skipped);
    // Verify must pass in each mode, because a skipped page reads back as 0xFF, the same as in the
    // image.
    EXPECT_EQ(rig.Alg().Verify(info), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineFreePages,
                         ::testing::Values(FreeCase{"Off", nullptr, 0}, FreeCase{"EveryFreePage", "Skip Free Pages", 5},
                                           FreeCase{"TrailingOnly", "Skip Last Free Space", 4}),
                         [](const ::testing::TestParamInfo<FreeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the buffer

TEST(EngineBuffer, EngineInterfaceAndSchemeFitTheBuffer) {
    Rig rig;
    rig.Host().SetValue("Bad block handling type", 1);
    rig.Connect();
    rig.Flash()->Initialize();
    // Each block starts on a 4-byte boundary.
    auto round = [](std::size_t n) { return (n + 3) / 4 * 4; };
    // Rounding up turns a size of 13 into 16 and leaves 16 as it is, so the gaps between the
    // objects count against the 14336 bytes too.
    std::size_t used = round(sizeof(StdNand)) + round(sizeof(NANDHardwareAPI)) + round(sizeof(BBMgr_Skip));
    RecordProperty("StdNand", static_cast<int>(sizeof(StdNand)));
    RecordProperty("NANDHardwareAPI", static_cast<int>(sizeof(NANDHardwareAPI)));
    RecordProperty("BBMgr_Skip", static_cast<int>(sizeof(BBMgr_Skip)));
    std::printf("LIFO: StdNand %zu, NANDHardwareAPI %zu, BBMgr_Skip %zu, total %zu of 14336 bytes\n",
                sizeof(StdNand), sizeof(NANDHardwareAPI), sizeof(BBMgr_Skip), used);
    EXPECT_LE(used, 14336u);
    // One live block each for the engine, the interface and the scheme. A larger count would mean
    // that something else takes room the sum above does not include.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 3u);
}

}  // namespace

// ---------------------------------------------------------------- special mark lists

namespace {

struct SpecialCase {
    const char* name;
    // Applied to the spare bytes in order until 15 ends the list. The mark is 0x00 followed by an
    // erased byte: {4, 15} sees the mark, {0, 4, 15} skips it and sees 0xFF, {3, 3, 15} has one
    // byte failing and one passing, which is not enough, and {15} checks nothing.
    std::vector<unsigned short> codes;
    bool detected;  // the factory mark (first spare byte 0x00) makes the block bad
};

class EngineSpecialMarks : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(EngineSpecialMarks, ScanAppliesTheSchemesList) {
    const SpecialCase& c = GetParam();
    Probe() = ProbeConfig{};
    Probe().special = c.codes;
    Rig rig(RigOptions{0x0100, 0, {{{}, {}, {9}, {}}}});
    rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    rig.Start();
    // Bit 2 is DUT 2, the one socket with the factory mark. Block 8 has no mark and must stay good
    // under each list.
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[9], c.detected ? 0x4 : 0);
    EXPECT_EQ(rig.Alg().PrimaryBadBlockInfo()[8], 0);
}

// Codes on an x8 device: 3/4 compare the device's byte, 0 skips a byte; odd codes are
// ANDed (bad only if every such byte fails), even codes ORed.
INSTANTIATE_TEST_SUITE_P(Lists, EngineSpecialMarks,
                         ::testing::Values(SpecialCase{"MarkByteNotErased", {4, 15}, true},
                                           SpecialCase{"SecondByteOnly", {0, 4, 15}, false},
                                           SpecialCase{"GoodCodeFails", {3, 15}, true},
                                           SpecialCase{"BothGoodCodesMustFail", {3, 3, 15}, false},
                                           SpecialCase{"EndFirst", {15}, false}),
                         [](const ::testing::TestParamInfo<SpecialCase>& i) { return std::string(i.param.name); });

TEST(EngineSpecialImage, AnImagePageFailingTheListIsRefused) {
    Probe() = ProbeConfig{};
    Probe().special = {4, 15};
    Rig rig;
    rig.Host().SetValue("Bad block handling type", kProbeSchemeId);
    auto img = Rig::MakeImage(2);
    // The index skips block 0 and page 0 of block 1, then 2048 main bytes to the first spare byte.
    // Code 4 wants that byte erased, and 0x12 is not 0xFF.
    img[(64 + 1) * kPageBytes + 2048] = 0x12;  // block 1, page 1: a mark page
    rig.Host().SetImage(img);
    rig.Start();
    ImagePageInfo info = rig.Info(0, 2);
    // The image gets through SetImage and Start. The check belongs to Program, which raises an
    // error instead of returning a result code.
    host::HostError e = Rig::Raised([&] { rig.Alg().Program(info); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Datafile has invalid bad block mark: blk=1, page=1 BBmark != NULL i =  0\n");
}

}  // namespace

// ---------------------------------------------------------------- path selection

namespace {

// forceStd puts even the Turbo-Lane FPGA on the CPU path, and the standard FPGA uses that path
// anyway. Of the remaining cases a job is streamed only with version 0xF112, Turbo-Lane not
// disabled and kind 4; otherwise the state machine still programs and compares, without the
// stream.
struct PathChoice {
    const char* name;
    uint16_t version;
    uint8_t revision;
    bool forceStd;      // option word B bit 2
    bool disableTL;     // "Disable Turbo-Lane"
    uint32_t kind;
    bool sm;            // the state machine programs
    bool streamed;      // the Turbo-Lane stream carries the data
};

class EnginePathChoice : public ::testing::TestWithParam<PathChoice> {};

TEST_P(EnginePathChoice, ThePathFollowsTheFpgaTheOptionAndTheImage) {
    const PathChoice& c = GetParam();
    Rig rig(RigOptions{c.version, c.revision, {}});
    rig.Host().SetValue("Bad block handling type", 1);
    if (c.disableTL) rig.Host().SetValue("Disable Turbo-Lane", 1);
    rig.Host().SetImage(Rig::MakeImage(1));
    rig.Connect();
    // Writes the whole word, so the other option bits are 0 in each case and forceStd alone makes
    // the difference.
    Variant v(rig, [&](DEVPARMS& d, StdNandParamsPins&) { Put32(d, 60, c.forceStd ? 0x4 : 0); });
    v.Alg().Initialize();
    v.Alg().PowerUp();
    ImagePageInfo info = rig.Info(0, 1);
    info.kind = c.kind;
    EXPECT_EQ(v.Alg().Program(info), 0);
    EXPECT_EQ(v.Alg().Verify(info), 0);
    // The counters are compared with the expected flag in both directions, so a job that gets the
    // data right by the wrong path still fails.
    EXPECT_EQ(rig.Fpga().Counters().smPrograms > 0, c.sm);
    EXPECT_EQ(rig.Fpga().Counters().smCompares > 0, c.sm);
    EXPECT_EQ(rig.Fpga().Counters().streams > 0, c.streamed);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, EnginePathChoice,
    ::testing::Values(PathChoice{"StandardFpga", 0x0100, 0, false, false, 4, false, false},
                      PathChoice{"AcceleratedForcedToCpu", 0xF111, 6, true, false, 0, false, false},
                      PathChoice{"AcceleratedMassStorageWithoutTurboLane", 0xF111, 6, false, false, 4, true, false},
                      PathChoice{"TurboLaneFpgaPlainImage", 0xF112, 2, false, false, 0, true, false},
                      PathChoice{"TurboLaneSwitchedOff", 0xF112, 2, false, true, 4, true, false},
                      PathChoice{"TurboLane", 0xF112, 2, false, false, 4, true, true},
                      PathChoice{"TurboLaneForcedToCpu", 0xF112, 2, true, false, 4, false, false}),
    [](const ::testing::TestParamInfo<PathChoice>& i) { return std::string(i.param.name); });

}  // namespace
