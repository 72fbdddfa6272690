#include "bbm/schemes/relocation/BBMgr_ReservedAreaTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "os/ose.h"

namespace {
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
}  // namespace

BBMgr_ReservedAreaTable::BBMgr_ReservedAreaTable(BBMGR_CTOR_PARAMS, const Layout& layout)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_layout(layout),
      dwBlockMap{nullptr, nullptr, nullptr, nullptr},
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_stBadBlkInfo{},
      m_stop(false) {}

BBMgr_ReservedAreaTable::~BBMgr_ReservedAreaTable() {
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(dwBlockMap[d]);
        dwBlockMap[d] = nullptr;
        m_api_p->MemFree(m_table_page_p[d]);
        m_table_page_p[d] = nullptr;
    }
    dbgprintf("%s", m_layout.dtorLine);
}

void BBMgr_ReservedAreaTable::Initialize() {
    const char* file = m_layout.file;
    char line[96];
    std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                  static_cast<int>(m_rba_blocks));
    m_api_p->Post2EvtLog(line);
    std::snprintf(line, sizeof line, "User Block Start=%d", static_cast<int>(m_user_block_start));
    m_api_p->Post2EvtLog(line);
    if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, file, "Image blks exceed device blks");
    if (m_user_block_start >= m_dev_blocks) Fail(553, __LINE__, file, "UBA area exceeds device size.");
    // A device no larger than the fixed RBA start has no RBA at all.
    if (m_usRBAStart >= m_dev_blocks || static_cast<uint64_t>(m_usRBAStart) + m_rba_blocks > m_dev_blocks)
        Fail(553, __LINE__, file, "RBA area exceeds device size.");
    if (m_usRBAStart <= m_user_block_start && m_user_block_start <= m_usRBAStart + m_rba_blocks)
        Fail(553, __LINE__, file, "UBA start block is in RBA area.");
    // No more bad blocks than the RBA replaces, nor than the table page holds: one more
    // fails its socket in the framework's check.
    m_blk_bad_max = std::min({m_blk_bad_max, m_rba_blocks, m_layout.maxEntries});
    BadBlockMgr::Initialize();
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(dwBlockMap[d]);
        m_api_p->MemFree(m_table_page_p[d]);
        dwBlockMap[d] = static_cast<uint32_t*>(m_api_p->MemAlloc(4 * m_dev_blocks));
        m_table_page_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (dwBlockMap[d] == nullptr || m_table_page_p[d] == nullptr)
            Fail(553, __LINE__, file, "No Enough memory allocated\n");
        std::memset(dwBlockMap[d], 0xFF, 4ull * m_dev_blocks);
        std::memset(m_table_page_p[d], m_layout.fill, m_page_bytes);
    }
    FlagBlocks();
}

bool BBMgr_ReservedAreaTable::FailDut(int d, const char* line) {
    m_api_p->Post2EvtLog(line);
    if (m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) return false;
    m_stop = true;
    return true;
}

bool BBMgr_ReservedAreaTable::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_stop = false;
    MapBlocks();
    BMPBufferGenerate();
    return m_stop;
}

void BBMgr_ReservedAreaTable::MapBlocks() {
    const Layout& L = m_layout;
    const uint32_t D = m_dev_blocks;
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        BadBlkTable* list = m_bad_list_p[d];
        auto listed = [&](uint32_t b) {
            for (uint32_t k = 0; k < n; ++k)
                if (list[k].block == b) return true;
            return false;
        };
        char line[128];
        const int socket = static_cast<int>(SocketNumChange(d + 1));
        if (!L.hyundai && listed(0)) {
            std::snprintf(line, sizeof line, "0 block is bad block on DUT%d \n", socket);
            FailDut(d, line);
        }
        uint32_t count = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (list[k].block < L.countFrom) ++count;
        for (uint32_t k = 0; k < n; ++k) list[k].second = 0;
        uint32_t f = L.firstCandidate;
        uint32_t j = 0;
        while (j < n) {
            if (L.hyundai ? f <= L.rbaStart : f < L.rbaStart) break;
            if (L.hyundai ? list[j].block > L.rbaStart : list[j].block >= L.rbaStart) break;
            while (f >= L.rbaStart && listed(f)) {
                --f;
                ++count;
            }
            // The candidates end at the RBA's first block: below it lies the user area.
            if (f < L.rbaStart || listed(f)) break;
            list[j].second = f;
            if (L.hyundai) ++count;
            ++j;
            --f;
        }
        // A user-area bad block left without a replacement fails its socket rather than
        // landing on block 0 beside block 0's own data.
        for (uint32_t k = j; k < n; ++k) {
            if (list[k].block >= L.userEnd || list[k].block == 0) continue;
            std::snprintf(line, sizeof line, "Not enough reserved blocks for bad block %d on DUT%d \n",
                          static_cast<int>(list[k].block), socket);
            FailDut(d, line);
            break;
        }
        BadBlkInfo& info = m_stBadBlkInfo[d];
        info.dwBadBlkCnt = L.hyundai ? (count & 0xFFFFu) : count;
        info.dwReDirectBlkIdx = f;
        uint32_t* map = dwBlockMap[d];
        for (uint32_t k = 0; k < D; ++k) {
            const uint32_t p = L.userStart + k;
            map[k] = p;
            if (!L.hyundai && p >= L.rbaStart) continue;
            for (uint32_t e = 0; e < n; ++e)
                if (list[e].block == p) {
                    map[k] = list[e].second != 0 ? list[e].second : kNoBlock;
                    break;
                }
        }
        if (L.hyundai) {
            for (uint32_t t : {D - 2, D - 1})
                if (listed(t)) {
                    std::snprintf(line, sizeof line, "Not enough blocks for bad block table area %d on DUT%d \n",
                                  static_cast<int>(t), socket);
                    FailDut(d, line);
                }
            map[D - 2] = D - 2;
            map[D - 1] = D - 1;
        } else if (L.oneTable) {
            map[L.tables[0]] = 0;
        } else {
            // The table and its duplicate on the first good blocks of the table area, from
            // its bottom and from its top.
            uint32_t primary = kNoBlock, duplicate = kNoBlock;
            for (uint32_t b = L.tables[0]; b <= L.tables[0] + 6 && primary == kNoBlock; ++b)
                if (!listed(b)) primary = b;
            for (uint32_t b = L.tables[0] + 7; primary != kNoBlock && b > primary && duplicate == kNoBlock; --b)
                if (!listed(b)) duplicate = b;
            if (primary == kNoBlock || duplicate == kNoBlock) Fail(553, __LINE__, L.file, ".");
            map[L.tables[0]] = primary;
            map[L.tables[1]] = duplicate;
        }
    }
}

void BBMgr_ReservedAreaTable::BMPBufferGenerate() {
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        uint32_t m = 0;
        while (m < n && m_bad_list_p[d][m].block < m_layout.tableBelow) ++m;
        std::memset(m_table_page_p[d], m_layout.fill, m_page_bytes);
        WriteTablePage(m_table_page_p[d], m_stBadBlkInfo[d], m_bad_list_p[d], m, n);
    }
}

void BBMgr_ReservedAreaTable::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical >= m_dev_blocks) Fail(40, __LINE__, m_layout.file, "");
    for (int d = 0; d < kDuts; ++d) phys[d] = dwBlockMap[d] != nullptr ? dwBlockMap[d][logical] : logical;
}

void BBMgr_ReservedAreaTable::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                          unsigned char** data, ImagePageInfo& image) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(40, __LINE__, m_layout.file, "");
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (block != m_layout.tables[0] && block != m_layout.tables[1]) return;
    if (page == 0) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) data[d] = m_table_page_p[d];
        return;
    }
    const unsigned char* filler = FillerPage();
    if (filler == nullptr) return;
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = const_cast<unsigned char*>(filler);
}
