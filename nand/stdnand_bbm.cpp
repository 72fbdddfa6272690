// Factory bad-block detection, the bad-block info arrays, the image mark check, and the
// marking and filling of bad blocks.
#include <cstdio>
#include <cstring>

#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "nand/stdnand_int.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

using namespace stdnand;

// Finds the bad blocks of the four sockets read in parallel, keeps them as one byte per block with
// bit d for DUT d, and writes marks or zeros into bad blocks. The scan first lets the bad-block
// scheme read its own table or mark pages, and otherwise reads the standard mark pages, whose
// number and position come from option bits. The check of image data uses the same mark pages and
// code tables, so that scan and image agree on what a mark is. Filling and marking known bad
// blocks test each DUT's bit in the array, so the scan must have run first.
int StdNand::GetBBMarkPages(int) {
    uint32_t bits = OptB() & 0x70;
    if (bits == 0) return 2;
    if (g_BBMarkPages < 0) g_BBMarkPages = ((bits & 0x40) ? 1 : 0) + ((bits & 0x20) ? 1 : 0) + ((bits & 0x10) ? 1 : 0);
    return g_BBMarkPages;
}

// Maps mark index i, which must be below GetBBMarkPages(), to a page. With no option bits the
// marks are on pages 0 and 1. Otherwise 0x40 selects the first page, 0x20 the last but one and
// 0x10 the last. With 64 pages, bits 0x70 give pages 0, 62, 63 for i = 0, 1, 2, and bits 0x30 give
// 62, 63. The test for 0x10 must stay ahead of the one for 0x20, which takes whatever index is
// left.
int StdNand::GetRealBBMarkPage(int block, int i) {
    uint32_t bits = OptB() & 0x70;
    if (bits == 0) return i;
    int last = static_cast<int>(m_PagesPerBlk) - 1;
    if ((bits & 0x40) && i == 0) return 0;
    if ((bits & 0x10) && i == GetBBMarkPages(block) - 1) return last;
    if (bits & 0x20) return last - 1;
    return i;
}

// A block out of range is reported and counts as not bad, so the array is not read past its end.
// dut counts from 0: a byte of 0x05 means DUTs 0 and 2 are bad.
bool StdNand::IsBlockBad(ulong dut, ulong block) {
    if (block >= m_DevBlocks) {
        Error(32, __LINE__, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    return (m_PrimaryBadBlockInfo_p[block] & (1u << dut)) != 0;
}

// The bits are ORed in, so earlier entries stay and a block listed twice changes nothing: 0x01
// with DUT 2 added becomes 0x05.
void StdNand::AddNewBadBlocksToTable(uchar* info) {
    ForEachNewBadBlock([&](int d, ulong b) { info[b] = static_cast<uchar>(info[b] | (1u << d)); });
}

// ---------------------------------------------------------------- the power-up scan


// Reads one page for a scheme's style, leaving the devices in data output.
bool StdNand::ReadPageForScan(ulong block, ulong* inDie, ulong page, int style) {
    // style picks only the log text; the read is the same for both schemes.
    bool table = style == BBMARK_TABLE;
    if (TwoByteRead()) {
        if (BlkAddSet(0x00, false, block, inDie, page, m_read_timeout, false) != 0) {
            dbgprintf(table ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                              "m_read_timeout) != 0\n"
                            : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                              "m_read_timeout) != 0\n");
            return false;
        }
        // In the two-cycle read, 0x30 after the address starts the transfer from the array, and
        // that has to finish before any data is clocked out.
        Cmd(0x30);
        if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ,
                     static_cast<int>(DeviceAddrCompute(block, page)), true)) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return false;
        }
        // A bare 0x00 takes a NAND from status read back to data output, so that the gang reads
        // that follow fetch page words.
        Cmd(0x00);
        Pause(10);
    } else if (BlkAddSet(0x00, true, block, inDie, page, m_read_timeout, false) != 0) {
        dbgprintf(table ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n"
                        : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                          "!= 0\n");
        return false;
    }
    return true;
}

// The safety ID check of the scan; false when the host refused to go on.
bool StdNand::ScanIdCheck(ulong block) {
    // which tells the kind of ID that failed, 0 for the maker and otherwise the device, and so
    // picks the expected value handed to MisCompare(). The answer of MisCompare() becomes the
    // result, so a bad ID need not end the scan.
    int which = 0;
    ushort m = IdRead(&which);
    if (m == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                  static_cast<int>(block));
    ListSockets(text, sizeof text, m);
    Log(text);
    return MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, static_cast<uchar>(m), 0, which == 0 ? MakerId() : DeviceId());
}

// Returns true on failure and false once info is filled. A configured scheme gets the first try:
// its pages are read and handed to m_bb_mgr_p, and BB_GetBadBlockInfo() turns them into info. The
// standard scan runs when there is no such scheme, or when the scheme gives no result and a
// fallback is allowed. info is indexed by the block number across all dies, so it needs a byte for
// each of them.
bool StdNand::BadBlockMemUpdate(uchar* info) {
    FlashProgAPI* api = m_FlashProgAPI_p;
    bool opt8 = api->OptionQuery(8);
    api->ScanModeSet(0);
    Pause(5000);
    if (ResetDevice()) return true;
    SetChipECC(0);
    m_bb_mgr_p->BB_InitialHandleBBMark();

    bool failed = false;
    if (m_BBDetection != 0 && m_MarkStyle != BBMARK_DEFAULT) {
        CeLow();
        if (m_MarkStyle == BBMARK_TABLE) {
            HostBuf b0(api, m_PageWords * 2), b1(api, m_PageWords * 2), b2(api, m_PageWords * 2),
                b3(api, m_PageWords * 2);
            if (!b0.Ok() || !b1.Ok() || !b2.Ok() || !b3.Ok()) Error(553, __LINE__, "No enough memory allocated\n");
            // The table is content to be analyzed, not a pass or fail compare, so each DUT needs
            // its own copy of the page.
            ushort* bufs[kDuts] = {b0.As<ushort>(), b1.As<ushort>(), b2.As<ushort>(), b3.As<ushort>()};
            int pages = m_bb_mgr_p->BB_TableGetNumPages();
            // The page count comes from the scheme and is also held to the pages of the device:
            // with 64 pages and 1024 blocks, i stops at 65536.
            for (int i = 0; i < pages && static_cast<ulong>(i) < static_cast<ulong>(m_PagesPerBlk) * m_DevBlocks; ++i) {
                int blk = 0;
                int pg = 0;
                m_bb_mgr_p->BB_TableQueryPage(i, blk, pg);
                ulong inDie[kDuts];
                BlockNumTranslate(static_cast<ulong>(blk), nullptr, inDie, nullptr);
                if (!m_bSafetyIdClosed && !ScanIdCheck(static_cast<ulong>(blk))) {
                    failed = true;
                    break;
                }
                // A failed read only ends the walk, as does a 0 from BB_TableAnalyzeResult()
                // below. failed stays false, and BB_GetBadBlockInfo() decides whether the pages
                // gathered so far are enough.
                if (!ReadPageForScan(static_cast<ulong>(blk), inDie, static_cast<ulong>(pg), BBMARK_TABLE)) break;
                // One gang read cycle per word; each DUT's word is in its read-back register.
                for (uint32_t k = 0; k < m_PageWords; ++k) {
                    GangRead();
                    for (int d = 0; d < kDuts; ++d) bufs[d][k] = hw::Rd16(m_DutReadAddr[d]);
                }
                if (m_bb_mgr_p->BB_TableAnalyzeResult(i, bufs) == 0) break;
            }
        } else if (m_MarkStyle == BBMARK_PAGECHECK) {
            HostBuf data(api, m_PageWords * 2), mask(api, m_PageWords * 2), result(api, m_PageWords * 2);
            if (!data.Ok()) Error(553, __LINE__, "NO enough memory for pcompdata\n");
            if (!mask.Ok()) Error(553, __LINE__, "NO enough memory for pcompmask\n");
            if (!result.Ok()) Error(553, __LINE__, "NO enough memory for pcompresult\n");
            bool stop = false;
            for (uint32_t die = 0; die < NumDies() && !stop && !failed; ++die) {
                SwitchToDie(die);
                for (ulong b = m_DieInfo_p[die].firstBlock; b <= m_DieInfo_p[die].lastBlock && !stop; ++b) {
                    if ((OptA() & 0x20000) != 0) CePulse();
                    ulong inDie[kDuts];
                    BlockNumTranslate(b, nullptr, inDie, nullptr);
                    if (!m_bSafetyIdClosed && !ScanIdCheck(b)) {
                        failed = true;
                        break;
                    }
                    int n = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
                    for (int j = 0; j < n && !stop; ++j) {
                        int pg = 0;
                        m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(b), pg, data.As<ushort>(), mask.As<ushort>());
                        if (!ReadPageForScan(b, inDie, static_cast<ulong>(pg), BBMARK_PAGECHECK)) {
                            stop = true;
                            break;
                        }
                        // Expected value and mask can differ from word to word, so both are set
                        // ahead of each read cycle. The four DUTs are compared at once, and result
                        // keeps one fail bit for each.
                        for (uint32_t k = 0; k < m_PageWords; ++k) {
                            CompareMaskSet(mask.As<ushort>()[k]);
                            CompareSet(data.As<ushort>()[k]);
                            result.As<ushort>()[k] = static_cast<ushort>(GangRead() & 0xF);
                        }
                        ulong r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(b), result.As<ushort>());
                        // Bits 8 to 15 of r name sockets that end the scan. With active = 0xF and
                        // r = 0x0200, 0xF & ~0x02 is 0xD, which differs from active, so stop is
                        // set and ends the page, block and die loops. A bit for an inactive socket
                        // has no effect.
                        uint32_t active = ActiveDuts();
                        if ((active & ~((r >> 8) & 0xFF)) != active) stop = true;
                    }
                }
            }
            CompareMaskSet(m_DefaultMask);
        }
        if (failed) {
            ResetDevice();
            api->ScanModeSet(1);
            return true;
        }
        if (ActiveDuts() == 0) {
            dbgprintf("No active sockets left!\n");
            return true;
        }
        // Here info is complete. The standard scan must not follow, as it would overwrite every
        // byte it reaches.
        if (m_bb_mgr_p->BB_GetBadBlockInfo(info)) {
            dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            bool resetFailed = ResetDevice();
            CompareMaskSet(m_DefaultMask);
            api->ScanModeSet(1);
            return resetFailed;
        }
        // With a setting of 1 only the scheme's own result counts, so the call fails here. Other
        // non-zero settings go on to the standard scan, after a reset that ends whatever command
        // the scheme's reads left open.
        if (m_BBDetection == 1) {
            Log("BB mark style As error met\n");
            MisCompare(AlgorithmTypes::DEV_OP_BBM_ANALYSIS, static_cast<uchar>(ActiveDuts()), 0, 0);
            return true;
        }
        Log("Use BBMARK_DEFAULT BB mark style As error met\n");
        if (ResetDevice()) return true;
    }

    // The standard scan.
    bool special = m_bb_mgr_p->HasSpecialBBmark();
    const ushort* codes = special ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    // Small 16-bit pages are tested with a built-in code table, unless the scheme brings its own,
    // which comes first.
    bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    bool busyFailed = false;
    HostBuf zeros(api, m_bFillInitialBB ? m_PageBytes : 0);
    if (m_bFillInitialBB) {
        if (!zeros.Ok()) Error(553, __LINE__, "No Enough Memory!");
        std::memset(zeros.As<uchar>(), 0, m_PageBytes);
    }
    CeLow();
    bool prevMarked = false;
    for (uint32_t die = 0; die < NumDies() && !busyFailed && !failed; ++die) {
        SwitchToDie(die);
        for (ulong b = m_DieInfo_p[die].firstBlock; b <= m_DieInfo_p[die].lastBlock; ++b) {
            // With this option the ID check is left out for a block that follows one marked on at
            // least one DUT.
            bool skipId = (OptB() & 0x2) != 0 && prevMarked;
            if (!m_bSafetyIdClosed && !skipId && !ScanIdCheck(b)) {
                failed = true;
                break;
            }
            ulong inDie[kDuts];
            BlockNumTranslate(b, nullptr, inDie, nullptr);
            uchar byte = 0;
            int pages = GetBBMarkPages(static_cast<int>(b));
            for (int i = 0; i < pages; ++i) {
                ulong page = static_cast<ulong>(GetRealBBMarkPage(static_cast<int>(b), i));
                ulong rows[kDuts];
                // The same block can sit at different places on the DUTs, so each gets its own
                // row: in-die block 10 with 64 pages per block and page 1 gives row 641.
                for (int d = 0; d < kDuts; ++d) rows[d] = inDie[d] * m_PagesPerBlk + page;
                // A code table is stepped through from the first spare word, so it starts at
                // column 0 of the spare area, while a plain mark is addressed directly. Two-cycle
                // devices count columns from the start of the page, hence the main words added
                // below; the 0x50 command already points a small-page device at its spare area.
                ulong column = special ? 0 : m_BadBlkmarkOffset;
                if (TwoByteRead()) column += m_MainWords;
                if ((OptC() & 0x40) != 0) {
                    Cmd(0xFF);
                    BusyWait(static_cast<int>(m_ProgTimeout), AlgorithmTypes::READ, 0, true);
                }
                uchar readCmd = TwoByteRead() ? 0x00 : 0x50;
                Cmd(readCmd);
                SendAddress(column, rows, false);
                if (TwoByteRead()) Cmd(0x30);
                if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ,
                             static_cast<int>(DeviceAddrCompute(b, page)), true)) {
                    busyFailed = true;
                    break;
                }
                Cmd(readCmd);
                // Mask bits set to 1 are ignored. For an 8-bit mark on a 16-bit bus, 0xFF00 leaves
                // the low byte to compare and 0x00FF the high byte. CheckImageBadBlkmark() chooses
                // its byte by the same option 8, and the two have to agree.
                ushort cmpMask = m_BBMarkCompMask;
                if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) cmpMask = opt8 ? 0xFF00 : 0x00FF;
                CompareMaskSet(cmpMask);
                // An erased spare word reads as all ones, so in the plain compare a 0 in an
                // unmasked bit raises that DUT's fail bit.
                CompareSet(0xFFFF);
                ushort fail = 0;
                if (special && codes != nullptr)
                    fail = SpecialBBmarkCompare(codes);
                else if (smallPage16)
                    fail = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
                else
                    fail = static_cast<ushort>(GangRead() & 0xF);
                CompareMaskSet(m_DefaultMask);
                for (int d = 0; d < kDuts; ++d) {
                    if ((fail & (1u << d)) == 0) continue;
                    ushort v = hw::Rd16(m_DutReadAddr[d]);
                    if (m_DataWidth == 8) v &= 0xFF;
                    dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                              static_cast<unsigned>(v), static_cast<int>(b), static_cast<int>(page), d + 1);
                }
                // One marked page is enough: 0x1 from the first page and 0x4 from the second give
                // 0x5, so DUTs 0 and 2 are bad.
                byte = static_cast<uchar>(byte | fail);
            }
            // Leaving before info[b] is written keeps a block whose pages were not all read from
            // being entered as good.
            if (busyFailed) break;
            // Only DUTs whose bit is set are programmed, on the pages just read; the same block
            // may be good on the others.
            if (m_bFillInitialBB && byte != 0) {
                for (int d = 0; d < kDuts; ++d) {
                    if ((byte & (1u << d)) == 0) continue;
                    for (int i = 0; i < pages; ++i)
                        PageProgramDut(d, b, inDie, GetRealBBMarkPage(static_cast<int>(b), i), zeros.As<uchar>(),
                                       m_PageWords);
                }
                CeLow();
            }
            info[b] = byte;
            prevMarked = byte != 0;
        }
        SetDutsState(0xFF);
    }
    // A busy timeout or a refused ID check in the standard scan also ends up here, so the default
    // mask and the scan mode are put back in those cases too.
    bool resetFailed = ResetDevice();
    CompareMaskSet(m_DefaultMask);
    api->ScanModeSet(1);
    return resetFailed || busyFailed || failed;
}

// Returns the marked DUTs in bits 0 to 3. Each code uses up one spare word, so the caller must
// have addressed the first one. Codes 1 and 2 test the whole word, 3 and 4 the low byte, 5 and 6
// the high byte; other codes step over a word. Passing an odd code clears a DUT, failing an even
// code condemns it, and the codes are combined in table order.
ushort StdNand::SpecialBBmarkCompare(const ushort* codes) {
    FlashProgAPI* api = m_FlashProgAPI_p;
    ushort saved = CompareMaskGet();
    bool invert = false;
    unsigned long v = 0;
    // A non-zero type turns the test round: a mark is then a word that equals the flag, not one
    // that differs from 0xFFFF.
    if (api->SFValueGet("Bad Block Flag Type", &v) && v != 0) {
        unsigned long flag = 0;
        if (!api->SFValueGet("Special BB flag", &flag)) Error(552, __LINE__, "Cannot find Special BB mark");
        CompareSet(static_cast<ushort>(flag));
        invert = true;
    }
    // Inverting would also raise the bits of inactive sockets, so the active ones are collected to
    // mask them out; DUT d is socket 4 - d. Fail bits 0xE with active = 0x7 invert to 0x1: only
    // DUT 0 matched the flag.
    uint32_t active = 0;
    if (invert)
        for (int d = 0; d < kDuts; ++d)
            if (api->SocketActiveGet(static_cast<uint16_t>(4 - d)) == 1) active |= 1u << d;

    auto read = [&](ushort code) -> ushort {
        if (code == 1 || code == 2) CompareMaskSet(0);
        else if (code == 3 || code == 4) CompareMaskSet(0xFF00);
        else if (code == 5 || code == 6) CompareMaskSet(0x00FF);
        ushort f = static_cast<ushort>(GangRead() & 0xF);
        if (invert) f = static_cast<ushort>(~f & active & 0xF);
        return f;
    };

    // Leading codes outside 1 to 6 are read just to move the devices on to the first word that is
    // tested; the result is dropped.
    std::size_t i = 0;
    while (codes[i] != BBMARK_TEST_END && (codes[i] < 1 || codes[i] > 6)) {
        read(codes[i]);
        ++i;
    }
    ushort r = 0;
    if (codes[i] != BBMARK_TEST_END) {
        bool odd = (codes[i] & 1) != 0;
        r = read(codes[i]);
        ++i;
        // If no DUT fails an odd first code, all are good and the remaining codes are not read.
        if (!(odd && r == 0)) {
            for (; codes[i] != BBMARK_TEST_END; ++i) {
                ushort c = codes[i];
                ushort f = read(c);
                if (c < 1 || c > 6) continue;
                // Odd codes narrow the result and even codes widen it. Fail bits 0x3 and then 0x2
                // from two odd codes leave 0x2, as DUT 0 passed the second; 0x1 and then 0x4 from
                // even codes give 0x5.
                if ((c & 1) != 0) {
                    r = static_cast<ushort>(r & f);
                    if (r == 0) break;
                } else {
                    r = static_cast<ushort>(r | f);
                }
            }
        }
    }
    CompareMaskSet(saved);
    CompareSet(0xFFFF);
    return r;
}

// ---------------------------------------------------------------- the image's own marks

void StdNand::CheckPageForBBMark(ulong block, ulong page, uchar** data, BadBlockMgr::DATA_MODE_E mode,
                                 ulong words) {
    // A page that carries no mark is passed over. The code table is chosen as in the standard
    // scan, and the return after the first match checks a page once even if two indexes map to it.
    int marks = GetBBMarkPages(static_cast<int>(block));
    for (int j = 0; j < marks; ++j) {
        if (static_cast<ulong>(GetRealBBMarkPage(static_cast<int>(block), j)) != page) continue;
        const ushort* special = nullptr;
        if (m_bb_mgr_p->HasSpecialBBmark())
            special = m_bb_mgr_p->GetSpecialBBmark();
        else if (m_DataWidth == 16 && m_MainWords < 1024)
            special = default_BBmark_16bitsmallpage;
        CheckImageBadBlkmark(block, data, mode, page, words, special);
        return;
    }
}

void StdNand::CheckImageBadBlkmark(ulong block, uchar** data, BadBlockMgr::DATA_MODE_E mode, ulong page, ulong words,
                                   const ushort* codes) {
    // Data of no more than the main words has no spare area, and so no mark to look at.
    if (m_bCompletedProgram || !m_bCheckBBMarkInFile || words <= m_MainWords) return;
    uint32_t mainBytes = m_MainWords * m_DataWidth / 8;
    uint32_t wordBytes = m_DataWidth / 8;
    for (int d = 0; d < kDuts; ++d) {
        // Mode 0 has one buffer for every socket: the first pointer is the one a scheme
        // must set.
        if (mode == BadBlockMgr::DATA_MODE_COMMON && d > 0) break;
        uchar* p = data[d];
        if (p == nullptr) continue;
        const uchar* mark = p + mainBytes;
        if (codes != nullptr) {
            bool anyGoodType = false;
            bool good = false;
            bool bad = false;
            int i = 0;
            // The loop ends at the first code that decides: an odd one that passes makes the mark
            // good, an even one that fails makes it bad. i is still stepped after that, which is
            // why the messages print i - 1.
            for (; codes[i] != BBMARK_TEST_END && !good && !bad; ++i) {
                const uchar* w = mark + static_cast<std::size_t>(i) * wordBytes;
                // On an x8 device the bus word is the one byte, whatever half a code names.
                uchar first = w[0];
                uchar second = wordBytes == 2 ? w[1] : w[0];
                ushort word = static_cast<ushort>((first << 8) | second);
                switch (codes[i]) {
                    case 1: anyGoodType = true; good = word == 0xFFFF; break;
                    case 2: bad = word != 0xFFFF; break;
                    case 3: anyGoodType = true; good = second == 0xFF; break;
                    case 4: bad = second != 0xFF; break;
                    case 5: anyGoodType = true; good = first == 0xFF; break;
                    case 6: bad = first != 0xFF; break;
                    default: break;
                }
            }
            // With even codes only, getting here undecided means none failed, so the mark is good.
            // If there was an odd code, none passed, and the image is refused.
            if (!good && !bad && !anyGoodType) good = true;
            if (!good) {
                char text[160];
                if (mode == BadBlockMgr::DATA_MODE_COMMON)
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                                  static_cast<int>(block), static_cast<int>(page), i - 1);
                else
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                                  static_cast<int>(block), static_cast<int>(page), d, i - 1);
                Log(text);
                Error(553, __LINE__, text);
                return;
            }
            continue;
        }
        bool refused = false;
        uint32_t adjusted = m_BadBlkmarkOffset;
        if (m_DataWidth == 8) {
            refused = mark[m_BadBlkmarkOffset] != 0xFF;
        } else if (m_bUse8BitBadBlockMarking) {
            // The offset counts words and the buffer bytes, so it is doubled: offset 5 with option
            // 8 set gives byte 11, the second byte of word 5.
            adjusted = m_BadBlkmarkOffset * 2 + (m_FlashProgAPI_p->OptionQuery(8) ? 1 : 0);
            refused = mark[adjusted] != 0xFF;
        } else {
            adjusted = m_BadBlkmarkOffset * 2;
            ushort w = static_cast<ushort>((mark[adjusted] << 8) | mark[adjusted + 1]);
            // ORing in the mask sets the ignored bits to 1: 0x12FF with mask 0xFF00 becomes 0xFFFF
            // and is accepted.
            refused = static_cast<ushort>(w | m_BBMarkCompMask) != 0xFFFF;
        }
        if (refused) {
            LogF("Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(block),
                 static_cast<int>(page));
            ErrorF(553, __LINE__,
                   "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = "
                   "%d\n",
                   m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(adjusted),
                   static_cast<int>(m_BadBlkmarkOffset));
            return;
        }
    }
}

// ---------------------------------------------------------------- marking and filling

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) Error(553, __LINE__, "Unknown error calling ResetDie");
    bool inDevice = ForEachNewBadBlock([&](int d, ulong b) {
        // Blocks already bad at power-up are skipped. The return leaves only this call of the
        // lambda, and the walk goes on with the next block.
        if (m_PowerUpInfoCopy_p != nullptr && (m_PowerUpInfoCopy_p[b] & (1u << d)) != 0) return;
        dbgprintf("DUT%d-%d, ", d, static_cast<int>(b));
        // The listed block is physical: only its die is looked up, the scheme's
        // translation would move the mark onto another block.
        ulong inDie[kDuts];
        ulong dies[kDuts];
        BlockNumTranslate(b, nullptr, inDie, dies);
        for (uint32_t die = 0; die < NumDies(); ++die) {
            if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
            for (int p = 0; p < m_MarkBadPages; ++p) {
                bool off[kDuts];
                // The sockets are switched with CE high, so no device is selected while the set
                // changes. Only DUT d may take the program command, since the block can be good on
                // the others.
                CeHigh();
                DisableAllDutsExcept(d, off);
                CeLow();
                if (BlkAddSet(0x80, false, b, inDie, static_cast<ulong>(p), ProgPollCount(), false) == 0) {
                    PageProgramGang(m_PageBuf_p, m_PageWords);
                    Cmd(0x10);
                    Pause(10);
                    BusyWait(static_cast<int>(ProgPollCount()), AlgorithmTypes::DEV_OP_PROGRAM,
                             static_cast<int>(DeviceAddrCompute(b, static_cast<ulong>(p))), true);
                }
                // This runs even if the address phase failed; otherwise the other DUTs would stay
                // disabled for the next block.
                CeHigh();
                EnableDutsExcept(d, off);
                CeLow();
            }
        }
    });
    if (!inDevice) return;
    if (ResetDevice()) Error(553, __LINE__, "Unknown error calling ResetDie");
}

// Clears pages 0 and 1 in full, spare area included, so that a later read of a mark there finds
// zeros instead of 0xFF.
void StdNand::FillBadBlock() {
    HostBuf zeros(m_FlashProgAPI_p, m_PageBytes);
    if (!zeros.Ok()) Error(553, __LINE__, "No Enough Memory!");
    std::memset(zeros.As<uchar>(), 0, m_PageBytes);
    ForEachKnownBadBlock([&](ulong b, ulong* inDie) {
        if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros()) {
            BlkAddSet(0x60, false, b, inDie, 0, m_read_timeout, true);
            Cmd(0xD0);
            Pause(100);
        }
        // The walk names a block once for all sockets, so each DUT's own bit is tested before its
        // pages are overwritten.
        for (int d = 0; d < kDuts; ++d) {
            if (!IsBlockBad(static_cast<ulong>(d), b)) continue;
            for (int p = 0; p < 2; ++p) {
                PageProgramDut(d, b, inDie, p, zeros.As<uchar>(), m_PageWords);
                CePulse();
            }
        }
    });
}

// Programs the mark into every page of a known bad block, on the DUTs where it is bad. The byte
// offsets below fit a main area of 2048, hence the refusal of other sizes.
void StdNand::MarkBadBlock() {
    if (m_MainWords != 2048) {
        Error(552, __LINE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostBuf pattern(m_FlashProgAPI_p, m_PageBytes);
    if (!pattern.Ok()) Error(553, __LINE__, "No Enough Memory!");
    uchar* p = pattern.As<uchar>();
    // Programming 0xFF leaves NAND cells as they are, so only the bytes set to 0 below change the
    // page. The first, 2053, is 2048 + 5; offsets beyond a shorter page are dropped.
    std::memset(p, 0xFF, m_PageBytes);
    // Byte 5 of each 16-byte quarter of the spare area.
    for (uint32_t off : {2053u, 2069u, 2085u, 2101u})
        if (off < m_PageBytes) p[off] = 0;
    ForEachKnownBadBlock([&](ulong b, ulong* inDie) {
        for (int d = 0; d < kDuts; ++d) {
            if (!IsBlockBad(static_cast<ulong>(d), b)) continue;
            for (uint32_t pg = 0; pg < m_PagesPerBlk; ++pg)
                PageProgramDut(d, b, inDie, static_cast<int>(pg), p, m_PageWords);
            CeLow();
        }
    });
    ResetDevice();
    CeLow();
}

// The order matters. The scan refills the array, each block bad on some DUT is reported to the
// scheme, and the scheme is told that the list is complete before anything is erased. Erasing a
// block wipes its factory mark, and EraseFullDevice() consults the array to leave bad blocks out,
// so the erase has to come last.
void StdNand::SetBadBlockMarks() {
    HostBuf page(m_FlashProgAPI_p, m_PageBytes);
    if (page.Ok()) std::memset(page.As<uchar>(), 1, m_PageBytes);
    m_bb_mgr_p->NewDevicesNotify();
    BadBlockMemUpdate(m_PrimaryBadBlockInfo_p);
    for (ulong b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            Error(553, __LINE__, "Unknown error calling ReportBadBlock");
            return;
        }
    }
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        Error(553, __LINE__, "unexpected number or position of bad blocks see eventlog");
    Erase();
    CeLow();
    if (ResetDevice()) Error(553, __LINE__, "Unknown error calling ResetDie");
}
