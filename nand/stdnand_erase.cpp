// Erase, over the whole device or through the scheme, and the blank check.
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

// Erases the devices and checks that they are blank, returning 0 on success and an ALG_RESULT code
// otherwise. An erase goes either over all physical blocks of each die, with the bad-block array
// deciding which sockets sit out, or through the blocks the bad-block scheme maps; both end in
// EraseBlock(). The blank check reads whole pages through the hardware compare and reports the
// sockets that differ. Sockets switched off for one block must be back on before the next.
int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0);
    return 0;
}

int StdNand::Erase() {
    SwitchToDie(0);
    // Either the option bit or the scheme itself can ask for the erase that follows the scheme's
    // mapping.
    if ((OptB() & 0x1) != 0 || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    dbgprintf("StdNand::EraseFullDevice()\n");
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    CeHigh();
    int result = 0;
    for (uint32_t die = 0; die < NumDies() && result == 0; ++die) {
        SwitchToDie(die);
        for (ulong b = m_DieInfo_p[die].firstBlock; b <= m_DieInfo_p[die].lastBlock && result == 0; ++b) {
            // The host's block selection covers only the first n blocks; those above are erased
            // regardless. With n = 1000, block 999 can be deselected but block 1000 cannot.
            if (b < n && !api->BlockSelectedGet(0, static_cast<uint32_t>(b + m_HostBlockOffset))) continue;
            if (api->SysEvtChk() != 0) {
                result = ALG_RESULT_ABORTED;
                break;
            }
            bool switchedOff[kDuts] = {false, false, false, false};
            bool anyOff = false;
            // A socket whose block is bad is switched off so that the erase does not wipe its
            // mark. Only active sockets are touched and noted, so the restore below does not turn
            // on one that was already off. DUT 0 is socket 4 and DUT 3 is socket 1.
            if (m_BBType != 0) {
                for (int k = 0; k < kDuts; ++k) {
                    int s = 4 - k;
                    if (IsBlockBad(static_cast<ulong>(k), b) && api->SocketActiveGet(static_cast<uint16_t>(s)) == 1) {
                        api->SocketStateSet(4, s);
                        switchedOff[k] = true;
                        anyOff = true;
                    }
                }
            }
            ulong inDie[kDuts];
            BlockNumTranslate(b, nullptr, inDie, nullptr);
            ulong same[kDuts] = {b, b, b, b};
            // A failure ends the run only if all sockets took part as they were; with one switched
            // off for this block, the walk goes on.
            if (EraseBlock(b, inDie, same) != 0 && !anyOff) result = ALG_RESULT_ERASE_FAIL;
            for (int k = 0; k < kDuts; ++k)
                if (switchedOff[k]) api->SocketStateSet(1, 4 - k);
        }
    }
    // With this option EraseBlock() leaves out its reset after each block, and a single reset here
    // takes its place.
    if ((OptC() & 0x8) != 0 && ResetDevice()) result = ALG_RESULT_ERASE_FAIL;
    SwitchToDie(0);
    return result;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    CeLow();
    int result = WalkSelectedBlocks(0, n, 0, false, false, [&](ulong b, ulong* inDie, ulong* phys) {
        return EraseBlock(b, inDie, phys) != 0 ? ALG_RESULT_ERASE_FAIL : 0;
    });
    if ((OptC() & 0x8) != 0 && ResetDevice()) result = ALG_RESULT_ERASE_FAIL;
    return result;
}

// inDie gives the block to address on each DUT, while perSocket serves only the log text. 0x60
// with the row address and then 0xD0 start the erase, and the status poll returns a mask of the
// DUTs that failed.
int StdNand::EraseBlock(ulong block, ulong* inDie, ulong* perSocket) {
    CeHigh();
    CeLow();
    if (BlkAddSet(0x60, false, block, inDie, 0, m_read_timeout, true) != 0) return ALG_RESULT_ERASE_FAIL;
    Cmd(0xD0);
    Pause(10);
    ushort failing = ProgStatusPoll(true, m_DevParms_p->U32(devparms::kEraseTimeout), 100, false, 0);
    if (failing != 0) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
                  "DUT4=#%d\n",
                  static_cast<int>(block), static_cast<int>(perSocket[0]), static_cast<int>(perSocket[1]),
                  static_cast<int>(perSocket[2]), static_cast<int>(perSocket[3]));
        // If MisCompare() returns true the erase goes on, and the block counts as done despite the
        // failing DUTs. The reported address is the block shifted by 12 bits: block 3 gives
        // 0x3000.
        if (!MisCompare(AlgorithmTypes::DEV_OP_ERASE, static_cast<uchar>(failing), block << 12, CompareGet()))
            return ALG_RESULT_ERASE_FAIL;
    }
    if ((OptC() & 0x8) == 0 && ResetDie()) return ALG_RESULT_ERASE_FAIL;
    return 0;
}

// ---------------------------------------------------------------- blank check

int StdNand::BlankCheck() {
    SwitchToDie(0);
    // The OTP check and the final reset follow only if the main check found nothing, so the first
    // error is the one returned.
    int result = UseStdPath() ? BlankCheck_Std() : BlankCheck_SM();
    if (result != 0) return result;
    if (m_OtpInfo_p != nullptr || m_bForceOtpBlankCheck) {
        if (m_OtpInfo_p != nullptr) {
            ImagePageInfo none{};
            result = BlankCheckOTP(none);
            if (result != 0) return result;
        }
    }
    return ResetDevice() ? ALG_RESULT_BLANKCHECK_FAIL : 0;
}

int StdNand::BlankCheck_Std() {
    FlashProgAPI* api = m_FlashProgAPI_p;
    dbgprintf("StdNand::BlankCheck_Std()\n");
    bool disturb = m_bb_mgr_p->BBMDisturbBlankCheck();
    HostBuf buf(api, disturb ? 2 * m_PageBytes : 0);
    if (disturb && !buf.Ok()) Error(553, __LINE__, "No Enough Memory!");
    ImagePageInfo desc{};
    ulong n = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0);
    CeLow();
    int result = 0;
    for (ulong i = 0; i < n && result == 0; ++i) {
        if (!api->BlockSelectedGet(1, static_cast<uint32_t>(i + m_HostBlockOffset))) continue;
        if (api->SysEvtChk() != 0) {
            result = ALG_RESULT_ABORTED;
            break;
        }
        bool partial = false;
        if (disturb) {
            // The scheme's page data tells which sockets take part in this block.
            uint64_t off = static_cast<uint64_t>(i) * m_PagesPerBlk * m_PageBytes;
            desc.beg_data_p = buf.As<uchar>();
            desc.end_data_p = buf.As<uchar>() + 2 * m_PageBytes - 1;
            // The offset is split into two 32-bit halves, as large devices pass 4 GiB: 4529848320
            // gives offset_hi = 1 and offset_lo = 234881024.
            desc.offset_lo = static_cast<uint32_t>(off);
            desc.offset_hi = static_cast<uint32_t>(off >> 32);
            desc.first_block = static_cast<uint32_t>(i);
            desc.num_blocks = 1;
            desc.kind = IMAGE_KIND_PSEUDO;
            BadBlockMgr::DATA_MODE_E mode;
            uchar* data[kDuts];
            uchar m = PageDataDuts(i, 0, desc, mode, data);
            if (m == 0) continue;
            // 0xF means all four sockets take part. With any other mask the rest are switched off
            // for this block, and if that cannot be done all are restored and the block is
            // skipped.
            if (m != 0xF) {
                partial = true;
                if (!SetDutsState(m)) {
                    SetDutsState(0xFF);
                    continue;
                }
            }
        }
        ulong phys[kDuts];
        ulong inDie[kDuts];
        ulong dies[kDuts];
        BlockNumTranslate(i, phys, inDie, dies);
        bool anyLeft = true;
        // Sockets with no physical block for i sit out; if none is left, the die loop is not
        // entered, but BringBackLeftOut() still runs.
        LeaveOutUnmapped(i, phys, &anyLeft);
        for (uint32_t d = 0; d < NumDies() && result == 0 && anyLeft; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            for (ulong k = 0; k < m_PagesPerBlk && result == 0; ++k) {
                if (ReadPageCommand(i, inDie, k, false, false, ALG_RESULT_BLANKCHECK_FAIL) != 0) {
                    result = ALG_RESULT_BLANKCHECK_FAIL;
                    break;
                }
                hw::BusOp compare[2] = {{m_CompareMaskAddr, 2, hw::BusOp::Write, 0, m_DefaultMask},
                                        {m_CompareAddr, 2, hw::BusOp::Write, 0, 0xFFFF}};
                hw::AccessSeq(compare, 2);  // the compare mask, then the value
                // One gang read per word, taken in bursts; a socket is reported once per
                // page, at its first word that is not blank. The bursts with nothing to
                // report go by in one call.
                uint32_t reported = 0;
                uint16_t flags[256];
                for (uint32_t w = 0; w < m_PageWords && result == 0;) {
                    const auto got = static_cast<uint32_t>(hw::RdRepUntil16(
                        m_GangAddr, flags, m_PageWords - w, 256, static_cast<uint16_t>(0xF & ~reported)));
                    // got counts the words of all bursts so far, while flags holds just the last
                    // one. got = 600 is 256 + 256 + 88, and 599 % 256 + 1 gives 88; got = 512
                    // gives 256, where a plain remainder would give 0.
                    const uint32_t burst = (got - 1) % 256 + 1;  // the last one's words, left in flags
                    w += got;
                    // Blank pages are the rule: one pass that only ORs tells whether any
                    // word of the burst needs looking at.
                    ushort any = 0;
                    for (uint32_t j = 0; j < burst; ++j) any = static_cast<ushort>(any | flags[j]);
                    if ((any & 0xF & ~reported) == 0) continue;
                    for (uint32_t j = 0; j < burst && result == 0; ++j) {
                        ushort failing = static_cast<ushort>(flags[j] & 0xF & ~reported);
                        if (failing == 0) continue;
                        // Marking the socket as reported first keeps its later bad words in this
                        // page from being reported again.
                        reported |= failing;
                        if (!MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, static_cast<uchar>(failing),
                                        DeviceAddrCompute(i, k), 0xFFFF))
                            result = ALG_RESULT_BLANKCHECK_FAIL;
                    }
                }
            }
        }
        BringBackLeftOut();
        if (partial) SetDutsState(0xFF);
    }
    bool resetFailed = ResetDevice();
    // A failed reset takes precedence over the result of the check.
    return resetFailed ? ALG_RESULT_RESET_FAIL : result;
}
