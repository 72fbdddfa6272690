// Verify and read on the CPU path, with per-socket bit-error counting.
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

int StdNand::Verify(ImagePageInfo& impi) {
    m_bTLActive = false;
    SwitchToDie(0);
    int result;
    if (UseStdPath())
        result = Verify_Std(impi);
    else if (UseTurboLane(impi))
        result = PV_TL(impi, AlgorithmTypes::DEV_OP_VERIFY);
    else
        result = Verify_SM(impi);
    if (result != 0) return result;
    if (m_OtpInfo_p != nullptr) {
        result = VerifyOTP(impi);
        if (result != 0) return result;
    }
    return ResetDevice() ? ALG_RESULT_VERIFY_FAIL : 0;
}

ulong StdNand::VerifyEnd(ImagePageInfo& impi) {
    ulong end = impi.first_block + impi.num_blocks;
    const CUR_OP_INFO* op = m_FlashProgAPI_p->CurOpGet();
    ulong n = (op != nullptr && op->op == CUR_OP_VERIFY_ONLY) ? m_bb_mgr_p->NumBlocksReadGet()
                                                             : m_bb_mgr_p->NumBlocksProgGet();
    return end < n ? end : n;
}

int StdNand::Verify_Std(ImagePageInfo& impi) {
    ulong first = impi.first_block;
    dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + impi.num_blocks) - 1);
    ulong end = VerifyEnd(impi);
    CeLow();
    int result = WalkSelectedBlocks(first, end, 1, false, true, [&](ulong b, ulong* inDie, ulong*) {
        return VerifyBlock_Std(impi, b, inDie) != 0 ? ALG_RESULT_VERIFY_FAIL : 0;
    });
    if (ResetDevice()) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// The page read command on every socket; non-zero gives `failResult`.
// `maskIrq`: interrupts masked when the device asks for it; `repeat30`: the 0x30 once more
// for devices that want it twice.
int StdNand::ReadPageCommand(ulong b, ulong* inDie, ulong p, bool maskIrq, bool repeat30, int failResult) {
    if (!TwoByteRead()) return BlkAddSet(0x00, true, b, inDie, p, m_read_timeout, false) != 0 ? failResult : 0;
    bool locked = maskIrq && (OptB() & 0x40000000u) != 0;
    if (locked) os::IntLock();
    int r = 0;
    if (BlkAddSet(0x00, false, b, inDie, p, m_read_timeout, false) != 0) {
        r = failResult;
    } else {
        Cmd(0x30);
        if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, static_cast<int>(DeviceAddrCompute(b, p)),
                     true)) {
            r = failResult;
        } else {
            Cmd(0x00);
            if (repeat30 && (OptA() & 0x10) != 0) Cmd(0x30);
            Pause(10);
        }
    }
    if (locked) os::IntUnlock();
    return r;
}

uint32_t StdNand::BitErrorLimit(ulong b) {
    uint32_t schemeLimit = static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b)));
    return schemeLimit < m_ErrBitsSetting ? schemeLimit : m_ErrBitsSetting;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& impi, ulong b, ulong* inDie) { return VerifyPages(impi, b, inDie, false); }

// The page loop of both verify paths. On the state machine the next page loads while the
// previous one compares; that compare is collected on the sockets it started on, before any
// socket is switched out or back in for a page that only some sockets take, and before a
// page the CPU compares.
int StdNand::VerifyPages(ImagePageInfo& impi, ulong b, ulong* inDie, bool onSm) {
    if (onSm) {
        SmBlockBegin(b);
    } else {
        m_ErrBitsLimit = BitErrorLimit(b);
        if (static_cast<uint32_t>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b))) < 0x0FFFFFFFu) {
            dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
            Error(552, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on ZM1");
            return ALG_RESULT_VERIFY_FAIL;
        }
    }
    ulong r = QueryExpOnChipECCState(static_cast<int>(b)) != 0 ? m_SpareWords : 0;
    m_VerPending = false;
    int result = 0;
    for (ulong p = 0; p < m_PagesPerBlk && result == 0; ++p) {
        ulong words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[kDuts];
        uchar m = PageDataDuts(b, p, impi, mode, data);
        if (m == 0) continue;
        bool partial = m != 0xF;
        ulong n = words > r ? words - r : 0;
        // The state machine has one data stream for all sockets: pages with per-socket data
        // are compared by the CPU.
        bool cpuPage = !onSm || mode != BadBlockMgr::DATA_MODE_COMMON;
        if (partial || (onSm && cpuPage)) {
            result = SmVerifyCollect();
            if (result != 0) break;
        }
        if (partial) SetDutsState(m);
        if (cpuPage)
            result = ComparePageCpu(b, inDie, p, mode, data, n, onSm);
        else if (n > 0)
            result = ComparePageSm(impi, b, inDie, p, data[0], n);
        if (partial) SetDutsState(0xFF);
    }
    if (result == 0) result = SmVerifyCollect();
    m_VerPending = false;
    if (onSm) m_NandApi_p->SM_ResetSwitchMask();
    if (result == 0 && (OptC() & 0x10) != 0 && ResetDie()) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// One page read by the CPU and compared with one stream of data or one per socket.
int StdNand::ComparePageCpu(ulong b, ulong* inDie, ulong p, BadBlockMgr::DATA_MODE_E mode, uchar** data, ulong n,
                            bool onSm) {
    if (onSm) m_NandApi_p->SM_ResetSwitchMask();
    int r = ReadPageCommand(b, inDie, p, true, true, ALG_RESULT_TIMEOUT);
    if (r != 0) return r;
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return PageVerifyGang(b, p, data[0], n);
    if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET) return PageVerifySet(b, p, data, n);
    return 0;
}

int StdNand::PageVerifyGang(ulong b, ulong p, uchar* data, ulong n) {
    CompareMaskSet(m_DefaultMask);
    ushort flags;
    ulong record[kDuts] = {0, 0, 0, 0};
    if (m_ErrBitsLimit == 0) {
        flags = m_DataWidth == 16 ? m_NandApi_p->DataCompareBuff16(reinterpret_cast<ushort*>(data), n)
                                  : m_NandApi_p->DataCompareBuff8(data, n);
    } else {
        int limit = static_cast<int>(m_ErrBitsLimit);
        flags = m_DataWidth == 16 ? m_NandApi_p->DataCompareBuff16(reinterpret_cast<ushort*>(data), n, limit, record)
                                  : m_NandApi_p->DataCompareBuff8(data, n, limit, record);
        int counts[kDuts];
        for (int d = 0; d < kDuts; ++d) counts[d] = static_cast<int>(record[d] >> 24);
        ProcessVerifyBitFail(b, p, 0, counts);
    }
    if ((flags & 0xFFFF) == 0) return 0;
    if (!MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<uchar>(flags & 0xFF), DeviceAddrCompute(b, p),
                    CompareGet()))
        return ALG_RESULT_VERIFY_FAIL;
    if (m_ErrBitsLimit != 0)
        for (int d = 0; d < kDuts; ++d)
            if ((flags & (1u << d)) != 0)
                LogF("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", d,
                     static_cast<int>(record[d] >> 24), static_cast<int>(record[d] & 0xFFFFFF), static_cast<int>(b),
                     static_cast<int>(p));
    return 0;
}

int StdNand::PageVerifySet(ulong b, ulong p, uchar** data, ulong n) {
    int counts[kDuts] = {0, 0, 0, 0};
    // A socket is reported once per page: after the report it is no longer counted.
    uint32_t reported = 0;
    CompareMaskSet(m_DefaultMask);
    if (n == 0) return 0;
    bool wide = m_DataWidth == 16;
    for (ulong i = 0; i < n; ++i) {
        ushort expect[kDuts];
        for (int d = 0; d < kDuts; ++d) {
            expect[d] = 0xFFFF;
            if (data[d] != nullptr)
                expect[d] = wide ? static_cast<ushort>((data[d][2 * i] << 8) | data[d][2 * i + 1]) : data[d][i];
            hw::Wr16(m_DutDataAddr[d], expect[d]);
        }
        ushort mode = hw::Rd16(m_PinModeAddr);
        hw::Wr16(m_PinModeAddr, static_cast<ushort>(mode | 0x8));
        ushort flags = static_cast<ushort>(GangRead() & 0xF);
        hw::Wr16(m_PinModeAddr, mode);
        for (int d = 0; d < kDuts; ++d) hw::Wr16(m_DutDataAddr[d], 0);
        if (flags == 0) continue;
        for (int d = 0; d < kDuts; ++d) {
            if ((flags & (1u << d)) == 0 || (reported & (1u << d)) != 0 ||
                counts[d] > static_cast<int>(m_ErrBitsLimit))
                continue;
            ushort diff = static_cast<ushort>(expect[d] ^ hw::Rd16(m_DutReadAddr[d]));
            if (!wide) diff &= 0xFF;
            counts[d] += __builtin_popcount(diff);
        }
        int open[kDuts];
        for (int d = 0; d < kDuts; ++d) open[d] = (reported & (1u << d)) != 0 ? 0 : counts[d];
        ushort mask = ProcessVerifyBitFail(b, p, 0, open);
        if (mask == 0) continue;
        if (m_ErrBitsLimit != 0)
            for (int d = 0; d < kDuts; ++d)
                if ((mask & (1u << d)) != 0)
                    LogF("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", d, counts[d],
                         static_cast<int>(i), static_cast<int>(b), static_cast<int>(p));
        if (!MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<uchar>(mask & 0xFF), DeviceAddrCompute(b, p), 0))
            return ALG_RESULT_VERIFY_FAIL;
        reported |= mask;
    }
    return 0;
}

ushort StdNand::ProcessVerifyBitFail(ulong b, ulong p, ushort mask, int* counts) {
    ushort result;
    uint32_t reg = 0;
    if (counts != nullptr) {
        result = 0;
    } else {
        reg = hw::Rd32(m_SmBitErrAddr);
        if (reg == 0) return mask;
        result = mask;
    }
    for (int d = 0; d < kDuts; ++d) {
        uint32_t e;
        if (counts != nullptr) {
            if (counts[d] <= 0) continue;
            e = static_cast<uint32_t>(counts[d]);
        } else {
            if ((mask & (1u << d)) == 0 || (mask & (1u << (d + 4))) != 0) continue;
            e = (reg >> (4 * d)) & 0xF;
        }
        int s = 4 - d;
        if (e <= m_ErrBitsLimit && e <= m_BitErrBudget[d]) {
            result = static_cast<ushort>(result & ~(1u << d));
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", static_cast<int>(b), static_cast<int>(p), s,
                      static_cast<int>(e));
        } else {
            result = static_cast<ushort>(result | (1u << d));
            LogF("Verify blk %d page %d - fail Skt%d (%d bit-errors)", static_cast<int>(b), static_cast<int>(p), s,
                 static_cast<int>(e));
        }
        if (m_BitErrBudget[d] >= e) {
            m_BitErrBudget[d] -= e;
        } else {
            LogF("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this block)",
                 static_cast<int>(b), static_cast<int>(p), s, static_cast<int>(e), static_cast<int>(m_BitErrBudget[d]));
            m_BitErrBudget[d] = 0;
        }
    }
    return static_cast<ushort>(result & 0xFFFF);
}

int StdNand::VerifySecProt() {
    SwitchToDie(0);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0);
    return 0;
}

int StdNand::Read(ImagePageInfo& impi) {
    FlashProgAPI* api = m_FlashProgAPI_p;
    ulong first = impi.first_block;
    ulong end = first + impi.num_blocks;
    ulong n = m_bb_mgr_p->NumBlocksReadGet();
    if (end > n) end = n;
    dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
    m_bReadMarker = true;
    SwitchToDie(0);
    CeLow();
    int result = 0;
    bool aborted = false;
    for (ulong b = first; b < end && result == 0; ++b) {
        if (api->SysEvtChk() != 0) {
            result = ALG_RESULT_ABORTED;
            aborted = true;
            break;
        }
        ulong phys[kDuts];
        ulong inDie[kDuts];
        ulong dies[kDuts];
        BlockNumTranslate(b, phys, inDie, dies);
        bool anyLeft = true;
        LeaveOutUnmapped(b, phys, &anyLeft);
        for (uint32_t d = 0; d < NumDies() && result == 0 && anyLeft; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            for (ulong p = 0; p < m_PagesPerBlk && result == 0; ++p) {
                ulong words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                uchar* ptr = nullptr;
                m_bb_mgr_p->PageDataGetRead(b, p, ptr, impi);
                if (ptr == nullptr) continue;
                api->ReadDataPost(1);
                result = ReadPageCommand(b, inDie, p, false, true, ALG_RESULT_RESET_FAIL);
                api->ReadDataPost(2);
                if (result != 0) break;
                if (m_DataWidth == 16) {
                    for (ulong i = 0; i < words; ++i) {
                        ushort v = hw::Rd16(m_SingleAddr);
                        ptr[2 * i] = static_cast<uchar>(v >> 8);
                        ptr[2 * i + 1] = static_cast<uchar>(v);
                    }
                } else {
                    ReadBytes(ptr, words);
                }
            }
        }
        BringBackLeftOut();
    }
    if (result == 0 && !aborted && m_OtpInfo_p != nullptr) result = ReadOTP(impi);
    api->ReadDataPost(1);
    if (ResetDevice() && result == 0) result = ALG_RESULT_RESET_FAIL;
    api->ReadDataPost(2);
    if (result == 0) m_bb_mgr_p->NewImageDataNotify();
    return result;
}

// The single-socket data register, read `count` times: the low byte of each read is the
// device's byte.
void StdNand::ReadBytes(uchar* dst, ulong count) {
    constexpr ulong kChunk = 512;
    uint16_t words[kChunk];
    for (ulong done = 0; done < count;) {
        ulong n = count - done < kChunk ? count - done : kChunk;
        hw::RdRep16(m_SingleAddr, words, n);
        for (ulong i = 0; i < n; ++i) dst[done + i] = static_cast<uchar>(words[i]);
        done += n;
    }
}

void StdNand::GenerateDevAddr(ulong* inDie, ulong page, ulong* cycles) {
    ulong row[kDuts];
    for (int d = 0; d < kDuts; ++d) row[d] = inDie[d] * m_PagesPerBlk + page;
    auto pack = [&](int byteIndex) {
        ulong w = 0;
        for (int d = 0; d < kDuts; ++d) w |= ((row[d] >> (8 * byteIndex)) & 0xFF) << (8 * d);
        return w;
    };
    if (m_AleStyle <= 1) {
        cycles[0] = 0;
        cycles[1] = pack(0);
        cycles[2] = pack(1);
        cycles[3] = pack(2);
        cycles[4] = 0;
    } else if (m_AleStyle <= 7) {
        cycles[0] = 0;
        cycles[1] = 0;
        cycles[2] = pack(0);
        cycles[3] = pack(1);
        cycles[4] = pack(2);
    }
}
