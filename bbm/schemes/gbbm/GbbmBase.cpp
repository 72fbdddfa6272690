/*
 * Holds what the GBBM layouts share: checking the areas, choosing control and replacement blocks,
 * translating logical blocks and finishing control pages. BadBlocksReadNotify starts the scheme's
 * PCBBufferGenerate once the bad block lists are in. CalculateReplacementBlks then fills m_bottom,
 * m_top and the second field of each list entry it handles, and both translation and map building
 * depend on these. Logical blocks below m_UserBlkAmount are user blocks; the control blocks follow
 * them, those from the bottom of the RBA first.
 */
#include "bbm/schemes/gbbm/GbbmBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "os/ose.h"

namespace {
const char kFile[] = "GbbmBase";
}

BBMgr_GbbmBase::BBMgr_GbbmBase(BBMGR_CTOR_PARAMS, const Shape& shape) : BadBlockMgr(BBMGR_CTOR_ARGS), m_shape(shape) {}

// The loop covers every slot of m_page_p, not just the m_kinds in use, which works because
// deleting a null pointer does nothing.
BBMgr_GbbmBase::~BBMgr_GbbmBase() {
    if (m_dtor_text != nullptr) dbgprintf("%s", m_dtor_text);
    for (int d = 0; d < kDuts; ++d) {
        for (unsigned char*& p : m_page_p[d]) {
            delete[] p;
            p = nullptr;
        }
        delete[] m_asm_p[d];
        m_asm_p[d] = nullptr;
        delete[] m_empty_p[d];
        m_empty_p[d] = nullptr;
    }
    delete[] m_blank_p;
    m_blank_p = nullptr;
}

// The value starts at 0, so that is the result if the call returns without storing one.
uint32_t BBMgr_GbbmBase::Required(const char* label, int line, const char* file) {
    unsigned long v = 0;
    SFValueGetPrivate(label, &v, static_cast<unsigned short>(line), file);
    return static_cast<uint32_t>(v);
}

void BBMgr_GbbmBase::Refuse(bool bad, const char* text, int line) const {
    if (bad) Fail(553, line, kFile, text);
}

// The control blocks come out of the RBA, so an RBA of 20 blocks with 6 control blocks leaves 14
// for replacements. The second check must precede the subtraction, which would wrap for a smaller
// RBA.
void BBMgr_GbbmBase::SetBadMaxFromRba(uint32_t rbaBlocks) {
    Refuse(rbaBlocks > m_dev_blocks, "RBA area exceeds device size.", __LINE__);
    Refuse(rbaBlocks < ControlBlocks(), "RBA area is too small for its control blocks.", __LINE__);
    m_blk_bad_max = rbaBlocks - ControlBlocks();
}

// Buffers are allocated once and refilled with 0xFF on later calls, so m_page_bytes must be set
// before the first call and must not grow after it. The empty sectors are not filled here because
// EmptySector writes them whole.
void BBMgr_GbbmBase::AllocPages(int kinds) {
    m_kinds = kinds;
    auto page = [&](unsigned char*& p) {
        if (p == nullptr) p = new unsigned char[m_page_bytes];
        std::memset(p, 0xFF, m_page_bytes);
    };
    for (int d = 0; d < kDuts; ++d) {
        for (int k = 0; k < kinds; ++k) page(m_page_p[d][k]);
        page(m_asm_p[d]);
        if (m_empty_p[d] == nullptr) m_empty_p[d] = new unsigned char[gbbm::kSectorBytes];
    }
    page(m_blank_p);
}

// Enforces UBA start <= unlocked start < RBA start, with the RBA ending exactly at the device's
// end. The sum is taken in 64 bits so that large settings cannot wrap past the checks.
void BBMgr_GbbmBase::CheckUbaLayout(int line) {
    const uint32_t R = m_usRBAStartNo, N = m_usRBABlkAmount, B = m_usUBAStartNo, L = m_UnlockedAreaStartBlk;
    const uint64_t end = static_cast<uint64_t>(R) + N;
    Refuse(m_img_blocks > m_dev_blocks, "Image blks exceed device blks", line);
    Refuse(B >= m_dev_blocks, "UBA area exceeds device size.", line);
    Refuse(end > m_dev_blocks, "RBA area exceeds device size.", line);
    Refuse(end != m_dev_blocks, "RBA area is not at the end of the device", line);
    Refuse(R <= B && B <= end, "UBA start block is in RBA area.", line);
    Refuse(L < B, "Start of second partition is below UBA start", line);
    Refuse(L >= R, "Start of second partition overlaps with RBA area", line);
    const uint32_t below = B < R ? N + B : B;
    // An image that does not reach past the UBA start and the RBA leaves no user block.
    Refuse(m_img_blocks < below, "Image blks do not cover the UBA start and the RBA area", line);
    // With 1024 device and image blocks, an RBA of 24 from 1000 and a UBA start of 10, below is 34
    // and 990 user blocks remain: physical 10 to 999, right up to the RBA.
    m_UserBlkAmount = m_img_blocks - below;
}

// m_UnlockedAreaStartBlk is only logged here, so the caller has to read it beforehand.
void BBMgr_GbbmBase::ReadAreas(bool readOs) {
    char line[96];
    m_usRBAStartNo = Required(m_spec_func_RBA_start, __LINE__, kFile);
    m_usRBABlkAmount = Required(m_spec_func_RBA_size, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_api_p->Post2EvtLog(line);
    m_usUBAStartNo = Required(m_spec_func_UBA_start, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    m_api_p->Post2EvtLog(line);
    if (readOs) {
        // Read for the host's sake: the layout does not depend on them.
        Required("OS: Start block", __LINE__, kFile);
        Required("OS: Number of blocks", __LINE__, kFile);
    }
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    m_api_p->Post2EvtLog(line);
}

// The range excludes its end, and the flags are committed once after the loop, even for an empty
// range.
void BBMgr_GbbmBase::FlagBlocks(unsigned long from, unsigned long to) {
    for (unsigned long b = from; b < to; ++b) {
        m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 1);
        m_api_p->BlockFlagSet(0, static_cast<uint32_t>(b), 1);
    }
    m_api_p->BlockFlagsCommit();
}

// With 990 user blocks, logical 989 is the last one translated as a user block and 990 is control
// block k = 0. TranslateControl does no range check of its own, so k is tested here.
void BBMgr_GbbmBase::BlockNumTranslate(unsigned long log, unsigned long* phys) {
    if (log < m_UserBlkAmount) {
        TranslateUserBlock(log, phys);
        return;
    }
    const unsigned long k = log - m_UserBlkAmount;
    if (k >= ControlBlocks()) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    TranslateControl(static_cast<uint32_t>(k), phys);
}

bool BBMgr_GbbmBase::IsBad(int d, uint32_t block) const {
    for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i)
        if (m_bad_list_p[d][i].block == block) return true;
    return false;
}

// The pages depend on the bad block lists, so they are built only after the base class has
// finished without asking to stop; true means stop in both cases.
bool BBMgr_GbbmBase::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
}

// Control blocks are programmed with their spare even when the spare mode is 0, because the
// control pages carry data there. Reads include it in mode 1 only, whatever the block.
unsigned long BBMgr_GbbmBase::NumWordsProgPerPageGet(unsigned long block, unsigned long) {
    return m_spare_mode != 0 || block >= m_UserBlkAmount ? m_main_words + m_spare_words : m_main_words;
}

unsigned long BBMgr_GbbmBase::NumWordsReadPerPageGet(unsigned long, unsigned long) {
    return m_spare_mode == 1 ? m_main_words + m_spare_words : m_main_words;
}

// Control blocks are claimed before replacements, so they get the outermost good blocks of the
// RBA. Take blocks 0-1023, RBA start 1000, L = 200, four bottoms, two tops and bad blocks 50, 300
// and 1023: the tops become 1022 and 1021, the bottoms 1000 to 1003, block 50 goes to 1020, block
// 300 to 1004, and 1023 stays itself.
bool BBMgr_GbbmBase::CalculateReplacementBlks() {
    bool stop = false;
    const uint32_t D = m_dev_blocks, R = m_usRBAStartNo, L = m_UnlockedAreaStartBlk;
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        if (n > m_blk_bad_max) {
            char line[96];
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(n), d + 1);
            m_api_p->Post2EvtLog(line);
            // The host decides whether one failed socket ends the job: false sets stop, otherwise
            // only this socket is skipped. The mask has one bit per socket, so d = 2 gives 0x04
            // and is logged as DUT3.
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
            continue;
        }
        // Both walks stay inside the device: the listed bad blocks are fewer than the RBA's.
        auto down = [&](uint32_t b) {
            while (b > 0 && IsBad(d, b)) --b;
            return b;
        };
        auto up = [&](uint32_t b) {
            while (b + 1 < D && IsBad(d, b)) ++b;
            return b;
        };
        uint32_t top = D - 1;
        for (uint32_t k = 0; k < m_shape.tops; ++k) {
            top = down(top);
            m_top[d][k] = top;
            // Stepping past the block just taken keeps the next search from finding it again.
            --top;
        }
        uint32_t bottom = R;
        for (uint32_t k = 0; k < m_shape.bottoms; ++k) {
            bottom = up(bottom);
            m_bottom[d][k] = bottom;
            ++bottom;
        }
        // After the loop above, top and bottom are the next candidates, not the last blocks taken.
        // If bottom ends at 1010 and top at 1009, the RBA is exactly used up; with bottom at 1011,
        // block 1010 has been given out from both ends and the check after this loop fails.
        for (uint32_t i = 0; i < n; ++i) {
            BadBlkTable& e = m_bad_list_p[d][i];
            if (e.block < m_shape.lockedFloor) continue;
            if (e.block < L) {
                top = down(top);
                e.second = top--;
            } else if (e.block < R) {
                bottom = up(bottom);
                e.second = bottom++;
            } else {
                // A bad block inside the RBA needs no replacement, since both walks pass over it;
                // it is entered as its own.
                e.second = e.block;
            }
        }
        // The two walks met: a replacement was handed out twice.
        if (bottom - 1 >= top + 1) Fail(552, __LINE__, kFile, "RBA table overflow");
        if (m_shape.traceControls)
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", d, static_cast<int>(m_bottom[d][2]), d,
                      static_cast<int>(m_top[d][0]));
    }
    return stop;
}

// Needs the replacements from CalculateReplacementBlks. With base 10, logical 40 is physical 50;
// if that is listed as bad with replacement 1020, the result is 1020. The search ends at the first
// match, so a replacement is not looked up again.
void BBMgr_GbbmBase::TranslateUser(unsigned long log, unsigned long* phys, uint32_t base) {
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = base + log;
        if (phys[d] >= m_dev_blocks) {
            Fail(553, __LINE__, kFile, "effective block number exceeds device size");
            return;
        }
        for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i) {
            if (m_bad_list_p[d][i].block == phys[d]) {
                phys[d] = m_bad_list_p[d][i].second;
                break;
            }
        }
    }
}

// Bottom blocks are numbered before top ones: with four bottoms, k = 3 is m_bottom[d][3] and k = 4
// is m_top[d][0].
void BBMgr_GbbmBase::TranslateControl(uint32_t k, unsigned long* phys) const {
    for (int d = 0; d < kDuts; ++d) phys[d] = k < m_shape.bottoms ? m_bottom[d][k] : m_top[d][k - m_shape.bottoms];
}

// Callers with no second size to name pass 0, which leaves 256 as the only size reported as under
// development.
void BBMgr_GbbmBase::UnservedPageSize(uint32_t alsoUnderDevelopment, int line) {
    if (m_main_words == 256 || m_main_words == alsoUnderDevelopment) {
        Fail(552, line, kFile, "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_main_words));
    Fail(552, line, kFile, "Not defined spare area.");
}

// The page's main data must be complete, because the spare writers are handed the page too. With
// Small16::Blank the spare of a 16-bit 512-word page is left as it was, and a negative maxKind
// turns the kind check off.
void BBMgr_GbbmBase::FinishPage(unsigned char* page, unsigned char kind, Small16 small16, gbbm::LargeEcc large,
                                int maxKind) {
    unsigned char* spare = Spare(page);
    if (m_main_words == 512) {
        if (m_dev_word_size == 1 || (m_dev_word_size == 2 && small16 == Small16::SpareValues)) {
            gbbm::SetSpareAreaValues(page, spare, kind, m_usRBAStartNo, m_pages_per_blk, m_dev_blocks);
        } else if (m_dev_word_size == 2 && small16 == Small16::Pattern) {
            gbbm::PcbSpare16Write(spare);
        }
    } else if (m_main_words == 1024 || m_main_words == 2048) {
        if (maxKind >= 0 && kind > maxKind) {
            dbgprintf("special_block = %d\n", kind);
            Fail(552, __LINE__, kFile, "Not a special block.");
            return;
        }
        gbbm::PcbSpareLargeWrite(page, spare, large, m_dev_word_size);
    } else {
        UnservedPageSize(0, __LINE__);
        return;
    }
    // The swap covers main data and spare together, so it has to come after both are written.
    if (m_dev_word_size == 2 && !m_api_p->OptionQuery(8)) BBMgr_SwapEndian(page, m_page_bytes, nullptr, 16);
}

uint32_t BBMgr_GbbmBase::BuildMap(int d, unsigned char* buf, uint32_t lo, uint32_t hi, uint32_t sectors,
                                  unsigned char third) {
    // The array holds four sectors' worth of entries, so sectors must not exceed 4.
    gbbm::MapEntry entries[4 * gbbm::kMapEntriesPerSector];
    const uint32_t room = sectors * gbbm::kMapEntriesPerSector;
    // Raising the lower bound to lockedFloor keeps out blocks for which CalculateReplacementBlks
    // set no replacement.
    const uint32_t n = gbbm::PcbMapSelect(m_bad_list_p[d], m_usBadBlkFound[d], std::max(lo, m_shape.lockedFloor), hi,
                                          entries, room);
    gbbm::PcbMapWrite(buf, sectors, third, entries, std::min(n, room), m_usRBAStartNo);
    // The count of matches can exceed the room; the surplus is dropped from the map and returned,
    // so 103 matches with room for 100 give 3.
    return n > room ? n - room : 0;
}

// True tells the caller to skip this socket. stop is only ever set, not cleared, so the caller
// starts it at false and one value can collect the answers for all sockets.
bool BBMgr_GbbmBase::MapTooSmall(int d, uint32_t limit, bool* stop) {
    if (m_usBadBlkFound[d] <= limit) return false;
    char line[96];
    std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n",
                  static_cast<int>(m_usBadBlkFound[d]), d + 1);
    m_api_p->Post2EvtLog(line);
    if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) *stop = true;
    return true;
}

void BBMgr_GbbmBase::Pack(unsigned char* dst, const unsigned char* const (&sectors)[4],
                          const unsigned char* const (&quarters)[4]) {
    for (uint32_t s = 0; s < 4; ++s) gbbm::PcbPackSector(dst, m_main_bytes, s, sectors[s], quarters[s]);
}

// The sector keeps the map's first four bytes and is 0xFF after them. Each socket has one such
// buffer, so a second call for the same socket overwrites the first result.
const unsigned char* BBMgr_GbbmBase::EmptySector(int d, const unsigned char* map) {
    unsigned char* e = m_empty_p[d];
    std::memset(e, 0xFF, gbbm::kSectorBytes);
    std::memcpy(e, map, 4);
    return e;
}
