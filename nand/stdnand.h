// The NAND device algorithm: one object, built by the device factory from the compiled-in
// tables, drives up to four sockets through the FPGA interface and lays the host's image
// onto them through the selected bad-block scheme.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "frame/FlashAlg.h"
#include "frame/ImagePageInfo.h"
#include "platform/RegAccess.h"

class NANDHardwareAPI;
struct NAND_API_PARMS;

using ulong = unsigned long;
using ushort = unsigned short;
using uchar = unsigned char;

// The obsolete constructor's record: the first nine words of StdNandParamsPins.
struct StdNandParams {
    uint32_t devBlocks;
    uint32_t imgBlocks;
    uint32_t pagesPerBlk;
    uint32_t blkBadMax;
    uint32_t mainWords;
    uint32_t spareWords;
    uint32_t aleStyle;
    uint32_t readTimeout;
    uint32_t progTimeout;
};

// The engine's own geometry, timing and pin record (never read by the host).
struct StdNandParamsPins {
    uint32_t devBlocks;    // 0
    uint32_t imgBlocks;    // 1
    uint32_t pagesPerBlk;  // 2
    uint32_t blkBadMax;    // 3
    uint32_t mainWords;    // 4
    uint32_t spareWords;   // 5
    uint32_t aleStyle;     // 6
    uint32_t readTimeout;  // 7
    uint32_t progTimeout;  // 8
    uint32_t pinWE;        // 9
    uint32_t pinOE;        // 10
    uint32_t pinALE;       // 11
    uint32_t pinCLE;       // 12
    uint32_t pinCE;        // 13
    uint32_t pinSE;        // 14
    const char* bbLabel;   // 15: null selects the framework's default label
    uint32_t hostBlockOffset;  // 16
    uint8_t word17[4];     // 17: byte 1 = state-machine wait states
};

// One die of a multi-die device; the engine reads the first four words.
struct NandDieInfo {
    uint32_t devId;
    uint32_t pinCE;
    uint32_t firstBlock;
    uint32_t lastBlock;
    uint32_t reserved[4];
};

// Description of a device's OTP area, kept for the OTP operations.
struct NAND_OTP_Info {
    uint32_t firstPage;
    uint32_t numPages;
    uint32_t enterCmd;
    uint32_t exitCmd;
};

// Offsets of the DEVPARMS fields the engine reads.
namespace devparms {
constexpr std::size_t kAdapter = 4;
constexpr std::size_t kMakerId = 10;
constexpr std::size_t kDeviceId = 12;
constexpr std::size_t kWidth = 14;
constexpr std::size_t kBlocks = 20;
constexpr std::size_t kEraseTimeout = 36;
constexpr std::size_t kProgPoll = 40;
constexpr std::size_t kMarkOffset = 48;
constexpr std::size_t kOptA = 52;
constexpr std::size_t kOptC = 56;
constexpr std::size_t kOptB = 60;
}  // namespace devparms

constexpr int kMaxDies = 16;
constexpr int kMaxExtraIds = 10;
constexpr int kDuts = 4;

class StdNand : public FlashAlg64 {
public:
    // The five forms of construction, each also reachable through CreateObj.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* p, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, ulong u1, ulong u2,
            ulong u3, ulong u4, ulong u5, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, NAND_OTP_Info* otp,
            ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, NAND_OTP_Info* otp,
            NandDieInfo* dies, ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p, NAND_OTP_Info* otp,
            NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type, uint64_t u1, uint64_t u2,
            uint64_t u3, uint64_t u4, uint64_t u5, bool use8BitMarking);
    ~StdNand() override;
    StdNand(const StdNand&) = delete;
    StdNand& operator=(const StdNand&) = delete;

    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* p, bool b);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, ulong u1,
                              ulong u2, ulong u3, ulong u4, ulong u5, bool b);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p,
                              NAND_OTP_Info* otp, ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool b);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p,
                              NAND_OTP_Info* otp, NandDieInfo* dies, ulong u1, ulong u2, ulong u3, ulong u4,
                              ulong u5, bool b);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p,
                              NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                              AlgorithmTypes::ALGO_TYPE_E type, uint64_t u1, uint64_t u2, uint64_t u3, uint64_t u4,
                              uint64_t u5, bool b);

    // ---- FlashAlg table
    void Initialize() override;
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;

    // ---- paging table: 2-7
    int Program(ImagePageInfo& impi) override;
    int Verify(ImagePageInfo& impi) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& impi) override;
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;
    using FlashAlg::Program;
    using FlashAlg::Verify;
    using FlashAlg::Read;
    using FlashAlg64::EraseBlock;

    // ---- paging table: the engine's own slots 8-28, in this order
    virtual int SetUpPrePowerUp();                                                  // 8
    virtual int SetUpPostPowerUp();                                                 // 9
    virtual int ProgStatusCheck();                                                  // 10
    virtual int GetProgResult(ulong logicalBlock, ulong* physBlocks, ulong page);   // 11
    virtual int EraseBlock(ulong block, ulong* inDie, ulong* perSocket);            // 12
    virtual int ProgramBlock_Std(ImagePageInfo& impi, ulong block, ulong* phys);    // 13
    virtual int ProgramBlock_SM(ImagePageInfo& impi, ulong block, ulong* phys);     // 14
    virtual int VerifyBlock_Std(ImagePageInfo& impi, ulong block, ulong* inDie);    // 15
    virtual int VerifyBlock_SM(ImagePageInfo& impi, ulong block, ulong* inDie);     // 16
    virtual int PreProgVeriBlocks();                                                // 17
    virtual void PreProgVeriBlocksFlagRestore();                                    // 18
    virtual int BlankCheckOTP(ImagePageInfo& impi);                                 // 19
    virtual int ProgramOTP(ImagePageInfo& impi);                                    // 20
    virtual int VerifyOTP(ImagePageInfo& impi);                                     // 21
    virtual int ReadOTP(ImagePageInfo& impi);                                       // 22
    virtual bool BlockNumTranslate(ulong logical, ulong* phys, ulong* inDie, ulong* die);  // 23
    virtual bool MisCompare(AlgorithmTypes::DEV_OP_E op, uchar mask, ulong address, ushort data);  // 24
    virtual bool CheckDieExist(ulong die, ulong* dieOfSocket);                      // 25
    virtual bool SwitchToDie(ulong die, ulong* dieOfSocket = nullptr);              // 26
    virtual int GetBBMarkPages(int block);                                          // 27
    virtual int GetRealBBMarkPage(int block, int i);                                // 28

    // ---- primitives
    static ulong DeviceAddrCompute(ulong block, ulong page) { return page | (block << 12); }
    int BlkAddSet(uchar cmd, bool wait, ulong block, ulong* inDie, ulong page, ulong count, bool rowOnly);
    int BlkAddSet(uchar cmd, bool wait, ulong block, ulong page, ulong count, bool rowOnly);
    bool ResetDevice();
    bool ResetDie();
    bool BusyWait(int count, AlgorithmTypes::DEV_OP_E op, int address, bool report);
    int PageProgramDut(int dut, ulong block, ulong* inDie, int page, uchar* data, ulong words);
    static ushort GetSocketEnumFromWord(ushort socket) { return socket <= 4 ? socket : 0; }
    static int GetNum512bPages(int bytes) { return (bytes + 511) / 512; }
    void _FLUSH_CACHE(ulong address, ulong bytes);

    // ---- initialisation
    void InitAPIParams(NAND_API_PARMS* p);
    // The state machine's defaults and parameters (accelerated FPGAs) and the socket pins,
    // as initialisation and every power-up set them.
    void SetUpFpgaAndPins();
    void CeHigh();
    void CeLow();

    // ---- power-up and bad blocks
    bool IDCheckLoop(int count);
    bool BadBlockMemUpdate(uchar* info);
    ushort SpecialBBmarkCompare(const ushort* codes);
    void CheckImageBadBlkmark(ulong block, uchar** data, BadBlockMgr::DATA_MODE_E mode, ulong page, ulong words,
                              const ushort* codes);
    // The stray-mark check of page `page` of the image, when it is one of the block's mark pages.
    void CheckPageForBBMark(ulong block, ulong page, uchar** data, BadBlockMgr::DATA_MODE_E mode, ulong words);
    void AddNewBadBlocksToTable(uchar* info);
    // `f(b, inDie)` for every block the power-up scan found bad on some socket, die by die
    // with the die selected.
    template <class F>
    void ForEachKnownBadBlock(F f) {
        for (uint32_t die = 0; die < NumDies(); ++die) {
            SwitchToDie(die);
            for (ulong b = m_DieInfo_p[die].firstBlock; b <= m_DieInfo_p[die].lastBlock; ++b) {
                if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
                ulong inDie[kDuts];
                BlockNumTranslate(b, nullptr, inDie, nullptr);
                f(b, inDie);
            }
        }
    }
    // `f(d, b)` for every block b the scheme listed as newly bad on active DUT index d;
    // false when a listed block lies beyond the device (error 40).
    template <class F>
    bool ForEachNewBadBlock(F f) {
        uint32_t active = ActiveDuts();
        for (int d = 0; d < kDuts; ++d) {
            if ((active & (1u << d)) == 0 || m_NewBadList_p[d] == nullptr) continue;
            for (int i = 0; i < m_NewBadCount_p[d]; ++i) {
                ulong b = m_NewBadList_p[d][i];
                if (b >= m_DevBlocks) {
                    Error(40, __LINE__, "new bad block beyond the device");
                    return false;
                }
                f(d, b);
            }
        }
        return true;
    }
    bool IsBlockBad(ulong dut, ulong block);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void SetBadBlockMarks();

    // ---- sockets
    bool SetDutsState(ulong mask);
    uchar CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uchar** data);
    // The scheme's data of page p of block b into mode and data[4], and the DUT mask that
    // takes part in the page (0: no socket).
    uchar PageDataDuts(ulong b, ulong p, ImagePageInfo& impi, BadBlockMgr::DATA_MODE_E& mode, uchar** data);
    void DisableAllDutsExcept(int keep, bool* off);
    void EnableDutsExcept(int keep, bool* off);

    // ---- program
    int Program_Std(ImagePageInfo& impi);
    int Program_SM(ImagePageInfo& impi);
    int CheckBlockFreePages(ImagePageInfo& impi, ulong block);
    bool SkipPageAsFree(ulong block, ulong page);
    int CheckPageFree(uchar* data, ulong block, ulong page, ushort words);
    void PageProgramGang(uchar* data, ulong words);
    void PageProgramSet(uchar** data, ulong words);
    void SetChipECC(uchar state) { m_ChipEccState = state; }
    uchar QueryExpOnChipECCState(int block);

    // ---- verify and read
    int Verify_Std(ImagePageInfo& impi);
    int Verify_SM(ImagePageInfo& impi);
    // The bit errors a page of block b may have: the scheme's limit or the job's, the lower.
    uint32_t BitErrorLimit(ulong b);
    int PageVerifyGang(ulong block, ulong page, uchar* data, ulong words);
    int PageVerifySet(ulong block, ulong page, uchar** data, ulong words);
    ushort ProcessVerifyBitFail(ulong block, ulong page, ushort mask, int* counts);
    void GenerateDevAddr(ulong* inDie, ulong page, ulong* cycles);
    void GetDutsValue(ushort* out);

    // ---- erase and blank check
    int EraseFullDevice();
    int EraseUsingBBM();
    int BlankCheck_Std();
    int BlankCheck_SM();

    // The walk the block operations share: every block of [first, end) the host selects
    // in its program (1) or erase (0) list, the host's abort poll (before or after the
    // selection, as each operation has it), the block per socket and die, the scheme's
    // on-chip ECC choice when the operation writes or compares image data, then
    // `perBlock(b, inDie, phys)` on each die that holds it. Ends with ALG_RESULT_ABORTED or
    // with the first non-zero answer of `perBlock`, else 0.
    template <class F>
    int WalkSelectedBlocks(ulong first, ulong end, int list, bool pollFirst, bool chipEcc, F perBlock) {
        FlashProgAPI* api = m_FlashProgAPI_p;
        int result = 0;
        for (ulong b = first; b < end && result == 0; ++b) {
            if (pollFirst && api->SysEvtChk() != 0) return ALG_RESULT_ABORTED;
            if (!api->BlockSelectedGet(list, static_cast<uint32_t>(b + m_HostBlockOffset))) continue;
            if (!pollFirst && api->SysEvtChk() != 0) return ALG_RESULT_ABORTED;
            ulong phys[kDuts];
            ulong inDie[kDuts];
            ulong dies[kDuts];
            BlockNumTranslate(b, phys, inDie, dies);
            if (chipEcc) SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
            bool anyLeft = true;
            result = LeaveOutUnmapped(b, phys, &anyLeft);
            for (uint32_t d = 0; d < NumDies() && result == 0 && anyLeft; ++d) {
                if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
                result = perBlock(b, inDie, phys);
            }
            int back = BringBackLeftOut();
            if (result == 0) result = back;
        }
        return result;
    }

    // Sockets whose physical block of logical block b (phys, after translation) lies in no
    // die leave the gang for the block, with one event-log line; anyLeft: some socket still
    // takes part. Non-zero: the result of the pending program status collected first.
    int LeaveOutUnmapped(ulong b, const ulong* phys, bool* anyLeft);
    // Those sockets back in, after the pending program status is collected.
    int BringBackLeftOut();
    bool InSomeDie(ulong block) const;

    // ---- Turbo-Lane
    int PV_TL(ImagePageInfo& impi, AlgorithmTypes::DEV_OP_E op);

    // Read access for tests.
    BadBlockMgr* Scheme() const { return m_bb_mgr_p; }
    NANDHardwareAPI* NandApi() const { return m_NandApi_p; }
    const uchar* PrimaryBadBlockInfo() const { return m_PrimaryBadBlockInfo_p; }
    const uchar* SecondaryBadBlockInfo() const { return m_SecondaryBadBlockInfo_p; }
    uint32_t BlkBadMaxGet() const { return m_BlkBadMax; }
    uint32_t BadBlkmarkOffsetGet() const { return m_BadBlkmarkOffset; }
    ushort BBMarkCompMaskGet() const { return m_BBMarkCompMask; }
    ushort DefaultMaskGet() const { return m_DefaultMask; }
    uint32_t PageWordsGet() const { return m_PageWords; }
    uint32_t PageBytesGet() const { return m_PageBytes; }
    uint8_t VerifyLevelGet() const { return m_VerifyLevel; }
    uint32_t SdelayBusyPollGet() const { return m_uSdelayBusyPoll; }
    uint32_t ErrorBitsLimitGet() const { return m_ErrBitsSetting; }
    uint32_t DisabledDutMaskGet() const { return m_DisabledDutMask; }
    uint32_t ExtraIdCountGet() const { return m_ExtraIdCount; }
    bool VerifyAfterProgGet() const { return m_bVerifyAfterProg; }
    bool FpgaPinsGet() const { return m_bFpgaPins; }
    uint32_t MarkStyleGet() const { return m_MarkStyle; }
    uint32_t AlgoTypeWordGet() const { return m_AlgoType; }
    static bool TurboLaneDisabled();
    // Puts the module-wide values back as a fresh load finds them.
    static void LoadInit();

private:
    void CtorInit();
    void CtorCommon(StdNandParamsPins* p);
    void CheckAdapter();
    // Raises `code` through the host; the host's error operation does not return.
    void Error(uint32_t code, int line, const char* text);
    void ErrorF(uint32_t code, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void Log(const char* text);
    void LogF(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Bus cycles the engine issues itself.
    void Cmd(uchar cmd);
    void CePulse() { CeHigh(); CeLow(); }
    ushort GangRead() { return hw::Rd16(m_GangAddr); }
    void GangWrite(ushort v) { hw::Wr16(m_GangAddr, v); }
    void CompareSet(ushort v) { hw::Wr16(m_CompareAddr, v); }
    ushort CompareGet() { return hw::Rd16(m_CompareAddr); }
    void CompareMaskSet(ushort v) { hw::Wr16(m_CompareMaskAddr, v); }
    ushort CompareMaskGet() { return hw::Rd16(m_CompareMaskAddr); }
    static void Pause(unsigned rounds);
    // The busy poll: gang reads until no socket's flag is set, at most `count`, each that
    // still has one followed by Pause(pauseRounds) (and by a new status command when the
    // device tables ask for it); the last flags, 0 when every socket passed.
    ushort PollGang(uint32_t count, unsigned pauseRounds, bool reissueStatus);
    uint32_t OptA() const { return m_DevParms_p->U32(devparms::kOptA); }
    uint32_t OptB() const { return m_DevParms_p->U32(devparms::kOptB); }
    uint32_t OptC() const { return m_DevParms_p->U32(devparms::kOptC); }
    uint32_t Adapter() const { return m_DevParms_p->U32(devparms::kAdapter); }
    ushort MakerId() const { return m_DevParms_p->U16(devparms::kMakerId); }
    ushort DeviceId() const { return m_DevParms_p->U16(devparms::kDeviceId); }
    uint32_t ProgPollCount() const { return m_DevParms_p->U32(devparms::kProgPoll); }
    uint32_t NumDies() const { return ((OptB() >> 8) & 0xF) + 1; }
    bool SpeedUp() const;
    bool UseStdPath() const;
    // Off the CPU path, a mass-storage image takes the Turbo-Lane path where it is available.
    bool UseTurboLane(const ImagePageInfo& impi) {
        return IsSupported(AlgorithmTypes::ALG_SUPPORT_TURBO_LANE, nullptr) && impi.kind == IMAGE_KIND_MASS_STORAGE;
    }
    bool TwoByteRead() const { return (OptA() & 0x11) != 0; }
    ushort IdRead(int* which);
    bool ScanIdCheck(ulong block);
    void SendAddress(ulong column, const ulong* rows, bool rowOnly);
    ulong PendingAddress(ulong fallback) const;
    ulong VerifyEnd(ImagePageInfo& impi);
    void ReadBytes(uchar* dst, ulong count);
    int ProgramPages(ImagePageInfo& impi, ulong b, ulong* phys, bool onSm);
    int ProgramPageCpu(ulong b, ulong* phys, ulong p, BadBlockMgr::DATA_MODE_E mode, uchar** data, ulong words,
                       bool onSm, bool collected);
    int ProgramPageSm(ImagePageInfo& impi, ulong b, ulong* phys, ulong p, uchar* data, ulong words);
    void SetPending(ulong b, ulong p, bool onSm);
    // The pending page's status (0 when none is pending), which is then no longer pending.
    int CollectPending(ulong b, ulong* phys, ulong p);
    // The program status compare: ready, not write-protected, passed.
    void ProgStatusCompareSet();
    // READ STATUS (before or after the compare registers), `delay` pause units before it,
    // and the busy poll; the failing DUTs.
    ushort ProgStatusPoll(bool statusFirst, uint32_t count, unsigned pauseRounds, bool reissue, uint32_t delay);
    // The failing DUTs of a program (or erase-style) status to the host: 0 or 6.
    int ProgFailReport(ushort failures, ulong addr, bool print);
    int VerifyPages(ImagePageInfo& impi, ulong b, ulong* inDie, bool onSm);
    int ComparePageCpu(ulong b, ulong* inDie, ulong p, BadBlockMgr::DATA_MODE_E mode, uchar** data, ulong n,
                       bool onSm);
    int ComparePageSm(ImagePageInfo& impi, ulong b, ulong* inDie, ulong p, uchar* data, ulong n);
    int SmBlockBegin(ulong b);
    int SmVerifyCollect();
    int OtpPages(ImagePageInfo& impi, int op);
    bool StreamPosition(ImagePageInfo& impi, const uchar* data, ulong bytes, uint64_t* pos);
    bool LoadBank(ImagePageInfo& impi, uchar* data, ulong bytes);
    void ListSockets(char* text, std::size_t size, unsigned mask);
    uint32_t MarkPageSetBits();
    bool ReadPageForScan(ulong block, ulong* inDie, ulong page, int style);
    void ReadRegs();
    int EraseBlockCommon(ulong block, ulong* inDie, ulong* perSocket);
    void MaskedDataWrite8(uchar* data, ulong bytes);
    uint32_t ActiveDuts();
    int ReadPageCommand(ulong b, ulong* inDie, ulong p, bool maskIrq, bool repeat30, int failResult);

    // ---- members, in the order of the device's record
    BadBlockMgr* m_bb_mgr_p = nullptr;
    NANDHardwareAPI* m_NandApi_p = nullptr;
    uint32_t m_AleStyle = 0;
    uint32_t m_DevBlocks = 0;
    uint32_t m_ImgBlocks = 0;
    uint32_t m_BlkBadMax = 0;
    uint64_t m_UserData[5] = {};  // first, second, fifth, third, fourth
    uint32_t m_HostBlockOffset = 0;
    uint32_t m_TLPos[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    NAND_OTP_Info* m_OtpInfo_p = nullptr;
    uint32_t m_PagesPerBlk = 0;
    uint32_t m_MainWords = 0;
    uint32_t m_SpareWords = 0;
    uint32_t m_PageWords = 0;
    uint32_t m_PageBytes = 0;
    uint32_t m_read_timeout = 0;
    uint32_t m_ProgTimeout = 0;
    uint32_t m_WaitStates = 0;
    uint32_t m_ErrBitsLimit = 0;
    uint32_t m_ErrBitsSetting = 0;
    uint32_t m_BitErrBudget[kDuts] = {};
    uint32_t m_pinCE = 0;
    uint32_t m_pinWE = 0;
    uint32_t m_pinOE = 0;
    uint32_t m_pinALE = 0;
    uint32_t m_pinCLE = 0;
    uint32_t m_pinSE = 0;
    const char* m_BBLabel = nullptr;
    ushort m_DefaultMask = 0;
    ushort m_ReadyMask = 0x40;
    uint8_t m_DataWidth = 8;
    uint32_t m_BadBlkmarkOffset = 0;
    ushort m_BBMarkCompMask = 0;
    uint8_t m_VerifyLevel = 1;
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bFpgaPins = false;
    bool m_bCheckBBMarkInFile = true;
    bool m_bSchemeReady = false;
    bool m_bVerifyAfterProg = false;
    bool m_bAddrFlag1 = false;
    bool m_bAddrFlag2 = false;
    bool m_bForceOtpBlankCheck = false;
    bool m_bCompletedProgram = false;
    bool m_bReadMarker = false;
    bool m_bDeferredCtorError = false;
    uchar* m_PrimaryBadBlockInfo_p = nullptr;
    uchar* m_SecondaryBadBlockInfo_p = nullptr;
    hw::BusAddr m_DutReadAddr[kDuts] = {};
    int* m_NewBadCount_p = nullptr;
    ulong** m_NewBadList_p = nullptr;
    uchar* m_PageBuf_p = nullptr;
    uint32_t m_DisabledDutMask = 0;
    NandDieInfo* m_DieInfo_p = nullptr;
    uint8_t m_bFirstProgramAfterPowerUp = 0;
    uint32_t m_BBType = 0;
    bool m_bFillInitialBB = false;
    uchar* m_pPageFreeStatus = nullptr;
    ushort* m_pBlockLastFreeSpaceBgnPage = nullptr;
    bool m_bSkipFreePages = false;
    bool m_bSkipLastFreeSpace = false;
    uint32_t m_uSdelayBusyPoll = 0;
    uint32_t m_MarkStyle = 0;
    uint32_t m_BBDetection = 0;
    uchar* m_PreProgList_p = nullptr;
    uint32_t m_PreProgCount = 0;
    bool m_bHardwareEcc = false;
    bool m_bSafetyIdClosed = false;
    uint32_t m_ExtraIdCount = 0;
    ushort m_ExtraIds[kMaxExtraIds] = {};

    // The engine's own words: the scheme's answer to GetBlocksToMarkBad, the pages it asks
    // to be written, the power-up copy of the info array, the chip-ECC state.
    int m_MarkBadAnswer = 2;
    int m_MarkBadPages = 0;
    uchar* m_PowerUpInfoCopy_p = nullptr;
    uchar m_ChipEccState = 0xF0;
    NandDieInfo m_OwnDie = {};
    const char* m_CtorErrorText = nullptr;
    // The page whose program result is still to be collected.
    bool m_PendingValid = false;
    bool m_PendingOnSm = false;  // started on the state machine, else through the CPU
    ulong m_PendingAddr = 0;
    // Sockets LeaveOutUnmapped switched off for the current block.
    uint32_t m_LeftOutMask = 0;
    // The state machine's page-RAM bank for the next page.
    bool m_SmBank = false;
    // The compare started last on the state machine, to be collected before the next.
    bool m_VerPending = false;
    ulong m_VerBlock = 0;
    ulong m_VerPage = 0;
    // The Turbo-Lane walk is running, and the stream position of the image's start.
    bool m_bTLActive = false;
    uint64_t m_TLBase = 0;

    // Register addresses (bus addresses from the host, never pointers).
    hw::BusAddr m_GangAddr = 0;
    hw::BusAddr m_SingleAddr = 0;
    hw::BusAddr m_CompareAddr = 0;
    hw::BusAddr m_CompareMaskAddr = 0;
    hw::BusAddr m_DutDataAddr[kDuts] = {};
    hw::BusAddr m_DutEnableAddr = 0;
    hw::BusAddr m_PinModeAddr = 0;
    hw::BusAddr m_SmBitErrAddr = 0;
};
