// The NAND FPGA interface driven against the simulated board through the reference host;
// the checks look at what ended up in the FPGA's registers and on each socket's device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/FpgaMap.h"
#include "board/SimProgrammer.h"
#include "host/RefHost.h"
#include "nand/NANDAPI.h"
#include "os/OsSim.h"
#include "platform/LM_Phapi.h"
#include "platform/RegAccess.h"

namespace {

using namespace board::fpga;
using board::NandFault;
using board::NandFaultKind;
using board::NandPage;

// Main area and spare together, 2112 bytes; a 16-bit transfer of one page is half as many words.
constexpr uint32_t kPage = board::kNandPageBytes;

// Gives the same bytes for the same seed, so a test can rebuild the expected page instead of
// keeping it. The term i >> 8 is needed because i * 7 repeats every 256 bytes: for seed 1, byte 0
// is 0x83 and byte 256 is 0x84, so data shifted by 256 bytes shows.
std::vector<uint8_t> Pattern(uint32_t seed, std::size_t n = kPage) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed * 131 + i * 7 + (i >> 8)) & 0xFF);
    return v;
}

// What a device page holds after v was programmed from column 0: bytes v doesn't reach stay 0xFF,
// as in an erased page. Input longer than a page is cut off.
NandPage AsPage(const std::vector<uint8_t>& v) {
    NandPage p;
    p.fill(0xFF);
    std::memcpy(p.data(), v.data(), std::min<std::size_t>(v.size(), p.size()));
    return p;
}

// The members are public so that plain functions and lambdas taking an Api& can drive the board as
// the tests do. A test calls Start() first, and may call it again for each table row to get a new
// board.
class Api : public ::testing::Test {
public:
    // A fresh load on a board with the given FPGA; the object is created and initialised.
    void Start(uint16_t version, uint8_t revision, bool fpgaPins = true) {
        // Lets a test call Start() in a loop: the previous object, host and board are gone before
        // new ones are made.
        Stop();
        m_sim = std::make_unique<board::SimProgrammer>(version, revision);
        m_host = std::make_unique<host::RefHost>(m_sim->board);
        LM_Phapi::LoadInit();
        LM_Phapi::LMRegisterAPI(m_host.get());
        m_host->Supply1Set(330, 0);
        m_host->DutPowerSet(1);
        // The event log and console are emptied after power-up, so what a test finds in them comes
        // from creating and initialising the object.
        m_host->ClearEventLog();
        os::ConsoleTake();
        // Stored in the member before Initialize() runs. When that raises an error the object is
        // still there for the test to query, and Stop() can still delete it.
        m_api = NANDHardwareAPI::CreateObj();
        m_api->Initialize(m_host.get(), fpgaPins);
    }
    void Stop() {
        // Deleting the object writes FPGA registers, and a bit still stuck from a fault test would
        // disturb that. An error the host raises during the deletion is swallowed, so the rest of
        // the teardown goes on.
        if (m_sim) m_sim->fpga.ClearStuckBits();
        if (m_api != nullptr) {
            try {
                m_api->DeleteObj();
            } catch (const host::HostError&) {
            }
            m_api = nullptr;
        }
        // The host works on the simulator's board, so it has to go before the simulator.
        m_host.reset();
        m_sim.reset();
        LM_Phapi::LoadInit();
    }
    void TearDown() override { Stop(); }

    // Reads the simulated FPGA directly and not through the interface under test, so a check
    // doesn't depend on the code it checks.
    uint32_t Reg(uint32_t off, int bytes = 4) { return m_sim->fpga.Peek(off, bytes); }
    hw::BusAddr Gang() { return m_host->GangSktBaseAddrGet(); }
    // Fits only an object initialised with fpgaPins = true. The pins have to be set up before chip
    // enable can be driven; from then on commands reach the devices.
    void FpgaPinsUp() {
        m_api->InitPins(PIN_CE, PIN_FPGA_WE, PIN_FPGA_OE, PIN_FPGA_ALE, PIN_FPGA_CLE);
        m_api->PinSet(PIN_CE, PIN_LOW);
    }
    // CLE is high for exactly one write. If it stayed high, the data that follows would be taken
    // as commands, as the case "CLE left set during the data" shows.
    void Cmd(uint8_t c) {
        m_api->SetCLE(true);
        hw::Wr16(Gang(), c);
        m_api->SetCLE(false);
    }
    // Five address cycles, each socket with its own row (column 0).
    void Address(const uint32_t rows[4]) {
        for (int k = 0; k < 5; ++k) {
            ushort a[4];
            // Cycles 0 and 1 are the column, and the row follows with its lowest byte first. Row
            // 10 * 64 + 3 = 0x283 goes out as 0x83, 0x02, 0x00.
            for (int d = 0; d < 4; ++d) a[d] = k < 2 ? 0 : static_cast<ushort>((rows[d] >> (8 * (k - 2))) & 0xFF);
            m_api->AddrWriteSet(a);
        }
    }
    // Polls the status as the engine does: only the ready bit compared.
    ushort WaitReady() {
        // The FPGA compares the status of all sockets with the expected value in one read and
        // returns a flag per socket that differs. Bits set in the mask are ignored, so ~0x40
        // leaves only bit 6. The result is 0 once every active socket is ready, or the flags of
        // the late ones after 100000 reads. The mask stays changed for whatever compare comes
        // next.
        Cmd(0x70);
        hw::Wr16(m_host->Aux2AddrGet(), 0x40);
        hw::Wr16(m_host->Aux3AddrGet(), static_cast<uint16_t>(~0x40));
        ushort f = 0xF;
        for (int i = 0; i < 100000 && f != 0; ++i) f = hw::Rd16(Gang());
        return f;
    }
    void ProgramGang(const uint32_t rows[4], std::vector<uint8_t> data, std::size_t offset = 0) {
        Cmd(0x80);
        Address(rows);
        // The spare eight bytes make room to shift the source: offset 1 puts the data at an odd
        // address. An offset above 8 would run past the buffer.
        std::vector<uint8_t> buf(data.size() + 8);
        std::memcpy(buf.data() + offset, data.data(), data.size());
        m_api->DataWriteBuff8(buf.data() + offset, data.size());
        Cmd(0x10);
        EXPECT_EQ(WaitReady(), 0);
    }
    void ReadCommand(const uint32_t rows[4]) {
        Cmd(0x00);
        Address(rows);
        Cmd(0x30);
        EXPECT_EQ(WaitReady(), 0);
        // The wait left the devices giving status, and command 0x00 switches them back to page
        // data. The mask is then set to compare the low eight bits, since the wait had left only
        // the ready bit; tests of 16-bit data write 0 over it.
        Cmd(0x00);
        hw::Wr16(m_host->Aux3AddrGet(), 0xFF00);
    }
    void ExpectNoProtocolErrors() {
        // Every recorded error becomes its own non-fatal failure, so one run lists all that the
        // FPGA and the four devices complained about.
        for (const auto& e : m_sim->fpga.ProtocolErrors()) ADD_FAILURE() << "FPGA: " << e;
        for (int d = 0; d < 4; ++d)
            for (const auto& e : m_sim->Dut(d).ProtocolErrors()) ADD_FAILURE() << "DUT" << d + 1 << ": " << e;
    }
    // Runs f and hands back the host error it raises for the caller to examine. If nothing is
    // raised, the test is marked as failed and an error with code 0 is returned, so the caller's
    // comparisons fail too but don't crash.
    template <typename F>
    host::HostError Raises(F f) {
        try {
            f();
        } catch (const host::HostError& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return host::HostError(0, 0, "", nullptr);
    }

    // Declared before m_host, so the host is also destroyed first when the fixture itself goes
    // away.
    std::unique_ptr<board::SimProgrammer> m_sim;
    std::unique_ptr<host::RefHost> m_host;
    // Not a smart pointer: the object lives in a buffer of the module and is released through
    // DeleteObj(). A test that deletes it itself must set this to null, or Stop() would delete it
    // again.
    NANDHardwareAPI* m_api = nullptr;
};

// ------------------------------------------------------------------ version table

TEST_F(Api, VersionTableGivesItsEventLogLinesErrorsAndFeatures) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        std::vector<std::string> log;
        uint32_t error;
        const char* text;
        bool speedUp, tl, dutCe;
        int fpgaRev;
    };
    // The rows sit on both sides of each limit: 7 and 8, 0xFFF and 0x1000, 0xF018 and 0xF019, and
    // revisions 2 and 3 of 0xF110. An accelerated FPGA refused for its revision has logged both
    // lines by then but has no speed-up installed. For 0xF112 the revision is logged, yet
    // FPGARevisionGet() gives 0.
    const Case cases[] = {
        {0x0007, 0, {"FPGA version (0x7; revision 0)\n", "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"}, 553, "wrong FPGA version", false, false, false, 0},
        {0x0000, 0, {"FPGA version (0x0; revision 0)\n", "I expect to see a standard FPGA version 8 or higher, but this is version 0x0\n"}, 553, "wrong FPGA version", false, false, false, 0},
        {0x0008, 0, {"FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n"}, 0, nullptr, false, false, false, 0},
        {0x0FFF, 1, {"FPGA version (0xFFF; revision 1)\n", "Using standard FPGA (0xFFF)\n"}, 0, nullptr, false, false, false, 1},
        {0x1000, 0, {"FPGA version (0x1000; revision 0)\n"}, 0, nullptr, false, false, false, 0},
        {0xF018, 0, {"FPGA version (0xF018; revision 0)\n"}, 0, nullptr, false, false, false, 0},
        {0xF019, 0, {"FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"}, 0, nullptr, false, false, false, 0},
        {0xF110, 2, {"FPGA version (0xF110; revision 2)\n", "Using Nand accelerated FPGA (0xF110; revision 2)\n"}, 32, "obsolete FPGA revision 0x2", false, false, false, 2},
        {0xF110, 3, {"FPGA version (0xF110; revision 3)\n", "Using Nand accelerated FPGA (0xF110; revision 3)\n"}, 0, nullptr, true, false, false, 3},
        {0xF111, 5, {"FPGA version (0xF111; revision 5)\n", "Using Nand accelerated FPGA (0xF111; revision 5)\n"}, 0, nullptr, true, false, true, 5},
        {0xF112, 1, {"FPGA version (0xF112; revision 1)\n", "Using Nand-TL FPGA (0xF112; revision 1)\n"}, 32, "obsolete FPGA revision 0x1", false, false, false, 0},
        {0xF112, 2, {"FPGA version (0xF112; revision 2)\n", "Using Nand-TL FPGA (0xF112; revision 2)\n"}, 0, nullptr, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.revision));
        // Also after an error the checks below run against the object, which must report its
        // features as not available.
        if (c.error != 0) {
            auto e = Raises([&] { Start(c.version, c.revision); });
            EXPECT_EQ(e.code, c.error);
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, "NANDAPI");
        } else {
            Start(c.version, c.revision);
        }
        EXPECT_EQ(m_host->EventLog(), c.log);
        EXPECT_EQ(m_api->SpeedUpInstalled(), c.speedUp);
        EXPECT_EQ(m_api->IsTLSupported(), c.tl);
        EXPECT_EQ(m_api->IsDUTSpecificCESupported(), c.dutCe);
        EXPECT_EQ(m_api->FPGARevisionGet(), c.fpgaRev);
        EXPECT_NE(os::ConsolePeek().find(c.log[0]), std::string::npos);
        if (c.speedUp) {
            // The self tests ran and left the page RAM cleared.
            uint32_t base = c.tl ? TL_BRAM1 : BRAM1;
            for (uint32_t o = 0; o < 0x2000; o += 0x400) EXPECT_EQ(Reg(base + o), 0u) << o;
            ExpectNoProtocolErrors();
        }
    }
}

TEST_F(Api, ObjectLivesInTheLifoBufferAndASecondInitializeReReadsEverything) {
    // The live count stays at 1 across the second Initialize(), so initialising again takes no
    // further buffer; only DeleteObj() brings it back to 0.
    Start(0x0100, 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    m_sim->fpga.SetVersion(0xF111, 4);
    host::RefHost other(m_sim->board);
    other.Supply1Set(330, 0);
    other.DutPowerSet(1);
    EXPECT_EQ(m_api->Initialize(&other, true), 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1u);
    EXPECT_TRUE(m_api->SpeedUpInstalled());
    // Two lines, the version and the FPGA in use, went to the new host, which shows that the
    // object now works with the host it was given last.
    EXPECT_EQ(other.EventLog().size(), 2u);
    // A missing host is answered with the return value 1 and not with an error. The next call goes
    // back to m_host, on which the checks after the deletion look at the mode.
    EXPECT_EQ(m_api->Initialize(nullptr, true), 1);
    EXPECT_EQ(m_api->Initialize(m_host.get(), true), 0);
    // The destructor restores the defaults: pin mode off, legacy mode off, host mode 0.
    FpgaPinsUp();
    EXPECT_NE(Reg(PIN_MODE, 2) & 0x110, 0u);
    m_host->HwModeSet(5);
    m_api->DeleteObj();
    m_api = nullptr;
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0u);
    EXPECT_EQ(Reg(PIN_MODE, 2) & 0x110, 0u);
    EXPECT_EQ(m_host->HwMode(), 0);
}

TEST_F(Api, UseBeforeInitializeAndMissingBuffersAreErrorsNotBusCycles) {
    Start(0x0100, 0);
    // A new object that hasn't been initialised has no host, so each call has to be refused before
    // it touches the bus; the bus error count staying the same shows that it was.
    m_api->DeleteObj();
    m_api = NANDHardwareAPI::CreateObj();
    auto before = m_sim->board.Stats();
    auto e = Raises([&] { m_api->PinSet(PIN_CE, PIN_LOW); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "NANDHardwareAPI used before Initialize");
    EXPECT_EQ(Raises([&] { m_api->SM_Clear(); }).code, 32u);
    EXPECT_EQ(m_sim->board.Stats().busErrors, before.busErrors);
    m_api->Initialize(m_host.get(), true);
    EXPECT_EQ(Raises([&] { m_api->DataWriteBuff8(nullptr, 4); }).code, 39u);
    EXPECT_EQ(Raises([&] { m_api->DataCompareBuff8(nullptr, 4, 0, nullptr); }).code, 39u);
    EXPECT_EQ(Raises([&] { m_api->AddrWriteSet(nullptr); }).code, 39u);
    // A null buffer is accepted when there is nothing to write, so the length decides before the
    // pointer does.
    m_api->DataWriteBuff8(nullptr, 0);
}

// ------------------------------------------------------------------ pins

TEST_F(Api, InitPinsSetsMasksRoutingAndShadowsOrRefusesThePins) {
    // A mask bit's number is the pin number minus 160: ALE on 165 gives bit 5 (0x20), CLE on 164
    // bit 4 (0x10), and 188 gives bit 28 (0x10000000). Host pins such as WE 6 and OE 5 have no
    // such bit and show as 3 in the third shadow.
    struct Case {
        const char* name;
        uint16_t version;
        uint8_t revision;
        bool fpgaPins;
        int we, oe, ale, cle;
        uint32_t aleMask, cleMask, pinSelect, shadow2, shadow3;
        uint16_t route;
        uint32_t error;
        const char* text;
    };
    const Case cases[] = {
        {"FPGA pins", 0x0100, 0, true, 166, 167, 165, 164, 0x20, 0x10, 0, 0xF0, 0, 0, 0, nullptr},
        {"FPGA pins, wrong WE", 0x0100, 0, true, 6, 167, 165, 164, 0, 0, 0, 0, 0, 0, 32, nullptr},
        {"CPU pins, standard", 0x0100, 0, false, 6, 5, 165, 164, 0x20, 0x10, 0, 0, 3, 0, 0, nullptr},
        {"CPU pins, ALE 200", 0x0100, 0, false, 6, 5, 200, 164, 0, 0, 0, 0, 0, 0, 33, "unsupported setting for ALE pin"},
        {"CPU pins, OE 7", 0x0100, 0, false, 6, 7, 165, 164, 0, 0, 0, 0, 0, 0, 33, "unsupported setting for OE pin"},
        {"CPU pins, WE 7", 0x0100, 0, false, 7, 5, 165, 164, 0, 0, 0, 0, 0, 0, 33, "unsupported setting for WE pin"},
        {"CPU pins, routed", 0xF110, 4, false, 186, 187, 188, 189, 0x10000000, 0x20000000, 0x400000 | 0x2000000 | 0xC000000,
         0x8000000 | 0x4000000 | 0x10000000 | 0x20000000, 0, 0x900, 0, nullptr},
        {"CPU pins, accelerated 178/177", 0xF110, 4, false, 10, 9, 178, 177, 0x40000, 0x20000, 0, 0x60000, 3, 0, 0, nullptr},
        {"CPU pins, accelerated ALE 190", 0xF110, 4, false, 6, 5, 190, 177, 0x40000000, 0x20000, 0x20000000, 0x40020000, 3, 0, 0, nullptr},
        {"CPU pins, accelerated ALE 165", 0xF110, 4, false, 6, 5, 165, 177, 0, 0, 0, 0, 0, 0, 33, "unsupported setting for ALE pin"},
        {"CPU pins, accelerated CLE 164", 0xF110, 4, false, 6, 5, 178, 164, 0, 0, 0, 0, 0, 0, 33, "unsupported setting for CLE pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.version, c.revision, c.fpgaPins);
        auto init = [&] {
            m_api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(c.we), static_cast<PIN_NAME_E>(c.oe),
                            static_cast<PIN_NAME_E>(c.ale), static_cast<PIN_NAME_E>(c.cle));
        };
        // A refused pin set ends the row here; the masks and registers in the table are given only
        // for sets that are accepted. The first refusal carries a code without text, which is why
        // hasText is compared before the text.
        if (c.error != 0) {
            auto e = Raises(init);
            EXPECT_EQ(e.code, c.error);
            EXPECT_EQ(e.hasText, c.text != nullptr);
            if (c.text != nullptr) {
                EXPECT_EQ(e.text, c.text);
            }
            continue;
        }
        init();
        EXPECT_EQ(m_api->AleMaskGet(), c.aleMask);
        EXPECT_EQ(m_api->CleMaskGet(), c.cleMask);
        EXPECT_EQ(m_api->SwitchMaskShadowGet(2), c.shadow2);
        EXPECT_EQ(m_api->SwitchMaskShadowGet(3), c.shadow3);
        EXPECT_EQ(Reg(PIN_SELECT), c.pinSelect);
        EXPECT_EQ(Reg(PIN_ROUTE, 2) & 0xFFF, c.route);
        // After InitPins() the ALE and CLE lines must rest low, or the first data write would be
        // taken as an address or a command.
        EXPECT_EQ(Reg(NAND_CTRL) & (c.aleMask | c.cleMask), 0u);
        if (c.fpgaPins) {
            EXPECT_EQ(Reg(PIN_CFG) & 0xFF, 0x3Fu);
            EXPECT_EQ(Reg(PIN_MODE, 2) & 0x110, 0x110u);
        }
    }
}

TEST_F(Api, ChipEnableInFpgaPinModeFollowsTheActiveDuts) {
    Start(0x0100, 0, true);
    FpgaPinsUp();
    m_api->PinSet(PIN_CE, PIN_HIGH);
    // Sockets and DUTs count in opposite directions: socket 1 is DUT4 and socket 4 is DUT1. With
    // 1, 2 and 4 empty only DUT2 remains.
    m_host->SetSocketPopulated(1, false);  // DUT4
    m_host->SetSocketPopulated(2, false);  // DUT3
    m_host->SetSocketPopulated(4, false);  // DUT1: only DUT2 is active
    m_api->PinSet(PIN_CE, PIN_LOW);
    // Chip enable is active low with one bit per DUT, so 0xD (binary 1101) selects DUT2 alone.
    // Going high sets all four bits again.
    EXPECT_EQ(Reg(NAND_CTRL) & 0xF, 0xDu);
    m_api->PinSet(PIN_CE, PIN_HIGH);
    EXPECT_EQ(Reg(NAND_CTRL) & 0xF, 0xFu);
    auto e = Raises([&] { m_api->PinSet(PIN_CE, static_cast<PIN_LEVEL_E>(2)); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_FALSE(e.hasText);
    // Outside FPGA pin mode the pin goes to the host.
    m_api->PinSet(static_cast<PIN_NAME_E>(12), PIN_HIGH);
    EXPECT_EQ(m_host->PinLevel(12), 1);
}

// ------------------------------------------------------------------ cycles reach the devices

// A page programmed through command, per-socket address and gang data cycles lands on each
// socket at its own block, in each pin mode, and nowhere else.
TEST_F(Api, GangProgramReachesEachSocketAtItsOwnAddressInBothPinModes) {
    struct Case {
        const char* name;
        uint16_t version;
        uint8_t revision;
        bool fpgaPins;
        int we, oe, ale, cle;
    };
    const Case cases[] = {
        {"FPGA pin mode", 0x0100, 0, true, 166, 167, 165, 164},
        {"CPU pin mode, host pins", 0x0100, 0, false, 6, 5, 165, 164},
        {"CPU pin mode, routed pins", 0xF110, 4, false, 186, 187, 188, 189},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.version, c.revision, c.fpgaPins);
        // The simulated board has to be told which CPU pins act as WE, OE, ALE and CLE, and these
        // must be the ones given to InitPins(), or the cycles would not reach the devices as
        // meant.
        m_sim->fpga.SetCpuPinWiring(c.we, c.oe, c.ale, c.cle);
        m_host->SetSocketPopulated(2, false);  // DUT3 leaves the gang
        m_api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(c.we), static_cast<PIN_NAME_E>(c.oe),
                        static_cast<PIN_NAME_E>(c.ale), static_cast<PIN_NAME_E>(c.cle));
        m_api->PinSet(PIN_CE, PIN_LOW);
        // A row is block * 64 + page. The last one, 4095 * 64 + 63 = 0x3FFFF, is the device's last
        // page and sets bits in all three row bytes.
        const uint32_t rows[4] = {10 * 64 + 3, 11 * 64 + 3, 12 * 64 + 3, 4095 * 64 + 63};
        std::vector<uint8_t> data = Pattern(1);
        ProgramGang(rows, data);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            uint32_t b = rows[d] / 64, p = rows[d] % 64;
            if (d == 2) {
                EXPECT_EQ(m_sim->Dut(d).StoredPages(), 0u);
            } else {
                EXPECT_EQ(m_sim->Dut(d).PageGet(b, p), AsPage(data));
                EXPECT_EQ(m_sim->Dut(d).StoredPages(), 1u);
            }
        }
        // Three devices each store a page, but the content is the same, so the shared pool counts
        // one.
        EXPECT_EQ(m_sim->pool.DistinctPages(), 1u);
        ExpectNoProtocolErrors();
    }
}

// With external pin control on, an FPGA with per-DUT chip enables selects sockets by the
// chip-enable group of the external pins.
TEST_F(Api, PerDutChipEnablesSelectSocketsThroughTheExternalPins) {
    Start(0xF111, 5, false);
    m_api->InitPins(PIN_CE, PIN_HOST_WE, PIN_HOST_OE, static_cast<PIN_NAME_E>(178), static_cast<PIN_NAME_E>(177));
    m_sim->fpga.SetCpuPinWiring(6, 5, 178, 177);
    m_api->PinSet(PIN_CE, PIN_LOW);
    // Each phase sends a different command, so the per-device command counters tell afterwards
    // which phase a device took part in.
    m_api->ExtPinEnable(true);  // every group high: no socket selected
    Cmd(0x90);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(m_sim->Dut(d).Counters().commands.count(0x90), 0u) << d;
    // The mask has one bit per DUT, so 0x2 pulls chip enable low for DUT2 only.
    m_api->ExtPinSet(PIN_CE, PIN_LOW, 0x2);
    Cmd(0xFF);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(m_sim->Dut(d).Counters().commands.count(0xFF), d == 1 ? 1u : 0u) << d;
    // With external control off, the common chip enable set low earlier takes effect again and all
    // four devices see the command.
    m_api->ExtPinEnable(false);
    Cmd(0x70);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(m_sim->Dut(d).Counters().commands.count(0x70), 1u) << d;
    ExpectNoProtocolErrors();
}

TEST_F(Api, ByteAndWordPathsOfTheDataBurstPutTheSameBytesOnTheBus) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t offset;
    };
    // An odd source address and an odd length are the cases where words alone can't carry the
    // burst. The programmed page must be the same; after 2049 bytes the remaining 63 stay 0xFF.
    for (const Case& c : {Case{"aligned", 2112, 0}, Case{"odd address", 2112, 1}, Case{"2049 bytes", 2049, 0}}) {
        SCOPED_TRACE(c.name);
        Start(0x0100, 0, true);
        FpgaPinsUp();
        const uint32_t rows[4] = {64, 64, 64, 64};
        std::vector<uint8_t> data = Pattern(7, c.bytes);
        ProgramGang(rows, data, c.offset);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(m_sim->Dut(d).PageGet(1, 0), AsPage(data)) << d;
        ExpectNoProtocolErrors();
    }
}

TEST_F(Api, PerSocketDataPutsEachSocketsOwnBytesOnItsBus) {
    Start(0x0100, 0, true);
    FpgaPinsUp();
    const uint32_t rows[4] = {128, 128, 128, 128};
    std::vector<std::vector<uint8_t>> data = {Pattern(1), Pattern(2), Pattern(3), Pattern(4)};
    // DUT3 has no data. It still gets the commands and the address, and its page has to stay
    // erased.
    uchar* ptrs[4] = {data[0].data(), data[1].data(), nullptr, data[3].data()};
    Cmd(0x80);
    Address(rows);
    m_api->DataWriteSet8(ptrs, kPage);
    Cmd(0x10);
    EXPECT_EQ(WaitReady(), 0);
    for (int d : {0, 1, 3}) EXPECT_EQ(m_sim->Dut(d).PageGet(2, 0), AsPage(data[static_cast<std::size_t>(d)])) << d;
    EXPECT_TRUE(m_sim->Dut(2).PageErased(2, 0));
    // The per-socket enable and the four data registers, two bytes apart, must be back at 0 after
    // the burst: with the enable on, sockets take their own register values and not the gang data.
    EXPECT_EQ(Reg(DATA_ENABLE, 2), 0u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Reg(DUT_DATA1 + 2u * static_cast<uint32_t>(d), 2), 0u);
    ExpectNoProtocolErrors();
}

// What a driver gets wrong shows on the board: as protocol errors, or as data where it
// should not be.
TEST_F(Api, MistakesAboutRegistersCyclesAndTimingShowOnTheBoard) {
    // Both functions get the fixture as a parameter because only lambdas without captures convert
    // to plain function pointers. Each row runs on a newly started board, so errors and pages from
    // one mistake don't carry over to the next.
    struct Case {
        const char* name;
        void (*drive)(Api&);
        void (*check)(Api&);
    };
    const Case cases[] = {
        {"reading before the page is loaded",
         [](Api& a) {
             // Nothing waits between command 0x30 and the compare, so the devices are still
             // loading the page when they are read.
             const uint32_t rows[4] = {64, 64, 64, 64};
             a.Cmd(0x00);
             a.Address(rows);
             a.Cmd(0x30);
             uint8_t expect[4] = {0xFF, 0xFF, 0xFF, 0xFF};
             (void)a.m_api->DataCompareBuff8(expect, 4);
         },
         [](Api& a) {
             for (int d = 0; d < 4; ++d) EXPECT_FALSE(a.m_sim->Dut(d).ProtocolErrors().empty()) << d;
         }},
        {"address bytes without the per-socket enable",
         [](Api& a) {
             a.Cmd(0x80);
             for (int k = 0; k < 5; ++k) {
                 // The registers ask for row 0x40, which is block 1 page 0, but without the enable
                 // each socket takes the gang's 0. The data therefore ends up in block 0 page 0,
                 // and the check looks at both places.
                 for (int d = 0; d < 4; ++d) hw::Wr16(a.m_host->ResourceAddrGet(d), k == 2 ? 0x40 : 0);
                 a.m_api->SetALE(true);
                 hw::Wr16(a.Gang(), 0);  // every socket takes the gang value 0
                 a.m_api->SetALE(false);
             }
             std::vector<uint8_t> data = Pattern(1, 16);
             a.m_api->DataWriteBuff8(data.data(), data.size());
             a.Cmd(0x10);
             a.WaitReady();
         },
         [](Api& a) {
             for (int d = 0; d < 4; ++d) {
                 EXPECT_TRUE(a.m_sim->Dut(d).PageErased(1, 0)) << d;
                 EXPECT_FALSE(a.m_sim->Dut(d).PageErased(0, 0)) << d;
             }
         }},
        {"CLE left set during the data",
         [](Api& a) {
             const uint32_t rows[4] = {64, 64, 64, 64};
             a.Cmd(0x80);
             a.Address(rows);
             a.m_api->SetCLE(true);
             uint8_t data[2] = {0x23, 0x24};
             a.m_api->DataWriteBuff8(data, 2);
             a.m_api->SetCLE(false);
         },
         [](Api& a) {
             // Two bytes sent with CLE high make two errors on each device, one per byte.
             for (int d = 0; d < 4; ++d) EXPECT_EQ(a.m_sim->Dut(d).ProtocolErrors().size(), 2u) << d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(0x0100, 0, true);
        FpgaPinsUp();
        c.drive(*this);
        c.check(*this);
    }
}

// ------------------------------------------------------------------ compare

TEST_F(Api, GangCompareFlagsEachDutAndCountsItsBitErrors) {
    // The bits are XORed into the page of that device, so they are bits read wrongly against the
    // expected data.
    struct Flip {
        int dut;
        uint32_t byte;
        uint8_t bits;
    };
    struct Case {
        const char* name;
        int maxBits;
        std::vector<Flip> flips;
        ushort flags;         // the plain compare
        ushort result;        // the counting compare
        ulong out[4];         // records, 0xDEAD where untouched
    };
    const ulong U = 0xDEAD;
    // A record holds the element where the running count passed the limit, with the count in the
    // top byte. With limit 3, flips at 10, 11, 900 and 2111 add up to 4 only at byte 2111. With
    // limit 4, byte 7 brings the count to exactly 4, which is allowed, and byte 8 takes it to 12.
    // Three bits under limit 3 leave no flag and no record, though the plain compare flags the
    // DUT.
    const Case cases[] = {
        {"identical", 0, {}, 0, 0, {U, U, U, U}},
        {"limit 0: first differing element", 0, {{1, 40, 0x03}, {1, 50, 0x01}}, 0x2, 0x2, {U, 40 | (2ul << 24), U, U}},
        {"limit 3: one bit on each of four elements", 3, {{2, 10, 0x01}, {2, 11, 0x80}, {2, 900, 0x10}, {2, 2111, 0x01}},
         0x4, 0x4, {U, U, 2111 | (4ul << 24), U}},
        {"limit 3: three bits stay within", 3, {{3, 5, 0x07}}, 0x8, 0x0, {U, U, U, U}},
        {"limit 4: passed with eight bits at once", 4, {{0, 7, 0x0F}, {0, 8, 0xFF}}, 0x1, 0x1, {8 | (12ul << 24), U, U, U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(0x0100, 0, true);
        FpgaPinsUp();
        std::vector<uint8_t> data = Pattern(5);
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> mine = data;
            for (const Flip& f : c.flips)
                if (f.dut == d) mine[f.byte] = static_cast<uint8_t>(mine[f.byte] ^ f.bits);
            // The page is put straight into the device, without a program cycle, so the test
            // decides each wrong bit.
            m_sim->Dut(d).PageSet(3, 9, AsPage(mine));
        }
        const uint32_t rows[4] = {3 * 64 + 9, 3 * 64 + 9, 3 * 64 + 9, 3 * 64 + 9};
        ReadCommand(rows);
        EXPECT_EQ(m_api->DataCompareBuff8(data.data(), kPage), c.flags);
        // The first compare has read the page out to its end, so the page is loaded again for the
        // counting compare.
        ReadCommand(rows);
        ulong out[4] = {U, U, U, U};
        EXPECT_EQ(m_api->DataCompareBuff8(data.data(), kPage, c.maxBits, out), c.result);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(out[d], c.out[d]) << d;
        ExpectNoProtocolErrors();
    }
}

TEST_F(Api, CompareOfNoElementsReadsNothingAndSixteenBitElementsCountSixteenBits) {
    Start(0x0100, 0, true);
    FpgaPinsUp();
    ulong out[4] = {7, 7, 7, 7};
    auto before = m_sim->board.Stats();
    // With a count of 0 the null buffer is accepted, no bus read takes place and the records keep
    // their values.
    EXPECT_EQ(m_api->DataCompareBuff8(nullptr, 0, 0, out), 0);
    EXPECT_EQ(m_sim->board.Stats().reads, before.reads);
    EXPECT_EQ(out[0], 7u);
    // Status 0xE0 read on every socket (ready, not protected) against an expected 0xFFFF:
    // the x8 devices drive 0 on the upper byte, so 16 - 3 bits differ.
    Cmd(0x70);
    // A mask of 0 makes all sixteen bits count. The limit is 0, so element 0 is recorded at once.
    hw::Wr16(m_host->Aux3AddrGet(), 0);
    ushort expect[1] = {0xFFFF};
    EXPECT_EQ(m_api->DataCompareBuff16(expect, 1, 0, out), 0xF);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(out[d], 13ul << 24) << d;
}

// The x16 FPGA with x16 devices: 16-bit bursts land as words, and the 16-bit counting
// compare counts all sixteen bits of a word.
TEST_F(Api, SixteenBitBurstsAndComparesOnX16Devices) {
    // Start() builds only the default board, so these steps repeat it with x16 devices. Stop() has
    // already reset the module's state, as a new load would.
    Stop();
    m_sim = std::make_unique<board::SimProgrammer>(0xF019, 0, board::BoardVariant::Type1, 16);
    m_host = std::make_unique<host::RefHost>(m_sim->board);
    LM_Phapi::LMRegisterAPI(m_host.get());
    m_host->Supply1Set(330, 0);
    m_host->DutPowerSet(1);
    m_api = NANDHardwareAPI::CreateObj();
    m_api->Initialize(m_host.get(), true);
    FpgaPinsUp();
    std::vector<ushort> words(kPage / 2);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<ushort>(0x1000 + i * 3);
    const uint32_t rows[4] = {5 * 64, 6 * 64, 7 * 64, 8 * 64};
    Cmd(0x80);
    Address(rows);
    m_api->DataWriteBuff16(words.data(), words.size());
    Cmd(0x10);
    EXPECT_EQ(WaitReady(), 0);
    for (int d = 0; d < 4; ++d) {
        NandPage pg = m_sim->Dut(d).PageGet(5 + static_cast<uint32_t>(d), 0);
        // Words lie in the page with the low byte first: word 7 is 0x1015, so byte 14 is 0x15 and
        // byte 15 is 0x10.
        EXPECT_EQ(pg[2 * 7], words[7] & 0xFF) << d;
        EXPECT_EQ(pg[2 * 7 + 1], words[7] >> 8) << d;
    }
    // DUT2's word 100 loses three bits of its high byte.
    NandPage worn = m_sim->Dut(1).PageGet(6, 0);
    worn[201] = static_cast<uint8_t>(worn[201] & ~0x07);
    // Counts the bits the mask really clears, as this depends on the data. Word 100 is 0x112C; of
    // the low three bits of its high byte 0x11 only bit 0 is set, so the count is 1.
    int bits = __builtin_popcount(static_cast<unsigned>((words[100] >> 8) & 0x07));
    m_sim->Dut(1).PageSet(6, 0, worn);
    ReadCommand(rows);
    // ReadCommand() leaves the upper byte masked, and the changed bit is in that byte, so the mask
    // has to be opened after each read command.
    hw::Wr16(m_host->Aux3AddrGet(), 0);
    ulong out[4] = {0, 0, 0, 0};
    EXPECT_EQ(m_api->DataCompareBuff16(words.data(), words.size(), 0, out), bits > 0 ? 0x2 : 0x0);
    EXPECT_EQ(out[1], 100ul | (static_cast<ulong>(bits) << 24));
    // An erased word read against 0x0000 expected: sixteen bits on one element.
    const uint32_t erased[4] = {9 * 64, 9 * 64, 9 * 64, 9 * 64};
    ReadCommand(erased);
    hw::Wr16(m_host->Aux3AddrGet(), 0);
    ushort zero[1] = {0x0000};
    // Block 9 was not programmed and reads 0xFFFF. Sixteen bits pass the limit of 3 on the first
    // element, so the record is index 0 with count 16.
    EXPECT_EQ(m_api->DataCompareBuff16(zero, 1, 3, out), 0xF);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(out[d], 16ul << 24) << d;
    ExpectNoProtocolErrors();
}

// ------------------------------------------------------------------ state machine

class Sm : public Api {
protected:
    // SetFPGADefaults() comes first because it clears the state machine registers that
    // SM_InitNandParameters() then fills. The pins come last, so the board is ready for transfers
    // on return.
    void StartSm(uint16_t version, uint8_t revision, uint32_t delayUs = 0) {
        Start(version, revision, true);
        m_api->SetFPGADefaults();
        NAND_API_PARMS p{};
        p.PageSize = kPage;
        p.NumAddrBytes = 5;
        p.DataWidth = 8;
        p.WaitStates = 0;
        p.TwoByteReadCmd = 1;
        p.uSdelayBusyPoll = delayUs;
        m_api->SM_InitNandParameters(&p);
        FpgaPinsUp();
    }
    // Turns four rows into one word per address cycle, with DUT d in byte d. Rows 0x501, 0x541,
    // 0x581 and 0x5C1 give 0xC1814101 for cycle 2 and 0x05050505 for cycle 3; the two column
    // cycles are 0.
    static void AddrWords(const uint32_t rows[4], ulong out[5]) {
        for (int k = 0; k < 5; ++k) {
            out[k] = 0;
            for (int d = 0; d < 4; ++d) {
                uint32_t byte = k < 2 ? 0 : (rows[d] >> (8 * (k - 2))) & 0xFF;
                out[k] |= static_cast<ulong>(byte) << (8 * d);
            }
        }
    }
    // The page RAM bank, the switch mask and the address have to be in place before
    // SM_DataWriteBuff8() starts the transfer. The result is fetched before the mask is reset. A
    // failing DUT sets its bit in both halves of the result: 0x22 stands for DUT2.
    uchar ProgramPage(const uint32_t rows[4], std::vector<uint8_t>& data, bool bank) {
        ulong addr[5];
        AddrWords(rows, addr);
        m_api->CopyData2BRAM(data.data(), bank, data.size());
        m_api->SM_SetSwitchMask(2, 1);
        m_api->SM_SetNandAddr(addr, bank);
        m_api->SM_DataWriteBuff8(data.size(), bank);
        uchar r = m_api->SM_ProgData_GetResult();
        m_api->SM_ResetSwitchMask();
        return r;
    }
    // The expected data is loaded into the bank again, so the check doesn't rely on what an
    // earlier program left there. A DUT whose data differs sets only its bit in the low half: 0x04
    // for DUT3.
    uchar VerifyPage(const uint32_t rows[4], std::vector<uint8_t>& data, bool bank) {
        ulong addr[5];
        AddrWords(rows, addr);
        m_api->CopyData2BRAM(data.data(), bank, data.size());
        m_api->SM_SetSwitchMask(2, 1);
        m_api->SM_SetNandAddr(addr, bank);
        m_api->SM_DataCompareBuff8(data.size(), bank, true);
        uchar r = m_api->SM_VerData_GetResult();
        m_api->SM_ResetSwitchMask();
        return r;
    }
};

TEST_F(Sm, ConfigurationIsWrittenReadBackAndPrinted) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        uint32_t delay;
        uint32_t busyWait;
        const char* console;
        uint32_t secondStart;
    };
    // The delay is converted at 48 clocks per microsecond, so 5 gives 240. Revision 5 can't apply
    // it: the register stays 0 and a warning is printed. The second bank starts at 0x4000 on
    // 0xF111 and at 0x1000 on the other two.
    for (const Case& c : {Case{0xF111, 6, 5, 240, "*m_SM_BUSYWAIT_REG = #240(clks at 48Mhz)\n", 0x4000},
                          Case{0xF111, 5, 5, 0, "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #5!!!!!\n", 0x4000},
                          Case{0xF110, 3, 0, 0, "NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0\n", 0x1000},
                          Case{0xF112, 2, 0, 0, "NandAPI params: PageSize=2112", 0x1000}}) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.revision));
        StartSm(c.version, c.revision, c.delay);
        EXPECT_EQ(Reg(SM_BUSYWAIT), c.busyWait);
        EXPECT_NE(os::ConsolePeek().find(c.console), std::string::npos) << os::ConsolePeek();
        EXPECT_EQ(Reg(SM_COUNT), 0x315u);
        EXPECT_EQ(Reg(SM_START_ADDR), kPage);
        EXPECT_EQ(m_api->SM_SecondBankStartGet(), c.secondStart);
        EXPECT_EQ(m_api->SM_HalfPageRamOffsetGet(), 0x2400u);
        EXPECT_EQ(m_api->SwitchMaskShadowGet(1), 0xFFu);
    }
    // Width 16 on a revision 3 FPGA: second-bank start 0x800, offset 0x1200.
    StartSm(0xF110, 3);
    NAND_API_PARMS p{kPage, 5, 16, 1, 0, 0};
    m_api->SM_InitNandParameters(&p);
    // Both values are half of those for width 8, 0x1000 and 0x2400, since one element is now two
    // bytes.
    EXPECT_EQ(m_api->SM_SecondBankStartGet(), 0x800u);
    EXPECT_EQ(m_api->SM_HalfPageRamOffsetGet(), 0x1200u);
    EXPECT_EQ(Reg(SM_COUNT), 0x1405u);
    p.DataWidth = 12;
    EXPECT_EQ(Raises([&] { m_api->SM_InitNandParameters(&p); }).text, "unsupported data width");
}

// Program and compare transfers through both page-RAM banks land the page on every
// socket at its own row, and the compare flags the socket whose page differs.
TEST_F(Sm, ProgramAndCompareThroughBothBanks) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        bool bank;
    };
    // Each FPGA runs with both banks on a new board, so a mix-up of the bank offsets can't be
    // hidden by data left over from the other bank.
    for (const Case& c : {Case{0xF110, 3, false}, Case{0xF110, 3, true}, Case{0xF111, 6, false}, Case{0xF111, 6, true},
                          Case{0xF112, 2, false}, Case{0xF112, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.revision) + (c.bank ? " second bank" : ""));
        StartSm(c.version, c.revision);
        const uint32_t rows[4] = {20 * 64 + 1, 21 * 64 + 1, 22 * 64 + 1, 23 * 64 + 1};
        std::vector<uint8_t> data = Pattern(11);
        EXPECT_EQ(ProgramPage(rows, data, c.bank), 0);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(m_sim->Dut(d).PageGet(20 + d, 1), AsPage(data)) << d;
        EXPECT_EQ(VerifyPage(rows, data, c.bank), 0);
        EXPECT_EQ(Reg(SM_BITERR), 0u);
        // DUT3 holds two bits less than the page.
        NandPage worn = AsPage(data);
        worn[77] = static_cast<uint8_t>(worn[77] & ~0x11);
        // Needed only when the byte has neither of the two bits set, as the page would then be
        // unchanged. For this pattern the byte is 0xBC and becomes 0xAC, so one bit differs.
        if (worn[77] == data[77]) worn[77] = static_cast<uint8_t>(worn[77] ^ 0x03);
        m_sim->Dut(2).PageSet(22, 1, worn);
        int bits = __builtin_popcount(static_cast<unsigned>(worn[77] ^ data[77]));
        EXPECT_EQ(VerifyPage(rows, data, c.bank), 0x04);
        // DUT3's count starts at bit 8 of the register; the whole register is compared, so the
        // other DUTs must show no errors.
        EXPECT_EQ(Reg(SM_BITERR), static_cast<uint32_t>(bits) << 8);
        EXPECT_EQ(os::ConsolePeek().find("VerData_GetResult"), std::string::npos);
        ExpectNoProtocolErrors();
    }
}

TEST_F(Sm, InterleavedVerifyComparesTheProgrammedPage) {
    StartSm(0xF111, 6);
    m_api->SM_SetInterleavedVerify(true);
    EXPECT_NE(Reg(SM_COUNT) & 0x20, 0u);
    // The fault changes what DUT2 holds without making the program fail. The program result is
    // therefore 0, and the difference shows only in the verify result, which is there without a
    // separate compare transfer.
    m_sim->Dut(1).AddFault(NandFault{NandFaultKind::BitFlip, 30, 0, 5, 1});
    const uint32_t rows[4] = {30 * 64, 30 * 64, 30 * 64, 30 * 64};
    std::vector<uint8_t> data = Pattern(2);
    EXPECT_EQ(ProgramPage(rows, data, false), 0);
    EXPECT_EQ(m_api->SM_VerData_GetResult(), 0x02);
    m_api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(Reg(SM_COUNT) & 0x20, 0u);
}

TEST_F(Sm, ResultPollsEndAtTheirLimitsWithTheirMessages) {
    struct Case {
        const char* name;
        bool verify;
        std::vector<int> stuckDuts;
        bool misconfigured;
        uchar result;
        const char* console;
        uint64_t reads;
    };
    // The reads show the limits of the two polls: 1000001 for program and 100001 for verify, plus
    // a few fixed ones. A DUT that stays busy sets its bit in both halves, so DUT1 and DUT2 give
    // 0x33 and DUT4 gives 0x88. A state machine that doesn't finish gives 0xFF.
    const Case cases[] = {
        {"program: DUT1 and DUT2 time out", false, {0, 1}, false, 0x33, "ProgData_GetResult: DUT timeout, mask 0x3\n", 1000001 + 2},
        {"program: the state machine never ends", false, {}, true, 0xFF, "ProgData_GetResult: SM timeout\n", 1000001 + 2},
        {"verify: DUT4 times out", true, {3}, false, 0x88, "VerData_GetResult: DUT timeout, mask 0x8\n", 100001 + 4},
        {"verify: the state machine never ends", true, {}, true, 0xFF, "VerData_GetResult: SM timeout\n", 100001 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSm(0xF111, 6);
        for (int d : c.stuckDuts) m_sim->Dut(d).AddFault(NandFault{NandFaultKind::StuckBusy});
        ulong addr[5] = {0, 0, 0, 0, 0};
        std::vector<uint8_t> erased(kPage, 0xFF);
        m_api->CopyData2BRAM(erased.data(), false, kPage);
        m_api->SM_SetSwitchMask(2, 1);
        m_api->SM_SetNandAddr(addr, false);
        if (c.misconfigured) hw::Wr32(m_sim->board.FpgaBase() + SM_COUNT, 0);  // no width: it never finishes
        if (c.verify)
            m_api->SM_DataCompareBuff8(kPage, false, true);
        else
            m_api->SM_DataWriteBuff8(kPage, false);
        // The console and the read count are taken after the transfer has started, so both contain
        // only what the result poll does.
        os::ConsoleTake();
        auto before = m_sim->board.Stats();
        uchar r = c.verify ? m_api->SM_VerData_GetResult() : m_api->SM_ProgData_GetResult();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(m_sim->board.Stats().reads - before.reads, c.reads);
        EXPECT_EQ(os::ConsoleTake(), c.console);
        // The reset pulse cleared the time-out.
        EXPECT_EQ(Reg(SM_CTRL) & 0xFF, 0u);
        m_sim->fpga.ClearProtocolErrors();
    }
}

// The delay before busy polling holds the state machine back: one longer than the result
// poll makes the poll end with the state machine still busy; on revision 5 it is not applied.
TEST_F(Sm, TheBusyPollDelayIsAppliedOnlyWhereItIsSupported) {
    struct Case {
        uint8_t revision;
        uchar result;
    };
    // The same delay is asked for on both revisions. Revision 6 applies it and the poll gives up
    // with 0xFF; revision 5 leaves it out and the page programs normally.
    for (const Case& c : {Case{6, 0xFF}, Case{5, 0x00}}) {
        SCOPED_TRACE(static_cast<int>(c.revision));
        StartSm(0xF111, c.revision, 200000);
        const uint32_t rows[4] = {64, 64, 64, 64};
        std::vector<uint8_t> data = Pattern(6);
        EXPECT_EQ(ProgramPage(rows, data, false), c.result);
        m_sim->fpga.ClearProtocolErrors();
    }
}

TEST_F(Sm, ProgramFailOnOneSocketIsThatDutsResult) {
    StartSm(0xF111, 6);
    m_sim->Dut(1).AddFault(NandFault{NandFaultKind::ProgramFail, 40, 2});
    const uint32_t rows[4] = {40 * 64 + 2, 40 * 64 + 2, 40 * 64 + 2, 40 * 64 + 2};
    std::vector<uint8_t> data = Pattern(3);
    // Only the faulty device reports the failure and keeps its page erased. The page was still
    // programmed on DUT1, so one socket's failure doesn't end the transfer for the others.
    EXPECT_EQ(ProgramPage(rows, data, true), 0x22);
    EXPECT_TRUE(m_sim->Dut(1).PageErased(40, 2));
    EXPECT_EQ(m_sim->Dut(0).PageGet(40, 2), AsPage(data));
}

TEST_F(Sm, AForgottenSwitchMaskLeavesTheDevicesUnprogrammed) {
    StartSm(0xF111, 6);
    const uint32_t rows[4] = {64, 64, 64, 64};
    std::vector<uint8_t> data = Pattern(4);
    ulong addr[5];
    AddrWords(rows, addr);
    // The same steps as ProgramPage() but for the switch mask. The result isn't looked at: the
    // mistake is recognised by the erased pages and by the one protocol error the FPGA records.
    m_api->CopyData2BRAM(data.data(), false, data.size());
    m_api->SM_SetNandAddr(addr, false);
    m_api->SM_DataWriteBuff8(data.size(), false);
    m_api->SM_ProgData_GetResult();
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(m_sim->Dut(d).PageErased(1, 0)) << d;
    ASSERT_EQ(m_sim->fpga.ProtocolErrors().size(), 1u);
}

TEST_F(Sm, ClearHoldsTheResetForATickAndChecksEachResult) {
    struct Case {
        const char* name;
        uint32_t reg;
        int bit;
        const char* text;
    };
    for (const Case& c : {Case{"busy", SM_CTRL, 0, "Clear: SM busy fail"}, Case{"reset", SM_CTRL, 17, "Clear: SM reset failed"},
                          Case{"compare", SM_COMP_Q, 2, "Clear: Compare result reset failed"},
                          Case{"bit error", SM_BITERR, 9, "Clear: BitError result reset failed"}}) {
        SCOPED_TRACE(c.name);
        StartSm(0xF111, 6);
        // The first call has to succeed, so that the error of the second comes from the bit stuck
        // in between. Each row sticks a bit in another register, which is how every check in
        // SM_Clear() is reached with its own text.
        m_api->SM_Clear();
        EXPECT_EQ(Reg(SM_CTRL), 0u);
        EXPECT_EQ(Reg(SM_START_ADDR), 0u);
        m_sim->fpga.StickBit(c.reg, c.bit, true);
        auto e = Raises([&] { m_api->SM_Clear(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST_F(Sm, SetFPGADefaultsClearsTheRegistersOrReportsTheOneThatStays) {
    StartSm(0xF111, 6);
    // Puts values into the switch mask registers, so that finding them 0 afterwards proves they
    // were cleared.
    m_api->SM_SetSwitchMask(2, 1);
    m_api->SetFPGADefaults();
    for (uint32_t r : {SM_COUNT, SM_START_ADDR, SM_SWITCH_MASK1, SM_SWITCH_MASK2, SM_SWITCH_MASK3, PIN_SELECT})
        EXPECT_EQ(Reg(r), 0u) << r;
    m_sim->fpga.StickBit(SM_SWITCH_MASK3, 30, true);
    auto e = Raises([&] { m_api->SetFPGADefaults(); });
    EXPECT_EQ(e.text, "SetFPGADefaults: Register reset fail");
}

TEST_F(Sm, SwitchMaskArgumentsOutsideTheirChoicesAreAssertions) {
    StartSm(0xF111, 6);
    // The pair 2, 1 is what the transfers in these tests use; here each argument in turn is given
    // a value that is refused.
    EXPECT_EQ(Raises([&] { m_api->SM_SetSwitchMask(1, 1); }).text, "assert failed: false");
    EXPECT_EQ(Raises([&] { m_api->SM_SetSwitchMask(2, 2); }).text, "assert failed: false");
    // Pin 99 has no external group, so the call fails instead of changing some other group's bits.
    EXPECT_EQ(Raises([&] { m_api->ExtPinSet(static_cast<PIN_NAME_E>(99), PIN_HIGH, 1); }).code, 39u);
    m_api->ExtPinEnable(true);
    EXPECT_EQ(Reg(EXT_PIN), 0xFFFFFFu);  // every group this adapter has (bits 2-6 and 15)
    m_api->ExtPinSet(static_cast<PIN_NAME_E>(226), PIN_LOW, 0x5);
    // Each group has four bits, one per DUT. Pin 226 is the group at bit 4, and 0x5 takes DUT1 and
    // DUT3 low, leaving 0xFFFFAF.
    EXPECT_EQ(Reg(EXT_PIN), 0xFFFFFFu & ~(0x5u << 4));
    m_sim->fpga.SetExtPinCaps(1u << 3);
    m_api->ExtPinEnable(true);
    // The adapter now offers a single group, so only four bits are set.
    EXPECT_EQ(Reg(EXT_PIN), 0xFu);
    m_api->ExtPinEnable(false);
    EXPECT_EQ(Reg(MODE, 2) & 0x4000, 0u);
    Start(0xF111, 4, true);
    EXPECT_EQ(Raises([&] { m_api->ExtPinEnable(true); }).text, "assert failed: IsDUTSpecificCESupported()==true");
}

// ------------------------------------------------------------------ self tests

TEST_F(Api, SelfTestsFindEachInjectedFpgaFault) {
    struct Case {
        const char* name;
        uint16_t version;
        uint8_t revision;
        uint32_t offset;
        int bit;
        bool value;
        const char* text;
    };
    const Case cases[] = {
        {"count register bit 3 stuck at 1", 0xF111, 6, SM_COUNT, 3, true, "FPGARegisterTest failed - code 100\n"},
        {"switch mask 2 bit 5 stuck at 0", 0xF111, 6, SM_SWITCH_MASK2, 5, false, "FPGARegisterTest failed - code 401\n"},
        {"address word 5 bit 31 stuck at 1", 0xF110, 3, SM_ADDR + 16, 31, true, "FPGARegisterTest failed - code 1200\n"},
        {"page-RAM offset bit 0 stuck at 1 (Turbo-Lane)", 0xF112, 2, BRAM_OFFSET, 0, true, "FPGARegisterTest failed - code 800\n"},
        {"first bank cell stuck at 0", 0xF111, 6, BRAM1 + 0x800, 7, false, "Reset to solve: BRAM failed - code 1"},
        {"second bank cell stuck at 1", 0xF110, 4, BRAM3 + 0x1FFC, 0, true, "Reset to solve: BRAM failed - code 1"},
        {"Turbo-Lane page RAM cell stuck at 1", 0xF112, 2, TL_BRAM1 + 0x4000, 12, true, "Reset to solve: BRAM failed - code 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.version, c.revision);
        EXPECT_TRUE(m_api->SpeedUpInstalled());
        // The first start ran without a fault and passed. The bit is stuck only afterwards, so the
        // second Initialize() is the one whose self test must find it.
        m_sim->fpga.StickBit(c.offset, c.bit, c.value);
        // Registers the test touches keep their values.
        hw::Wr32(m_sim->board.FpgaBase() + SM_SWITCH_MASK1, 0xFF);
        auto e = Raises([&] { m_api->Initialize(m_host.get(), true); });
        EXPECT_EQ(e.code, 32u);
        // A stuck RAM bit shows in the pattern pass or in its complement, as the pattern has it.
        if (std::string(c.text).find("BRAM") != std::string::npos)
            EXPECT_THAT(e.text, ::testing::AnyOf(std::string(c.text), std::string("Reset to solve: BRAM failed - code 2")));
        else
            EXPECT_EQ(e.text, c.text);
        // The stuck bit has to go before the checks, or it would show in the values read back. The
        // page RAM must be 0 here too, although the self test failed.
        m_sim->fpga.ClearStuckBits();
        EXPECT_EQ(Reg(SM_SWITCH_MASK1), 0xFFu);
        uint32_t base = c.version == 0xF112 ? TL_BRAM1 : BRAM1;
        for (uint32_t o = 0; o < 0x2000; o += 0x100) EXPECT_EQ(Reg(base + o), 0u) << o;
    }
}

// ------------------------------------------------------------------ Turbo-Lane

// One page as the engine streams it: into `half`, then the state machine from there.
int StreamPage(NANDHardwareAPI& api, ulong addr[5], int half, ulong words, bool program) {
    // The number of the half serves both the stream and the state machine's bank, so the transfer
    // uses the page just streamed. The caller still has to fetch the result and reset the switch
    // mask.
    api.TL_MS_Start(half, words);
    int r = api.TL_MS_Wait();
    // From 2 upwards the wait has failed and the state machine isn't started. A 1 only means that
    // the stream has ended: the page RAM was filled with erased bytes, so the transfer still goes
    // ahead.
    if (r >= 2) return r;
    api.SM_SetSwitchMask(2, 1);
    api.SM_SetNandAddr(addr, half != 0);
    if (program)
        api.SM_DataWriteBuff8(words, half != 0);
    else
        api.SM_DataCompareBuff8(words, half != 0, true);
    return r;
}

TEST_F(Sm, TurboLaneStreamsAnImageOntoTheSocketsAndVerifiesIt) {
    StartSm(0xF112, 2);
    const uint32_t pages = 6;
    std::vector<uint8_t> image;
    for (uint32_t p = 0; p < pages; ++p) {
        auto pg = Pattern(100 + p);
        image.insert(image.end(), pg.begin(), pg.end());
    }
    m_host->SetImage(image);
    m_api->TL_Reset();
    EXPECT_EQ(m_api->TL_MS_SizeGet(), image.size());
    m_api->TL_MS_Seek(0);
    for (uint32_t p = 0; p < pages; ++p) {
        uint32_t rows[4];
        for (int d = 0; d < 4; ++d) rows[d] = (50 + static_cast<uint32_t>(d)) * 64 + p;
        ulong addr[5];
        AddrWords(rows, addr);
        // Even pages use the first half and odd pages the second, so both are exercised within one
        // stream.
        EXPECT_EQ(StreamPage(*m_api, addr, static_cast<int>(p & 1), kPage, true), 0);
        EXPECT_EQ(m_api->SM_ProgData_GetResult(), 0);
        m_api->SM_ResetSwitchMask();
    }
    // Six pages of 2112 bytes put the position at 12672, the end of the image.
    EXPECT_EQ(m_api->TL_MS_PositionGet(), image.size());
    for (int d = 0; d < 4; ++d)
        for (uint32_t p = 0; p < pages; ++p)
            EXPECT_EQ(m_sim->Dut(d).PageGet(50 + static_cast<uint32_t>(d), p), AsPage(Pattern(100 + p))) << d << "/" << p;
    // Verify: the same stream again; DUT1's page 4 has lost a bit.
    NandPage worn = AsPage(Pattern(104));
    worn[3] = static_cast<uint8_t>(worn[3] ^ 0x01);
    m_sim->Dut(0).PageSet(50, 4, worn);
    // Programming has used up the stream, so it is wound back for the verify pass.
    m_api->TL_MS_Seek(0);
    uchar fails = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        uint32_t rows[4];
        for (int d = 0; d < 4; ++d) rows[d] = (50 + static_cast<uint32_t>(d)) * 64 + p;
        ulong addr[5];
        AddrWords(rows, addr);
        EXPECT_EQ(StreamPage(*m_api, addr, static_cast<int>(p & 1), kPage, false), 0);
        uchar r = m_api->SM_VerData_GetResult();
        m_api->SM_ResetSwitchMask();
        if (p == 4) {
            EXPECT_EQ(r, 0x01);
        }
        // Collects the flags of all pages. The sum being 0x01 shows that no DUT but the first was
        // flagged on any page.
        fails = static_cast<uchar>(fails | r);
    }
    EXPECT_EQ(fails, 0x01);
    // Past the stream's end the page RAM fills with erased bytes and the stream says so.
    ulong addr[5] = {};
    // The stream is at its end and isn't wound back, so the wait returns 1. The result and the
    // mask are still handled as for a normal page, since the transfer was started.
    EXPECT_EQ(StreamPage(*m_api, addr, 0, kPage, true), 1);
    m_api->SM_ProgData_GetResult();
    m_api->SM_ResetSwitchMask();
    ExpectNoProtocolErrors();
    m_api->TL_Reset();
    EXPECT_EQ(m_api->TL_MS_PositionGet(), 0u);
}

TEST_F(Sm, TurboLaneResetDoesNothingWithoutTurboLane) {
    StartSm(0xF111, 6);
    // The reset may be called on any FPGA and simply returns here, while a seek without Turbo-Lane
    // is an error.
    m_api->TL_Reset();
    EXPECT_EQ(Raises([&] { m_api->TL_MS_Seek(0); }).code, 33u);
    ExpectNoProtocolErrors();
}

}  // namespace
