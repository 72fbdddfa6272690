/*
 * Drives up to four NAND devices at once through an FPGA. Initialize must come first: it collects
 * register addresses from the host, reads the FPGA version and decides whether the state machine
 * may be used; HostReady reports calls made too early. Without the state machine, commands,
 * addresses, data and compares are single bus cycles on the gang port. With it, a page goes into
 * page RAM, a start call launches the transfer and a GetResult call polls for its end. On version
 * 0xF112 a stream engine can fill one half of the page RAM while the other is in use.
 */
#include "nand/NANDAPI.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "NANDAPI";

// Offsets in the FPGA register window, from its 64-KB base B.
constexpr uint32_t SM_CTRL = 0x80, SM_COUNT = 0x84, SM_START_ADDR = 0x88, SM_COMP_Q = 0x8C, SM_SWITCH_MASK1 = 0x90,
                   SM_SWITCH_MASK2 = 0x94, SM_SWITCH_MASK3 = 0x98, PIN_SELECT = 0xA0, SM_BITERR = 0xA4,
                   EXT_PIN = 0xA8, SM_BUSYWAIT = 0xAC, BRAM_OFFSET = 0xB0, TL_MS_BRAM_ADDR = 0x250;
constexpr uint32_t BRAM1 = 0x10000, SM_ADDR = 0x12000, BRAM3 = 0x14000, TL_BRAM1 = 0x18000;
constexpr uint32_t kBankBytes = 0x2000;
// A set is five 32-bit words, 0x14 bytes, so a second set 0x20 further on does not touch the
// first.
constexpr uint32_t kSecondAddrSet = 0x20;

// Fixed addresses outside the window.
constexpr hw::BusAddr kTlMsCtrl = 0xFA800218;
constexpr hw::BusAddr kTlRegs[8] = {0xFA800224, 0xFA800228, 0xFA800230, 0xFA800234,
                                    0xFA80023C, 0xFA800240, 0xFA800248, 0xFA80024C};
// These are indexes into kTlRegs, so the order here and the order of the addresses there must
// change together.
enum { TL_POS_LO, TL_POS_HI, TL_LEN, TL_DONE_BYTES, TL_SIZE_LO, TL_SIZE_HI, TL_XFERS, TL_ID };
constexpr hw::BusAddr kTlPageRam = 0xFA824000;
constexpr hw::BusAddr kTickCounter = 0xFA20099C;

// Control bits.
constexpr uint32_t CTRL_BUSY = 0x1, CTRL_PROGRAM = 0x100, CTRL_COMPARE1 = 0x200, CTRL_COMPARE2 = 0x400,
                   CTRL_RESET = 0x10000, CTRL_INPUT_SEL = 0x20000;
constexpr uint32_t COUNT_INTERLEAVED = 0x20;
constexpr uint32_t XFER_SECOND_BANK = 0x20000000;
constexpr uint32_t TL_START = 0x1, TL_RESET = 0x2, TL_BUSY = 0x100, TL_SHORT = 0x400, TL_ERROR = 0x800,
                   TL_MUX = 0xC0000000u, TL_MUX_SM = 0x80000000u;
constexpr uint16_t PIN_MODE_FPGA = 0x100;
constexpr uint16_t EXT_PIN_ON = 0x4000;
constexpr uint32_t CTRL_DATA_STROBE = 0x40;

// Poll limits: reads beyond the first one.
constexpr unsigned long kProgPollExtra = 1000000;
constexpr unsigned long kVerPollExtra = 100000;
constexpr unsigned long kStreamPollReads = 750000;
// The tick counter advances once a microsecond; a counter that never moves must not hang.
constexpr unsigned long kTickPollReads = 1000000;

int BitCount(uint32_t v) {
    // v & (v - 1) removes the lowest set bit, so the loop runs once per set bit: 0xB, 0xA, 0x8, 0
    // counts 3.
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

NANDHardwareAPI::NANDHardwareAPI() = default;

// Restoring the hardware reports through the host, whose error operation raises.
NANDHardwareAPI::~NANDHardwareAPI() noexcept(false) { RestoreHWDefaults(); }

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The object lives in a buffer taken from LM_Phapi, not on the heap, so it must be ended with
    // DeleteObj and not with delete. Null means there was no buffer.
    void* mem = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (mem == nullptr) return nullptr;
    return new (mem) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
    // The buffer block is popped even when restoring the hardware raises an error.
    struct Pop {
        void* p;
        ~Pop() { LM_Phapi::AlignedBufFree(p); }
    } pop{this};
    // Pop holds its own copy of the address, so giving the buffer back reads nothing from the
    // object that has just ended. Nothing after this call may use a member.
    this->~NANDHardwareAPI();
}

void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    // Before Initialize there is no host to raise the error, so it goes to ExcErrorMsg. Several
    // callers return right after this call so that they stop even if the error operation comes
    // back.
    if (m_api_p != nullptr)
        m_api_p->ExceptionThrow(code, line, file, text);
    else
        ExcErrorMsg(static_cast<int>(code), line, file, text);
}

// Every operation but Initialize needs the host's registers; before them it is an error,
// not a bus cycle at address 0.
bool NANDHardwareAPI::HostReady() {
    if (m_api_p != nullptr) return true;
    ExcErrorMsg(32, __LINE__, kFile, "NANDHardwareAPI used before Initialize");
    return false;
}

// ------------------------------------------------------------------ set-up

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool fpgaPins) {
    // Stored ahead of everything else because ClassifyVersion and the self tests report through
    // it. A null interface is stored too, so after the early return HostReady refuses further work
    // and the destructor leaves the hardware alone.
    m_api_p = api;
    m_bFpgaPins = fpgaPins;
    if (api == nullptr) return 1;

    m_SingleSkt_p = api->SingleSktBaseAddrGet();
    m_GangSkt_p = api->GangSktBaseAddrGet();
    m_Compare_p = api->Aux2AddrGet();
    m_CtrlReg_p = api->ResourceAddrGet(4);
    for (int d = 0; d < 4; ++d) m_DutData_p[d] = api->ResourceAddrGet(d);
    // The per-socket read registers are resources 13 to 16, apart from the data registers 0 to 3
    // used for writing.
    for (int d = 0; d < 4; ++d) m_DutRead_p[d] = api->ResourceAddrGet(13 + d);
    m_DutDataEnable_p = api->ResourceAddrGet(7);
    m_PinModeReg_p = api->ResourceAddrGet(26);
    m_PinRouteReg_p = api->ResourceAddrGet(21);
    m_PinCfgReg_p = api->ResourceAddrGet(8);
    m_PinCfg2Reg_p = api->ResourceAddrGet(9);
    m_ExtPinCapReg_p = api->ResourceAddrGet(5);

    // Clearing the low sixteen bits of the control register's address gives the window base: a
    // register at 0x12340010 would give 0x12340000, and SM_CTRL would then be at 0x12340080.
    hw::BusAddr b = m_CtrlReg_p & 0xFFFF0000u;
    m_SM_CTRL_REG = b + SM_CTRL;
    m_SM_COUNT_REG = b + SM_COUNT;
    m_SM_START_ADDR_REG = b + SM_START_ADDR;
    m_SM_COMP_Q_REG = b + SM_COMP_Q;
    m_SM_SWITCH_MASK1_REG = b + SM_SWITCH_MASK1;
    m_SM_SWITCH_MASK2_REG = b + SM_SWITCH_MASK2;
    m_SM_SWITCH_MASK3_REG = b + SM_SWITCH_MASK3;
    m_PIN_SELECT_REG = b + PIN_SELECT;
    m_SM_BITERR_REG = b + SM_BITERR;
    m_EXT_PIN_REG = b + EXT_PIN;
    m_SM_BUSYWAIT_REG = b + SM_BUSYWAIT;
    m_BRAM_OFFSET_REG = b + BRAM_OFFSET;
    m_TL_MS_BRAM_ADDR_REG = b + TL_MS_BRAM_ADDR;
    // These are the page RAM places for the FPGAs other than version 0xF112. ClassifyVersion moves
    // both bank addresses for that version, so it has to run after these assignments.
    m_FPGA_BRAM_p = b + BRAM1;
    m_SM_ADDR_p = b + SM_ADDR;
    m_FPGA_BRAM3_p = b + BRAM3;
    m_TL_MS_CTRL_REG = kTlMsCtrl;
    for (int i = 0; i < 8; ++i) m_TL_Reg_p[i] = kTlRegs[i];
    m_TL_PAGE_RAM_p = kTlPageRam;
    m_TickCounter_p = kTickCounter;

    // A re-initialisation classifies the FPGA afresh.
    m_bSpeedUp = false;
    m_FPGARevision = 0;
    m_TLRevision = 0;
    ClassifyVersion(hw::Rd32(api->ResourceAddrGet(12)));

    if (!LM_Phapi::m_initialized) {
        if (LM_Phapi::m_flashapi_p == nullptr)
            LM_Phapi::LMRegisterAPI(api);
        else
            theLM_Phapi.Initialize();
    }
    theLM_Phapi.SetFPGAAccessWS(-1);

    // The self test writes state-machine registers and page RAM, so it waits until the version is
    // known to have them and all addresses are set. It leaves the page RAM cleared.
    if (m_bSpeedUp) FPGARegisterTest();
    return 0;
}

void NANDHardwareAPI::ClassifyVersion(uint32_t word) {
    // The low half of the word is the version and the top byte a signed revision: 0x0600F111 is
    // version 0xF111, revision 6. A top byte of 0xFF becomes -1 and so falls below the minimum
    // revisions tested further down.
    m_FPGAVersion = static_cast<uint16_t>(word & 0xFFFF);
    uint8_t revByte = static_cast<uint8_t>(word >> 24);
    m_FPGARevision = static_cast<int8_t>(revByte);
    char line[128];
    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    dbgprintf("%s", line);
    m_api_p->Post2EvtLog(line);

    auto obsolete = [&](int rev) {
        char text[64];
        // The mask undoes the sign extension, so revision -1 is printed as 0xFF and not as
        // 0xFFFFFFFF.
        std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(rev) & 0xFFu);
        dbgprintf("%s\n", text);
        ExcErrorMsg(32, __LINE__, kFile, text);
    };

    // The state machine is allowed only in the 0xF110, 0xF111 and 0xF112 branches; with other
    // versions m_bSpeedUp keeps the false that Initialize gave it.
    uint16_t v = m_FPGAVersion;
    if (v <= 0x0007) {
        std::snprintf(line, sizeof line,
                      "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", v);
        m_api_p->Post2EvtLog(line);
        m_api_p->ExceptionThrow(553, __LINE__, kFile, "wrong FPGA version");
        return;
    }
    if (v <= 0x0FFF) {
        std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", v);
        m_api_p->Post2EvtLog(line);
    } else if (v == 0xF019) {
        std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", v);
        m_api_p->Post2EvtLog(line);
    } else if (v == 0xF110 || v == 0xF111) {
        std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n", v, m_FPGARevision);
        m_api_p->Post2EvtLog(line);
        m_bSpeedUp = true;
        if (m_FPGARevision < 3) {
            // Cleared before the error is reported, so a caller that carries on afterwards does
            // not use the state machine.
            m_bSpeedUp = false;
            obsolete(m_FPGARevision);
        }
    } else if (v == 0xF112) {
        std::snprintf(line, sizeof line, "Using Nand-TL FPGA (0x%X; revision %d)\n", v, static_cast<int8_t>(revByte));
        m_api_p->Post2EvtLog(line);
        // For this version the revision is kept in m_TLRevision and m_FPGARevision is set to 0.
        // Tests such as m_FPGARevision >= 4 therefore fail here, and code that depends on the page
        // RAM layout has to ask m_TLRevision as well.
        m_TLRevision = static_cast<int8_t>(revByte);
        m_FPGARevision = 0;
        m_bSpeedUp = true;
        if (m_TLRevision < 2) {
            // An obsolete page engine is not used, even by a caller that goes on.
            m_bSpeedUp = false;
            m_TLRevision = 0;
            obsolete(static_cast<int8_t>(revByte));
        }
        // Here the page RAM is one unbroken stretch, and the second bank is simply its upper half.
        m_FPGA_BRAM_p = (m_CtrlReg_p & 0xFFFF0000u) + TL_BRAM1;
        m_FPGA_BRAM3_p = m_FPGA_BRAM_p + TL_PAGE_RAM_SIZE / 2;
        if (m_FPGA_BRAM3_p - m_FPGA_BRAM_p != TL_PAGE_RAM_SIZE / 2)
            ExcErrorMsg(32, __LINE__, kFile,
                        "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == TL_PAGE_RAM_SIZE/2");
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    if (!HostReady()) return;
    hw::Wr32(m_SM_COUNT_REG, 0);
    hw::Wr32(m_SM_START_ADDR_REG, 0);
    hw::Wr32(m_SM_SWITCH_MASK1_REG, 0);
    hw::Wr32(m_SM_SWITCH_MASK2_REG, 0);
    hw::Wr32(m_SM_SWITCH_MASK3_REG, 0);
    hw::Wr32(m_SM_START_ADDR_REG, 0);
    hw::Wr32(m_PIN_SELECT_REG, 0);
    SM_Clear();
    // ExtPinEnable raises an error on an FPGA without this support, so the question comes first.
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    // SM_Clear checks its own registers; this list covers the ones zeroed directly above, each of
    // which must read back 0.
    const hw::BusAddr regs[] = {m_SM_COUNT_REG,        m_SM_START_ADDR_REG,  m_SM_SWITCH_MASK1_REG,
                                m_SM_SWITCH_MASK2_REG, m_SM_SWITCH_MASK3_REG, m_PIN_SELECT_REG};
    for (hw::BusAddr r : regs)
        if (hw::Rd32(r) != 0) ExceptionThrow(32, __LINE__, kFile, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    // An object that never met its host has touched no hardware.
    if (m_api_p == nullptr) return;
    // The steps that can raise an error, in SM_Clear, come last, so the legacy mode, wait states,
    // hardware mode and pin mode are already restored if one does. The destructor runs this
    // method, which is why it is declared noexcept(false): otherwise such an error would end the
    // program.
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_api_p->HwModeSet(0);
    hw::Clr16(m_PinModeReg_p, PIN_MODE_FPGA);
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// ------------------------------------------------------------------ pins and cycles

uint32_t NANDHardwareAPI::PinCodeToBit(PIN_NAME_E pin) {
    int c = static_cast<int>(pin);
    // Codes 160 to 191 stand for bits 0 to 31: 177 gives 1 << 17 = 0x20000. Codes outside that
    // range give 0, which InitPins takes as unsupported.
    return (c >= 160 && c <= 191) ? (1u << (c - 160)) : 0u;
}

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    if (!HostReady()) return;
    m_PinCE = ce;
    m_PinWE = we;
    m_PinOE = oe;
    m_PinALE = ale;
    m_PinCLE = cle;
    // The branches below OR their bits into these masks, so a second call with other pins must
    // start from 0 to lose the earlier ones.
    m_SwitchMask2 = 0;
    m_SwitchMask3 = 0;
    hw::Wr32(m_PIN_SELECT_REG, 0);
    // The host's query takes one argument here; the pin codes it would be told are the
    // ones just stored.
    (void)m_api_p->PinSetupQuery(16);

    if (m_bFpgaPins) {
        theLM_Phapi.SetNandLegacyMode(true);
        hw::Set32(m_PinCfgReg_p, 0x3F);
        hw::Clr32(m_PinCfgReg_p, 0xC0);
        hw::Clr16(m_PinCfg2Reg_p, 0x3);
        m_CleMask = 0x10;
        m_AleMask = 0x20;
        hw::Set16(m_PinModeReg_p, PIN_MODE_FPGA);
        m_SwitchMask2 = 0xF0;
        m_SwitchMask3 = 0;
        // The routing in this mode is fixed, so the four codes are not used to choose anything;
        // they are only checked to be the FPGA's own pins.
        if (we != PIN_FPGA_WE || oe != PIN_FPGA_OE || ale != PIN_FPGA_ALE || cle != PIN_FPGA_CLE)
            ExceptionThrow(32, __LINE__, kFile, nullptr);
    } else {
        int o = static_cast<int>(oe), w = static_cast<int>(we), a = static_cast<int>(ale), c = static_cast<int>(cle);
        if (o == 5 || o == 9) {
            m_SwitchMask3 |= 0x1;
        } else if (o == 187) {
            // This replaces the low twelve bits, 0x5123 becoming 0x5800. The WE branch below keeps
            // bits 10 and 11 and turns that into 0x5900, so OE must be routed first: in the other
            // order this line would wipe the WE setting.
            hw::Wr16(m_PinRouteReg_p, static_cast<uint16_t>((hw::Rd16(m_PinRouteReg_p) & 0xF000) | 0x800));
            m_SwitchMask2 |= 0x8000000;
            hw::Set32(m_PIN_SELECT_REG, 0x400000);
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for OE pin");
        }
        if (w == 6 || w == 10) {
            m_SwitchMask3 |= 0x2;
        } else if (w == 186) {
            hw::Wr16(m_PinRouteReg_p, static_cast<uint16_t>((hw::Rd16(m_PinRouteReg_p) & 0xFC00) | 0x100));
            m_SwitchMask2 |= 0x4000000;
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for WE pin");
        }
        if (m_bSpeedUp) {
            // With the state machine only these pins are accepted. Each mask is the bit
            // PinCodeToBit would give, 178 being bit 18 or 0x40000, and some pins need further
            // bits in the pin-select register.
            if (a == 178) {
                m_AleMask = 0x40000;
            } else if (a == 188) {
                m_AleMask = 0x10000000;
                hw::Set32(m_PIN_SELECT_REG, 0x2000000);
            } else if (a == 190) {
                m_AleMask = 0x40000000;
                hw::Set32(m_PIN_SELECT_REG, 0x20000000);
            } else {
                ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
            }
            if (c == 177) {
                m_CleMask = 0x20000;
            } else if (c == 189) {
                m_CleMask = 0x20000000;
                hw::Set32(m_PIN_SELECT_REG, 0xC000000);
            } else {
                ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
            }
            // SM_SetSwitchMask writes this mask to the FPGA later, so both latch-enable bits must
            // be in it before a state-machine transfer is set up.
            m_SwitchMask2 |= m_AleMask | m_CleMask;
        } else {
            // Without the state machine any pin with a bit in the control register will do, since
            // SetALE and SetCLE drive it directly; a zero mask means the pin has none.
            m_AleMask = PinCodeToBit(ale);
            if (m_AleMask == 0) ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
            m_CleMask = PinCodeToBit(cle);
            if (m_CleMask == 0) ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
        }
        m_api_p->PinConfigSet(ale, 1, 0);
        m_api_p->PinConfigSet(cle, 1, 0);
        m_api_p->PinConfigSet(ce, 1, 1);
        m_api_p->PinConfigSet(we, 4, 1);
        m_api_p->PinConfigSet(oe, 4, 1);
    }
    // Both latch enables start low, because a NAND device takes what is written as a command or an
    // address while CLE or ALE is high.
    hw::Clr32(m_CtrlReg_p, m_CleMask);
    hw::Clr32(m_CtrlReg_p, m_AleMask);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (!HostReady()) return;
    // In FPGA pin mode the four chip enables are the low bits of the control register. Low goes to
    // the active DUTs only, so mask 0x5 clears bits 0 and 2, while high deselects all four.
    if (m_bFpgaPins && pin == PIN_CE) {
        if (level == PIN_LOW)
            hw::Clr32(m_CtrlReg_p, ActiveDUTMaskGet() & 0xFu);
        else if (level == PIN_HIGH)
            hw::Set32(m_CtrlReg_p, 0xF);
        else
            m_api_p->ExceptionThrow(553, __LINE__, kFile, nullptr);
        return;
    }
    m_api_p->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetCLE(bool on) {
    if (!HostReady()) return;
    on ? hw::Set32(m_CtrlReg_p, m_CleMask) : hw::Clr32(m_CtrlReg_p, m_CleMask);
}

void NANDHardwareAPI::SetALE(bool on) {
    if (!HostReady()) return;
    on ? hw::Set32(m_CtrlReg_p, m_AleMask) : hw::Clr32(m_CtrlReg_p, m_AleMask);
}

void NANDHardwareAPI::CommandWrite(hw::BusAddr port, ushort cmd) {
    if (!HostReady()) {
        hw::Wr16(port, cmd);
        HostReady();
        return;
    }
    // The same accesses, handed to the bus as the one sequence they are.
    hw::BusOp ops[3] = {{m_CtrlReg_p, 4, hw::BusOp::Set, 0, m_CleMask},
                        {port, 2, hw::BusOp::Write, 0, cmd},
                        {m_CtrlReg_p, 4, hw::BusOp::Clear, 0, m_CleMask}};
    hw::AccessSeq(ops, 3);
}

void NANDHardwareAPI::CommandWrite(hw::BusAddr port, ushort cmd, const hw::BusOp* before, std::size_t n) {
    constexpr std::size_t kBefore = 4;
    hw::BusOp ops[kBefore + 3];
    // Checked before the copy, since the array has room for four leading accesses and the three of
    // the command cycle, no more.
    if (n > kBefore) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    std::copy(before, before + n, ops);
    if (!HostReady()) {
        hw::AccessSeq(ops, n);
        CommandWrite(port, cmd);
        return;
    }
    // The command cycle follows the caller's accesses in one sequence. Those were copied to the
    // front, so an access that refers to another by its index still finds it.
    ops[n] = {m_CtrlReg_p, 4, hw::BusOp::Set, 0, m_CleMask};
    ops[n + 1] = {port, 2, hw::BusOp::Write, 0, cmd};
    ops[n + 2] = {m_CtrlReg_p, 4, hw::BusOp::Clear, 0, m_CleMask};
    hw::AccessSeq(ops, n + 3);
}

// One write cycle in which every socket takes its own value from its data register.
void NANDHardwareAPI::PerSocketCycle(const ushort values[4]) {
    for (int d = 0; d < 4; ++d) hw::Wr16(m_DutData_p[d], values[d]);
    // The enable is saved and put back because it is on only for this one cycle; left at 0xFFFF,
    // later gang writes would take the data registers instead of the written value.
    uint16_t enable = hw::Rd16(m_DutDataEnable_p);
    hw::Wr16(m_DutDataEnable_p, 0xFFFF);
    hw::Wr16(m_GangSkt_p, 0);
    hw::Wr16(m_DutDataEnable_p, enable);
    for (int d = 0; d < 4; ++d) hw::Wr16(m_DutData_p[d], 0);
}

void NANDHardwareAPI::AddrWriteSet(ushort addr[4]) {
    if (!HostReady()) return;
    if (addr == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    // One address cycle takes fourteen entries: four data registers loaded, six accesses around
    // the write itself, four registers cleared.
    hw::BusOp ops[14];
    std::size_t n = 0;
    AddrCycleOps(addr, ops, n);
    hw::AccessSeq(ops, n);
}

void NANDHardwareAPI::AddrWriteSets(ushort (*addr)[4], int n) {
    if (!HostReady()) return;
    if (addr == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    // The cycles of a page address (at most six) handed to the bus as the one sequence they are.
    constexpr int kPerCall = 6;
    hw::BusOp ops[14 * kPerCall];
    for (int first = 0; first < n; first += kPerCall) {
        // The index restarts with each batch because a WriteBack entry names its Read entry by
        // position within the sequence handed over. Eight cycles go out as batches of six and two,
        // 84 and 28 entries.
        std::size_t k = 0;
        for (int c = first; c < n && c < first + kPerCall; ++c) AddrCycleOps(addr[c], ops, k);
        hw::AccessSeq(ops, k);
    }
}

// Each socket's byte into its data register, the per-socket enable saved and set, ALE on,
// one gang write, ALE off, the enable restored, the data registers cleared.
void NANDHardwareAPI::AddrCycleOps(const ushort addr[4], hw::BusOp* ops, std::size_t& n) const {
    for (int d = 0; d < 4; ++d) ops[n++] = {m_DutData_p[d], 2, hw::BusOp::Write, 0, addr[d]};
    // The position of the Read entry just below, which the WriteBack entry uses to restore the
    // enable value found there. With six cycles in a batch the largest position is 74, well within
    // eight bits.
    const auto saved = static_cast<uint8_t>(n);
    ops[n++] = {m_DutDataEnable_p, 2, hw::BusOp::Read, 0, 0};
    ops[n++] = {m_DutDataEnable_p, 2, hw::BusOp::Write, 0, 0xFFFF};
    ops[n++] = {m_CtrlReg_p, 4, hw::BusOp::Set, 0, m_AleMask};
    ops[n++] = {m_GangSkt_p, 2, hw::BusOp::Write, 0, 0};
    ops[n++] = {m_CtrlReg_p, 4, hw::BusOp::Clear, 0, m_AleMask};
    ops[n++] = {m_DutDataEnable_p, 2, hw::BusOp::WriteBack, saved, 0};
    for (int d = 0; d < 4; ++d) ops[n++] = {m_DutData_p[d], 2, hw::BusOp::Write, 0, 0};
}

// The target reads aligned buffers a 32-bit big-endian word at a time and writes its bytes
// most significant first: on the bus that is the buffer's own order, the order used here.
void NANDHardwareAPI::DataWriteBuff8(uchar* buf, ulong bytes) {
    if (!HostReady()) return;
    if (buf == nullptr && bytes != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    // The same run of 16-bit writes to the gang port, handed to the bus as repeated accesses.
    uint16_t words[256];
    for (ulong i = 0; i < bytes;) {
        std::size_t n = std::min<std::size_t>(bytes - i, sizeof words / sizeof words[0]);
        // Each byte becomes a 16-bit word with a zero upper half, as the port is written sixteen
        // bits at a time. 600 bytes go out in runs of 256, 256 and 88.
        for (std::size_t k = 0; k < n; ++k) words[k] = buf[i + k];
        hw::WrRep16(m_GangSkt_p, words, n);
        i += n;
    }
}

void NANDHardwareAPI::DataWriteBuff16(ushort* buf, ulong words) {
    if (!HostReady()) return;
    if (buf == nullptr && words != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    if (words != 0) hw::WrRep16(m_GangSkt_p, buf, words);
}

void NANDHardwareAPI::DataWriteSet8(uchar* data[4], ulong bytes) {
    if (!HostReady()) return;
    if (data == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    for (ulong i = 0; i < bytes; ++i) {
        ushort v[4];
        // A socket without a buffer still sees the write cycle, so it is given 0xFF, the erased
        // value, which leaves its NAND cells unprogrammed.
        for (int d = 0; d < 4; ++d) v[d] = data[d] != nullptr ? data[d][i] : 0xFF;
        PerSocketCycle(v);
    }
}

void NANDHardwareAPI::DataWriteSet16(ushort* data[4], ulong words) {
    if (!HostReady()) return;
    if (data == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    for (ulong i = 0; i < words; ++i) {
        ushort v[4];
        for (int d = 0; d < 4; ++d) v[d] = data[d] != nullptr ? data[d][i] : 0xFFFF;
        PerSocketCycle(v);
    }
}

void NANDHardwareAPI::SetDataPins(ushort value, bool write) {
    if (!HostReady()) return;
    // Outside FPGA pin mode the call does nothing.
    if (!m_bFpgaPins) return;
    hw::Set32(m_CtrlReg_p, CTRL_DATA_STROBE);
    hw::Set32(m_PinCfgReg_p, CTRL_DATA_STROBE);
    if (write)
        hw::Wr16(m_GangSkt_p, value);
    else
        (void)hw::Rd16(m_GangSkt_p);
    // The pin configuration bit is set only around the access and goes back to the cleared state
    // InitPins left it in.
    hw::Clr32(m_PinCfgReg_p, CTRL_DATA_STROBE);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uchar dutMask) {
    if (!HostReady()) return;
    if (!IsDUTSpecificCESupported()) ExceptionThrow(32, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    int shift;
    switch (static_cast<int>(pin)) {
        case 225: shift = 0; break;
        case 226: shift = 4; break;
        case 227: shift = 8; break;
        case 228: shift = 12; break;
        case 4: case 8: shift = 16; break;
        case 26: shift = 20; break;
        default: ExceptionThrow(39, __LINE__, kFile, nullptr); return;
    }
    // Each pin owns four neighbouring bits, one per DUT: pin 226 with mask 0x5 changes bits 0x50.
    // The upper half of dutMask is ignored.
    uint32_t bits = static_cast<uint32_t>(dutMask & 0xF) << shift;
    if (level == PIN_LOW)
        hw::Clr32(m_EXT_PIN_REG, bits);
    else if (level == PIN_HIGH)
        hw::Set32(m_EXT_PIN_REG, bits);
    else
        ExceptionThrow(39, __LINE__, kFile, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!HostReady()) return;
    if (!IsDUTSpecificCESupported()) ExceptionThrow(32, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        hw::Clr16(m_ExtPinCapReg_p, EXT_PIN_ON);
        return;
    }
    // The capability bits choose which groups of four start high: bits 2 and 3 together give
    // 0xF000F.
    uint16_t caps = hw::Rd16(m_ExtPinCapReg_p);
    uint32_t v = 0;
    if (caps & (1u << 3)) v |= 0xF;
    if (caps & (1u << 4)) v |= 0xF0;
    if (caps & (1u << 5)) v |= 0xF00;
    if (caps & (1u << 6)) v |= 0xF000;
    if (caps & (1u << 2)) v |= 0xF0000;
    if (caps & (1u << 15)) v |= 0xF00000;
    // The levels are written before the enable bit, so the pins are already high when they are
    // switched on.
    hw::Wr32(m_EXT_PIN_REG, v);
    hw::Set16(m_ExtPinCapReg_p, EXT_PIN_ON);
}

// ------------------------------------------------------------------ compare

namespace {

// The element loop of the plain compares: element i into the compare register, then a gang
// read for its flags; the flags of all elements ORed.
template <typename Get>
ushort CompareRun(hw::BusAddr compare, hw::BusAddr gang, ulong n, Get get) {
    uint16_t values[256], flags[256];
    ushort acc = 0;
    for (ulong i = 0; i < n;) {
        const std::size_t k = std::min<std::size_t>(n - i, sizeof values / sizeof values[0]);
        for (std::size_t j = 0; j < k; ++j) values[j] = get(i + j);
        hw::WrRdRep16(compare, values, gang, flags, k);
        // A bit once set stays set, so the result tells which sockets differed somewhere but not
        // where. An empty buffer gives 0.
        for (std::size_t j = 0; j < k; ++j) acc = static_cast<ushort>(acc | flags[j]);
        i += k;
    }
    return acc;
}

}  // namespace

ushort NANDHardwareAPI::DataCompareBuff8(uchar* buf, ulong bytes) {
    if (!HostReady()) return 0;
    if (buf == nullptr && bytes != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return 0;
    }
    return CompareRun(m_Compare_p, m_GangSkt_p, bytes, [buf](ulong i) { return static_cast<uint16_t>(buf[i]); });
}

ushort NANDHardwareAPI::DataCompareBuff16(ushort* buf, ulong words) {
    if (!HostReady()) return 0;
    if (buf == nullptr && words != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return 0;
    }
    return CompareRun(m_Compare_p, m_GangSkt_p, words, [buf](ulong i) { return buf[i]; });
}

namespace {

// The counting compare of both widths: `get(i)` is element i, `bitsMask` the bits counted.
template <typename Get>
ushort CountingCompare(hw::BusAddr compare, hw::BusAddr gang, const hw::BusAddr dutRead[4], ulong n, int maxBits,
                       ulong* out, uint16_t bitsMask, Get get) {
    // Needed for a negative maxBits: the last loop would otherwise report all four sockets
    // although nothing was compared.
    if (n == 0) return 0;
    int count[4] = {0, 0, 0, 0};
    for (ulong i = 0; i < n; ++i) {
        hw::Wr16(compare, get(i));
        ushort flags = hw::Rd16(gang);
        for (int k = 0; k < 4; ++k) {
            // A socket past its limit is not counted further, which saves bus reads and keeps its
            // record at the element that broke the limit.
            if ((flags & (1u << k)) == 0 || count[k] > maxBits) continue;
            // The expected value is read back from the compare register, so the same element must
            // still be in it. That is why this loop goes element by element and does not batch
            // like CompareRun.
            uint16_t diff = static_cast<uint16_t>((hw::Rd16(compare) ^ hw::Rd16(dutRead[k])) & bitsMask);
            // With maxBits 1, a difference of 0x05 at element 3 brings the count from 0 to 2, and
            // the record becomes 0x02000003: the count in the top byte, the element index in the
            // lower 24 bits.
            count[k] += BitCount(diff);
            // The record keeps the element at which the limit was first passed.
            if (out != nullptr && count[k] > maxBits)
                out[k] = (i & 0xFFFFFFul) | (static_cast<ulong>(count[k] & 0xFF) << 24);
        }
    }
    ushort result = 0;
    for (int k = 0; k < 4; ++k)
        if (count[k] > maxBits) result = static_cast<ushort>(result | (1u << k));
    return result;
}

}  // namespace

ushort NANDHardwareAPI::DataCompareBuff8(uchar* buf, ulong bytes, int maxBits, ulong* out) {
    if (!HostReady()) return 0;
    if (buf == nullptr && bytes != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return 0;
    }
    // The mask 0xFF keeps whatever the upper data lines carry on an 8-bit device out of the bit
    // count.
    return CountingCompare(m_Compare_p, m_GangSkt_p, m_DutRead_p, bytes, maxBits, out, 0xFF,
                           [buf](ulong i) { return static_cast<uint16_t>(buf[i]); });
}

ushort NANDHardwareAPI::DataCompareBuff16(ushort* buf, ulong words, int maxBits, ulong* out) {
    if (!HostReady()) return 0;
    if (buf == nullptr && words != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return 0;
    }
    return CountingCompare(m_Compare_p, m_GangSkt_p, m_DutRead_p, words, maxBits, out, 0xFFFF,
                           [buf](ulong i) { return static_cast<uint16_t>(buf[i]); });
}

// ------------------------------------------------------------------ state machine

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
    if (!HostReady()) return;
    if (p == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    m_SwitchMask1 = 0;
    // Five address bytes, a two-byte read command, width 8 and two wait states build up as 0x15,
    // then 0x315, then 0x2315. The whole register is written, so the interleave bit from
    // SM_SetInterleavedVerify is cleared and must be set again afterwards.
    uint32_t cfg = (p->NumAddrBytes & 7) | (p->TwoByteReadCmd != 0 ? 0x10u : 0u);
    m_DataWidth = static_cast<uint8_t>(p->DataWidth);
    bool rev4 = m_FPGARevision >= 4;
    if (p->DataWidth == 8) {
        m_SwitchMask1 = 0xFF;
        m_SecondBankStart = rev4 ? 0x4000 : 0x1000;
        // The offset is counted in transfer elements: 0x2400 bytes here and 0x1200 words of two
        // bytes below are the same distance.
        m_HalfPageRamOffset = 0x2400;
        cfg |= 0x300;
    } else if (p->DataWidth == 16) {
        m_SwitchMask1 = 0xFFFF;
        m_SecondBankStart = rev4 ? 0x1000 : 0x800;
        m_HalfPageRamOffset = 0x1200;
        cfg |= 0x400;
    } else {
        ExceptionThrow(32, __LINE__, kFile, "unsupported data width");
    }
    cfg |= (p->WaitStates & 7) << 12;
    hw::Wr32(m_SM_COUNT_REG, cfg);
    // This puts a different value on the bus between writing the register and reading it back. It
    // also overwrites the first word of page RAM, so page data has to be loaded after this method,
    // not before.
    hw::Wr32(m_FPGA_BRAM_p, 0);
    uint32_t cfgBack = hw::Rd32(m_SM_COUNT_REG);
    if (cfgBack != cfg) ExceptionThrow(32, __LINE__, kFile, "SM_COUNT_REG verify fail");
    uint32_t len = p->PageSize & 0xFFFF;
    hw::Wr32(m_SM_START_ADDR_REG, len);
    hw::Wr32(m_FPGA_BRAM_p, 0);
    uint32_t lenBack = hw::Rd32(m_SM_START_ADDR_REG);
    if (lenBack != len) ExceptionThrow(32, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(lenBack & 0xFFFF), static_cast<int>(cfgBack & 7), static_cast<int>((cfgBack >> 4) & 1),
              static_cast<int>((cfgBack >> 12) & 7));
    if ((m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6) {
        // The wait is given in microseconds and stored in 48 MHz clocks, so 10 becomes 480. Other
        // FPGAs get no delay and only a console warning when one was asked for.
        hw::Wr32(m_SM_BUSYWAIT_REG, p->uSdelayBusyPoll * 48u);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(hw::Rd32(m_SM_BUSYWAIT_REG)));
    } else if (p->uSdelayBusyPoll != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->uSdelayBusyPoll));
    }
}

void NANDHardwareAPI::SM_SetNandAddr(ulong addr[5], bool secondSet) {
    if (!HostReady()) return;
    if (addr == nullptr) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    // The five words lie four bytes apart, and the caller's array must hold all five even if the
    // device uses fewer address bytes.
    hw::BusAddr base = m_SM_ADDR_p + (secondSet ? kSecondAddrSet : 0u);
    for (uint32_t k = 0; k < 5; ++k) hw::Wr32(base + 4 * k, static_cast<uint32_t>(addr[k]));
}

uint32_t NANDHardwareAPI::BramBytes() const {
    // The stream FPGA is asked about first because its m_FPGARevision is 0 and would otherwise be
    // taken for an early revision with 0x1000 bytes per bank.
    if (m_TLRevision != 0) return TL_PAGE_RAM_SIZE / 2;
    return m_FPGARevision >= 4 ? kBankBytes : 0x1000;
}

void NANDHardwareAPI::CopyData2BRAM(uchar* src, bool secondBank, ulong bytes) {
    if (!HostReady()) return;
    if (src == nullptr && bytes != 0) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    if (bytes > BramBytes()) ExceptionThrow(39, __LINE__, kFile, nullptr);
    hw::BusAddr dst = m_FPGA_BRAM_p;
    // Before revision 4 the second bank follows the first at 0x1000, which is also the limit
    // BramBytes gives there, so a full first bank does not run into it.
    if (secondBank) dst = (m_FPGARevision >= 4 || m_TLRevision != 0) ? m_FPGA_BRAM3_p : m_FPGA_BRAM_p + 0x1000;
    // Whole words go to the page RAM; a last partial word is padded with erased bytes
    // rather than read past the caller's buffer.
    uint32_t block[256];
    // Rounded up to whole words: ten bytes make three words.
    const ulong total = (bytes + 3) / 4;
    for (ulong w = 0; w < total;) {
        const ulong n = std::min<ulong>(total - w, sizeof block / sizeof block[0]);
        for (ulong j = 0; j < n; ++j) {
            const ulong k = 4 * (w + j);
            uint32_t v = 0;
            if (k + 4 <= bytes) {
                // The first byte goes to the top of the word, so 11 22 33 44 becomes 0x11223344.
                // Building it by shifts needs neither an aligned source nor a certain byte order
                // of the processor.
                v = (static_cast<uint32_t>(src[k]) << 24) | (static_cast<uint32_t>(src[k + 1]) << 16) |
                    (static_cast<uint32_t>(src[k + 2]) << 8) | src[k + 3];
            } else {
                // For ten bytes the last word starts at k = 8: two real bytes, then 0xFF twice.
                for (ulong i = k; i < k + 4; ++i) v = (v << 8) | (i < bytes ? src[i] : 0xFFu);
            }
            block[j] = v;
        }
        hw::WrBlock32(dst + static_cast<hw::BusAddr>(4 * w), block, n);
        w += n;
    }
}

void NANDHardwareAPI::Transfer(ulong words, bool secondBank) {
    if (words > 0xFFFF) ExceptionThrow(39, __LINE__, kFile, nullptr);
    uint32_t xfer = static_cast<uint32_t>(words & 0xFFFF);
    // The length takes the low sixteen bits and the second bank adds its start address and a flag
    // above them: 0x840 elements with a start of 0x1000 give 0x30000840.
    if (secondBank) xfer |= XFER_SECOND_BANK | (m_SecondBankStart << 16);
    hw::Wr32(m_SM_START_ADDR_REG, xfer);
    if (m_TLRevision > 0) hw::Wr32(m_BRAM_OFFSET_REG, secondBank ? m_HalfPageRamOffset : 0);
}

void NANDHardwareAPI::SM_DataWriteBuff8(ulong words, bool secondBank) {
    if (!HostReady()) return;
    Transfer(words, secondBank);
    // Setting this bit starts the transfer, so length and bank must already be in place. The call
    // does not wait; SM_ProgData_GetResult collects the outcome.
    hw::Set32(m_SM_CTRL_REG, CTRL_PROGRAM);
}

int NANDHardwareAPI::SM_DataCompareBuff8(ulong words, bool secondBank, bool firstMode) {
    if (!HostReady()) return 0;
    Transfer(words, secondBank);
    hw::Set32(m_SM_CTRL_REG, firstMode ? CTRL_COMPARE1 : CTRL_COMPARE2);
    // The 0 is not a compare result. Mismatches are known only after SM_VerData_GetResult has
    // waited for the transfer.
    return 0;
}

// The poll both results share; 0 when the transfer ended cleanly, else the time-out result
// with its console line.
uchar NANDHardwareAPI::PollResult(unsigned long extraReads, const char* who) {
    // A first read, then up to `extraReads` more while the status is not clear.
    uint32_t s = hw::RdPoll32(m_SM_CTRL_REG, 0xFF, 0, 1 + extraReads);
    if ((s & 0xFF) == 0) return 0;
    // A state machine that is still busy says nothing reliable about single sockets, so all bits
    // are reported as failed.
    if ((s & CTRL_BUSY) != 0) {
        dbgprintf("%s: SM timeout\n", who);
        return 0xFF;
    }
    uint32_t m = (s >> 4) & 0xF;
    if (m != 0) {
        dbgprintf("%s: DUT timeout, mask 0x%X\n", who, static_cast<unsigned>(m));
        // Multiplying by 0x11 repeats the four-bit mask in both halves of the byte: DUTs 0 and 2,
        // mask 0x5, give 0x55.
        return static_cast<uchar>(m * 0x11);
    }
    dbgprintf("%s: unexpected failure \n", who);
    return 0xFF;
}

uchar NANDHardwareAPI::SM_ProgData_GetResult() {
    if (!HostReady()) return 0xFF;
    uchar r = PollResult(kProgPollExtra, "ProgData_GetResult");
    if (r != 0) {
        // Setting and clearing the reset bit after a failure keeps the stuck transfer from holding
        // up the next one.
        hw::Set32(m_SM_CTRL_REG, CTRL_RESET);
        hw::Clr32(m_SM_CTRL_REG, CTRL_RESET);
    }
    return r;
}

uchar NANDHardwareAPI::SM_VerData_GetResult() {
    if (!HostReady()) return 0xFF;
    uint32_t result = PollResult(kVerPollExtra, "VerData_GetResult");
    if (result != 0) {
        // Read before the reset, which takes the compare result with it: SM_Clear expects this
        // register to be 0 after one.
        result |= hw::Rd32(m_SM_COMP_Q_REG);
        hw::Set32(m_SM_CTRL_REG, CTRL_RESET);
        hw::Clr32(m_SM_CTRL_REG, CTRL_RESET);
    }
    // On a transfer that ended in time this is where mismatches come from, since PollResult knows
    // only about time-outs.
    result |= hw::Rd32(m_SM_COMP_Q_REG);
    // Only eight result bits are valid; anything above them is treated as a broken register and
    // not cut off silently.
    if (result > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", static_cast<unsigned>(result));
        ExceptionThrow(32, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uchar>(result & 0xFF);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (!HostReady()) return;
    on ? hw::Set32(m_SM_COUNT_REG, COUNT_INTERLEAVED) : hw::Clr32(m_SM_COUNT_REG, COUNT_INTERLEAVED);
}

void NANDHardwareAPI::TL_DataInputSel(int input) {
    if (!HostReady()) return;
    // The selection is a bit of the state machine's control register, and SM_Clear writes that
    // register to 0. Choose the input after clearing, not before.
    if (input == 0)
        hw::Clr32(m_SM_CTRL_REG, CTRL_INPUT_SEL);
    else if (input == 1)
        hw::Set32(m_SM_CTRL_REG, CTRL_INPUT_SEL);
    else
        ExceptionThrow(32, __LINE__, kFile, "assert failed: false");
}

void NANDHardwareAPI::TL_SetBRAM_Mux(int mux) {
    if (!HostReady()) return;
    if (mux != 0 && mux != 2) ExceptionThrow(32, __LINE__, kFile, "assert failed: false");
    hw::Clr32(m_TL_MS_CTRL_REG, TL_MUX);
    if (mux == 2) hw::Set32(m_TL_MS_CTRL_REG, TL_MUX_SM);
    // Remembered because TL_MS_Start writes the whole control register and has to put these bits
    // back.
    m_TLMux = mux == 2 ? TL_MUX_SM : 0;
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    if (!HostReady()) return;
    // The data mask comes from SM_InitNandParameters and the other two from InitPins, so both must
    // have run before this.
    hw::Wr32(m_SM_SWITCH_MASK1_REG, m_SwitchMask1);
    hw::Wr32(m_SM_SWITCH_MASK2_REG, m_SwitchMask2);
    hw::Wr32(m_SM_SWITCH_MASK3_REG, m_SwitchMask3);
    TL_DataInputSel(input);
    TL_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    if (!HostReady()) return;
    hw::Wr32(m_SM_SWITCH_MASK1_REG, 0);
    hw::Wr32(m_SM_SWITCH_MASK2_REG, 0);
    hw::Wr32(m_SM_SWITCH_MASK3_REG, 0);
    TL_DataInputSel(0);
    TL_SetBRAM_Mux(0);
}

void NANDHardwareAPI::SM_Clear() {
    if (!HostReady()) return;
    hw::Set32(m_SM_CTRL_REG, CTRL_RESET);
    uint16_t t = hw::Rd16(m_TickCounter_p);
    for (unsigned long i = 0; i < kTickPollReads; ++i) {
        uint16_t now = hw::Rd16(m_TickCounter_p);
        // Both forms amount to `now` differing from t: starting from 100, a reading of 101 ends
        // the wait, and so does 3 after the counter has wrapped.
        if (t == 0xFFFF ? now < 0xFFFF : (now >= t + 1 || now < t)) break;
    }
    // Writing 0 ends the reset and also drops the transfer and input-select bits. The checks that
    // follow then expect the status and both result registers to be 0.
    hw::Wr32(m_SM_CTRL_REG, 0);
    hw::Wr32(m_SM_START_ADDR_REG, 0);
    if ((hw::Rd32(m_SM_CTRL_REG) & CTRL_BUSY) != 0) ExceptionThrow(32, __LINE__, kFile, "Clear: SM busy fail");
    if (hw::Rd32(m_SM_CTRL_REG) != 0) ExceptionThrow(32, __LINE__, kFile, "Clear: SM reset failed");
    if (hw::Rd32(m_SM_COMP_Q_REG) != 0) ExceptionThrow(32, __LINE__, kFile, "Clear: Compare result reset failed");
    if (hw::Rd32(m_SM_BITERR_REG) != 0) ExceptionThrow(32, __LINE__, kFile, "Clear: BitError result reset failed");
}

// ------------------------------------------------------------------ Turbo-Lane

void NANDHardwareAPI::TL_Reset() {
    if (!HostReady()) return;
    if (!IsTLSupported()) return;
    hw::Wr32(m_TL_MS_CTRL_REG, TL_RESET);
    // The reset word above carries no multiplexer bits, so the remembered setting has to go to 0
    // with them. A caller that needs the state machine on the page RAM selects it again with
    // TL_SetBRAM_Mux.
    m_TLMux = 0;
    hw::Wr32(m_TL_MS_BRAM_ADDR_REG, 0);
    uint32_t s = hw::Rd32(m_TL_MS_CTRL_REG);
    if ((s & (TL_BUSY | TL_ERROR | TL_MUX)) != 0 || hw::Rd32(m_TL_Reg_p[TL_XFERS]) != 0 ||
        hw::Rd32(m_TL_Reg_p[TL_POS_LO]) != 0 || hw::Rd32(m_TL_Reg_p[TL_POS_HI]) != 0)
        ExceptionThrow(32, __LINE__, kFile, "TL_Reset: stream reset failed");
}

void NANDHardwareAPI::TL_MS_Seek(uint64_t position) {
    if (!HostReady()) return;
    if (!IsTLSupported()) ExceptionThrow(33, __LINE__, kFile, "Turbo-Lane not supported");
    // Position 0x123456789 is split into 0x23456789 for the low register and 0x1 for the high one.
    hw::Wr32(m_TL_Reg_p[TL_POS_LO], static_cast<uint32_t>(position));
    hw::Wr32(m_TL_Reg_p[TL_POS_HI], static_cast<uint32_t>(position >> 32));
}

uint64_t NANDHardwareAPI::TL_MS_PositionGet() {
    if (!HostReady()) return 0;
    if (!IsTLSupported()) ExceptionThrow(33, __LINE__, kFile, "Turbo-Lane not supported");
    return hw::Rd32(m_TL_Reg_p[TL_POS_LO]) | (static_cast<uint64_t>(hw::Rd32(m_TL_Reg_p[TL_POS_HI])) << 32);
}

uint64_t NANDHardwareAPI::TL_MS_SizeGet() {
    if (!HostReady()) return 0;
    if (!IsTLSupported()) ExceptionThrow(33, __LINE__, kFile, "Turbo-Lane not supported");
    return hw::Rd32(m_TL_Reg_p[TL_SIZE_LO]) | (static_cast<uint64_t>(hw::Rd32(m_TL_Reg_p[TL_SIZE_HI])) << 32);
}

void NANDHardwareAPI::TL_MS_Start(int half, ulong bytes) {
    if (!HostReady()) return;
    if (!IsTLSupported()) ExceptionThrow(33, __LINE__, kFile, "Turbo-Lane not supported");
    // The limit of one half keeps a stream from running into the half the state machine may be
    // working from.
    if ((half != 0 && half != 1) || bytes == 0 || bytes > TL_PAGE_RAM_SIZE / 2)
        ExceptionThrow(39, __LINE__, kFile, nullptr);
    hw::Wr32(m_TL_MS_BRAM_ADDR_REG, half != 0 ? TL_PAGE_RAM_SIZE / 2 : 0u);
    hw::Wr32(m_TL_Reg_p[TL_LEN], static_cast<uint32_t>(bytes));
    // The stream has its own way into the page RAM: starting leaves the multiplexer to
    // whoever has it, so that a page streams into one half while the state machine works
    // from the other.
    hw::Wr32(m_TL_MS_CTRL_REG, TL_START | m_TLMux);
}

int NANDHardwareAPI::TL_MS_Wait() {
    if (!HostReady()) return 2;
    uint32_t s = hw::RdPoll32(m_TL_MS_CTRL_REG, TL_BUSY, 0, kStreamPollReads);
    // The order ranks the outcomes: still busy after the last poll is 3, a stream error 2, a short
    // transfer 1, complete 0. An error is reported even if the transfer was also short.
    if ((s & TL_BUSY) != 0) return 3;
    if ((s & TL_ERROR) != 0) return 2;
    if ((s & TL_SHORT) != 0) return 1;
    return 0;
}

// ------------------------------------------------------------------ self tests

// Every writable state-machine register and address word must hold each pattern. Failure
// code: 100 x (register index + 1) + pattern index.
void NANDHardwareAPI::FPGARegisterTest() {
    if (!HostReady()) return;
    hw::BusAddr regs[16];
    int n = 0;
    for (hw::BusAddr r : {m_SM_COUNT_REG, m_SM_START_ADDR_REG, m_SM_SWITCH_MASK1_REG, m_SM_SWITCH_MASK2_REG,
                          m_SM_SWITCH_MASK3_REG, m_PIN_SELECT_REG, m_SM_BUSYWAIT_REG})
        regs[n++] = r;
    if (m_TLRevision != 0) regs[n++] = m_BRAM_OFFSET_REG;
    for (uint32_t k = 0; k < 5; ++k) regs[n++] = m_SM_ADDR_p + 4 * k;
    // Four whole-word patterns are followed by 32 with a single bit set, so a line stuck or joined
    // to another shows up and the pattern index tells which bit: index 4 + b is bit b.
    uint32_t patterns[4 + 32] = {0x00000000u, 0xFFFFFFFFu, 0x55555555u, 0xAAAAAAAAu};
    for (int b = 0; b < 32; ++b) patterns[4 + b] = 1u << b;

    uint32_t saved[16];
    for (int i = 0; i < n; ++i) saved[i] = hw::Rd32(regs[i]);
    int code = 0;
    for (int i = 0; i < n && code == 0; ++i)
        for (int j = 0; j < 36 && code == 0; ++j) {
            hw::Wr32(regs[i], patterns[j]);
            // Register index 2 failing on pattern 3 gives 303. The smallest code is 100, which
            // leaves 0 free to mean that nothing failed and ends both loops at the first failure.
            if (hw::Rd32(regs[i]) != patterns[j]) code = 100 * (i + 1) + j;
        }
    // Restored before the error is raised, since raising it can leave the method.
    for (int i = 0; i < n; ++i) hw::Wr32(regs[i], saved[i]);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        ExceptionThrow(32, __LINE__, kFile, text);
    }
    FPGATest_BRAM();
}

// Each page-RAM word holds an address-derived pattern, then its complement; the RAM is
// left cleared. Failure code: 1 pattern, 2 complement, 3 clear.
void NANDHardwareAPI::FPGATest_BRAM() {
    if (!HostReady()) return;
    struct Range {
        hw::BusAddr base;
        uint32_t bytes;
    } ranges[2];
    int nr = 0;
    if (m_TLRevision != 0) {
        ranges[nr++] = Range{m_FPGA_BRAM_p, TL_PAGE_RAM_SIZE};
    } else {
        ranges[nr++] = Range{m_FPGA_BRAM_p, kBankBytes};
        ranges[nr++] = Range{m_FPGA_BRAM3_p, kBankBytes};
    }
    // Multiplying by an odd number keeps different 32-bit addresses different, so each word has
    // its own value and one reached through a wrong address line is noticed.
    auto pattern = [](hw::BusAddr a) { return (a * 0x9E3779B1u) ^ 0xA5A5A5A5u; };
    int code = 0;
    hw::BusAddr where = 0;
    for (int pass = 1; pass <= 3 && code == 0; ++pass) {
        // The ranges are written completely before the first read; checking word by word would
        // miss a write that also changed another address.
        for (int r = 0; r < nr; ++r)
            for (uint32_t o = 0; o < ranges[r].bytes; o += 4) {
                hw::BusAddr a = ranges[r].base + o;
                // The complement in the second pass makes sure each bit has held both 0 and 1. The
                // third pass writes zeros, which is how a good RAM ends up cleared.
                hw::Wr32(a, pass == 1 ? pattern(a) : pass == 2 ? ~pattern(a) : 0u);
            }
        for (int r = 0; r < nr && code == 0; ++r)
            for (uint32_t o = 0; o < ranges[r].bytes && code == 0; o += 4) {
                hw::BusAddr a = ranges[r].base + o;
                uint32_t expect = pass == 1 ? pattern(a) : pass == 2 ? ~pattern(a) : 0u;
                if (hw::Rd32(a) != expect) {
                    code = pass;
                    where = a;
                }
            }
    }
    if (code != 0) {
        // After a failure the clearing pass may not have run, so the RAM is zeroed here before the
        // error is raised.
        for (int r = 0; r < nr; ++r)
            for (uint32_t o = 0; o < ranges[r].bytes; o += 4) hw::Wr32(ranges[r].base + o, 0);
        dbgprintf("FPGATest_BRAM: word at 0x%08X does not hold its value\n", static_cast<unsigned>(where));
        char text[64];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        ExceptionThrow(32, __LINE__, kFile, text);
    }
}
