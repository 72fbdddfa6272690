// The host's programming interface. The host owns the object and hands it to the module
// in signal 3; the module only calls its virtual operations. The order of the operations
// is the host's table and part of the interface, so positions no one calls are held by
// reserved entries.
#pragma once

#include <cstdint>

#include "frame/AlgorithmTypes.h"

// The host's current-operation record; the module reads the first word.
struct CUR_OP_INFO {
    uint32_t op;  // job operation; CUR_OP_VERIFY_ONLY for a verify or read job
    uint32_t reserved[3];
};
constexpr uint32_t CUR_OP_PROGRAM = 3;
constexpr uint32_t CUR_OP_VERIFY_ONLY = 13;

class ProgAPI {
public:
    virtual ~ProgAPI();  // position 1
};

class FlashProgAPI : public ProgAPI {
public:
    ~FlashProgAPI() override;
    virtual void Supply1Set(uint16_t level, int flag) = 0;  // 2
    virtual void Supply2Set(uint16_t level, int flag) = 0;  // 3
    virtual void Supply3Set(uint16_t level, int flag) = 0;  // 4
    virtual void Reserved5();
    virtual void PinLevelSet(int pin, int level, int a, int b) = 0;  // 6
    virtual int SysEvtChk() = 0;                                   // 7
    virtual void Reserved8();
    virtual void Reserved9();
    virtual void PinConfigSet(int pin, int mode, int on) = 0;      // 10
    virtual void OTPDelaySet(uint32_t delay) = 0;                  // 11
    virtual void OTPModeSet(int mode) = 0;                         // 12
    virtual uint32_t AuxAddrGet() = 0;                             // 13
    virtual uint32_t GangSktBaseAddrGet() = 0;                     // 14
    virtual uint32_t Aux2AddrGet() = 0;                            // 15
    virtual uint32_t Aux3AddrGet() = 0;                            // 16
    virtual const char* JobStringGet(int index) = 0;               // 17
    virtual bool OptionQuery(int option) = 0;                      // 18
    virtual uint32_t SingleSktBaseAddrGet() = 0;                   // 19
    virtual int PinSetupQuery(int what) = 0;                       // 20
    virtual bool SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask, uint32_t address,
                                  uint32_t data) = 0;              // 21
    virtual void Reserved22();
    virtual void Reserved23();
    virtual bool BlockSelectedGet(int kind, uint32_t block) = 0;   // 24
    virtual void BlockFlagSet(int list, uint32_t block, int on) = 0;  // 25
    virtual void HwModeSet(int mode) = 0;                          // 26
    virtual void Reserved27();
    virtual void* MemAlloc(uint32_t bytes) = 0;                    // 28
    virtual void MemFree(void* p) = 0;                             // 29
    virtual bool SFValueGet(const char* label, unsigned long* value) = 0;  // 30
    // On true, *text addresses the setting's text in host memory, which the caller
    // releases with MemFree.
    virtual bool SFStringGet(const char* label, char** text) = 0;  // 31
    virtual void Post2EvtLog(const char* line) = 0;                // 32
    virtual bool PinAvailable(int pin) = 0;                        // 33
    // Does not return to the reporter: raises an exception through the module's frames.
    virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) = 0;  // 34
    virtual void SocketStateSet(int state, int socket) = 0;        // 35
    virtual void Reserved36();
    virtual const CUR_OP_INFO* CurOpGet() = 0;                     // 37
    virtual int SocketActiveGet(uint16_t socket) = 0;              // 38
    virtual void Reserved39();
    virtual void Reserved40();
    // Hands the scheme the host's work space; answers its size in bytes.
    virtual uint32_t WorkBufSet(void** where) = 0;                 // 41
    virtual uint32_t ImageBufGet(uint32_t offset, unsigned char** dest, uint32_t bytes) = 0;  // 42
    virtual void Reserved43();
    virtual void Reserved44();
    virtual void Reserved45();
    virtual void Reserved46();
    virtual void Reserved47();
    virtual void ReadDataPost(int what, ...) = 0;                  // 48
    virtual void Reserved49();
    virtual void Reserved50();
    virtual void Reserved51();
    virtual uint32_t ResourceAddrGet(int index) = 0;               // 52
    virtual void Reserved53();
    virtual void Reserved54();
    virtual void Reserved55();
    virtual void Reserved56();
    virtual void Reserved57();
    virtual void Reserved58();
    virtual void ScanModeSet(int on) = 0;                          // 59
    virtual void DutPowerSet(int on) = 0;                          // 60
    virtual void Reserved61();
    virtual void BlockFlagsCommit() = 0;                           // 62
    virtual void Reserved63();
    virtual void Reserved64();
    virtual void Reserved65();
    virtual void Reserved66();
    virtual void Reserved67();
    virtual void Reserved68();
    virtual int JobTypeGet() = 0;                                  // 69
    virtual void Reserved70();
    virtual void Reserved71();
    virtual void Reserved72();
    virtual void Reserved73();
    virtual void Reserved74();
    virtual void Reserved75();
    virtual void Reserved76();
    virtual void Reserved77();
    virtual void Reserved78();
    virtual void Reserved79();
    virtual void Reserved80();
    virtual void Reserved81();
    virtual void Reserved82();
    virtual void Reserved83();
    virtual void Reserved84();
    virtual void Reserved85();
    // mode 1, 2 or 3; the three words describe the stream's position.
    virtual int MassStorageSeek(int mode, uint32_t* a, uint32_t* b, uint32_t* c) = 0;  // 86
};
