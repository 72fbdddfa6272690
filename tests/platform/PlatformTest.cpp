/*
 * Runs the platform layer against a simulated board and a reference host, and checks the results
 * in registers, console text, the event log and HostError exceptions. Start builds board and host,
 * resets the platform and registers the host, and that registration detects the board and runs the
 * initialisation callbacks. Tests that need something in place before registration do these steps
 * by hand. Console text is taken, not just read, so each check sees only what was printed since
 * the last one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Board.h"
#include "board/FpgaMap.h"
#include "host/RefHost.h"
#include "os/OsSim.h"
#include "platform/LM_Phapi.h"

namespace {

using board::BoardVariant;

// A platform freshly loaded on a board of the given variant, with the reference host registered.
class Platform : public ::testing::Test {
protected:
    // The host refers to the board, so the board is made first. Console text is dropped before
    // registration, so anything printed while registering is kept for the test.
    void Start(BoardVariant v) {
        m_board = std::make_unique<board::Board>(v);
        m_host = std::make_unique<host::RefHost>(*m_board);
        LM_Phapi::LoadInit();
        os::ConsoleTake();
        LM_Phapi::LMRegisterAPI(m_host.get());
    }
    // The platform is reset first so that it no longer refers to the host, and the host goes
    // before the board it refers to. Some tests call this themselves; the second run at the end
    // then finds empty pointers, which is harmless.
    void TearDown() override {
        LM_Phapi::LoadInit();
        m_host.reset();
        m_board.reset();
    }
    // Goes over the simulated bus like any other access, so it takes simulated time and counts in
    // the board's statistics.
    uint16_t Reg16(uint32_t off) { return static_cast<uint16_t>(m_board->Access(m_board->FpgaBase() + off, 2, false, 0)); }
    void SetReg16(uint32_t off, uint16_t v) { m_board->Access(m_board->FpgaBase() + off, 2, true, v); }
    // Reads the option register of a chip select directly, without a bus access.
    uint32_t Or(int cs) { return m_board->OR(cs); }

    std::unique_ptr<board::Board> m_board;
    std::unique_ptr<host::RefHost> m_host;
};

TEST_F(Platform, BoardVariantsAreDetectedWithTheirDefaultWaitStates) {
    struct Case {
        BoardVariant v;
        int type;
        int cs;
        int defaultWs;
    };
    for (const Case& c : {Case{BoardVariant::Type1, 1, 3, 4}, Case{BoardVariant::Type1Patch, 1, 3, 4},
                          Case{BoardVariant::Type2, 2, 0, 3}}) {
        // Each variant gets a complete start, and the TearDown at the end of the loop releases the
        // host before the next one replaces it.
        Start(c.v);
        EXPECT_TRUE(LM_Phapi::m_initialized);
        EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.type);
        EXPECT_EQ(theLM_Phapi.DefaultWaitStatesGet(), c.defaultWs);
        // Wait states go into the cycle-length field of the FPGA's chip select only.
        uint32_t before = Or(c.cs);
        theLM_Phapi.SetFPGAAccessWS(11);
        // The field is bits 4 to 7, so 11 (0xB) shows up as 0xB0.
        EXPECT_EQ(Or(c.cs) & 0xF0, 0xB0u);
        // Bit 0x8000 is left out of the comparison because setting wait states also clears it on
        // the Type1Patch board.
        EXPECT_EQ(Or(c.cs) & ~0xF0u & ~0x8000u, before & ~0xF0u & ~0x8000u);
        // -1 selects the board's default number of wait states.
        theLM_Phapi.SetFPGAAccessWS(-1);
        EXPECT_EQ((Or(c.cs) >> 4) & 0xF, static_cast<uint32_t>(c.defaultWs));
        std::string console = os::ConsoleTake();
        bool patched = console.find("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n") != std::string::npos;
        // The text covers everything since Start, and the patch message may appear for the
        // Type1Patch board only.
        EXPECT_EQ(patched, c.v == BoardVariant::Type1Patch);
        EXPECT_EQ(Or(c.cs) & 0x8000, 0u);
        TearDown();
    }
}

TEST_F(Platform, UnpatchedChipSelectMissesHalfTheFpgaWindow) {
    // The option-register bit narrows the chip select: the upper half of every 64-KB page of
    // the window is not decoded until the platform clears it.
    Start(BoardVariant::Type1Patch);
    // Detection at start may have caused bus errors of its own, so counting starts afresh.
    m_board->ResetStats();
    // Offset 0x18000 is 0x8000 into the second 64-KB page, the first address of its upper half.
    m_board->Access(board::kFpgaBase + 0x18000, 4, false, 0);
    EXPECT_EQ(m_board->Stats().busErrors, 1u);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_board->Access(board::kFpgaBase + 0x18000, 4, false, 0);
    // The count is cumulative: still 1 means that the second access was decoded.
    EXPECT_EQ(m_board->Stats().busErrors, 1u);
}

TEST_F(Platform, WaitStatesSetTheFpgaCycleTimeAndTheTickCounterFollowsTime) {
    Start(BoardVariant::Type1);
    for (int ws : {0, 5, 15}) {
        theLM_Phapi.SetFPGAAccessWS(ws);
        uint64_t t0 = m_board->Clock().NowNs();
        m_board->Access(board::kFpgaBase + board::fpga::SOCKET_CTRL, 2, false, 0);
        // An access takes two bus clocks plus the wait states, for example 7 clocks with 5 wait
        // states and 17 with 15.
        EXPECT_EQ(m_board->Clock().NowNs() - t0, (2u + static_cast<unsigned>(ws)) * board::kBusClockNs);
    }
    auto tick = [&] { return static_cast<uint16_t>(m_board->Access(board::kTickCounterAddr, 2, false, 0)); };
    uint16_t t1 = tick();
    m_board->Clock().AdvanceNs(70'000'000);  // 70 ms: the 16-bit microsecond counter wraps once
    // 70000 microseconds less one wrap of 65536 leaves 4464. The difference is cast back to 16
    // bits because the subtraction itself is done in int and could be negative.
    EXPECT_EQ(static_cast<uint16_t>(tick() - t1), static_cast<uint16_t>(70000 - 65536));
}

TEST_F(Platform, UnknownBoardIsReported) {
    // Built by hand because registration is the step that throws, and it has to happen inside the
    // try block.
    m_board = std::make_unique<board::Board>(BoardVariant::Unknown);
    m_host = std::make_unique<host::RefHost>(*m_board);
    LM_Phapi::LoadInit();
    try {
        LM_Phapi::LMRegisterAPI(m_host.get());
        FAIL() << "no error";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, 37u);
        EXPECT_EQ(e.text, "unable to determine Controller Board type");
        EXPECT_EQ(e.file, "LM_Phapi");
    }
    // A failed detection must not leave the platform marked as ready.
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

TEST_F(Platform, WaitStateArgumentsOutOfRangeAreError39) {
    Start(BoardVariant::Type1);
    // These lie just outside the range -1 to 15, plus one far beyond it.
    for (int ws : {-2, 16, 100}) {
        try {
            theLM_Phapi.SetFPGAAccessWS(ws);
            ADD_FAILURE() << ws << " accepted";
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.code, 39u);
            EXPECT_FALSE(e.hasText);
        }
    }
    // 16 is the first value that does not fit the four-bit DUT mask.
    for (int bad : {16, 0xFFFF}) EXPECT_THROW(theLM_Phapi.SetGangSktMode(static_cast<uint16_t>(bad)), host::HostError);
    EXPECT_THROW(theLM_Phapi.SetSingleSktMode(5), host::HostError);
}

TEST_F(Platform, SocketAndDutMasks) {
    Start(BoardVariant::Type1);
    theLM_Phapi.SetSingleSktMode(3);
    uint16_t dut = 0, socket = 0;
    // DUT numbers count from 1, so DUT 3 is bit 2, or 0x4. Reversing the four bits gives 0x2,
    // which is socket 2.
    EXPECT_EQ(ActiveDUTMaskGet(), 0x4);
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
    EXPECT_EQ(dut, 3);
    EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&socket));
    EXPECT_EQ(socket, 2);

    // DUT 0 stands for no DUT: the mask is empty and both 0x0300 bits of the socket control
    // register are clear.
    theLM_Phapi.SetSingleSktMode(0);
    EXPECT_EQ(ActiveDUTMaskGet(), 0);
    EXPECT_EQ(Reg16(board::fpga::SOCKET_CTRL) & 0x0300, 0);

    // Socket masks are DUT masks with their four bits reversed.
    const std::pair<uint16_t, uint16_t> masks[] = {{0x1, 0x8}, {0x2, 0x4}, {0x3, 0xC}, {0xF, 0xF}, {0x9, 0x9}, {0x0, 0x0}};
    for (auto [d, s] : masks) {
        theLM_Phapi.SetGangSktMode(d);
        EXPECT_EQ(ActiveDUTMaskGet(), d);
        EXPECT_EQ(ActiveSocketMaskGet(), s) << "dut mask " << d;
        // In gang mode there is no single active DUT to report, even when the mask has one bit, as
        // with 0x1.
        EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));
    }
}

TEST_F(Platform, ControlBitsLeaveTheirNeighboursAlone) {
    Start(BoardVariant::Type1);
    using namespace board::fpga;
    // Bits 15 and 0 belong to neither setting below and have to survive every change.
    SetReg16(PIN_MODE, 0x8001);
    theLM_Phapi.SetNandLegacyMode(true);
    EXPECT_EQ(Reg16(PIN_MODE), 0x8011);
    // Each address shift value first clears what another one set: 1 gives bit 0x400, 0 gives bit
    // 0x2, and 7 leaves both clear.
    theLM_Phapi.Set32BitAddressShift(1);
    EXPECT_EQ(Reg16(PIN_MODE), 0x8411);
    theLM_Phapi.Set32BitAddressShift(0);
    EXPECT_EQ(Reg16(PIN_MODE), 0x8013);
    theLM_Phapi.Set32BitAddressShift(7);
    EXPECT_EQ(Reg16(PIN_MODE), 0x8011);
    // The address shift follows the byte swap: set when both agree.
    theLM_Phapi.EnableHWByteSwap(true);
    theLM_Phapi.EnableAddressShift(true);
    EXPECT_EQ(Reg16(PIN_MODE) & 0x2, 0x2);
    theLM_Phapi.EnableAddressShift(false);
    EXPECT_EQ(Reg16(PIN_MODE) & 0x2, 0x0);
    theLM_Phapi.EnableHWByteSwap(false);
    theLM_Phapi.EnableAddressShift(false);
    EXPECT_EQ(Reg16(PIN_MODE) & 0x2, 0x2);
    theLM_Phapi.SetNandLegacyMode(false);
    EXPECT_EQ(Reg16(PIN_MODE) & 0x10, 0);

    theLM_Phapi.SetGNGWSBit(true);
    EXPECT_EQ(Reg16(MODE) & 0x80, 0x80);
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(Reg16(SCOPE_PIN), 0x80);

    // The 0x05 in the top byte is not part of the version that FPGAVerGet returns.
    m_board->Access(board::kFpgaBase + VERSION, 4, true, 0x05000123);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0x0123);

    // The frequency code lands in bits 16 to 23 of PIN_ROUTE, so 0x5A becomes 0x005A0000. Enabling
    // clears bit 31 of PIN_CFG and sets 0x1000 in MODE; disabling reverses both.
    theLM_Phapi.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x5A));
    EXPECT_EQ(m_board->Access(board::kFpgaBase + PIN_ROUTE, 4, false, 0) & 0x00FF0000u, 0x005A0000u);
    EXPECT_EQ(m_board->Access(board::kFpgaBase + PIN_CFG, 4, false, 0) & 0x80000000u, 0u);
    EXPECT_EQ(Reg16(MODE) & 0x1000, 0x1000);
    theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_NONE);
    EXPECT_EQ(m_board->Access(board::kFpgaBase + PIN_CFG, 4, false, 0) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(Reg16(MODE) & 0x1000, 0);
}

TEST_F(Platform, EventLogSplitsAtLineEndsAndAt85Characters) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string s200(200, 'x');
    // A line feed ends a line and is dropped, while a carriage return just before it stays, as in
    // "a\r". A carriage return on its own also splits and is dropped. Empty lines are not posted,
    // and 200 characters become pieces of 85, 85 and 30.
    const Case cases[] = {
        {"a\r\nb", {"a\r", "b"}},
        {s200, {s200.substr(0, 85), s200.substr(85, 85), s200.substr(170)}},
        {"one\n\ntwo\n", {"one", "two"}},
        {"\n", {}},
        {"cr only\rnext", {"cr only", "next"}},
        {"", {}},
    };
    Start(BoardVariant::Type1);
    for (const Case& c : cases) {
        // The log accumulates, so it is emptied to compare each case with its own lines only.
        m_host->ClearEventLog();
        theLM_Phapi.Post2EvtLog(c.text.c_str());
        EXPECT_EQ(m_host->EventLog(), c.lines) << '"' << c.text << '"';
    }
}

TEST_F(Platform, DebugTextGoesToTheConsoleUnlessTheSettingAsksForTheEventLog) {
    Start(BoardVariant::Type1);
    theLM_Phapi.zm_printf("n=%d\n", 5);
    EXPECT_EQ(os::ConsoleTake(), "n=5\n");
    EXPECT_TRUE(m_host->EventLog().empty());
    // Start registers the host as soon as it exists, so the second half repeats its steps by hand
    // to have the setting in place before registration.
    TearDown();

    m_board = std::make_unique<board::Board>(BoardVariant::Type1);
    m_host = std::make_unique<host::RefHost>(*m_board);
    m_host->SetValue("Debug Messages in Eventlog", 1);
    LM_Phapi::LoadInit();
    LM_Phapi::LMRegisterAPI(m_host.get());
    os::ConsoleTake();
    theLM_Phapi.zm_printf("n=%d\n", 6);
    EXPECT_EQ(os::ConsoleTake(), "");
    // The line feed is gone because the text is split in the same way as by Post2EvtLog.
    EXPECT_EQ(m_host->EventLog(), std::vector<std::string>{"n=6"});
}

TEST_F(Platform, SocketFailRecords) {
    Start(BoardVariant::Type1);
    AlgorithmTypes::DEV_OP_E op{};
    // Starts as 1 so that the zero expected for a DUT without a failure has to be written by the
    // call.
    uint64_t value = 1;
    // Mask 0x5 has bits 0 and 2 set, so records 0 and 2 get the value and 1 and 3 stay empty. The
    // index counts from 0 here, unlike the DUT number of SetSingleSktMode.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::DEV_OP_PROGRAM, 0x5, (12u << 12) | 3u);
    for (int n = 0; n < 4; ++n) {
        theLM_Phapi.SocketFailStatusGet(n, op, value);
        bool failed = n == 0 || n == 2;
        EXPECT_EQ(op, failed ? AlgorithmTypes::DEV_OP_PROGRAM : AlgorithmTypes::DEV_OP_NONE);
        EXPECT_EQ(value, failed ? (12u << 12) | 3u : 0u);
    }
    theLM_Phapi.SocketFailStatusClear();
    theLM_Phapi.SocketFailStatusGet(0, op, value);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
    // One below and one above the valid indexes 0 to 3; each has its own assertion text.
    const std::pair<int, const char*> bad[] = {{-1, "assert failed: nDUT>=0"}, {4, "assert failed: nDUT<MAX_SOCKET_NUM"}};
    for (auto [n, text] : bad) {
        try {
            theLM_Phapi.SocketFailStatusGet(n, op, value);
            ADD_FAILURE();
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.code, 32u);
            EXPECT_EQ(e.text, text);
        }
    }
}

// Global, so that the callback needs no capture and its runs can be counted from the test.
int gCallbackRuns = 0;

TEST_F(Platform, InitialisationCallbacksRunOnceInOrderAndTheEleventhIsRefused) {
    m_board = std::make_unique<board::Board>(BoardVariant::Type1);
    m_host = std::make_unique<host::RefHost>(*m_board);
    LM_Phapi::LoadInit();
    os::ConsoleTake();
    gCallbackRuns = 0;
    // Ten callbacks fit. The eleventh is dropped with a console message instead of an exception,
    // so the loop runs to its end.
    for (int i = 0; i < 11; ++i) LM_Phapi::InitCallbackSet([] { ++gCallbackRuns; });
    EXPECT_EQ(os::ConsoleTake(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
    // The callbacks are set before this call because the first registration is what runs them.
    LM_Phapi::LMRegisterAPI(m_host.get());
    LM_Phapi::LMRegisterAPI(m_host.get());  // a later registration only replaces the host
    EXPECT_EQ(gCallbackRuns, 10);
    std::string console = os::ConsoleTake();
    // The refusal message was taken off the console above, so this text begins with the first
    // callback.
    EXPECT_THAT(console, ::testing::StartsWith("LM_Phapi: InitializeCallBack_0\nLM_Phapi: InitializeCallBack_1\n"));
    EXPECT_THAT(console, ::testing::EndsWith("LM_Phapi: InitializeCallBack_9\n"));
}

TEST_F(Platform, WithoutAHostErrorsGoToTheConsole) {
    LM_Phapi::LoadInit();
    os::ConsoleTake();
    ExcErrorMsg(5, 12, "file", "text");
    // A null text leaves out the colon and the message. The error code, 5 or 6 here, is not
    // printed in either case.
    ExcErrorMsg(6, 13, "file", nullptr);
    EXPECT_EQ(os::ConsoleTake(), "Error at file line 12: text\nError at file line 13\n");
}

TEST_F(Platform, MillisecondClockCountsWrapsOfTheMicrosecondClock) {
    Start(BoardVariant::Type1);
    board::SimClock& clk = m_board->Clock();
    // Simulated time left until the 32-bit microsecond clock returns to 0, converted to
    // nanoseconds.
    uint64_t toWrap = ((uint64_t(1) << 32) - (clk.NowNs() / 1000u) % (uint64_t(1) << 32)) * 1000u;
    uint32_t before = theLM_Phapi.ClockMS();
    clk.AdvanceNs(toWrap - 2'000'000);  // 2 ms before the wrap
    // Read shortly before the wrap, so that the next reading lies just past it.
    uint32_t near = theLM_Phapi.ClockMS();
    clk.AdvanceNs(5'000'000);
    uint32_t after = theLM_Phapi.ClockMS();
    EXPECT_GT(near, before);
    // 5 ms pass between the two readings, with 1 ms of slack either way for rounding. Without
    // counting the wrap, the result would fall back by about 4,294,967 ms.
    EXPECT_GE(after, near + 4);
    EXPECT_LE(after, near + 6);
}

}  // namespace
