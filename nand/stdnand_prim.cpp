// Engine primitives: block translation, dies, page addressing, reset, busy waits, and the
// socket control every operation shares.
#include <cstdio>
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

// An empty loop of `rounds` rounds on the target. Its time is what lets a device finish
// between polls, and the counts of the device tables assume it; here the time is spent as
// reads of the free-running tick counter, two bus cycles a round (a round of the target's
// loop takes about as long as two bus cycles), so that the wait passes on the board's
// clock as it does on the target's.
namespace {
constexpr unsigned kPauseReadsPerRound = 2;
}  // namespace

void StdNand::Pause(unsigned rounds) {
    static uint16_t scratch[512];
    unsigned left = kPauseReadsPerRound * rounds;
    while (left > 0) {
        unsigned n = left < 512 ? left : 512;
        hw::RdRep16(kTickCounterAddr, scratch, n);
        left -= n;
    }
}

ushort StdNand::PollGang(uint32_t count, unsigned pauseRounds, bool reissueStatus) {
    if (count == 0) return 0;
    if (reissueStatus && (OptB() & 0x2) != 0) {
        ushort flags = 0;
        for (uint32_t i = 0; i < count; ++i) {
            flags = static_cast<ushort>(GangRead() & 0xF);
            if (flags == 0) return 0;
            Cmd(0x70);
            Pause(pauseRounds);
        }
        return flags;
    }
    // The same loop, handed to the bus as one paced poll of the gang register.
    return static_cast<ushort>(
        hw::RdPollPaced16(m_GangAddr, 0xF, 0, count, kTickCounterAddr, kPauseReadsPerRound * pauseRounds) & 0xF);
}

void StdNand::Cmd(uchar cmd) { m_NandApi_p->CommandWrite(m_GangAddr, cmd); }

void StdNand::CeHigh() { m_NandApi_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_LEVEL_E>(1)); }
void StdNand::CeLow() { m_NandApi_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_LEVEL_E>(0)); }

bool StdNand::SpeedUp() const { return m_NandApi_p != nullptr && m_NandApi_p->SpeedUpInstalled(); }
bool StdNand::UseStdPath() const { return (OptB() & 0x4) != 0 || !SpeedUp(); }

uint32_t StdNand::ActiveDuts() { return ActiveDUTMaskGet() & 0xFu; }

void StdNand::_FLUSH_CACHE(ulong, ulong) {
    // The host has no data cache between the module and the simulated bus; the target
    // flushes the lines covering the range here.
}

// ---------------------------------------------------------------- translation and dies

bool StdNand::BlockNumTranslate(ulong logical, ulong* phys, ulong* inDie, ulong* die) {
    bool inRange = logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet();
    ulong work[kDuts];
    for (int d = 0; d < kDuts; ++d) {
        work[d] = (phys != nullptr && !inRange) ? phys[d] : logical;
        inDie[d] = work[d];
        if (phys != nullptr) phys[d] = work[d];
        if (die != nullptr) die[d] = 0;
    }
    if (phys != nullptr && inRange) m_bb_mgr_p->BlockNumTranslate(logical, work);
    for (int d = 0; d < kDuts; ++d) {
        if (phys != nullptr) phys[d] = work[d];
        for (uint32_t j = 0; j < NumDies(); ++j) {
            const NandDieInfo& di = m_DieInfo_p[j];
            if (di.firstBlock <= work[d] && work[d] <= di.lastBlock) {
                if (die != nullptr) die[d] = j;
                inDie[d] = work[d] - (((OptB() & SUBTRACT_STARTBLK) != 0) ? di.firstBlock : 0);
                break;
            }
        }
    }
    return true;
}

bool StdNand::InSomeDie(ulong block) const {
    for (uint32_t j = 0; j < NumDies(); ++j)
        if (m_DieInfo_p[j].firstBlock <= block && block <= m_DieInfo_p[j].lastBlock) return true;
    return false;
}

// A block the scheme leaves switched on but maps to no physical block on some sockets: the
// block of the logical number is another block's home or a bad block there, so those
// sockets leave the gang for this block and the others go on. The program status still
// pending is collected on the sockets it was started on first.
int StdNand::LeaveOutUnmapped(ulong b, const ulong* phys, bool* anyLeft) {
    *anyLeft = true;
    uint32_t out = 0;
    for (int d = 0; d < kDuts; ++d)
        if (!InSomeDie(phys[d])) out |= 1u << d;
    if (out == 0) return 0;  // the usual case, without a bus cycle
    uint32_t active = ActiveDuts();
    out &= active;
    if (out == 0) return 0;
    int r = CollectPending(b, nullptr, 0);
    if (r != 0) return r;
    char list[24] = "";
    for (int d = kDuts - 1; d >= 0; --d) {
        if ((out & (1u << d)) == 0) continue;
        std::size_t len = std::strlen(list);
        std::snprintf(list + len, sizeof list - len, "%s%d", len == 0 ? "" : ", ", 4 - d);
    }
    LogF("Block %d left out on socket(s) %s: no physical block\n", static_cast<int>(b), list);
    for (int d = 0; d < kDuts; ++d) {
        if ((out & (1u << d)) == 0) continue;
        m_FlashProgAPI_p->SocketStateSet(4, 4 - d);
        m_LeftOutMask |= 1u << d;
        if (m_bFpgaPins) CePulse();
    }
    *anyLeft = (active & ~out) != 0;
    return 0;
}

int StdNand::BringBackLeftOut() {
    if (m_LeftOutMask == 0) return 0;
    int r = CollectPending(0, nullptr, 0);
    for (int d = 0; d < kDuts; ++d) {
        if ((m_LeftOutMask & (1u << d)) == 0) continue;
        m_FlashProgAPI_p->SocketStateSet(1, 4 - d);
        if (m_bFpgaPins) CeLow();
    }
    m_LeftOutMask = 0;
    return r;
}

bool StdNand::SwitchToDie(ulong die, ulong* dieOfSocket) {
    if (NumDies() < 2) return true;
    CeHigh();
    ulong mask = 0xFF;
    if (dieOfSocket != nullptr) {
        mask = 0;
        for (int d = 0; d < kDuts; ++d)
            if (dieOfSocket[d] == die) mask |= 1u << d;
    }
    if (!SetDutsState(mask)) return false;
    m_pinCE = m_DieInfo_p[die].pinCE;
    CeLow();
    rec::Put16(m_DevParms_p->bytes + devparms::kDeviceId, static_cast<uint16_t>(m_DieInfo_p[die].devId));
    return true;
}

bool StdNand::CheckDieExist(ulong die, ulong* dieOfSocket) {
    if (NumDies() < 2 || dieOfSocket == nullptr) return true;
    for (int d = 0; d < kDuts; ++d)
        if (dieOfSocket[d] == die) return true;
    return false;
}

// ---------------------------------------------------------------- addressing

int StdNand::BlkAddSet(uchar cmd, bool wait, ulong block, ulong page, ulong count, bool rowOnly) {
    ulong phys[kDuts];
    ulong inDie[kDuts];
    BlockNumTranslate(block, phys, inDie, nullptr);
    return BlkAddSet(cmd, wait, block, inDie, page, count, rowOnly);
}

int StdNand::BlkAddSet(uchar cmd, bool wait, ulong block, ulong* inDie, ulong page, ulong count, bool rowOnly) {
    int report = static_cast<int>(DeviceAddrCompute(block, page));
    if (BusyWait(static_cast<int>(count), AlgorithmTypes::READ, report, true)) return 1;
    if ((m_bAddrFlag1 && cmd == 0x80) || (m_bAddrFlag2 && (cmd == 0x00 || cmd == 0x30))) {
        CePulse();
        Cmd(0xFF);
        if (BusyWait(static_cast<int>(m_ProgTimeout), AlgorithmTypes::READ, 0, true)) return 1;
    }

    ulong rows[kDuts];
    for (int d = 0; d < kDuts; ++d) rows[d] = inDie[d] * m_PagesPerBlk + page;
    Cmd(cmd);
    if ((OptA() & 0x10000) != 0) CePulse();
    SendAddress(0, rows, rowOnly);
    if (!wait) return 0;
    if (BusyWait(static_cast<int>(count), AlgorithmTypes::READ, report, true)) return 1;
    Cmd(cmd);
    return 0;
}

void StdNand::SendAddress(ulong column, const ulong* rows, bool rowOnly) {
    int cols = 0;
    int cycles = 0;
    switch (m_AleStyle) {
        case 0: cols = 1; cycles = 3; break;
        case 1: cols = 1; cycles = 4; break;
        case 2: case 4: cols = 2; cycles = 4; break;
        case 3: case 5: case 6: case 7: cols = 2; cycles = 5; break;
        default: break;
    }
    ushort bytes[6][kDuts] = {};
    for (int d = 0; d < kDuts; ++d) {
        for (int c = 0; c < cols; ++c) bytes[c][d] = static_cast<ushort>((column >> (8 * c)) & 0xFF);
        for (int r = 0; r < 4; ++r) bytes[cols + r][d] = static_cast<ushort>((rows[d] >> (8 * r)) & 0xFF);
    }
    const int first = rowOnly ? cols : 0;
    if ((OptA() & 0x100) == 0) {
        if (cycles > first) m_NandApi_p->AddrWriteSets(&bytes[first], cycles - first);
        return;
    }
    for (int c = first; c < cycles; ++c) {
        // The per-socket cycle written directly, as the FPGA interface's address cycle
        // does, with interrupts masked so that nothing runs between the strobes.
        os::IntLock();
        for (int d = 0; d < kDuts; ++d) hw::Wr16(m_DutDataAddr[d], bytes[c][d]);
        ushort en = hw::Rd16(m_DutEnableAddr);
        hw::Wr16(m_DutEnableAddr, 0xFFFF);
        m_NandApi_p->SetALE(true);
        GangWrite(0);
        m_NandApi_p->SetALE(false);
        hw::Wr16(m_DutEnableAddr, en);
        for (int d = 0; d < kDuts; ++d) hw::Wr16(m_DutDataAddr[d], 0);
        os::IntUnlock();
    }
}

// ---------------------------------------------------------------- reset and busy

bool StdNand::ResetDevice() {
    bool failed = false;
    for (uint32_t die = 0; die < NumDies() && !failed; ++die) {
        SwitchToDie(die);
        failed = ResetDie();
    }
    SwitchToDie(0);
    CeHigh();
    return failed;
}

bool StdNand::ResetDie() {
    CePulse();
    Cmd(0xFF);
    if (BusyWait(static_cast<int>(m_ProgTimeout), AlgorithmTypes::READ, 0, true)) return true;
    ulong zeros[kDuts] = {0, 0, 0, 0};
    bool failed = BlkAddSet(0x00, true, 0, zeros, 0, m_read_timeout, false) != 0;
    CeHigh();
    return failed;
}

bool StdNand::BusyWait(int count, AlgorithmTypes::DEV_OP_E op, int address, bool report) {
    // The compare value, the compare mask and READ STATUS, in one call.
    const hw::BusOp compare[2] = {{m_CompareAddr, 2, hw::BusOp::Write, 0, m_ReadyMask},
                                  {m_CompareMaskAddr, 2, hw::BusOp::Write, 0, static_cast<ushort>(~m_ReadyMask)}};
    m_NandApi_p->CommandWrite(m_GangAddr, 0x70, compare, 2);
    if (count <= 0) return false;
    ushort flags = PollGang(static_cast<uint32_t>(count), 10, true);
    if (flags == 0 || !report) return false;
    return !MisCompare(op, static_cast<uchar>(flags), static_cast<ulong>(address), 0);
}

int StdNand::PageProgramDut(int dut, ulong block, ulong* inDie, int page, uchar* data, ulong words) {
    bool off[kDuts];
    CeHigh();
    DisableAllDutsExcept(dut, off);
    CePulse();
    int result = 0;
    if (BlkAddSet(0x80, false, block, inDie, static_cast<ulong>(page), ProgPollCount(), false) != 0) {
        result = 2;
    } else if (m_FlashProgAPI_p->SysEvtChk() != 0) {
        result = 1;
    } else {
        PageProgramGang(data, words);
        Cmd(0x10);
        Pause(10);
        BusyWait(static_cast<int>(ProgPollCount()), AlgorithmTypes::DEV_OP_PROGRAM,
                 static_cast<int>(DeviceAddrCompute(block, static_cast<ulong>(page))), false);
    }
    EnableDutsExcept(dut, off);
    CePulse();
    return result;
}

// ---------------------------------------------------------------- sockets

bool StdNand::SetDutsState(ulong mask) {
    if ((OptC() & 0x20) != 0) GangWrite(0xFF);
    uint32_t active = ActiveDuts();
    int count = 0;
    for (int d = 0; d < kDuts; ++d)
        if ((active & (1u << d)) != 0) ++count;
    for (int d = 0; d < kDuts; ++d) {
        int s = 4 - d;
        bool inMask = (mask & (1u << d)) != 0;
        bool isActive = (active & (1u << d)) != 0;
        if (!inMask && isActive) {
            m_FlashProgAPI_p->SocketStateSet(4, s);
            m_DisabledDutMask |= 1u << d;
            --count;
            if (m_bFpgaPins) CePulse();
        } else if (inMask && !isActive && (m_DisabledDutMask & (1u << d)) != 0) {
            m_FlashProgAPI_p->SocketStateSet(1, s);
            m_DisabledDutMask &= ~(1u << d);
            ++count;
            if (m_bFpgaPins) CeLow();
        }
    }
    return count > 0;
}

uchar StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uchar** data) {
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return data[0] != nullptr ? 0xFF : 0;
    int set = 0;
    uint32_t without = 0;
    for (int d = 0; d < kDuts; ++d) {
        if (data[d] != nullptr)
            ++set;
        else
            without |= 1u << d;
    }
    if (set == kDuts) return 0xFF;
    if (set == 0) return 0;
    uint32_t active = ActiveDuts();
    uint32_t m = active & ~without;
    return m == active ? 0xFF : static_cast<uchar>(m);
}

uchar StdNand::PageDataDuts(ulong b, ulong p, ImagePageInfo& impi, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
    mode = BadBlockMgr::DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
    m_bb_mgr_p->PageDataGet(b, p, mode, data, impi);
    return static_cast<uchar>(CheckDutlife(mode, data) & 0xF);
}

void StdNand::DisableAllDutsExcept(int keep, bool* off) {
    for (int d = 0; d < kDuts; ++d) {
        off[d] = false;
        int answer = m_FlashProgAPI_p->SocketActiveGet(static_cast<uint16_t>(4 - d));
        if (d != keep && answer == 1) {
            m_FlashProgAPI_p->SocketStateSet(4, 4 - d);
            off[d] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, bool* off) {
    for (int d = 0; d < kDuts; ++d) {
        m_FlashProgAPI_p->SocketActiveGet(static_cast<uint16_t>(4 - d));
        if (d != keep && off[d]) m_FlashProgAPI_p->SocketStateSet(1, 4 - d);
    }
}

bool StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, uchar mask, ulong address, ushort data) {
    if (mask != 0) {
        theLM_Phapi.SocketFailStatusSet(op, mask, address);
        bool answer = m_FlashProgAPI_p->SocketFailReport(op, mask, static_cast<uint32_t>(address), data);
        return m_DisabledDutMask == 0 ? answer : true;
    }
    return m_DisabledDutMask != 0;
}

// ---------------------------------------------------------------- small shared operations

void StdNand::MaskedDataWrite8(uchar* data, ulong bytes) {
    bool mask = (OptA() & 0x10) != 0;
    if (mask) os::IntLock();
    m_NandApi_p->DataWriteBuff8(data, bytes);
    if (mask) os::IntUnlock();
}

void StdNand::PageProgramGang(uchar* data, ulong words) {
    if (m_DataWidth == 16)
        m_NandApi_p->DataWriteBuff16(reinterpret_cast<ushort*>(data), words);
    else
        MaskedDataWrite8(data, words);
}

void StdNand::PageProgramSet(uchar** data, ulong words) {
    if (m_DataWidth == 16) {
        ushort* wide[kDuts];
        for (int d = 0; d < kDuts; ++d) wide[d] = reinterpret_cast<ushort*>(data[d]);
        m_NandApi_p->DataWriteSet16(wide, words);
    } else {
        m_NandApi_p->DataWriteSet8(data, words);
    }
}

uchar StdNand::QueryExpOnChipECCState(int block) {
    int s = m_bb_mgr_p->QueryExpOnChipECCState(block);
    if (m_bHardwareEcc) s |= 0xF;
    return static_cast<uchar>(s);
}

void StdNand::GetDutsValue(ushort* out) {
    for (int d = 0; d < kDuts; ++d) out[d] = hw::Rd16(m_DutReadAddr[d]);
}
