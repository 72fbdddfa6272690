// The state-machine paths of program, verify and blank check, the Turbo-Lane switch, and
// the OTP operations. The state machine runs a whole page on every enabled socket: the
// engine loads the page RAM and the address words, starts the transfer and collects the
// per-DUT result; the walk, the scheme calls and the failure reports are the CPU path's.
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    if (query == AlgorithmTypes::ALG_SUPPORT_PAGED) return true;
    if (query == AlgorithmTypes::ALG_SUPPORT_TURBO_LANE)
        return m_NandApi_p != nullptr && m_NandApi_p->IsTLSupported() && !bDisable_TL;
    return false;
}

// The sockets a state-machine result names: compare or program failures in bits 0-3,
// time-outs in bits 4-7.
static uchar SmSockets(uchar result) { return static_cast<uchar>((result | (result >> 4)) & 0xF); }

// The working limit and the per-socket budgets of a block on the accelerated paths.
int StdNand::SmBlockBegin(ulong b) {
    m_ErrBitsLimit = BitErrorLimit(b);
    uint32_t total = static_cast<uint32_t>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b)));
    for (auto& budget : m_BitErrBudget) budget = total < 0x0FFFFFFFu ? total : 0xFFFFFFFFu;
    return 0;
}

int StdNand::Program_SM(ImagePageInfo& impi) {
    ulong first = impi.first_block;
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + impi.num_blocks) - 1);
    ulong end = first + impi.num_blocks;
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    if (end > n) end = n;
    m_PendingValid = false;
    if (ResetDevice()) return ALG_RESULT_PROGRAM_FAIL;
    CeLow();
    m_bCompletedProgram = false;
    m_NandApi_p->SM_Clear();
    m_SmBank = false;

    int result = WalkSelectedBlocks(first, end, 1, true, true, [&](ulong b, ulong* inDie, ulong*) {
        return ProgramBlock_SM(impi, b, inDie) != 0 ? ALG_RESULT_PROGRAM_FAIL : 0;
    });
    m_NandApi_p->SM_ResetSwitchMask();
    if (ResetDevice()) result = ALG_RESULT_PROGRAM_FAIL;
    if (result == 0) m_bCompletedProgram = true;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& impi, ulong b, ulong* phys) { return ProgramPages(impi, b, phys, true); }

// ---------------------------------------------------------------- verify

int StdNand::Verify_SM(ImagePageInfo& impi) {
    ulong first = impi.first_block;
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + impi.num_blocks) - 1);
    ulong end = VerifyEnd(impi);
    CeLow();
    m_NandApi_p->SM_Clear();
    int result = WalkSelectedBlocks(first, end, 1, false, true, [&](ulong b, ulong* inDie, ulong*) {
        return VerifyBlock_SM(impi, b, inDie) != 0 ? ALG_RESULT_VERIFY_FAIL : 0;
    });
    m_NandApi_p->SM_ResetSwitchMask();
    if (ResetDevice()) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// The result of the compare started last: its failing sockets (compare or time-out,
// within the bit-error limits) go to the host under that page's address.
int StdNand::SmVerifyCollect() {
    if (!m_VerPending) return 0;
    m_VerPending = false;
    uchar fails = m_NandApi_p->SM_VerData_GetResult();
    if (fails == 0) return 0;
    ushort mask = fails;
    if (m_ErrBitsLimit != 0) mask = ProcessVerifyBitFail(m_VerBlock, m_VerPage, fails, nullptr);
    uchar sockets = SmSockets(static_cast<uchar>(mask));
    if (sockets != 0 &&
        !MisCompare(AlgorithmTypes::DEV_OP_VERIFY, sockets, DeviceAddrCompute(m_VerBlock, m_VerPage), 0))
        return ALG_RESULT_VERIFY_FAIL;
    return 0;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& impi, ulong b, ulong* inDie) { return VerifyPages(impi, b, inDie, true); }

// One page on the state machine: the page loads (or streams) into the other bank while the
// previous one compares, which is collected before this one starts.
int StdNand::ComparePageSm(ImagePageInfo& impi, ulong b, ulong* inDie, ulong p, uchar* data, ulong n) {
    ulong cycles[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(inDie, p, cycles);
    bool streamFailed = LoadBank(impi, data, n * m_DataWidth / 8);
    m_NandApi_p->SM_SetNandAddr(cycles, m_SmBank);
    int result = SmVerifyCollect();
    if (result != 0) return result;
    if (streamFailed) return ALG_RESULT_TIMEOUT;
    m_NandApi_p->SM_SetSwitchMask(2, 1);
    m_NandApi_p->SM_DataCompareBuff8(n, m_SmBank, true);
    m_SmBank = !m_SmBank;
    m_VerPending = true;
    m_VerBlock = b;
    m_VerPage = p;
    return 0;
}

// ---------------------------------------------------------------- blank check

int StdNand::BlankCheck_SM() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    // A disturb-mode scheme decides per block which sockets take part; the CPU path does
    // that walk.
    if (m_bb_mgr_p->BBMDisturbBlankCheck()) return BlankCheck_Std();
    dbgprintf("StdNand::BlankCheck_SM()\n");
    HostBuf erased(api, m_PageBytes);
    if (!erased.Ok()) Error(553, __LINE__, "No Enough Memory!");
    std::memset(erased.As<uchar>(), 0xFF, m_PageBytes);
    m_NandApi_p->SM_Clear();
    m_NandApi_p->CopyData2BRAM(erased.As<uchar>(), false, m_PageBytes);
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0);
    CeLow();
    int result = WalkSelectedBlocks(0, n, 1, false, false, [&](ulong i, ulong* inDie, ulong*) {
        int r = 0;
        for (ulong k = 0; k < m_PagesPerBlk && r == 0; ++k) {
            ulong cycles[5] = {0, 0, 0, 0, 0};
            GenerateDevAddr(inDie, k, cycles);
            m_NandApi_p->SM_SetNandAddr(cycles, false);
            m_NandApi_p->SM_SetSwitchMask(2, 1);
            m_NandApi_p->SM_DataCompareBuff8(m_PageWords, false, true);
            uchar sockets = SmSockets(m_NandApi_p->SM_VerData_GetResult());
            if (sockets != 0 &&
                !MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, sockets, DeviceAddrCompute(i, k), 0xFFFF))
                r = ALG_RESULT_BLANKCHECK_FAIL;
        }
        return r;
    });
    m_NandApi_p->SM_ResetSwitchMask();
    bool resetFailed = ResetDevice();
    return resetFailed ? ALG_RESULT_RESET_FAIL : result;
}

// ---------------------------------------------------------------- Turbo-Lane

// The Turbo-Lane path is the state-machine walk with the page data streamed from the
// host's mass storage into the page RAM instead of written by the CPU. The descriptor's
// mass-storage position says where the buffer's first byte stands in the stream (a host
// whose file begins at a later image block has no bytes for the blocks before it, so the
// image offset cannot say it); a page whose data lies in the host's image buffer is
// streamed from there, any other page (data a scheme made itself) is loaded by the CPU.
int StdNand::PV_TL(ImagePageInfo& impi, AlgorithmTypes::DEV_OP_E op) {
    uint32_t lo = 0;
    uint32_t hi = 0;
    uint32_t left = 0;
    if (m_FlashProgAPI_p->MassStorageSeek(1, &lo, &hi, &left) != 0) {
        Error(689, __LINE__, "Turbo-Lane seek failure");
        return ALG_RESULT_TIMEOUT;
    }
    m_TLBase = lo | (static_cast<uint64_t>(hi) << 32);
    m_NandApi_p->TL_Reset();
    m_bTLActive = true;
    int result = op == AlgorithmTypes::DEV_OP_PROGRAM ? Program_SM(impi) : Verify_SM(impi);
    m_bTLActive = false;
    m_NandApi_p->SM_ResetSwitchMask();
    return result;
}

bool StdNand::StreamPosition(ImagePageInfo& impi, const uchar* data, ulong bytes, uint64_t* pos) {
    if (data == nullptr || impi.beg_data_p == nullptr || data < impi.beg_data_p || bytes == 0 ||
        data + bytes - 1 > impi.end_data_p)
        return false;
    *pos = m_TLBase + impi.ms_position + static_cast<uint64_t>(data - impi.beg_data_p);
    return true;
}

// The page's data into the state machine's next bank: streamed from the mass storage when
// it lies in the host's image on the Turbo-Lane path, else written by the CPU. The engine's
// two position words keep where the stream stood. True when the stream failed, or came
// back short: the host's buffer holds those bytes, so a short stream would program 0xFF in
// their place and verify against the same 0xFF.
bool StdNand::LoadBank(ImagePageInfo& impi, uchar* data, ulong bytes) {
    uint64_t pos = 0;
    if (!m_bTLActive || !StreamPosition(impi, data, bytes, &pos)) {
        m_NandApi_p->CopyData2BRAM(data, m_SmBank, bytes);
        return false;
    }
    m_NandApi_p->TL_MS_Seek(pos);
    m_TLPos[0] = static_cast<uint32_t>(pos);
    m_TLPos[1] = static_cast<uint32_t>(pos >> 32);
    m_NandApi_p->TL_MS_Start(m_SmBank ? 1 : 0, bytes);
    return m_NandApi_p->TL_MS_Wait() != 0;
}

// ---------------------------------------------------------------- OTP
//
// The OTP area is a run of pages of block 0 reached between the description's enter and
// exit commands; its image data follows the main image (the pages after the last image
// block). Devices without an OTP area (no description) never come here.

int StdNand::OtpPages(ImagePageInfo& impi, int op) {
    if (m_OtpInfo_p == nullptr) return 0;
    FlashProgAPI* api = m_FlashProgAPI_p;
    api->OTPDelaySet(50000);
    api->OTPModeSet(5);
    int fail = op == 0 ? ALG_RESULT_BLANKCHECK_FAIL
                       : op == 1 ? ALG_RESULT_PROGRAM_FAIL : op == 2 ? ALG_RESULT_VERIFY_FAIL : ALG_RESULT_RESET_FAIL;
    ulong zeros[kDuts] = {0, 0, 0, 0};
    int result = 0;
    CeLow();
    Cmd(static_cast<uchar>(m_OtpInfo_p->enterCmd));
    for (uint32_t i = 0; i < m_OtpInfo_p->numPages && result == 0; ++i) {
        ulong page = m_OtpInfo_p->firstPage + i;
        uint64_t off = (static_cast<uint64_t>(m_ImgBlocks) * m_PagesPerBlk + i) * m_PageBytes;
        uchar* data = op == 0 ? nullptr : impi.DataAt(off, m_PageBytes);
        if (op != 0 && data == nullptr) continue;
        if (op == 1) {
            if (BlkAddSet(0x80, false, 0, zeros, page, ProgPollCount(), false) != 0) {
                result = fail;
                break;
            }
            PageProgramGang(data, m_PageWords);
            Cmd(0x10);
            Pause(10);
            if (BusyWait(static_cast<int>(ProgPollCount()), AlgorithmTypes::DEV_OP_PROGRAM,
                         static_cast<int>(DeviceAddrCompute(0, page)), true))
                result = fail;
            continue;
        }
        if (ReadPageCommand(0, zeros, page, false, true, fail) != 0) {
            result = fail;
            break;
        }
        if (op == 3) {
            ReadBytes(data, m_PageWords);
        } else if (op == 2) {
            result = PageVerifyGang(0, page, data, m_PageWords);
        } else {
            CompareMaskSet(m_DefaultMask);
            CompareSet(0xFFFF);
            uint32_t reported = 0;
            for (uint32_t w = 0; w < m_PageWords && result == 0; ++w) {
                ushort failing = static_cast<ushort>(GangRead() & 0xF & ~reported);
                if (failing == 0) continue;
                reported |= failing;
                if (!MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, static_cast<uchar>(failing),
                                DeviceAddrCompute(0, page), 0xFFFF))
                    result = fail;
            }
        }
    }
    Cmd(static_cast<uchar>(m_OtpInfo_p->exitCmd));
    api->OTPModeSet(0);
    if (ResetDevice() && result == 0) result = fail;
    return result;
}

int StdNand::BlankCheckOTP(ImagePageInfo& impi) { return OtpPages(impi, 0); }
int StdNand::ProgramOTP(ImagePageInfo& impi) { return OtpPages(impi, 1); }
int StdNand::VerifyOTP(ImagePageInfo& impi) { return OtpPages(impi, 2); }
int StdNand::ReadOTP(ImagePageInfo& impi) { return OtpPages(impi, 3); }
