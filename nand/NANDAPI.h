// The register-level interface to the socket FPGA's NAND functions: pins, command and
// address cycles, data bursts and compares with per-socket bit-error counts, the NAND state
// machine, the Turbo-Lane page engine with its mass-storage stream, version checks and
// self tests. One object, in the platform's last-in-first-out buffer, for the life of the
// algorithm.
#pragma once

#include <cstdint>

#include "frame/ProgAPI.h"
#include "platform/RegAccess.h"

using ulong = unsigned long;
using ushort = unsigned short;
using uchar = unsigned char;

// Pin codes; any integer is a code (see InitPins and PinSet for those with a meaning here).
enum PIN_NAME_E : int {
    PIN_EXT_GROUP_4 = 4,
    PIN_HOST_OE = 5,
    PIN_HOST_WE = 6,
    PIN_CE = 8,
    PIN_HOST_OE2 = 9,
    PIN_HOST_WE2 = 10,
    PIN_EXT_GROUP_26 = 26,
    PIN_FPGA_CLE = 164,
    PIN_FPGA_ALE = 165,
    PIN_FPGA_WE = 166,
    PIN_FPGA_OE = 167,
    PIN_ROUTED_WE = 186,
    PIN_ROUTED_OE = 187,
};
enum PIN_LEVEL_E : int { PIN_LOW = 0, PIN_HIGH = 1 };

// NAND geometry and timing the engine hands to the state machine.
struct NAND_API_PARMS {
    uint32_t PageSize;        // bus words per page, main plus spare
    uint32_t NumAddrBytes;    // 3, 4 or 5
    uint32_t DataWidth;       // 8 or 16
    uint32_t WaitStates;      // bits 0-2 used
    uint8_t TwoByteReadCmd;   // the page read needs its confirm command
    uint32_t uSdelayBusyPoll; // microseconds before busy polling
};

constexpr uint32_t TL_PAGE_RAM_SIZE = 0x4800;

class NANDHardwareAPI {
public:
    NANDHardwareAPI();
    // Restores the hardware defaults; their errors reach the host, which raises.
    virtual ~NANDHardwareAPI() noexcept(false);
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // ---- object, set-up, identity
    static NANDHardwareAPI* CreateObj();
    void DeleteObj();
    int Initialize(FlashProgAPI* api, bool fpgaPins);
    void RestoreHWDefaults();
    void SetFPGADefaults();
    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsTLSupported() const { return m_TLRevision >= 2; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);
    uint16_t FPGAVersionGet() const { return m_FPGAVersion; }
    int8_t FPGARevisionGet() const { return m_FPGARevision; }
    int8_t TLRevisionGet() const { return m_TLRevision; }
    uint8_t DataWidthGet() const { return m_DataWidth; }
    bool FpgaPinModeGet() const { return m_bFpgaPins; }

    // ---- pins, command and address cycles, data writes
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetCLE(bool on);
    void SetALE(bool on);
    // SetCLE(true), one write of `cmd` to `port`, SetCLE(false): a command cycle.
    void CommandWrite(hw::BusAddr port, ushort cmd);
    // The accesses `before` (at most four, the engine's own register writes), then the command
    // cycle: handed to the bus as one sequence.
    void CommandWrite(hw::BusAddr port, ushort cmd, const hw::BusOp* before, std::size_t n);
    void AddrWriteSet(ushort addr[4]);
    // AddrWriteSet of addr[0] .. addr[n - 1] in turn: a page address's cycles.
    void AddrWriteSets(ushort (*addr)[4], int n);
    void DataWriteBuff8(uchar* buf, ulong bytes);
    void DataWriteBuff16(ushort* buf, ulong words);
    // Program data that differs between sockets: data[d] for DUT d+1 (null: 0xFF).
    void DataWriteSet8(uchar* data[4], ulong bytes);
    void DataWriteSet16(ushort* data[4], ulong words);
    void SetDataPins(ushort value, bool write);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uchar dutMask);
    void ExtPinEnable(bool on);
    static uint32_t PinCodeToBit(PIN_NAME_E pin);
    uint32_t AleMaskGet() const { return m_AleMask; }
    uint32_t CleMaskGet() const { return m_CleMask; }
    uint32_t SwitchMaskShadowGet(int n) const { return n == 1 ? m_SwitchMask1 : n == 2 ? m_SwitchMask2 : m_SwitchMask3; }

    // ---- data compare with per-socket bit-error counts
    ushort DataCompareBuff8(uchar* buf, ulong bytes);
    ushort DataCompareBuff16(ushort* buf, ulong words);
    ushort DataCompareBuff8(uchar* buf, ulong bytes, int maxBits, ulong* out);
    ushort DataCompareBuff16(ushort* buf, ulong words, int maxBits, ulong* out);

    // ---- NAND state machine
    void SM_InitNandParameters(NAND_API_PARMS* p);
    // Address word k holds cycle k for all sockets: bits 8d-8d+7 for DUT d+1.
    void SM_SetNandAddr(ulong addr[5], bool secondSet);
    void CopyData2BRAM(uchar* src, bool secondBank, ulong bytes);
    void SM_DataWriteBuff8(ulong words, bool secondBank);
    int SM_DataCompareBuff8(ulong words, bool secondBank, bool firstMode);
    uchar SM_ProgData_GetResult();
    uchar SM_VerData_GetResult();
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    void SM_Clear();
    void TL_DataInputSel(int input);
    void TL_SetBRAM_Mux(int mux);
    uint32_t SM_SecondBankStartGet() const { return m_SecondBankStart; }
    uint32_t SM_HalfPageRamOffsetGet() const { return m_HalfPageRamOffset; }

    // ---- Turbo-Lane page engine and its mass-storage stream (docs/turbo-lane.md)
    void TL_Reset();
    // Where the next transfer starts in the stream, in bytes.
    void TL_MS_Seek(uint64_t position);
    uint64_t TL_MS_PositionGet();
    uint64_t TL_MS_SizeGet();
    // Starts streaming `bytes` into a page-RAM half (0: first, 1: second).
    void TL_MS_Start(int half, ulong bytes);
    // 0 done, 1 the stream ended early (the rest reads 0xFF), 2 refused, 3 time-out.
    int TL_MS_Wait();

    // ---- self tests, run by Initialize on an accelerated FPGA
    void FPGARegisterTest();
    void FPGATest_BRAM();

private:
    bool HostReady();
    // The accesses of one AddrWriteSet cycle, appended to ops at n.
    void AddrCycleOps(const ushort addr[4], hw::BusOp* ops, std::size_t& n) const;
    void ClassifyVersion(uint32_t word);
    void Transfer(ulong words, bool secondBank);
    void PerSocketCycle(const ushort values[4]);
    uchar PollResult(unsigned long extraReads, const char* who);
    uint32_t BramBytes() const;

    // 1. registers from the host (bus addresses)
    hw::BusAddr m_SingleSkt_p = 0;
    hw::BusAddr m_GangSkt_p = 0;
    hw::BusAddr m_Compare_p = 0;
    hw::BusAddr m_CtrlReg_p = 0;
    hw::BusAddr m_DutData_p[4] = {};
    hw::BusAddr m_DutRead_p[4] = {};
    hw::BusAddr m_DutDataEnable_p = 0;
    hw::BusAddr m_PinModeReg_p = 0;
    hw::BusAddr m_PinRouteReg_p = 0;
    hw::BusAddr m_PinCfgReg_p = 0;
    hw::BusAddr m_PinCfg2Reg_p = 0;
    hw::BusAddr m_ExtPinCapReg_p = 0;
    // 2. window registers from B
    hw::BusAddr m_SM_CTRL_REG = 0;
    hw::BusAddr m_SM_COUNT_REG = 0;
    hw::BusAddr m_SM_START_ADDR_REG = 0;
    hw::BusAddr m_SM_COMP_Q_REG = 0;
    hw::BusAddr m_SM_SWITCH_MASK1_REG = 0;
    hw::BusAddr m_SM_SWITCH_MASK2_REG = 0;
    hw::BusAddr m_SM_SWITCH_MASK3_REG = 0;
    hw::BusAddr m_PIN_SELECT_REG = 0;
    hw::BusAddr m_SM_BITERR_REG = 0;
    hw::BusAddr m_EXT_PIN_REG = 0;
    hw::BusAddr m_SM_BUSYWAIT_REG = 0;
    hw::BusAddr m_BRAM_OFFSET_REG = 0;
    hw::BusAddr m_TL_MS_BRAM_ADDR_REG = 0;
    hw::BusAddr m_FPGA_BRAM_p = 0;
    hw::BusAddr m_SM_ADDR_p = 0;
    hw::BusAddr m_FPGA_BRAM3_p = 0;
    // 3. Turbo-Lane block
    hw::BusAddr m_TL_MS_CTRL_REG = 0;
    hw::BusAddr m_TL_Reg_p[8] = {};
    hw::BusAddr m_TL_PAGE_RAM_p = 0;
    hw::BusAddr m_TickCounter_p = 0;
    // 4. state-machine values
    uint32_t m_HalfPageRamOffset = 0;
    uint32_t m_SwitchMask1 = 0;
    uint32_t m_SwitchMask2 = 0;
    uint32_t m_SwitchMask3 = 0;
    uint32_t m_SecondBankStart = 0;
    // 5. pin state
    uint32_t m_AleMask = 0;
    uint32_t m_CleMask = 0;
    PIN_NAME_E m_PinCE = static_cast<PIN_NAME_E>(0);
    PIN_NAME_E m_PinWE = static_cast<PIN_NAME_E>(0);
    PIN_NAME_E m_PinOE = static_cast<PIN_NAME_E>(0);
    PIN_NAME_E m_PinALE = static_cast<PIN_NAME_E>(0);
    PIN_NAME_E m_PinCLE = static_cast<PIN_NAME_E>(0);
    // 6. the host
    FlashProgAPI* m_api_p = nullptr;
    // 7. identity
    uint16_t m_FPGAVersion = 12;
    int8_t m_FPGARevision = 0;
    int8_t m_TLRevision = 0;
    uint32_t m_TLMux = 0;  // the page-RAM multiplexer bits as last written
    uint8_t m_DataWidth = 8;
    bool m_bFpgaPins = false;
    bool m_bSpeedUp = false;
};
