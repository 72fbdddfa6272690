// Program: the dispatch, the CPU path, page-result collection, free pages and the
// scheme's pre-programmed blocks.
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

int StdNand::Program(ImagePageInfo& impi) {
    FlashProgAPI* api = m_FlashProgAPI_p;
    m_bTLActive = false;
    SwitchToDie(0);
    bool first = m_bFirstProgramAfterPowerUp != 0;
    if (first && m_MarkBadAnswer == 0) WriteNewBadBlocks();
    if (ResetDevice()) return ALG_RESULT_PROGRAM_FAIL;
    CeLow();
    if (first) {
        unsigned long v = 0;
        if (!api->SFValueGet("Fill bad block with zero", &v)) v = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros()) v = 1;
        if (v == 1) FillBadBlock();
        if (api->SFValueGet("Bad block handling type", &v) && v == 88) MarkBadBlock();
        int r = PreProgVeriBlocks();
        if (r != 0) return r;
    }

    int result;
    if (UseStdPath())
        result = Program_Std(impi);
    else if (UseTurboLane(impi))
        result = PV_TL(impi, AlgorithmTypes::DEV_OP_PROGRAM);
    else
        result = Program_SM(impi);

    if (result == 0 && m_OtpInfo_p != nullptr) result = ProgramOTP(impi);
    if (result == 0 && ResetDevice()) result = ALG_RESULT_PROGRAM_FAIL;
    m_bFirstProgramAfterPowerUp = 0;
    return result;
}

int StdNand::Program_Std(ImagePageInfo& impi) {
    ulong first = impi.first_block;
    dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + impi.num_blocks) - 1);
    ulong end = first + impi.num_blocks;
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    if (end > n) end = n;
    m_PendingValid = false;
    if (ResetDevice()) return ALG_RESULT_PROGRAM_FAIL;
    CeLow();
    m_bCompletedProgram = false;

    int result = WalkSelectedBlocks(first, end, 1, true, true, [&](ulong b, ulong* inDie, ulong*) {
        return ProgramBlock_Std(impi, b, inDie) != 0 ? ALG_RESULT_PROGRAM_FAIL : 0;
    });
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice()) result = ALG_RESULT_PROGRAM_FAIL;
    if (result == 0) m_bCompletedProgram = true;
    return result;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& impi, ulong b, ulong* phys) { return ProgramPages(impi, b, phys, false); }

// The page loop of both program paths. A page's program status is collected lazily, before
// the next page's command, so that the devices program while the next page's data is
// fetched; it is always collected on the sockets it was started on, before any socket is
// switched out or back in for a page that only some sockets take.
int StdNand::ProgramPages(ImagePageInfo& impi, ulong b, ulong* phys, bool onSm) {
    CheckBlockFreePages(impi, b);
    int result = 0;
    for (ulong p = 0; p < m_PagesPerBlk && result == 0; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        ulong words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[kDuts];
        uchar m = PageDataDuts(b, p, impi, mode, data);
        if (m == 0) continue;
        bool partial = m != 0xF;
        // The state machine has one data stream for all sockets: pages with per-socket data
        // go through the CPU, with their status collected at once.
        bool cpuPage = !onSm || mode != BadBlockMgr::DATA_MODE_COMMON;
        bool collected = false;
        if (partial || (onSm && cpuPage)) {
            result = CollectPending(b, phys, p);
            collected = true;
            if (result != 0) break;
        }
        if (partial) SetDutsState(m);

        if (m_bCheckBBMarkInFile && !m_bCompletedProgram) CheckPageForBBMark(b, p, data, mode, words);

        if (cpuPage)
            result = ProgramPageCpu(b, phys, p, mode, data, words, onSm, collected);
        else
            result = ProgramPageSm(impi, b, phys, p, data[0], words);
        if (partial) SetDutsState(0xFF);
    }
    if (onSm) {
        // The block's last page is collected here, so that the switch mask can be reset.
        if (result == 0) result = CollectPending(b, phys, m_PagesPerBlk - 1);
        m_PendingValid = false;
        m_NandApi_p->SM_ResetSwitchMask();
    }
    return result;
}

// One page through the CPU: SERIAL DATA INPUT with every socket's address, the data (one
// stream, or one per socket), PAGE PROGRAM. On the CPU path the previous page is collected
// first unless that was done already; on the state-machine path the page is collected at once.
int StdNand::ProgramPageCpu(ulong b, ulong* phys, ulong p, BadBlockMgr::DATA_MODE_E mode, uchar** data, ulong words,
                            bool onSm, bool collected) {
    if (onSm) {
        m_NandApi_p->SM_ResetSwitchMask();
    } else if (!collected) {
        int r = GetProgResult(b, phys, p);
        m_PendingValid = false;
        if (r != 0) return r;
    }
    if (BlkAddSet(0x80, false, b, phys, p, ProgPollCount(), false) != 0) return ALG_RESULT_TIMEOUT;
    if (mode == BadBlockMgr::DATA_MODE_COMMON)
        PageProgramGang(data[0], words);
    else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
        PageProgramSet(data, words);
    Cmd(0x10);
    Pause(10);
    SetPending(b, p, false);
    if (onSm || (OptA() & 0x1000) != 0) return CollectPending(b, phys, p);
    return 0;
}

// One page on the state machine: the page loads (or streams) into the other bank while the
// previous one programs, which is collected before this one starts.
int StdNand::ProgramPageSm(ImagePageInfo& impi, ulong b, ulong* phys, ulong p, uchar* data, ulong words) {
    ulong cycles[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(phys, p, cycles);
    bool streamFailed = LoadBank(impi, data, words * m_DataWidth / 8);
    m_NandApi_p->SM_SetNandAddr(cycles, m_SmBank);
    int result = CollectPending(b, phys, p);
    if (result != 0) return result;
    if (streamFailed) return ALG_RESULT_TIMEOUT;
    m_NandApi_p->SM_SetSwitchMask(2, 1);
    m_NandApi_p->SM_DataWriteBuff8(words, m_SmBank);
    SetPending(b, p, true);
    m_SmBank = !m_SmBank;
    if ((OptA() & 0x1000) != 0) return CollectPending(b, phys, p);
    return 0;
}

void StdNand::SetPending(ulong b, ulong p, bool onSm) {
    m_PendingValid = true;
    m_PendingOnSm = onSm;
    m_PendingAddr = DeviceAddrCompute(b, p);
}

int StdNand::CollectPending(ulong b, ulong* phys, ulong p) {
    if (!m_PendingValid) return 0;
    int r = GetProgResult(b, phys, p);
    m_PendingValid = false;
    return r;
}

// Reports the page whose program is being collected: the one before the current page,
// since the result of a page program is collected lazily.
ulong StdNand::PendingAddress(ulong fallback) const { return m_PendingValid ? m_PendingAddr : fallback; }

// The status is collected the way its page was programmed: from the state machine for a
// page it programmed, else by polling the devices' status (pre-programmed blocks, for one,
// are programmed through the CPU on every FPGA).
int StdNand::GetProgResult(ulong b, ulong*, ulong p) {
    ushort failures = 0;
    if (m_PendingValid && m_PendingOnSm) {
        ProgStatusCompareSet();
        // The state machine's result byte carries its time-out nibble beside the DUT bits.
        failures = static_cast<ushort>(m_NandApi_p->SM_ProgData_GetResult() & 0xF);
    } else {
        failures = ProgStatusPoll(false, ProgPollCount(), 10, true, m_uSdelayBusyPoll);
    }
    return ProgFailReport(failures, PendingAddress(DeviceAddrCompute(b, p)), true);
}

int StdNand::ProgStatusCheck() {
    ushort failures = ProgStatusPoll(true, ProgPollCount(), 10, true, 0);
    int r = ProgFailReport(failures, PendingAddress(0), false);
    m_PendingValid = false;
    return r;
}

void StdNand::ProgStatusCompareSet() {
    CompareSet(static_cast<ushort>(m_ReadyMask | 0x80));
    CompareMaskSet(static_cast<ushort>(~(m_ReadyMask | 0x81)));
}

ushort StdNand::ProgStatusPoll(bool statusFirst, uint32_t count, unsigned pauseRounds, bool reissue,
                               uint32_t delay) {
    if (statusFirst) Cmd(0x70);
    ProgStatusCompareSet();
    if (delay != 0) Pause(10 * delay);
    if (!statusFirst) Cmd(0x70);
    return PollGang(count, pauseRounds, reissue);
}

int StdNand::ProgFailReport(ushort failures, ulong addr, bool print) {
    if (failures == 0) return 0;
    if (print)
        dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(addr >> 12), static_cast<int>(addr & 0xFFF));
    return MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, static_cast<uchar>(failures & 0xFF), addr, CompareGet())
               ? 0
               : ALG_RESULT_PROGRAM_FAIL;
}

// ---------------------------------------------------------------- free pages

bool StdNand::SkipPageAsFree(ulong b, ulong p) {
    if (b >= m_ImgBlocks) return false;
    if (m_bSkipFreePages && m_pPageFreeStatus != nullptr) {
        ulong bit = b * m_PagesPerBlk + p;
        return (m_pPageFreeStatus[bit / 8] & (1u << (bit % 8))) != 0;
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) return p >= m_pBlockLastFreeSpaceBgnPage[b];
    return false;
}

int StdNand::CheckPageFree(uchar* data, ulong b, ulong p, ushort words) {
    if (data == nullptr || b >= m_ImgBlocks || m_pPageFreeStatus == nullptr) return 1;
    ulong bytes = static_cast<ulong>(words) * (m_DataWidth / 8);
    for (ulong i = 0; i < bytes; ++i)
        if (data[i] != 0xFF) return 1;
    ulong bit = b * m_PagesPerBlk + p;
    m_pPageFreeStatus[bit / 8] = static_cast<uchar>(m_pPageFreeStatus[bit / 8] | (1u << (bit % 8)));
    return 1;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& impi, ulong b) {
    if (b < g_LastBlockAnalysed) {
        ++g_LastBlockAnalysed;
        return 1;
    }
    g_LastBlockAnalysed = b;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    if (b >= m_ImgBlocks || m_pPageFreeStatus == nullptr) return 1;
    for (ulong p = 0; p < m_PagesPerBlk; ++p) {
        ulong words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uchar* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, impi);
        if (mode == BadBlockMgr::DATA_MODE_COMMON && data[0] != nullptr)
            CheckPageFree(data[0], b, p, static_cast<ushort>(words));
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        for (ulong p = m_PagesPerBlk; p-- > 0;) {
            ulong bit = b * m_PagesPerBlk + p;
            if ((m_pPageFreeStatus[bit / 8] & (1u << (bit % 8))) == 0) break;
            m_pBlockLastFreeSpaceBgnPage[b] = static_cast<ushort>(p);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- pre-programmed blocks

int StdNand::PreProgVeriBlocks() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    long n = static_cast<long>(m_bb_mgr_p->GetNumBlocksPreProg());
    if (n <= 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0);
    uint32_t blockBytes = m_PageBytes * m_PagesPerBlk;
    HostBuf buf(api, blockBytes);
    if (!buf.Ok()) Error(553, __LINE__, "No Enough Memory!");
    uchar* data = buf.As<uchar>();
    ImagePageInfo pseudo{};
    pseudo.beg_data_p = data;
    pseudo.end_data_p = data + blockBytes - 1;
    pseudo.num_blocks = 1;
    pseudo.f20 = 0;
    pseudo.f21 = 1;
    pseudo.f22 = 1;
    pseudo.f24 = 1;
    pseudo.f26 = 0;
    pseudo.kind = IMAGE_KIND_PSEUDO;
    pseudo.ms_position = ~0ull;

    int result = 0;
    for (long i = 0; i < n && result == 0; ++i) {
        ulong phys[kDuts] = {0, 0, 0, 0};
        long j = m_bb_mgr_p->GetPreProgBlock(static_cast<ulong>(i), phys);
        if (j < 0) continue;
        if (static_cast<ulong>(j) < m_ImgBlocks) {
            if (!api->BlockSelectedGet(1, static_cast<uint32_t>(j))) continue;
            if (m_DataWidth % 8 != 0)
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
            // The block's image bytes: pages of main plus spare bytes, back to back.
            uint32_t start = static_cast<uint32_t>(j) * blockBytes;
            uchar* dest = data;
            if (api->ImageBufGet(start, &dest, blockBytes) < blockBytes) Error(552, __LINE__, "ImageBufGet Failed");
            api->BlockFlagSet(1, static_cast<uint32_t>(j), 0);
            if (m_PreProgList_p != nullptr && static_cast<uint32_t>(i) < m_PreProgCount) m_PreProgList_p[i] = 1;
        } else {
            std::memset(data, 0xFF, blockBytes);
            j = static_cast<long>(m_DevBlocks) - 1;
        }
        if (api->SysEvtChk() != 0) {
            result = ALG_RESULT_ABORTED;
            break;
        }
        pseudo.first_block = static_cast<uint32_t>(j);
        uint64_t off = static_cast<uint64_t>(blockBytes) * static_cast<uint64_t>(j);
        pseudo.offset_lo = static_cast<uint32_t>(off);
        pseudo.offset_hi = static_cast<uint32_t>(off >> 32);
        ulong inDie[kDuts];
        ulong dies[kDuts];
        BlockNumTranslate(static_cast<ulong>(-1), phys, inDie, dies);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(j)));
        m_PendingValid = false;
        bool anyLeft = true;
        LeaveOutUnmapped(static_cast<ulong>(j), phys, &anyLeft);
        for (uint32_t d = 0; d < NumDies() && result == 0 && anyLeft; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            if (ProgramBlock_Std(pseudo, static_cast<ulong>(j), inDie) != 0) result = ALG_RESULT_PROGRAM_FAIL;
            else if (ProgStatusCheck() != 0) result = ALG_RESULT_PROGRAM_FAIL;
            else if (VerifyBlock_Std(pseudo, static_cast<ulong>(j), inDie) != 0) result = ALG_RESULT_VERIFY_FAIL;
        }
        BringBackLeftOut();
    }
    if (result != 0) return result;
    result = ProgStatusCheck();
    if (result != 0) return result;
    SwitchToDie(0);
    if (ResetDevice()) return ALG_RESULT_PROGRAM_FAIL;
    CeLow();
    return 0;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (m_PreProgList_p == nullptr) return;
    for (uint32_t i = 0; i < m_PreProgCount; ++i) {
        if (m_PreProgList_p[i] == 0) continue;
        ulong phys[kDuts] = {0, 0, 0, 0};
        long block = m_bb_mgr_p->GetPreProgBlock(i, phys);
        if (block >= 0 && static_cast<ulong>(block) < m_ImgBlocks)
            m_FlashProgAPI_p->BlockFlagSet(1, static_cast<uint32_t>(block), 1);
        m_PreProgList_p[i] = 0;
    }
}
