/*
 * Checks a simulated programmer's FPGA by reading and writing its registers over the board's bus
 * and watching what arrives at the four NAND sockets behind it. Cycles get through only when the
 * sockets have power and the pins are set up; NAND_CTRL then decides whether a write to GANG_SKT
 * is a command, an address or data. Errors are kept in two places: the FPGA records misuse of its
 * registers, and each device records bad cycles that reached it. The last test also uses the Turbo
 * Lane window, whose stream shares the page RAM with the state machine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/FpgaMap.h"
#include "board/SimProgrammer.h"

namespace {

using namespace board::fpga;
using board::NandFault;
using board::NandFaultKind;

class Fpga : public ::testing::Test {
protected:
    // Must be called before any other helper, as m_sim is empty until then. It may be called again
    // in one test to change to another FPGA.
    void Make(uint16_t version, uint8_t revision) {
        // Destroys the old simulator before the new one is built; assignment alone would have both
        // alive for a moment.
        m_sim.reset();
        m_sim = std::make_unique<board::SimProgrammer>(version, revision);
        // The sockets need both the supply and the socket power; with either one off the devices
        // do not answer.
        m_sim->fpga.Supply(1, 330);
        m_sim->fpga.DutPower(1);
    }
    // Offsets count from the FPGA's base and the width is given in bytes. The Turbo Lane helpers
    // below use a base of their own and 4-byte accesses.
    uint32_t Rd(uint32_t off, int bytes) { return m_sim->board.Access(m_sim->board.FpgaBase() + off, bytes, false, 0); }
    void Wr(uint32_t off, int bytes, uint32_t v) { m_sim->board.Access(m_sim->board.FpgaBase() + off, bytes, true, v); }
    uint32_t TlRd(uint32_t off) { return m_sim->board.Access(board::kTurboLaneBase + off, 4, false, 0); }
    void TlWr(uint32_t off, uint32_t v) { m_sim->board.Access(board::kTurboLaneBase + off, 4, true, v); }
    // FPGA pin mode with every socket in the gang.
    void FpgaPins() {
        // Bit 0x10 lets direct cycles through to the sockets: with 0x0100 alone they are blocked.
        Wr(PIN_MODE, 2, 0x0110);
        Wr(PIN_CFG, 4, 0x3F);
        Wr(SOCKET_CTRL, 2, 0xF000);
    }
    std::unique_ptr<board::SimProgrammer> m_sim;
};

TEST_F(Fpga, VersionWordShowsVersionAndRevisionAtResourceTwelve) {
    Make(0xF111, 6);
    EXPECT_EQ(board::FpgaResourceOffset(12), static_cast<int32_t>(VERSION));
    // The revision is in the top byte and the version in the low 16 bits, so 0xF111 revision 6
    // reads 0x0600F111.
    EXPECT_EQ(Rd(VERSION, 4), 0x0600F111u);
    m_sim->fpga.SetVersion(0xF112, 2);
    EXPECT_EQ(Rd(VERSION, 4), 0x0200F112u);
    // The register is read-only; the write changes nothing.
    Wr(VERSION, 4, 0);
    EXPECT_EQ(Rd(VERSION, 4), 0x0200F112u);
}

TEST_F(Fpga, StateMachineRegistersExistOnlyOnTheAcceleratedFpgas) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        bool sm;
        bool tl;
    };
    for (const Case& c : {Case{0x0100, 0, false, false}, Case{0xF019, 0, false, false},
                          Case{0xF110, 3, true, false}, Case{0xF112, 2, true, true}}) {
        SCOPED_TRACE(c.version);
        Make(c.version, c.revision);
        Wr(SM_SWITCH_MASK1, 4, 0x12345678);
        Wr(TL_MS_BRAM_ADDR, 4, 0x100);
        EXPECT_EQ(Rd(SM_SWITCH_MASK1, 4), c.sm ? 0x12345678u : 0u);
        EXPECT_EQ(Rd(TL_MS_BRAM_ADDR, 4), c.tl ? 0x100u : 0u);
        // Each missing register gives one error for the write and one for the read. Version 0x0100
        // lacks both and gives 4, 0xF110 lacks one and gives 2, 0xF112 gives none.
        std::size_t expectErrors = (c.sm ? 0u : 2u) + (c.tl ? 0u : 2u);
        EXPECT_EQ(m_sim->fpga.ProtocolErrors().size(), expectErrors);
        Wr(PIN_SELECT, 4, 0);  // cleared by every pin set-up, whatever the FPGA
        EXPECT_EQ(m_sim->fpga.ProtocolErrors().size(), expectErrors);
    }
}

TEST_F(Fpga, GangCyclesReachTheSelectedSocketsAndGangReadsFlagEachDut) {
    Make(0x0100, 0);
    FpgaPins();
    // The wrong byte is the first ID byte of index 1, which the later comments call DUT2.
    m_sim->Dut(1).AddFault(NandFault{NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 0, 0, 0x2C});
    Wr(NAND_CTRL, 4, 0x4 | 0x10);  // DUT3 deselected, CLE
    Wr(GANG_SKT, 2, 0x90);
    Wr(NAND_CTRL, 4, 0x4 | 0x20);  // ALE
    Wr(GANG_SKT, 2, 0x00);
    Wr(NAND_CTRL, 4, 0x4);
    Wr(COMPARE, 2, 0x01);
    // Bits set in the mask are ignored, so 0xFF00 compares the low byte only.
    Wr(COMPARE_MASK, 2, 0xFF00);
    // The read clocks one byte out of each selected device and returns one bit per device that
    // differs: index 1 gives 0x2.
    EXPECT_EQ(Rd(GANG_SKT, 2), 0x2u);  // DUT2 differs
    // These registers hold what the gang read fetched, two bytes apart for each device. Reading
    // them clocks nothing, so the next gang read gets the second ID byte.
    EXPECT_EQ(Rd(DUT_READ1, 2), 0x01u);
    EXPECT_EQ(Rd(DUT_READ1 + 2, 2), 0x2Cu);
    EXPECT_EQ(Rd(DUT_READ1 + 4, 2), 0u);  // not selected: nothing read
    EXPECT_EQ(m_sim->Dut(2).Counters().commands.count(0x90), 0u);
    Wr(COMPARE, 2, 0xDC);
    EXPECT_EQ(Rd(GANG_SKT, 2), 0x0u);  // second ID byte matches on all selected
    // The mask hides differences in masked bits.
    Wr(COMPARE, 2, 0x98);
    // The third ID byte is 0x90. It differs from 0x98 only in bit 0x08, which this mask hides.
    Wr(COMPARE_MASK, 2, 0xFF08);
    EXPECT_EQ(Rd(GANG_SKT, 2), 0x0u);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(m_sim->Dut(d).ProtocolErrors().empty()) << d;
    EXPECT_TRUE(m_sim->fpga.ProtocolErrors().empty());
}

// With the pin mode's per-socket compare a gang read compares each DUT with its own data
// register: the compare of per-socket expected data.
TEST_F(Fpga, PerSocketCompareFlagsTheDutsThatDifferFromTheirOwnDataRegister) {
    Make(0x0100, 0);
    FpgaPins();
    m_sim->Dut(1).AddFault(NandFault{NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 0, 0, 0x2C});
    Wr(NAND_CTRL, 4, 0x10);  // CLE
    Wr(GANG_SKT, 2, 0x90);
    Wr(NAND_CTRL, 4, 0x20);  // ALE
    Wr(GANG_SKT, 2, 0x00);
    Wr(NAND_CTRL, 4, 0);
    // Against this common value index 1 would be flagged, giving 0x2; the result below shows that
    // it is not used.
    Wr(COMPARE, 2, 0x01);
    Wr(COMPARE_MASK, 2, 0xFF00);
    // Expected per DUT: DUT 1 (0x2C) and DUT 3 (0x77, wrong) against maker bytes 0x01.
    const uint16_t own[4] = {0x01, 0x2C, 0x77, 0x01};
    for (uint32_t d = 0; d < 4; ++d) Wr(DUT_DATA1 + 2 * d, 2, own[d]);
    // Adding bit 0x08 to the pin mode turns on the compare with each device's own register.
    Wr(PIN_MODE, 2, 0x0118);
    // Index 1 returns the 0x2C expected of it. Index 2 returns 0x01 against 0x77, so only bit 2 is
    // set.
    EXPECT_EQ(Rd(GANG_SKT, 2), 0x4u);
    Wr(PIN_MODE, 2, 0x0110);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(m_sim->Dut(d).ProtocolErrors().empty()) << d;
    EXPECT_TRUE(m_sim->fpga.ProtocolErrors().empty());
}

TEST_F(Fpga, CyclesDoNotReachTheSocketsWhenThePinsAreNotSetUp) {
    struct Case {
        const char* name;
        uint16_t pinMode;
        uint32_t pinCfg;
        uint32_t switchMask2;
    };
    for (const Case& c : {Case{"no legacy mode", 0x0100, 0x3F, 0}, Case{"no pin configuration", 0x0110, 0x0F, 0},
                          Case{"pins switched to the state machine", 0x0110, 0x3F, 0xF0}}) {
        SCOPED_TRACE(c.name);
        // This version has the state machine registers, so writing SM_SWITCH_MASK2 adds no error
        // of its own.
        Make(0xF110, 4);
        Wr(PIN_MODE, 2, c.pinMode);
        Wr(PIN_CFG, 4, c.pinCfg);
        Wr(SM_SWITCH_MASK2, 4, c.switchMask2);
        Wr(SOCKET_CTRL, 2, 0xF000);
        Wr(NAND_CTRL, 4, 0x10);
        Wr(GANG_SKT, 2, 0xFF);
        EXPECT_EQ(m_sim->Dut(0).Counters().commands.count(0xFF), 0u);
        // The one error comes from the blocked cycle; the set-up writes give none.
        EXPECT_EQ(m_sim->fpga.ProtocolErrors().size(), 1u);
    }
}

TEST_F(Fpga, UnpoweredSocketsAnswerNothingAndPowerOnResetsTheirBusState) {
    Make(0x0100, 0);
    FpgaPins();
    m_sim->fpga.DutPower(0);
    Wr(NAND_CTRL, 4, 0x10);
    Wr(GANG_SKT, 2, 0x90);
    EXPECT_EQ(m_sim->Dut(0).Counters().commands.count(0x90), 0u);
    m_sim->fpga.DutPower(1);
    // NAND_CTRL still holds CLE from above, so this is a command cycle.
    Wr(GANG_SKT, 2, 0x80);  // a program started, then the power goes
    m_sim->fpga.DutPower(0);
    m_sim->fpga.DutPower(1);
    Wr(NAND_CTRL, 4, 0x0);
    Wr(GANG_SKT, 2, 0x12);  // data input after power-on: no program is open
    // Had the program stayed open across the power cycle, 0x12 would have been taken as its data
    // without an error.
    EXPECT_EQ(m_sim->Dut(0).ProtocolErrors().size(), 1u);
    m_sim->fpga.Supply(1, 0);  // socket power on, core supply off: nothing answers
    EXPECT_FALSE(m_sim->fpga.Powered());
    Wr(GANG_SKT, 2, 0x12);
    // Still one error: the write never reached the device, which would have recorded a second.
    EXPECT_EQ(m_sim->Dut(0).ProtocolErrors().size(), 1u);
}

TEST_F(Fpga, SingleSocketReadReadsTheDutTheSocketControlSelects) {
    Make(0x0100, 0);
    FpgaPins();
    m_sim->Dut(2).AddFault(NandFault{NandFaultKind::WrongId, board::kAnyBlock, board::kAnyPage, 0, 0, 0x77});
    Wr(NAND_CTRL, 4, 0x10);
    Wr(GANG_SKT, 2, 0x90);
    Wr(NAND_CTRL, 4, 0x20);
    Wr(GANG_SKT, 2, 0x00);
    Wr(NAND_CTRL, 4, 0x0);
    Wr(MODE, 2, 0x0200);
    // The socket number sits at bit 8, here 2. The command and address before this went to all
    // sockets.
    Wr(SOCKET_CTRL, 2, static_cast<uint16_t>(0x4000 | (2 << 8)));
    EXPECT_EQ(Rd(SINGLE_SKT, 2), 0x77u);
    // The other sockets get no read cycle, so their position in the ID does not move.
    EXPECT_EQ(m_sim->Dut(0).Counters().dataOut, 0u);
}

TEST_F(Fpga, StuckBitKnobsHoldARegisterBitOrAPageRamBit) {
    Make(0xF111, 5);
    m_sim->fpga.StickBit(SM_SWITCH_MASK2, 5, true);
    m_sim->fpga.StickBit(BRAM3 + 0x40, 31, false);
    Wr(SM_SWITCH_MASK2, 4, 0);
    // Zero was written, but bit 5 is held high, so 0x20 is read.
    EXPECT_EQ(Rd(SM_SWITCH_MASK2, 4), 0x20u);
    Wr(BRAM3 + 0x40, 4, 0xFFFFFFFF);
    EXPECT_EQ(Rd(BRAM3 + 0x40, 4), 0x7FFFFFFFu);
    m_sim->fpga.ClearStuckBits();
    // No new write is needed: the stuck bit changed only what was read, and the stored word still
    // has all bits set.
    EXPECT_EQ(Rd(BRAM3 + 0x40, 4), 0xFFFFFFFFu);
}

TEST_F(Fpga, TurboLaneStreamFillsThePageRamThatBothWindowsShowBesideTheStateMachine) {
    Make(0xF112, 2);
    std::vector<uint8_t> medium(5000);
    for (std::size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<uint8_t>(i * 3);
    // The board is given a pointer to this local vector, so it is taken away again at the end,
    // before the vector is destroyed.
    m_sim->board.SetMassStorage(&medium);
    namespace tl = board::tl;
    EXPECT_EQ(TlRd(tl::MS_SIZE_LO), 5000u);
    // Asks for 2112 bytes from position 4000 of 5000, so that the medium runs out after 1000.
    TlWr(tl::MS_POS_LO, 4000);
    TlWr(tl::MS_LEN, 2112);
    Wr(TL_MS_BRAM_ADDR, 4, 0x2400);
    TlWr(tl::MS_CTRL, 0x1);
    EXPECT_NE(TlRd(tl::MS_CTRL) & 0x100, 0u);  // busy while the bytes stream in
    // The loop has no time step of its own; the register reads must move the transfer on.
    while ((TlRd(tl::MS_CTRL) & 0x100) != 0) {
    }
    uint32_t s = TlRd(tl::MS_CTRL);
    EXPECT_NE(s & 0x200, 0u);
    EXPECT_NE(s & 0x400, 0u);  // the medium ended after 1000 bytes
    EXPECT_EQ(TlRd(tl::MS_DONE_BYTES), 1000u);
    // The position advances by the bytes delivered, not by the length asked for.
    EXPECT_EQ(TlRd(tl::MS_POS_LO), 5000u);
    // The first byte of the stream goes in the top of the word. Bytes 4000 to 4003 are E0, E3, E6
    // and E9, so the word is 0xE0E3E6E9.
    uint32_t w = Rd(TL_BRAM3, 4);
    EXPECT_EQ(w, (uint32_t(medium[4000]) << 24) | (uint32_t(medium[4001]) << 16) | (uint32_t(medium[4002]) << 8) |
                     medium[4003]);
    EXPECT_EQ(TlRd(tl::PAGE_RAM + 0x2400), w);
    // Past the 1000 bytes delivered the page RAM reads 0xFF, like an erased page.
    EXPECT_EQ(Rd(TL_BRAM3 + 1000, 4), 0xFFFFFFFFu);
    // While the state machine programs from the first half, the stream may fill the
    // second but not the first.
    FpgaPins();
    Wr(SM_COUNT, 4, 0x0305);
    Wr(SM_START_ADDR, 4, 2112);
    Wr(SM_SWITCH_MASK1, 4, 0xFF);
    Wr(BRAM_OFFSET, 4, 0);
    // The top bit gives the page RAM to the state machine. The stream starts below write it again
    // so as not to take the RAM back.
    TlWr(tl::MS_CTRL, 0x80000000u);
    Wr(SM_CTRL, 4, 0x20000 | 0x100);
    // The refusal checked next only means something while the state machine is running, so the
    // test stops here if it is not.
    ASSERT_NE(Rd(SM_CTRL, 4) & 1, 0u);
    m_sim->fpga.ClearProtocolErrors();
    TlWr(tl::MS_POS_LO, 0);
    Wr(TL_MS_BRAM_ADDR, 4, 0);
    TlWr(tl::MS_CTRL, 0x80000001u);
    // Address 0 is in the half being programmed from, so the start is refused with bit 0x800 and
    // one FPGA error.
    EXPECT_NE(TlRd(tl::MS_CTRL) & 0x800, 0u);
    EXPECT_EQ(m_sim->fpga.ProtocolErrors().size(), 1u);
    Wr(TL_MS_BRAM_ADDR, 4, 0x2400);
    TlWr(tl::MS_CTRL, 0x80000001u);
    // The accepted start clears the refusal bit, and the error count stays at one.
    EXPECT_EQ(TlRd(tl::MS_CTRL) & 0x800, 0u);
    EXPECT_EQ(TlRd(tl::MS_CTRL) & 0xC0000000u, 0x80000000u);  // the state machine keeps the page RAM
    EXPECT_EQ(m_sim->fpga.ProtocolErrors().size(), 1u);
    m_sim->board.SetMassStorage(nullptr);
}

}  // namespace
