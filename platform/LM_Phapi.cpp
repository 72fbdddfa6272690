/*
 * Gives module code one platform object for socket selection, mode and memory-controller
 * registers, fail records, event-log output and a millisecond clock. LoadInit rebuilds that object
 * for each load; the host then registers itself through LMRegisterAPI, which makes Initialize
 * fetch the register addresses and detect the board. Methods that touch the socket registers go
 * through EnsureInit, which tries the set-up again while it is still undone. Errors go to the host
 * once one is registered and to the debug console before that.
 */
#include "platform/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/lm_init.h"
#include "os/ose.h"

namespace {

const char kFile[] = "LM_Phapi";

// Socket-control register.
constexpr uint16_t SKT_DUT_MASK = 0xF000;
constexpr int SKT_DUT_SHIFT = 12;
// Two bits holding the DUT number less one, 0 to 3 for DUT 1 to 4.
constexpr uint16_t SKT_READ_DUT = 0x0300;
constexpr int SKT_READ_SHIFT = 8;
constexpr uint16_t SKT_BYTE_SWAP = 0x0800;
// Mode register.
constexpr uint16_t MODE_SINGLE_SKT = 0x0200;
constexpr uint16_t MODE_GNG_WS = 0x0080;
constexpr uint16_t MODE_OSC_ENABLE = 0x1000;
// NAND control register.
constexpr uint16_t NAND_LEGACY = 0x0010;
constexpr uint16_t NAND_ADDR_SHIFT = 0x0002;
constexpr uint16_t NAND_ADDR_SHIFT32 = 0x0400;
constexpr uint16_t SCOPE_PIN = 0x0080;
// Inverted sense: setting the bit turns the oscillator off.
constexpr uint32_t OSC_OFF = 0x80000000u;

// Memory controller of the processor's internal memory map.
constexpr uint32_t MC_BR0 = 0x100, MC_OR0 = 0x104, MC_BR3 = 0x118, MC_OR3 = 0x11C;
constexpr uint32_t OR_SCY = 0xF0;
constexpr uint32_t OR_PATCH_BIT = 0x8000;
constexpr uint32_t FPGA_WINDOW_TOP12 = 0xFA4;

constexpr int kMaxCallbacks = 10;
void (*gCallbacks[kMaxCallbacks])() = {};
int gCallbackCount = 0;

char gPrintBuf[1000];

uint32_t gClockLastUs = 0;
uint32_t gClockWraps = 0;

alignas(LM_Phapi) unsigned char gPhapiStorage[sizeof(LM_Phapi)];

}  // namespace

// The instance lives in static storage that every load builds anew (placement new), so
// that a module loaded twice in one process starts from the same state both times.
LM_Phapi& theLM_Phapi = *reinterpret_cast<LM_Phapi*>(gPhapiStorage);

// The constructor does not touch these static members, so LoadInit resets them by hand.
bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

LM_Phapi::LM_Phapi()
    : m_DefaultWS(8),
      m_BoardType(0),
      m_SocketCtrlReg(0),
      m_ModeReg(0),
      m_OscCtrlReg(0),
      m_OscFreqReg(0),
      m_NandCtrlReg(0),
      m_VersionReg(0),
      m_ScopePinReg(0),
      m_SingleSktBase(0),
      m_GangSktBase(0),
      m_Aux2(0),
      m_Aux3(0),
      m_bDebugEvtLog(false) {
    for (auto& f : m_Fail) f = FAIL_RECORD{AlgorithmTypes::DEV_OP_NONE, 0};
}

// The first host triggers Initialize; a later one just replaces the pointer, and the addresses
// already fetched are kept. Null is ignored.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) return;
    m_flashapi_p = api;
    if (!m_initialized) theLM_Phapi.Initialize();
}

void LM_Phapi::EnsureInit() {
    if (!m_initialized) Initialize();
}

void LM_Phapi::Initialize() {
    // Without a host there is nothing to ask for the register addresses; the module always
    // registers its host before anything runs, so this stays uninitialised until then.
    FlashProgAPI* api = m_flashapi_p;
    if (api == nullptr) return;
    m_SocketCtrlReg = api->ResourceAddrGet(6);
    m_ModeReg = api->ResourceAddrGet(5);
    m_NandCtrlReg = api->ResourceAddrGet(26);
    m_VersionReg = api->ResourceAddrGet(12);
    // Keeps the upper half of the socket-control address and sets the lower half to 0x000C:
    // 0xFA400006 would give 0xFA40000C.
    m_ScopePinReg = (m_SocketCtrlReg & 0xFFFF0000u) + 0xC;
    m_SingleSktBase = api->SingleSktBaseAddrGet();
    m_GangSktBase = api->GangSktBaseAddrGet();
    m_Aux2 = api->Aux2AddrGet();
    m_Aux3 = api->Aux3AddrGet();
    m_OscCtrlReg = api->ResourceAddrGet(8);
    m_OscFreqReg = api->ResourceAddrGet(21);

    hw::BusAddr immr = hw::ImmrGet();
    // The top 12 bits of a base register say where its window lies: 0xFA400801 >> 20 is 0xFA4. The
    // matching bank decides the board type, and bits 4 to 7 of its option register become the
    // default wait states, 0x80 giving 8.
    if ((hw::Rd32(immr + MC_BR3) >> 20) == FPGA_WINDOW_TOP12) {
        m_BoardType = 1;
        m_DefaultWS = static_cast<int>((hw::Rd32(immr + MC_OR3) & OR_SCY) >> 4);
    } else if ((hw::Rd32(immr + MC_BR0) >> 20) == FPGA_WINDOW_TOP12) {
        m_BoardType = 2;
        m_DefaultWS = static_cast<int>((hw::Rd32(immr + MC_OR0) & OR_SCY) >> 4);
    } else {
        m_BoardType = 0;
        // If the host's handler returns, set-up goes on with type 0, which SetFPGAAccessWS
        // refuses.
        ExceptionThrow(37, __LINE__, kFile, "unable to determine Controller Board type");
    }

    unsigned long v = 0;
    if (api->SFValueGet("Debug Messages in Eventlog", &v)) m_bDebugEvtLog = v != 0;
    SocketFailStatusClear();
    // Set before the callbacks run: one that calls a method using EnsureInit would otherwise enter
    // Initialize again.
    m_initialized = true;
    for (int i = 0; i < gCallbackCount; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        gCallbacks[i]();
    }
}

void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_flashapi_p != nullptr) {
        // Whether this returns is up to the host, so callers that must not go on return by
        // themselves.
        m_flashapi_p->ExceptionThrow(code, line, file, text);
        return;
    }
    if (text != nullptr)
        dbgprintf("Error at %s line %d: %s\n", file, line, text);
    else
        dbgprintf("Error at %s line %d\n", file, line);
}

// A register value of 0x5000 gives 5, meaning DUT 1 and DUT 3.
uint16_t LM_Phapi::ActiveDUTMaskGet() {
    EnsureInit();
    return static_cast<uint16_t>((hw::Rd16(m_SocketCtrlReg) & SKT_DUT_MASK) >> SKT_DUT_SHIFT);
}

uint16_t LM_Phapi::ActiveSocketMaskGet() {
    uint16_t d = ActiveDUTMaskGet();
    uint16_t s = 0;
    // Sockets are numbered opposite to DUTs: bit 0 moves to bit 3, so mask 0011 becomes 1100.
    // ActiveReadSocketGet mirrors the same way with 5 - dut.
    for (int i = 0; i < 4; ++i)
        if (d & (1u << i)) s = static_cast<uint16_t>(s | (1u << (3 - i)));
    return s;
}

bool LM_Phapi::ActiveReadDUTGet(uint16_t* dut) {
    EnsureInit();
    *dut = static_cast<uint16_t>(((hw::Rd16(m_SocketCtrlReg) & SKT_READ_DUT) >> SKT_READ_SHIFT) + 1);
    return (hw::Rd16(m_ModeReg) & MODE_SINGLE_SKT) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(uint16_t* socket) {
    uint16_t dut = 0;
    bool single = ActiveReadDUTGet(&dut);
    *socket = static_cast<uint16_t>(5 - dut);
    return single;
}

void LM_Phapi::SetGangSktMode(uint16_t mask) {
    EnsureInit();
    if (mask > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    // Mask 5 is written as 0x5000; the read-DUT field and the other bits keep their values.
    hw::Clr16(m_ModeReg, MODE_SINGLE_SKT);
    uint16_t s = hw::Rd16(m_SocketCtrlReg);
    hw::Wr16(m_SocketCtrlReg, static_cast<uint16_t>((s & ~SKT_DUT_MASK) | (mask << SKT_DUT_SHIFT)));
}

void LM_Phapi::SetSingleSktMode(uint16_t dut) {
    EnsureInit();
    if (dut > 4) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    hw::Set16(m_ModeReg, MODE_SINGLE_SKT);
    // Both fields are cleared first, so dut 0 leaves no DUT active. For dut 3 the read field gets
    // 2 << 8 = 0x0200 and the active field 4 << 12 = 0x4000, together 0x4200.
    uint16_t s = static_cast<uint16_t>(hw::Rd16(m_SocketCtrlReg) & ~(SKT_DUT_MASK | SKT_READ_DUT));
    if (dut != 0)
        s = static_cast<uint16_t>(s | ((dut - 1) << SKT_READ_SHIFT) | ((1u << (dut - 1)) << SKT_DUT_SHIFT));
    hw::Wr16(m_SocketCtrlReg, s);
}

// Needs a known board, since any type other than 1 gets the OR0 address.
hw::BusAddr LM_Phapi::OptionRegAddr() const { return hw::ImmrGet() + (m_BoardType == 1 ? MC_OR3 : MC_OR0); }

void LM_Phapi::SetFPGAAccessWS(int ws) {
    EnsureInit();
    if (m_BoardType == 0) {
        ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    // -1 asks for the wait states found by Initialize; other values must fit the 4-bit field, so 3
    // is written as 0x30.
    if (ws == -1) {
        if (m_DefaultWS < 0 || m_DefaultWS > 15) {
            ExceptionThrow(39, __LINE__, kFile, nullptr);
            return;
        }
        ws = m_DefaultWS;
    } else if (ws < 0 || ws > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    hw::BusAddr orAddr = OptionRegAddr();
    uint32_t v = (hw::Rd32(orAddr) & ~OR_SCY) | (static_cast<uint32_t>(ws) << 4);
    hw::Wr32(orAddr, v);
    if (m_BoardType == 1 && (hw::Rd32(orAddr) & OR_PATCH_BIT) != 0) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        hw::Clr32(orAddr, OR_PATCH_BIT);
    }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    EnsureInit();
    on ? hw::Set16(m_NandCtrlReg, NAND_LEGACY) : hw::Clr16(m_NandCtrlReg, NAND_LEGACY);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    EnsureInit();
    on ? hw::Set16(m_SocketCtrlReg, SKT_BYTE_SWAP) : hw::Clr16(m_SocketCtrlReg, SKT_BYTE_SWAP);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    EnsureInit();
    on ? hw::Set16(m_ModeReg, MODE_GNG_WS) : hw::Clr16(m_ModeReg, MODE_GNG_WS);
}

void LM_Phapi::ScopePinSet(bool on) {
    EnsureInit();
    on ? hw::Set16(m_ScopePinReg, SCOPE_PIN) : hw::Clr16(m_ScopePinReg, SCOPE_PIN);
}

void LM_Phapi::EnableAddressShift(bool on) {
    EnsureInit();
    // The bit is set when both flags agree: shift on with byte swap on, or shift off with swap
    // off. The swap state is read at this call, so a later EnableHWByteSwap does not update the
    // bit.
    bool swap = (hw::Rd16(m_SocketCtrlReg) & SKT_BYTE_SWAP) != 0;
    (swap == on) ? hw::Set16(m_NandCtrlReg, NAND_ADDR_SHIFT) : hw::Clr16(m_NandCtrlReg, NAND_ADDR_SHIFT);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    EnsureInit();
    // Clearing both bits first means at most one is set afterwards; a mode other than 0 or 1
    // leaves both clear.
    hw::Clr16(m_NandCtrlReg, NAND_ADDR_SHIFT | NAND_ADDR_SHIFT32);
    if (mode == 1) hw::Set16(m_NandCtrlReg, NAND_ADDR_SHIFT32);
    if (mode == 0) hw::Set16(m_NandCtrlReg, NAND_ADDR_SHIFT);
}

uint16_t LM_Phapi::FPGAVerGet() {
    EnsureInit();
    return static_cast<uint16_t>(hw::Rd32(m_VersionReg) & 0xFFFF);
}

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E code) {
    EnsureInit();
    if (on) {
        // The off bit is released and the frequency written before the enable, and switching off
        // drops the enable first. Code 0x12 lands in bits 16 to 23 as 0x00120000.
        hw::Clr32(m_OscCtrlReg, OSC_OFF);
        hw::Wr32(m_OscFreqReg, (hw::Rd32(m_OscFreqReg) & ~0x00FF0000u) | ((static_cast<uint32_t>(code) & 0xFF) << 16));
        hw::Set16(m_ModeReg, MODE_OSC_ENABLE);
    } else {
        hw::Clr16(m_ModeReg, MODE_OSC_ENABLE);
        hw::Set32(m_OscCtrlReg, OSC_OFF);
    }
}

uint32_t LM_Phapi::SingleSktBaseAddrGet() {
    EnsureInit();
    return m_SingleSktBase;
}

uint32_t LM_Phapi::GangSktBaseAddrGet() {
    EnsureInit();
    return m_GangSktBase;
}

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint64_t value) {
    // Bit i of the mask picks record i; unselected records keep their earlier failure.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (mask & (1u << i)) m_Fail[i] = FAIL_RECORD{op, value};
}

void LM_Phapi::SocketFailStatusGet(int n, AlgorithmTypes::DEV_OP_E& op, uint64_t& value) {
    // On a bad index `op` and `value` stay untouched if the host's handler returns.
    if (n < 0) {
        ExceptionThrow(32, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (n >= MAX_SOCKET_NUM) {
        ExceptionThrow(32, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_Fail[n].op;
    value = m_Fail[n].value;
}

void LM_Phapi::SocketFailStatusClear() {
    for (auto& f : m_Fail) f = FAIL_RECORD{AlgorithmTypes::DEV_OP_NONE, 0};
}

void LM_Phapi::SendLine(const char* line) {
    EnsureInit();
    if (m_flashapi_p != nullptr)
        m_flashapi_p->Post2EvtLog(line);
    else
        dbgprintf("%s\n", line);
}

void LM_Phapi::Post2EvtLog(const char* text) {
    if (text == nullptr) return;
    // The host's event log takes one line of at most 85 characters per call.
    constexpr std::size_t kMaxLine = 85;
    std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(os::heap_alloc(n + 1));
    // A private copy, because line ends are overwritten with terminators below.
    std::memcpy(copy, text, n + 1);
    char* rest = copy;
    for (;;) {
        char* end = std::strchr(rest, '\n');
        if (end == nullptr) end = std::strchr(rest, '\r');
        char* next = nullptr;
        // A run of line ends counts as one, so "a\n\nb" sends a and b with no empty line between.
        if (end != nullptr) {
            while (*end == '\n' || *end == '\r') *end++ = '\0';
            next = end;
        }
        std::size_t len = std::strlen(rest);
        char chunk[kMaxLine + 1];
        // 200 characters go out as 85, 85 and 30; exactly 170 as 85 and 85, the second by the call
        // after the loop.
        while (len > kMaxLine) {
            std::memcpy(chunk, rest, kMaxLine);
            chunk[kMaxLine] = '\0';
            SendLine(chunk);
            rest += kMaxLine;
            len -= kMaxLine;
        }
        if (len > 0) SendLine(rest);
        if (next == nullptr) break;
        rest = next;
    }
    os::heap_free(copy);
}

void LM_Phapi::zm_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(gPrintBuf, sizeof gPrintBuf, fmt, ap);
    va_end(ap);
    // Tests the flag instead of calling EnsureInit, so printing does not itself start the set-up;
    // until that is done, text goes to the console.
    if (m_initialized && m_bDebugEvtLog)
        Post2EvtLog(gPrintBuf);
    else
        dbgprintf("%s", gPrintBuf);
}

int LM_Phapi::SysEvtChk() {
    EnsureInit();
    return m_flashapi_p != nullptr ? m_flashapi_p->SysEvtChk() : 0;
}

uint32_t LM_Phapi::ClockMS() {
    uint32_t us = os::system_clock_us();
    // A smaller reading than the last means the 32-bit counter wrapped. Each wrap adds 4294967 ms,
    // 2^32 us in whole milliseconds, so a reading of 500 us after one wrap gives 4294967. Two
    // wraps between calls could count as one or none, so calls must come at least every 71 minutes
    // of simulated time.
    if (us < gClockLastUs) ++gClockWraps;
    gClockLastUs = us;
    return us / 1000u + 4294967u * gClockWraps;
}

void LM_Phapi::InitCallbackSet(void (*cb)()) {
    if (gCallbackCount >= kMaxCallbacks) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    gCallbacks[gCallbackCount++] = cb;
}

void LM_Phapi::LoadInit() {
    new (gPhapiStorage) LM_Phapi();
    AlignedBufReset();
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    // Empties the callback list, so callbacks for a load must be added after this step; the
    // platform stage running first leaves room for that.
    gCallbackCount = 0;
    gClockLastUs = 0;
    gClockWraps = 0;
}

namespace {
// The platform's instance is the first thing a load builds.
os::LmStaticInit gPhapiInit(os::LM_STAGE_PLATFORM, "LM_Phapi", LM_Phapi::LoadInit);
// Built once at C++ start-up as well, so that code exercised without a loader (unit
// tests of the platform) never meets raw storage.
struct EagerInit {
    EagerInit() { LM_Phapi::LoadInit(); }
} gEagerInit;
}  // namespace

void ExcErrorMsg(int code, int line, const char* file, const char* text) {
    // With no host Initialize returns at once and the message goes to the console. The line number
    // is narrowed to 16 bits, so 70000 would show as 4464.
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    theLM_Phapi.ExceptionThrow(static_cast<uint32_t>(code), static_cast<uint16_t>(line), file, text);
}

uint16_t ActiveDUTMaskGet() { return theLM_Phapi.ActiveDUTMaskGet(); }
uint16_t ActiveSocketMaskGet() { return theLM_Phapi.ActiveSocketMaskGet(); }
uint32_t SingleSktBaseAddrGet() { return theLM_Phapi.SingleSktBaseAddrGet(); }
uint32_t GangSktBaseAddrGet() { return theLM_Phapi.GangSktBaseAddrGet(); }
