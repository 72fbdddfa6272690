// The programmer's platform API inside the module: board detection, the socket FPGA's
// control registers, wait states and socket modes, error reports to the host, event-log
// text, per-socket failure records, and the last-in-first-out buffer that holds the
// module's long-lived objects.
#pragma once

#include <cstdint>

#include "frame/AlgorithmTypes.h"
#include "frame/ProgAPI.h"
#include "platform/RegAccess.h"

class BadBlockMgr;

constexpr int MAX_SOCKET_NUM = 4;

class LM_Phapi {
public:
    LM_Phapi();

    // Registration and initialisation.
    static void LMRegisterAPI(FlashProgAPI* api);
    void Initialize();

    // Errors. With a registered host they go to its error operation, which does not return.
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

    // Sockets.
    uint16_t ActiveDUTMaskGet();
    uint16_t ActiveSocketMaskGet();
    bool ActiveReadDUTGet(uint16_t* dut);
    bool ActiveReadSocketGet(uint16_t* socket);
    void SetGangSktMode(uint16_t mask);
    void SetSingleSktMode(uint16_t dut);

    // FPGA and board.
    void SetFPGAAccessWS(int ws);
    void SetNandLegacyMode(bool on);
    void EnableHWByteSwap(bool on);
    void SetGNGWSBit(bool on);
    void ScopePinSet(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    uint16_t FPGAVerGet();
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E code);
    uint32_t SingleSktBaseAddrGet();
    uint32_t GangSktBaseAddrGet();
    int BoardTypeGet() const { return m_BoardType; }
    int DefaultWaitStatesGet() const { return m_DefaultWS; }

    // Per-socket failure records; the value is the failure address (block in bits 31-12,
    // page in bits 11-0).
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint64_t value);
    void SocketFailStatusGet(int n, AlgorithmTypes::DEV_OP_E& op, uint64_t& value);
    void SocketFailStatusClear();

    // Text.
    void Post2EvtLog(const char* text);
    void zm_printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool DebugMsgInEventLog() const { return m_bDebugEvtLog; }

    int SysEvtChk();
    uint32_t ClockMS();
    static void InitCallbackSet(void (*cb)());

    // The last-in-first-out buffer.
    static void* AlignedBufGet(unsigned size);
    static void AlignedBufFree(void* p);
    static unsigned AlignedBufLiveCount();
    static void AlignedBufReset();  // empty, as at load

    // Puts the instance and its statics back as a fresh load finds them.
    static void LoadInit();

    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;

private:
    void EnsureInit();
    void SendLine(const char* line);
    hw::BusAddr OptionRegAddr() const;

    struct FAIL_RECORD {
        AlgorithmTypes::DEV_OP_E op;
        uint64_t value;
    };

    int m_DefaultWS;
    int m_BoardType;
    hw::BusAddr m_SocketCtrlReg;   // 16-bit
    hw::BusAddr m_ModeReg;         // 16-bit
    hw::BusAddr m_OscCtrlReg;      // 32-bit
    hw::BusAddr m_OscFreqReg;      // 32-bit
    hw::BusAddr m_NandCtrlReg;     // 16-bit
    hw::BusAddr m_VersionReg;      // 32-bit
    hw::BusAddr m_ScopePinReg;     // 16-bit
    uint32_t m_SingleSktBase;
    uint32_t m_GangSktBase;
    uint32_t m_Aux2;
    uint32_t m_Aux3;
    bool m_bDebugEvtLog;
    FAIL_RECORD m_Fail[MAX_SOCKET_NUM];
};

extern LM_Phapi& theLM_Phapi;

// Plain functions for every subsystem; each initialises the platform on first use.
void ExcErrorMsg(int code, int line, const char* file, const char* text);
uint16_t ActiveDUTMaskGet();
uint16_t ActiveSocketMaskGet();
uint32_t SingleSktBaseAddrGet();
uint32_t GangSktBaseAddrGet();

// Heap-block records for debugging; nothing in the module calls them.
void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
int MallocInfoCount();
