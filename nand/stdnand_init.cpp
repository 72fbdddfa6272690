// Construction, destruction and initialisation from the job's settings.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/lm_init.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace stdnand {

bool bDisable_TL = false;
ulong g_LastBlockAnalysed = 0;
int g_BBMarkPages = -1;
ushort default_BBmark_16bitsmallpage[kSmallPageMarkCodes + 1];

void ResetSmallPageMarks() {
    for (auto& c : default_BBmark_16bitsmallpage) c = BBMARK_TEST_SKIP;
    static const ushort kLoaded[] = {BBMARK_TEST_WORD_BAD, 0, 0, 0, 0, 0, BBMARK_TEST_END};
    for (std::size_t i = 0; i < sizeof kLoaded / sizeof kLoaded[0]; ++i) default_BBmark_16bitsmallpage[i] = kLoaded[i];
}

}  // namespace stdnand

using namespace stdnand;

namespace {

// Socket adapters whose control pins the FPGA drives itself.
const uint32_t kFpgaPinAdapters[24] = {
    761, 762, 763, 764, 765, 766, 767, 768, 771, 772, 773, 774,
    781, 782, 783, 784, 791, 792, 793, 794, 801, 802, 803, 804,
};

os::LmStaticInit s_init(os::LM_STAGE_FRAMEWORK, "stdnand", &StdNand::LoadInit);

}  // namespace

void StdNand::LoadInit() {
    bDisable_TL = false;
    g_LastBlockAnalysed = 0;
    g_BBMarkPages = -1;
    ResetSmallPageMarks();
}

bool StdNand::TurboLaneDisabled() { return bDisable_TL; }

// ---------------------------------------------------------------- errors and text

void StdNand::Error(uint32_t code, int line, const char* text) {
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ExceptionThrow(code, static_cast<uint16_t>(line), kFile, text);
    else
        ExcErrorMsg(static_cast<int>(code), line, kFile, text);
}

void StdNand::ErrorF(uint32_t code, int line, const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Error(code, line, text);
}

void StdNand::Log(const char* text) {
    if (m_FlashProgAPI_p != nullptr) m_FlashProgAPI_p->Post2EvtLog(text);
}

void StdNand::LogF(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Log(text);
}

// ---------------------------------------------------------------- construction

template <typename... Args>
static StdNand* Place(Args&&... args) {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (mem == nullptr) return nullptr;
    return new (mem) StdNand(std::forward<Args>(args)...);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* p, bool b) {
    return Place(parms, pins, sects, p, b);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, ulong u1,
                            ulong u2, ulong u3, ulong u4, ulong u5, bool b) {
    return Place(parms, pins, sects, p, u1, u2, u3, u4, u5, b);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p,
                            NAND_OTP_Info* otp, ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool b) {
    return Place(parms, pins, sects, p, otp, u1, u2, u3, u4, u5, b);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p,
                            NAND_OTP_Info* otp, NandDieInfo* dies, ulong u1, ulong u2, ulong u3, ulong u4,
                            ulong u5, bool b) {
    return Place(parms, pins, sects, p, otp, dies, u1, u2, u3, u4, u5, b);
}
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E type, uint64_t u1, uint64_t u2, uint64_t u3, uint64_t u4,
                            uint64_t u5, bool b) {
    return Place(parms, pins, groups, p, otp, dies, parms64, type, u1, u2, u3, u4, u5, b);
}

void StdNand::CtorCommon(StdNandParamsPins* p) {
    m_DevBlocks = p->devBlocks;
    m_ImgBlocks = p->imgBlocks;
    m_PagesPerBlk = p->pagesPerBlk;
    m_BlkBadMax = p->blkBadMax;
    m_MainWords = p->mainWords;
    m_SpareWords = p->spareWords;
    m_AleStyle = p->aleStyle;
    m_read_timeout = p->readTimeout;
    m_ProgTimeout = p->progTimeout;
    m_pinWE = p->pinWE;
    m_pinOE = p->pinOE;
    m_pinALE = p->pinALE;
    m_pinCLE = p->pinCLE;
    m_pinCE = p->pinCE;
    m_pinSE = p->pinSE;
    m_BBLabel = p->bbLabel;
    m_HostBlockOffset = p->hostBlockOffset;
    m_WaitStates = p->word17[1];
}

// The host has not handed over its interface at construction, so a refusal here is kept
// and raised at the first Initialize, where it reaches the host.
void StdNand::CheckAdapter() {
    if (Adapter() == 761 && m_pinSE != 0xA9) {
        dbgprintf("m_pinSE must be A9 on adapter Q761\n");
        m_CtorErrorText = "m_pinSE must be A9 on adapter Q761";
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* p, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects), m_bUse8BitBadBlockMarking(use8BitMarking) {
    m_AlgoType = AlgorithmTypes::ALGO_TYPE_STDNAND;
    StdNandParamsPins full{};
    full.devBlocks = p->devBlocks;
    full.imgBlocks = p->imgBlocks;
    full.pagesPerBlk = p->pagesPerBlk;
    full.blkBadMax = p->blkBadMax;
    full.mainWords = p->mainWords;
    full.spareWords = p->spareWords;
    full.aleStyle = p->aleStyle;
    full.readTimeout = p->readTimeout;
    full.progTimeout = p->progTimeout;
    full.pinCE = 8;
    CtorCommon(&full);
    CtorInit();
    if (m_bFpgaPins) {
        m_pinWE = 0xA6;
        m_pinOE = 0xA7;
        m_pinALE = 0xA5;
        m_pinCLE = 0xA4;
        m_pinSE = 0xA9;
    } else {
        dbgprintf("Obsolete ctor used; please use Parameterset with Pins\n");
        m_CtorErrorText = "Obsolete ctor used; please use Parameterset with Pins";
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, ulong u1, ulong u2,
                 ulong u3, ulong u4, ulong u5, bool use8BitMarking)
    : StdNand(parms, pins, sects, p, nullptr, nullptr, u1, u2, u3, u4, u5, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, NAND_OTP_Info* otp,
                 ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool use8BitMarking)
    : StdNand(parms, pins, sects, p, otp, nullptr, u1, u2, u3, u4, u5, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* p, NAND_OTP_Info* otp,
                 NandDieInfo* dies, ulong u1, ulong u2, ulong u3, ulong u4, ulong u5, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects),
      m_UserData{u1, u2, u5, u3, u4},
      m_OtpInfo_p(otp),
      m_bUse8BitBadBlockMarking(use8BitMarking),
      m_DieInfo_p(dies) {
    m_AlgoType = AlgorithmTypes::ALGO_TYPE_STDNAND;
    CtorCommon(p);
    CtorInit();
    CheckAdapter();
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* p, NAND_OTP_Info* otp,
                 NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type, uint64_t u1,
                 uint64_t u2, uint64_t u3, uint64_t u4, uint64_t u5, bool use8BitMarking)
    : FlashAlg64(parms, pins, nullptr),
      m_UserData{u1, u2, u5, u3, u4},
      m_OtpInfo_p(otp),
      m_bUse8BitBadBlockMarking(use8BitMarking),
      m_DieInfo_p(dies) {
    m_AlgoType = static_cast<uint32_t>(type);
    m_DevSectorGroups_p = groups;
    m_DevParms64_p = parms64;
    CtorCommon(p);
    CtorInit();
    CheckAdapter();
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    m_AlgoType |= ALGO_IN_LM_BUFFER;

    m_BBType = 0;
    m_bFillInitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_MarkStyle = 0;
    m_BBDetection = 0;
    m_PreProgList_p = nullptr;
    m_bSafetyIdClosed = false;

    m_DataWidth = m_DevParms_p->U8(devparms::kWidth);
    uint32_t override = m_DevParms_p->U32(devparms::kMarkOffset);
    if ((override & 0x8000) != 0) {
        m_BadBlkmarkOffset = override & 0x7FFF;
        m_DefaultMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_DefaultMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else if (m_bUse8BitBadBlockMarking) {
        m_DefaultMask = 0;
        m_BadBlkmarkOffset = 2;
    } else {
        m_DefaultMask = 0;
        m_BadBlkmarkOffset = 0;
    }
    m_BBMarkCompMask = m_DefaultMask;

    m_bAddrFlag1 = (OptC() & 0x1) != 0;
    m_bAddrFlag2 = (OptC() & 0x4) != 0;

    m_bFpgaPins = false;
    for (uint32_t a : kFpgaPinAdapters)
        if (a == Adapter()) m_bFpgaPins = true;

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsLimit = 0;
    m_ErrBitsSetting = 0;
    m_NewBadCount_p = new int[kDuts];
    m_NewBadList_p = new ulong*[kDuts];
    for (int d = 0; d < kDuts; ++d) {
        m_NewBadCount_p[d] = 0;
        m_NewBadList_p[d] = nullptr;
    }

    m_PageWords = m_MainWords + m_SpareWords;
    m_PageBytes = m_PageWords * m_DataWidth / 8;
    m_uSdelayBusyPoll = 0;
    m_ExtraIdCount = 0;
    m_MarkBadAnswer = 2;
    m_MarkBadPages = 0;
}

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    if (m_NandApi_p != nullptr) {
        m_NandApi_p->DeleteObj();
        m_NandApi_p = nullptr;
    }
    if (m_bb_mgr_p != nullptr) {
        BadBlockMgr::DeleteObj(m_bb_mgr_p);
        m_bb_mgr_p = nullptr;
    }
    if (m_FlashProgAPI_p != nullptr) {
        if (m_PrimaryBadBlockInfo_p != nullptr) m_FlashProgAPI_p->MemFree(m_PrimaryBadBlockInfo_p);
        if (m_SecondaryBadBlockInfo_p != nullptr) m_FlashProgAPI_p->MemFree(m_SecondaryBadBlockInfo_p);
    }
    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_OtpInfo_p = nullptr;
    if (m_FlashProgAPI_p != nullptr && m_PageBuf_p != nullptr) m_FlashProgAPI_p->MemFree(m_PageBuf_p);
    m_PageBuf_p = nullptr;
    delete[] m_NewBadList_p;
    delete[] m_NewBadCount_p;
    delete[] m_PowerUpInfoCopy_p;
    if (m_FlashProgAPI_p != nullptr) {
        if (m_pPageFreeStatus != nullptr) m_FlashProgAPI_p->MemFree(m_pPageFreeStatus);
        if (m_pBlockLastFreeSpaceBgnPage != nullptr) m_FlashProgAPI_p->MemFree(m_pBlockLastFreeSpaceBgnPage);
        if (m_PreProgList_p != nullptr) m_FlashProgAPI_p->MemFree(m_PreProgList_p);
    }
}

// ---------------------------------------------------------------- initialisation

void StdNand::SetUpFpgaAndPins() {
    if (SpeedUp()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_NandApi_p->SetFPGADefaults();
        m_NandApi_p->SM_InitNandParameters(&parms);
    }
    m_NandApi_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                          static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                          static_cast<PIN_NAME_E>(m_pinCLE));
}

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof *p);
    p->PageSize = m_MainWords + m_SpareWords;
    switch (m_AleStyle) {
        case 0: p->NumAddrBytes = 3; break;
        case 1: case 2: case 4: p->NumAddrBytes = 4; break;
        case 3: case 5: case 6: case 7: p->NumAddrBytes = 5; break;
        default: Error(552, __LINE__, "m_AleStyle invalid"); break;
    }
    p->TwoByteReadCmd = TwoByteRead();
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_WaitStates;
    p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

void StdNand::ReadRegs() {
    m_GangAddr = m_FlashProgAPI_p->GangSktBaseAddrGet();
    m_SingleAddr = m_FlashProgAPI_p->SingleSktBaseAddrGet();
    m_CompareAddr = HostWordGet(7);
    m_CompareMaskAddr = HostWordGet(8);
    for (int d = 0; d < kDuts; ++d) m_DutDataAddr[d] = m_FlashProgAPI_p->ResourceAddrGet(d);
    m_DutEnableAddr = m_FlashProgAPI_p->ResourceAddrGet(7);
    m_PinModeAddr = m_FlashProgAPI_p->ResourceAddrGet(26);
    m_SmBitErrAddr = (m_FlashProgAPI_p->ResourceAddrGet(4) & 0xFFFF0000u) + 0xA4;
}

void StdNand::Initialize() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
    if (m_CtorErrorText != nullptr) Error(552, __LINE__, m_CtorErrorText);
    if (api == nullptr) {
        Error(552, __LINE__, "NandAPI initialize failed");
        return;
    }

    // 2. bad-block info arrays
    if (m_PrimaryBadBlockInfo_p == nullptr) {
        m_PrimaryBadBlockInfo_p = static_cast<uchar*>(api->MemAlloc(m_DevBlocks));
        if (m_PrimaryBadBlockInfo_p == nullptr) Error(553, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (m_SecondaryBadBlockInfo_p == nullptr) {
        m_SecondaryBadBlockInfo_p = static_cast<uchar*>(api->MemAlloc(m_DevBlocks));
        if (m_SecondaryBadBlockInfo_p == nullptr) Error(553, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }

    // 3, 4. host words, FPGA interface
    VKAlgorithm::Initialize();
    ReadRegs();
    if (m_NandApi_p == nullptr) m_NandApi_p = NANDHardwareAPI::CreateObj();
    if (m_NandApi_p->Initialize(api, m_bFpgaPins) != 0) Error(552, __LINE__, "NandAPI initialize failed");

    // 5-8. bad-block limit and mark
    unsigned long v = 0;
    if (api->SFValueGet("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = static_cast<uint32_t>(v);
    bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    if (api->SFValueGet("BB: mark position", &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = static_cast<uint32_t>(v);
        if (smallPage16) {
            for (int i = 0; i < kSmallPageMarkCodes; ++i) default_BBmark_16bitsmallpage[i] = BBMARK_TEST_SKIP;
            default_BBmark_16bitsmallpage[kSmallPageMarkCodes] = BBMARK_TEST_END;
            if (v < static_cast<unsigned long>(kSmallPageMarkCodes)) default_BBmark_16bitsmallpage[v] = BBMARK_TEST_WORD_BAD;
        }
    }
    m_BBMarkCompMask = m_DefaultMask;
    if (api->SFValueGet("BB: mark mask", &v) && v != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<ushort>(v);
        if (smallPage16) {
            int shift = -1;  // 0: whole word, 1: high byte, 2: low byte
            if (v == 0) shift = 0;
            else if (v == 0xFF00) shift = 1;
            else if (v == 0x00FF) shift = 2;
            if (shift >= 0) {
                for (int i = 0; i < kSmallPageMarkCodes; ++i) {
                    ushort& c = default_BBmark_16bitsmallpage[i];
                    if (c == 2 || c == 4 || c == 6) c = static_cast<ushort>(2 + 2 * shift);
                    else if (c == 1 || c == 3 || c == 5) c = static_cast<ushort>(1 + 2 * shift);
                }
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
              static_cast<int>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));

    // 9. busy-poll delay
    uint32_t n = (OptC() >> 8) & 0xF;
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * ((1u << n) - 1u);
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

    // 10, 11. state machine and pins
    SetUpFpgaAndPins();

    // 12-14. the scheme, once
    BadBlockMgr::GetAllBBSchemes();
    if (m_bb_mgr_p == nullptr) {
        BadBlockMgr::BB_SCHEME_PARAMS rec{};
        rec.dev_blocks = m_DevBlocks;
        rec.img_blocks = m_ImgBlocks;
        rec.pages_per_blk = m_PagesPerBlk;
        rec.blk_bad_max = m_BlkBadMax;
        rec.main_words = m_MainWords;
        rec.spare_words = m_SpareWords;
        rec.api_p = api;
        rec.data_width = m_DevParms_p->U8(devparms::kWidth);
        rec.die_avail_start = static_cast<uint32_t>(m_UserData[0]);
        rec.die_data_start = static_cast<uint32_t>(m_UserData[1]);
        rec.die_avail_end = static_cast<uint32_t>(m_UserData[3]);
        rec.die_data_end = static_cast<uint32_t>(m_UserData[4]);
        rec.dev_data_max = static_cast<uint32_t>(m_UserData[2]);
        m_bb_mgr_p = BadBlockMgr::Construct(&rec, const_cast<char*>(m_BBLabel));
        if (m_bb_mgr_p != nullptr) {
            ulong off = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (off != 0) m_BadBlkmarkOffset = static_cast<uint32_t>(off & 0xFF);
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bSchemeReady = true;
        }
    }
    if (!m_bSchemeReady) Error(553, __LINE__, "Initialization failed");

    // 15-20. job settings
    api->JobStringGet(19);
    m_bCheckBBMarkInFile = true;
    if (api->SFValueGet("Check BB Marker In DataFile", &v) && v == 0) m_bCheckBBMarkInFile = false;

    m_ErrBitsLimit = 0;
    m_ErrBitsSetting = 0;
    if (api->SFValueGet("Error bits allowed in one page", &v)) {
        LogF("Error bits allowed in one page=%d", static_cast<int>(v));
        // The per-socket counts the verify paths compare against are four bits wide.
        if (v > kMaxErrorBitsPerPage) Error(553, __LINE__, "Error bits allowed in one page exceeds maximum of 16");
        m_ErrBitsLimit = static_cast<uint32_t>(v);
        m_ErrBitsSetting = static_cast<uint32_t>(v);
    }

    m_bForceOtpBlankCheck = false;
    if (api->SFValueGet("Force OTP Blank Check", &v) && v != 0) {
        m_bForceOtpBlankCheck = true;
        dbgprintf("Force OTP Blank Check Enabled \n");
    }

    m_BBType = 1;
    if (api->SFValueGet("Bad block handling type", &v)) {
        m_BBType = static_cast<uint32_t>(v);
        if (v == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    }

    m_bFillInitialBB = false;
    if (api->SFValueGet("Fill00 to Initial BB", &v) && v != 0) {
        if (api->JobTypeGet() != 1) Error(553, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
        m_bFillInitialBB = true;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    // 21, 22. read-back registers, ready bit
    for (int d = 0; d < kDuts; ++d) m_DutReadAddr[d] = api->ResourceAddrGet(13 + d);
    m_ReadyMask = 0x40;
    if ((OptA() & 0x800000) != 0) {
        m_ReadyMask = static_cast<ushort>(1u << ((OptA() >> 20) & 7));
        dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyMask));
    }

    // 23, 24. verification
    const char* label = "Verify After Programming";
    if (api->SFValueGet(label, &v)) {
        LogF("%s=%d", label, static_cast<int>(v));
        if (v == 0 || v == 1)
            m_bVerifyAfterProg = v == 1;
        else
            ErrorF(553, __LINE__, "Unexpected setting for %s", label);
    }
    label = "Verify Level";
    m_VerifyLevel = 1;
    if (api->SFValueGet(label, &v)) {
        LogF("%s=%d", label, static_cast<int>(v));
        switch (v) {
            case 10: m_VerifyLevel = 10; break;
            case 25: m_VerifyLevel = 4; break;
            case 50: m_VerifyLevel = 2; break;
            case 100: m_VerifyLevel = 1; break;
            default: ErrorF(553, __LINE__, "Unexpected setting for %s", label); break;
        }
    }

    // 25. page buffer; without it the marking and filling would write through null
    if (m_PageBuf_p == nullptr) {
        m_PageBuf_p = static_cast<uchar*>(api->MemAlloc(m_PageBytes));
        if (m_PageBuf_p == nullptr) Error(553, __LINE__, "No enough memory m_PageBuf_p");
    }
    std::memset(m_PageBuf_p, 0xFF, m_PageBytes);

    // 26. free pages
    m_bSkipFreePages = api->SFValueGet("Skip Free Pages", &v) && v != 0;
    m_bSkipLastFreeSpace = api->SFValueGet("Skip Last Free Space", &v) && v != 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        if (m_bSkipFreePages) dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
        if (m_bSkipLastFreeSpace)
            dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                      "programming\n");
        uint32_t statusBytes = (m_ImgBlocks * m_PagesPerBlk + 7) / 8;
        if (m_pPageFreeStatus == nullptr) {
            m_pPageFreeStatus = static_cast<uchar*>(api->MemAlloc(statusBytes));
            if (m_pPageFreeStatus == nullptr) Error(553, __LINE__, "No enough space for m_pPageFreeStatus");
        }
        if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<ushort*>(api->MemAlloc(m_ImgBlocks * 2));
            if (m_pBlockLastFreeSpaceBgnPage == nullptr)
                Error(553, __LINE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
        }
        std::memset(m_pPageFreeStatus, 0, statusBytes);
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
    }

    // 27. mark style
    m_BBDetection = 0;
    m_MarkStyle = BBMARK_DEFAULT;
    if (api->SFValueGet("bad block detection", &v) && v != 0) {
        m_BBDetection = static_cast<uint32_t>(v);
        m_MarkStyle = static_cast<uint32_t>(m_bb_mgr_p->BB_QueryStyle());
        Log("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        Log("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_MarkStyle) {
            case BBMARK_DEFAULT: Log("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
            case BBMARK_PAGECHECK: Log("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case BBMARK_TABLE: Log("BBM Use BBMARK_TABLE BB mark style\n"); break;
            default: Error(553, __LINE__, "Error: Unknown BB MARK STYLE"); break;
        }
    }

    // 28. die table
    if (m_DieInfo_p == nullptr || m_DieInfo_p == &m_OwnDie) {
        if (NumDies() > 1) Error(553, __LINE__, "Error: No die info while die numbers > 1");
        m_OwnDie = NandDieInfo{};
        m_OwnDie.devId = DeviceId();
        m_OwnDie.pinCE = m_pinCE;
        m_OwnDie.firstBlock = 0;
        m_OwnDie.lastBlock = m_DevBlocks - 1;
        m_DieInfo_p = &m_OwnDie;
    }

    // 29. what the engine will do
    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(NumDies()));
    if ((OptB() & SUBTRACT_STARTBLK) != 0) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if ((OptB() & 0x4) != 0) dbgprintf("Force ZM2 to use std mode\n");
    if (m_PageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");

    // 30. pre-program list
    ulong pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (static_cast<long>(pre) > 0) {
        if (m_PreProgList_p != nullptr) api->MemFree(m_PreProgList_p);
        m_PreProgList_p = static_cast<uchar*>(api->MemAlloc(static_cast<uint32_t>(pre + 5)));
        if (m_PreProgList_p == nullptr) Error(553, __LINE__, "No Enough Memory!");
        std::memset(m_PreProgList_p, 0, pre + 5);
        m_PreProgCount = static_cast<uint32_t>(pre);
        dbgprintf("#%d blocks needs to be pre-programmed!\n", static_cast<int>(pre));
    }

    // 31-33.
    Log("While an addressed error report, The address is formatted as:\n");
    Log("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    m_bSafetyIdClosed = false;
    if (api->SFValueGet("forcely close safety ID check", &v) && v != 0) {
        m_bSafetyIdClosed = true;
        Log("safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
            "forcely closed, NOT recommend!\n");
    }
    m_bHardwareEcc = api->SFValueGet("Hardware ECC", &v) && v == 1;

    // 34. Turbo-Lane switch-off, sticky for the module's life
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_TL = true;
        Log("Disable TL as Skip Free Pages enabled.\n");
    }
    ulong progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (ulong b = 0; b < progBlocks; ++b) {
        if (api->BlockSelectedGet(1, static_cast<uint32_t>(b + m_HostBlockOffset)) &&
            QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            bDisable_TL = true;
            Log("Disable TL as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (NumDies() > 1) {
        bDisable_TL = true;
        Log("Disable TL as Multi-Dies not supported yet\n");
    }
    if (api->SFValueGet("Disable Turbo-Lane", &v) && v != 0) {
        bDisable_TL = true;
        Log("Disable TL as special feature disabled it\n");
    }
    if (!bDisable_TL) {
        Log("WARNNING: Turbo-Lane can't fully support checking BB mark within data file\n");
        Log("Turbo-Lane can be disabled via speical feature [Disable Turbo-Lane]\n");
    }

    // 35. extra IDs
    m_ExtraIdCount = 0;
    if (api->SFValueGet("extra ID: check extra IDs", &v) && v >= 1 && v <= kMaxExtraIds)
        m_ExtraIdCount = static_cast<uint32_t>(v);
    char text[256];
    std::snprintf(text, sizeof text, "check #%d extra IDs: ", static_cast<int>(m_ExtraIdCount));
    for (uint32_t i = 1; i <= m_ExtraIdCount; ++i) {
        char lbl[64];
        std::snprintf(lbl, sizeof lbl, "extra ID: %dth ID value", static_cast<int>(i));
        unsigned long id = 0xFFFF;
        api->SFValueGet(lbl, &id);
        m_ExtraIds[i - 1] = static_cast<ushort>(id);
        std::size_t len = std::strlen(text);
        std::snprintf(text + len, sizeof text - len, "_0x%X", static_cast<unsigned>(id));
    }
    if (m_ExtraIdCount > 0) Log(text);
}
