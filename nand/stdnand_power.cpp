// Power-up with the ID check and the factory bad-block scan, the host's ID check, and
// power-down with the second scan.
#include <cstdio>
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    SetUpPrePowerUp();
    FlashProgAPI* api = m_FlashProgAPI_p;
    if ((OptB() & 0x80000000u) != 0) {
        api->Supply3Set(m_DevParms_p->U16(DEVPARMS::kSupply3), 0);
        api->Supply1Set(m_DevParms_p->U16(DEVPARMS::kSupply1), 0);
    } else {
        api->Supply1Set(m_DevParms_p->U16(DEVPARMS::kSupply1), 0);
        api->Supply3Set(m_DevParms_p->U16(DEVPARMS::kSupply3), 0);
    }
    api->Supply2Set(m_DevParms_p->U16(DEVPARMS::kSupply2), 1);
    SetUpPostPowerUp();
    m_TLPos[0] = 0xFFFFFFFFu;
    m_TLPos[1] = 0xFFFFFFFFu;
}

int StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    m_DisabledDutMask = 0;
    m_bFirstProgramAfterPowerUp = 0xFF;
    for (auto& b : m_BitErrBudget) b = 0xFFFFFFFFu;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    SetUpFpgaAndPins();
    FlashProgAPI* api = m_FlashProgAPI_p;
    if (api->PinAvailable(static_cast<int>(m_pinSE))) api->PinLevelSet(static_cast<int>(m_pinSE), 0, 0, 0);
    api->PinLevelSet(12, 0, 0, 0);
    if (Adapter() != 947) api->PinLevelSet(179, 0, 0, 0);
    CeHigh();
    return 0;
}

int StdNand::SetUpPostPowerUp() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    Pause(10000);
    SwitchToDie(0);
    api->PinLevelSet(12, 1, 0, 0);
    if (Adapter() != 947) api->PinLevelSet(179, 0, 0, 0);
    CeHigh();
    api->DutPowerSet(1);
    os::delay(10);
    if (ResetDevice()) Error(553, __LINE__, "Unknown error calling ResetDie");
    if (!m_bSafetyIdClosed) IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p)) Error(553, __LINE__, "Unknown error calling BadBlockMemUpdate");

    m_MarkBadAnswer = m_bb_mgr_p->GetBlocksToMarkBad(m_NewBadCount_p, m_NewBadList_p, m_PageBuf_p, &m_MarkBadPages);
    if (m_MarkBadAnswer != 2) {
        if (m_PowerUpInfoCopy_p != nullptr) Error(553, __LINE__, "Memory Leak Detected");
        m_PowerUpInfoCopy_p = new uchar[m_DevBlocks];
        std::memcpy(m_PowerUpInfoCopy_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    m_bb_mgr_p->NewDevicesNotify();
    for (ulong b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            Error(553, __LINE__, "Unknown error calling ReportBadBlock");
            break;
        }
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        Error(553, __LINE__, "unexpected number or position of bad blocks see eventlog");
    if (ResetDevice()) Error(553, __LINE__, "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
    return 0;
}

// ---------------------------------------------------------------- ID

void StdNand::ListSockets(char* text, std::size_t size, unsigned mask) {
    for (int d = 3; d >= 0; --d) {
        if ((mask & (1u << d)) == 0) continue;
        std::size_t len = std::strlen(text);
        std::snprintf(text + len, size - len, "%d, ", 4 - d);
    }
}

// The DUTs whose ID differs; `which` tells the byte that differed (0 maker, 1 device).
ushort StdNand::IdRead(int* which) {
    static const ushort kZero[kDuts] = {0, 0, 0, 0};
    CeLow();
    if ((OptB() & 0x2) != 0) {
        Cmd(0x90);
        m_NandApi_p->AddrWriteSet(const_cast<ushort*>(kZero));
    }
    Cmd(0x90);
    m_NandApi_p->AddrWriteSet(const_cast<ushort*>(kZero));
    CompareSet(MakerId());
    CompareMaskSet(m_DefaultMask);
    *which = 0;
    ushort m = static_cast<ushort>(GangRead() & 0xF);
    if (m != 0) return m;
    *which = 1;
    CompareSet(DeviceId());
    return static_cast<ushort>(GangRead() & 0xF);
}

int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0);
    bool failed = false;
    for (uint32_t die = 0; die < NumDies() && !failed; ++die) {
        SwitchToDie(die);
        // A maker-ID mismatch leaves the device ID unread; once the host has taken the
        // failing sockets out, the ID is read again so that the others are checked in full.
        int which = 0;
        ushort m = 0;
        for (int round = 0; round <= kDuts; ++round) {
            m = IdRead(&which);
            if (m == 0 || which != 0) break;
            if (!MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, static_cast<uchar>(m), 0, MakerId())) {
                failed = true;
                break;
            }
        }
        if (failed) break;
        if (m != 0 && which == 1 && !MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, static_cast<uchar>(m), 0, DeviceId()))
            return 0;
        for (uint32_t j = 0; j < m_ExtraIdCount; ++j) {
            CompareSet(m_ExtraIds[j]);
            ushort x = static_cast<ushort>(GangRead() & 0xF);
            if (x != 0 && !MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, static_cast<uchar>(x), 0xED00 + j, m_ExtraIds[j]))
                return 0;
        }
    }
    if (failed) return 0;
    return ResetDevice() ? 0 : 1;
}

bool StdNand::IDCheckLoop(int count) {
    LogF("StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0);
    CompareMaskSet(m_DefaultMask);
    for (uint32_t die = 0; die < NumDies(); ++die) {
        SwitchToDie(die);
        for (int i = 0; i < count; ++i) {
            int which = 0;
            ushort m = IdRead(&which);
            m_NandApi_p->SetDataPins(static_cast<ushort>((i % 2) == 0 ? 0xFFFF : 0), true);
            if (m == 0) continue;
            bool ok = MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, static_cast<uchar>(m), 0,
                                 which == 0 ? MakerId() : DeviceId());
            char text[128] = "StdNand::IDCheckLoop(): failed on socket(s): ";
            ListSockets(text, sizeof text, m);
            Log(text);
            if ((OptC() & 0x2) != 0 && ResetDie()) ok = false;
            CeHigh();
            if (!ok) {
                ResetDevice();
                return false;
            }
        }
    }
    CeHigh();
    return !ResetDevice();
}

// ---------------------------------------------------------------- power-down

void StdNand::PowerDown() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    dbgprintf("StdNand::PowerDown()\n");
    SwitchToDie(0);
    ResetDevice();
    if (m_bCheckBBMarkInFile && api->SysEvtChk() == 0 && !BadBlockMemUpdate(m_SecondaryBadBlockInfo_p)) {
        if (m_MarkBadAnswer != 2 && (m_MarkBadAnswer == 1 || m_bReadMarker)) {
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            m_bReadMarker = false;
        }
        uint32_t active = ActiveDuts();
        uint32_t collected = 0;
        for (ulong b = 0; b < m_DevBlocks; ++b) {
            uint32_t diff = (m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]) & active;
            if (diff == 0) continue;
            collected |= diff;
            LogF("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", static_cast<int>(b),
                 static_cast<unsigned>(m_PrimaryBadBlockInfo_p[b]), static_cast<unsigned>(m_SecondaryBadBlockInfo_p[b]));
        }
        if (collected != 0) MisCompare(AlgorithmTypes::READ, static_cast<uchar>(collected), 0, 0);
    }
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    delete[] m_PowerUpInfoCopy_p;
    m_PowerUpInfoCopy_p = nullptr;
    std::memset(m_PageBuf_p, 0xFF, m_PageBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_NewBadCount_p, m_NewBadList_p);

    CeHigh();
    api->PinLevelSet(12, 0, 0, 0);
    Pause(1000);
    api->DutPowerSet(0);
    api->Supply1Set(0, 0);
    api->Supply2Set(0, 0);
    api->Supply3Set(0, 1);
    if (SpeedUp()) m_NandApi_p->TL_Reset();
}
