/*
 * Builds the control pages of each socket once and then serves them block by block to the
 * programmer. ReadPartitions fills the partition list, AllocXsrPages provides the buffers, and
 * PCBBufferGenerate turns list and bad-block data into finished pages, so they have to run in that
 * order before PageDataGet is asked for a control block. PageDataGet only selects or assembles
 * those pages; a layout that needs several sectors in one page is put together in the socket's
 * m_asm_p buffer.
 */
#include "bbm/schemes/xsr/Xsr6Base.h"

#include <cstring>

#include "os/ose.h"

namespace {
const char kFile[] = "Xsr6Base";
}

BBMgr_Xsr6Base::BBMgr_Xsr6Base(BBMGR_CTOR_PARAMS, const Shape& shape, const XsrStyle& style)
    : BBMgr_GbbmBase(BBMGR_CTOR_ARGS, shape), m_style(style) {}

BBMgr_Xsr6Base::~BBMgr_Xsr6Base() {
    // The table belongs to this class. Deleting it is harmless when AllocXsrPages never ran, as
    // the pointer is then still null.
    delete[] m_partition_table_p;
    m_partition_table_p = nullptr;
}

void BBMgr_Xsr6Base::ReadPartitions(xsr::PartitionCount rule, bool trace) {
    xsr::XsrPartitionsRead(*this, m_api_p, m_parts, rule, trace);
}

void BBMgr_Xsr6Base::AllocXsrPages() {
    // The sixth buffer is the one kEmptyMap (5) indexes, so it exists only when emptyMapPage is
    // set. Other uses of that index must test the same flag.
    AllocPages(m_style.emptyMapPage ? 6 : 5);
    if (m_partition_table_p == nullptr) m_partition_table_p = new gbbm::PartEntry[gbbm::kMaxPartitions];
    // Runs on repeated calls too, so entries from an earlier, longer list do not survive in the
    // reused table.
    std::memset(m_partition_table_p, 0xFF, sizeof(gbbm::PartEntry) * gbbm::kMaxPartitions);
}

bool BBMgr_Xsr6Base::PCBBufferGenerate() {
    // The table is the same for all sockets and is therefore built once, ahead of the loop. It
    // writes through m_partition_table_p, which must already be allocated.
    xsr::XsrPartitionsBuild(*this, m_parts, m_pages_per_blk * m_main_bytes, m_partition_table_p);
    if (CalculateReplacementBlks()) return true;
    bool stop = false;
    const uint32_t R = m_usRBAStartNo, L = m_UnlockedAreaStartBlk;
    const Small16 small16 = Small16::Pattern;
    const gbbm::LargeEcc large = m_style.largeEcc;
    const int maxKind = m_style.largeMaxKind;
    for (int d = 0; d < kDuts; ++d) {
        unsigned char** pg = m_page_p[d];
        // Cleared before the size check below, so a socket skipped by it holds blank map and
        // partition pages and nothing from an earlier run.
        for (int k : {kUnlockedMap, kLockedMap, kPartition}) std::memset(pg[k], 0xFF, m_page_bytes);
        // Skips this socket only; the others are still built, and stop carries the outcome to the
        // return value.
        if (MapTooSmall(d, gbbm::kMapEntriesPerSector, &stop)) continue;
        gbbm::PcbHeaderWrite(pg[kUnlockedHeader], gbbm::kUnlockedTag, m_bottom[d][3]);
        FinishPage(pg[kUnlockedHeader], kUnlockedHeader, small16, large, maxKind);
        gbbm::PcbPartitionWrite(pg[kPartition], gbbm::kXsrPartTag, m_style.partVersion, m_parts.m_partition_num,
                                m_partition_table_p, m_parts.m_partition_num);
        FinishPage(pg[kPartition], kPartition, small16, large, maxKind);
        gbbm::PcbHeaderWrite(pg[kLockedHeader], gbbm::kLockedTag, m_top[d][m_style.lockedHeaderTop]);
        FinishPage(pg[kLockedHeader], kLockedHeader, small16, large, maxKind);
        // The two maps split the blocks at L: this one takes the range from L to R, the locked one
        // the range from 0 to L.
        BuildMap(d, pg[kUnlockedMap], L, R, 1, 0x01);
        FinishPage(pg[kUnlockedMap], kUnlockedMap, small16, large, maxKind);
        BuildMap(d, pg[kLockedMap], 0, L, 1, 0x01);
        FinishPage(pg[kLockedMap], kLockedMap, small16, large, maxKind);
        if (m_style.emptyMapPage) {
            std::memset(pg[kEmptyMap], 0xFF, m_page_bytes);
            // The range 0 to 0 has no blocks, so the page carries no replacement entries.
            BuildMap(d, pg[kEmptyMap], 0, 0, 1, 0x01);
            FinishPage(pg[kEmptyMap], kEmptyMap, small16, large, maxKind);
        }
    }
    return stop;
}

// Assembles the page in the socket's m_asm_p buffer, so the result lasts until the next assembly
// for that socket. The spare is taken from behind the source's full main area, not from behind its
// first sector.
unsigned char* BBMgr_Xsr6Base::Doubled(int d, const unsigned char* page) {
    unsigned char* a = m_asm_p[d];
    std::memmove(a, page, gbbm::kSectorBytes);
    std::memmove(a + gbbm::kSectorBytes, page, gbbm::kSectorBytes);
    std::memmove(a + m_main_bytes, page + m_main_bytes, m_spare_bytes);
    return a;
}

void BBMgr_Xsr6Base::LargeControlPage(int d, uint32_t k, unsigned long page, unsigned char** data) {
    unsigned char* const blank = m_blank_p;
    data[d] = blank;
    // Control blocks 2 and 4 carry data in pages 0 and 1 only. The blank page set above is what
    // all other pages and blocks return.
    if ((k != 2 && k != 4) || page >= 2) return;
    unsigned char* a = m_asm_p[d];
    unsigned char** pg = m_page_p[d];
    if (page == 0) {
        const unsigned char* h = pg[k == 2 ? kUnlockedHeader : kLockedHeader];
        const unsigned char* second = k == 2 ? blank : pg[kPartition];
        // Four sectors with their spares: the header twice, then blank twice (unlocked block) or
        // the partition page twice (locked block).
        Pack(a, {h, h, second, second}, {Spare(h), Spare(h), Spare(second), Spare(second)});
    } else {
        const unsigned char* map = pg[k == 2 ? kUnlockedMap : kLockedMap];
        // The tail is either the socket's own empty map page with its own spare, or a sector from
        // EmptySector that goes out with the spare of the real map.
        const unsigned char* tail = m_style.emptyMapPage ? pg[kEmptyMap] : EmptySector(d, map);
        const unsigned char* tailSpare = m_style.emptyMapPage ? Spare(pg[kEmptyMap]) : Spare(map);
        Pack(a, {map, map, tail, tail}, {Spare(map), Spare(map), tailSpare, tailSpare});
    }
    data[d] = a;
}

void BBMgr_Xsr6Base::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    // User blocks go to the base class; only the six blocks after them are handled here.
    if (block < m_UserBlkAmount) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    if (block > m_UserBlkAmount + 5 || page > m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    // With 1000 user blocks, block 1002 gives k = 2, the unlocked control block, and block 1004
    // gives k = 4, the locked one. The rest of 0 to 5 are blank.
    const uint32_t k = static_cast<uint32_t>(block - m_UserBlkAmount);
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    if (m_main_words != 512 && m_main_words != 1024 && m_main_words != 2048) {
        UnservedPageSize(0, __LINE__);
        return;
    }
    if (k < 2) {  // the two blank blocks at the RBA start
        mode = DATA_MODE_COMMON;
        AllSockets(data, m_blank_p);
        return;
    }
    // Sockets differ in their bad blocks and so in their maps, hence one pointer per socket.
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        unsigned char** pg = m_page_p[d];
        data[d] = m_blank_p;
        if (k != 2 && k != 4) continue;
        const bool unlocked = k == 2;
        if (m_main_words != 512) {
            LargeControlPage(d, k, page, data);
        } else if (m_dev_word_size == 1) {
            // Pages 0-1 the header, 2-3 blank or the partition page, 4 and up the map.
            data[d] = page < 2   ? pg[unlocked ? kUnlockedHeader : kLockedHeader]
                      : page < 4 ? (unlocked ? m_blank_p : pg[kPartition])
                                 : pg[unlocked ? kUnlockedMap : kLockedMap];
        } else {
            // Page 0 the header, 1 blank or the partition page, 2-3 the map.
            const unsigned char* src = page == 0   ? pg[unlocked ? kUnlockedHeader : kLockedHeader]
                                       : page == 1 ? (unlocked ? nullptr : pg[kPartition])
                                       : page < 4  ? pg[unlocked ? kUnlockedMap : kLockedMap]
                                                   : nullptr;
            // A null source keeps the blank page assigned at the top of the loop.
            if (src != nullptr) data[d] = Doubled(d, src);
        }
    }
}
