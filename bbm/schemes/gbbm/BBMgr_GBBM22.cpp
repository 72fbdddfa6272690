/*
 * Makes up six control blocks per socket from that socket's bad block list and the job's settings,
 * and leaves user blocks to the base class. Initialize reads the settings and takes the host's
 * work area, PCBBufferGenerate fills seven page kinds per socket there, and PageDataGet hands them
 * out as they stand or packed into m_asm_p. The pages name physical blocks, so they can be built
 * only after the bad blocks have been read. A page handed out in m_asm_p lasts until the next one
 * is assembled for that socket.
 */
#include "bbm/schemes/gbbm/BBMgr_GBBM22.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM22";
constexpr uint32_t kWorkPages = 28;  // seven kinds for each of four sockets
}

// The shape asks for four control blocks from the RBA start upwards and two from the device's end
// downwards, which must add up to the 6 in NumBlocksProgGet.
BBMgr_GBBM22::BBMgr_GBBM22(BBMGR_CTOR_PARAMS, bool rebuildOnFirstPage)
    : BBMgr_GbbmBase(BBMGR_CTOR_ARGS, Shape{4, 2, 0, true}), m_rebuild(rebuildOnFirstPage) {
    std::memset(m_EPIA_area, 0xFF, sizeof m_EPIA_area);
}

// The partition table is the only buffer this class allocates; m_work_p came from the host and is
// not freed here.
BBMgr_GBBM22::~BBMgr_GBBM22() {
    delete[] m_entry_table_p;
    m_entry_table_p = nullptr;
}

// The work area is ordered by kind, then by socket: kind 6 of socket 1 is page 1 + 4 * 6 = 25, and
// the last page is 3 + 4 * 6 = 27 of 28. Another kind needs a larger kWorkPages.
unsigned char* BBMgr_GBBM22::Buf(int d, int kind) const {
    return m_work_p + static_cast<std::size_t>(d + 4 * kind) * m_page_bytes;
}

void BBMgr_GBBM22::InitializePartInfo() {
    m_NumOfPartEntry = Required("NumOfPartEntry", __LINE__, kFile);
    // The page and the settings hold 31 partitions.
    Refuse(m_NumOfPartEntry > gbbm::kMaxPartitions, "NumOfPartEntry is larger than 31.", __LINE__);
    // The labels count from 1 and the arrays from 0, so "Partition 1 ID" goes to m_dwPartID[0].
    for (uint32_t i = 0; i < m_NumOfPartEntry; ++i) {
        char label[40];
        std::snprintf(label, sizeof label, "Partition %u ID", static_cast<unsigned>(i + 1));
        m_dwPartID[i] = Required(label, __LINE__, kFile);
        std::snprintf(label, sizeof label, "Partition %u Attribute", static_cast<unsigned>(i + 1));
        m_dwPartAttr[i] = Required(label, __LINE__, kFile);
        std::snprintf(label, sizeof label, "Partition %u Start", static_cast<unsigned>(i + 1));
        m_dwPartStart[i] = Required(label, __LINE__, kFile);
        std::snprintf(label, sizeof label, "Partition %u Length", static_cast<unsigned>(i + 1));
        m_dwPartLength[i] = Required(label, __LINE__, kFile);
    }
}

void BBMgr_GBBM22::ReadEpiaText(const char* label, unsigned char* dst) {
    // The text as the target's tool keeps it: up to 256 characters and a zero in a buffer
    // of 257 bytes, of which the first 252 go to the page; without a text the bytes stay 0xFF.
    char* text = nullptr;
    if (!m_api_p->SFStringGet(label, &text) || text == nullptr) return;
    unsigned char buf[257] = {};
    // strncpy fills the rest of its 256 bytes with zeros, so a text of 5 characters reaches the
    // page as 5 characters and 247 zeros.
    std::strncpy(reinterpret_cast<char*>(buf), text, 256);
    m_api_p->MemFree(text);
    std::memcpy(dst, buf, 252);
}

// The order matters: the unlocked start is read before ReadAreas, which logs it; CheckUbaLayout
// needs the areas ReadAreas stored; and FlagBlocks needs the m_UserBlkAmount that CheckUbaLayout
// works out.
void BBMgr_GBBM22::Initialize() {
    InitializePartInfo();
    m_UnlockedAreaStartBlk = Required("Unlocked area: Start block", __LINE__, kFile);
    SetBadMaxFromRba(Required(m_spec_func_RBA_size, __LINE__, kFile));
    BadBlockMgr::Initialize();
    void* work = nullptr;
    m_api_p->WorkBufSet(&work);
    Refuse(work == nullptr, "No work area from the host.", __LINE__);
    m_work_p = static_cast<unsigned char*>(work);
    std::memset(m_work_p, 0xFF, static_cast<std::size_t>(kWorkPages) * m_page_bytes);
    // With zero kinds this gives only the assembly pages, the empty sectors and the blank page,
    // because the page kinds live in the work area.
    AllocPages(0);
    if (m_entry_table_p == nullptr) m_entry_table_p = new gbbm::PartEntry[gbbm::kMaxPartitions];
    std::memset(m_entry_table_p, 0xFF, sizeof(gbbm::PartEntry) * gbbm::kMaxPartitions);
    ReadAreas(false);
    m_EPIAID = Required("EPIAID", __LINE__, kFile);
    m_EPIASize = Required("EPIASize", __LINE__, kFile);
    // The two texts take bytes 0-251 and 252-503 of the 512, so the last eight stay 0xFF.
    std::memset(m_EPIA_area, 0xFF, sizeof m_EPIA_area);
    ReadEpiaText("EPIAInf1", m_EPIA_area);
    ReadEpiaText("EPIAInf2", m_EPIA_area + 252);
    CheckUbaLayout(__LINE__);
    // The host's lists are of logical blocks: the six control blocks are U to U + 5.
    FlagBlocks(m_UserBlkAmount, NumBlocksProgGet());
}

bool BBMgr_GBBM22::PCBBufferGenerate() {
    for (uint32_t i = 0; i < m_NumOfPartEntry; ++i)
        m_entry_table_p[i] = gbbm::PartEntry{m_dwPartID[i], m_dwPartAttr[i], m_dwPartStart[i], m_dwPartLength[i]};
    // Nothing can be built before this: it chooses the m_bottom and m_top blocks the headers name
    // and the replacements the maps list.
    if (CalculateReplacementBlks()) return true;
    bool stop = false;
    const uint32_t R = m_usRBAStartNo, L = m_UnlockedAreaStartBlk;
    // The map sectors that reach the device: one on 512-word pages (a 16-bit page repeats
    // it), two in page 1 of a large page.
    const uint32_t sectors = m_main_words == 512 ? 1 : 2;
    const uint32_t room = sectors * gbbm::kMapEntriesPerSector;
    const Small16 small16 = Small16::Pattern;
    // No sector code is asked for here, because PutSector computes it for large pages once a
    // sector has been packed.
    const gbbm::LargeEcc none = gbbm::LargeEcc::None;
    for (int d = 0; d < kDuts; ++d) {
        for (int k : {int(kUnlockedMap), int(kLockedMap), int(kPartition), kEpia}) std::memset(Buf(d, k), 0xFF, m_page_bytes);
        // A skipped socket keeps its maps, partition page and EPIA page at 0xFF while the others
        // are still built. The test counts all of the socket's bad blocks, so past it neither map
        // can overflow and BuildMap's result need not be looked at.
        if (MapTooSmall(d, room, &stop)) continue;
        // Each header names its partner block: the one served at k = 2 holds m_bottom[d][3], the
        // second header at k = 3 holds m_bottom[d][2], and the locked header at k = 4 holds
        // m_top[d][1], which is k = 5.
        gbbm::PcbHeaderWrite(Buf(d, kUnlockedHeader), gbbm::kUnlockedTag, m_bottom[d][3]);
        FinishPage(Buf(d, kUnlockedHeader), kUnlockedHeader, small16, none, 6);
        gbbm::PcbPartitionWrite(Buf(d, kPartition), gbbm::kXsrPartTag, 0x00011000u, m_NumOfPartEntry, m_entry_table_p,
                                m_NumOfPartEntry);
        FinishPage(Buf(d, kPartition), kPartition, small16, none, 6);
        gbbm::PcbHeaderWrite(Buf(d, kLockedHeader), gbbm::kLockedTag, m_top[d][1]);
        FinishPage(Buf(d, kLockedHeader), kLockedHeader, small16, none, 6);
        // The maps split at L just as CalculateReplacementBlks does when it picks the end of the
        // RBA a replacement comes from.
        BuildMap(d, Buf(d, kUnlockedMap), L, R, sectors, 0x01);
        FinishPage(Buf(d, kUnlockedMap), kUnlockedMap, small16, none, 6);
        BuildMap(d, Buf(d, kLockedMap), 0, L, sectors, 0x01);
        FinishPage(Buf(d, kLockedMap), kLockedMap, small16, none, 6);
        gbbm::PcbHeaderWrite(Buf(d, kSecondHeader), gbbm::kUnlockedTag, m_bottom[d][2]);
        FinishPage(Buf(d, kSecondHeader), kSecondHeader, small16, none, 6);
        gbbm::PcbEpiaWrite(Buf(d, kEpia), m_EPIAID, m_EPIASize, m_EPIA_area);
        FinishPage(Buf(d, kEpia), kEpia, small16, none, 6);
    }
    return stop;
}

void BBMgr_GBBM22::PutSector(unsigned char* page, uint32_t s, const unsigned char* sector,
                             const unsigned char* quarter, bool ecc) {
    // Packing comes first, since the code is computed over the sector as it lies in the page,
    // after FinishPage's byte swap, and then replaces bytes 8 to 10 of the quarter just written.
    gbbm::PcbPackSector(page, m_main_bytes, s, sector, quarter);
    if (!ecc) return;
    EccGen3(page + s * gbbm::kSectorBytes, true);
    unsigned char* q = page + m_main_bytes + s * gbbm::kQuarterBytes;
    q[8] = ecc_gen[0];
    q[9] = ecc_gen[1];
    q[10] = ecc_gen[2];
}

void BBMgr_GBBM22::LargePage(int d, uint32_t k, unsigned long page, unsigned char** data) {
    unsigned char* const blank = m_blank_p;
    data[d] = blank;
    const bool unlocked = k == 2 || (k == 3 && m_main_words == 2048);
    // Block k = 5 stays blank, as does k = 3 on 1024-word pages; the other blocks served here have
    // data in pages 0 and 1 only.
    if ((!unlocked && k != 4) || page >= 2) return;
    unsigned char* a = m_asm_p[d];
    if (page == 1) {
        const unsigned char* map = Buf(d, unlocked ? kUnlockedMap : kLockedMap);
        // s / 2 runs 0, 0, 1, 1, so both map sectors are stored twice in a row, all four with the
        // map page's spare.
        for (uint32_t s = 0; s < 4; ++s) PutSector(a, s, map + (s / 2) * gbbm::kSectorBytes, Spare(map), true);
    } else if (unlocked) {
        const unsigned char* h = Buf(d, k == 2 ? kUnlockedHeader : kSecondHeader);
        // The second half of the page is the EPIA page on 2048 words and blank otherwise; the
        // blank half gets no code, which would put other bytes into its spare.
        const unsigned char* second = m_main_words == 2048 ? Buf(d, kEpia) : blank;
        const bool eccSecond = m_main_words == 2048;
        // 2048 words: all four quarters come from the header's spare.
        const unsigned char* q2 = m_main_words == 2048 ? Spare(h) : Spare(blank);
        PutSector(a, 0, h, Spare(h), true);
        PutSector(a, 1, h, Spare(h), true);
        PutSector(a, 2, second, q2, eccSecond);
        PutSector(a, 3, second, q2, eccSecond);
    } else {
        const unsigned char* h = Buf(d, kLockedHeader);
        const unsigned char* part = Buf(d, kPartition);
        PutSector(a, 0, h, Spare(h), true);
        PutSector(a, 1, h, Spare(h), true);
        PutSector(a, 2, part, Spare(part), true);
        PutSector(a, 3, part, Spare(part), true);
    }
    data[d] = a;
}

void BBMgr_GBBM22::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                               ImagePageInfo& image) {
    if (block > NumBlocksProgGet() || page > m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    if (m_rebuild && block == 0 && page == 0) PCBBufferGenerate();
    if (block < m_UserBlkAmount) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    const uint32_t k = static_cast<uint32_t>(block - m_UserBlkAmount);
    // Block m_UserBlkAmount + 6 passes the first range test with k = 6 and is stopped here.
    if (k > 5) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    // The first two control blocks are blank for all sockets, so one shared page will do.
    if (k < 2) {
        mode = DATA_MODE_COMMON;
        AllSockets(data, m_blank_p);
        return;
    }
    const bool small8 = m_main_words == 512 && m_dev_word_size == 1;
    const bool small16 = m_main_words == 512 && m_dev_word_size == 2;
    if (!small8 && !small16 && m_main_words != 1024 && m_main_words != 2048) {
        UnservedPageSize(0, __LINE__);
        return;
    }
    // Headers and maps name each socket's own physical blocks, so the sockets cannot share a page.
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        data[d] = m_blank_p;
        if (!small8 && !small16) {
            LargePage(d, k, page, data);
            continue;
        }
        // On 512-word pages only k = 2 and k = 4 carry data, so the second header and the EPIA
        // page are not used.
        if (k != 2 && k != 4) continue;
        const bool unlocked = k == 2;
        if (small8) {
            // Pages 0-1 the header, 2-3 blank or the partition page, 4 and up the map's first sector.
            data[d] = page < 2   ? Buf(d, unlocked ? kUnlockedHeader : kLockedHeader)
                      : page < 4 ? (unlocked ? m_blank_p : Buf(d, kPartition))
                                 : Buf(d, unlocked ? kUnlockedMap : kLockedMap);
            continue;
        }
        // Page 0 the header, 1 blank or the partition page, 2-3 the map; the first sector twice.
        const unsigned char* src = page == 0   ? Buf(d, unlocked ? kUnlockedHeader : kLockedHeader)
                                   : page == 1 ? (unlocked ? nullptr : Buf(d, kPartition))
                                   : page < 4  ? Buf(d, unlocked ? kUnlockedMap : kLockedMap)
                                               : nullptr;
        if (src == nullptr) continue;
        unsigned char* a = m_asm_p[d];
        // The whole page is copied to bring its spare along, then the second sector is overwritten
        // with the first. Working in m_asm_p keeps the built page unchanged for later requests.
        std::memmove(a, src, m_page_bytes);
        std::memmove(a + gbbm::kSectorBytes, src, gbbm::kSectorBytes);
        data[d] = a;
    }
}
