#include "bbm/schemes/mtk/BBMgr_MTK_WSP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/MtkEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_WSP";
constexpr uint32_t kNone = 0xFFFFFFFFu;
}  // namespace

BBMgr_MTK_WSP::BBMgr_MTK_WSP(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
    for (int d = 0; d < kDuts; ++d) {
        delete[] m_table[d];
        delete[] m_mask[d];
        delete[] m_buf[d];
    }
}

BadBlockMgr* BBMgr_MTK_WSP::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_MTK_WSP>(params); }

void BBMgr_MTK_WSP::Initialize() {
    unsigned long t = 0, k = 0;
    SFValueGetPrivate("Bad Block Table Size", &t, __LINE__, kFile);
    SFValueGetPrivate("Bit Mask Table Size", &k, __LINE__, kFile);
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(t));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(k));
    // Before the reserved area's start is computed, and before the bad-block lists are
    // sized from the table size.
    if (t > m_dev_blocks || t + 2 > m_dev_blocks) {
        Fail(553, __LINE__, kFile, "RBA area exceeds device size.");
        return;
    }
    m_usBBTSize = static_cast<uint32_t>(t);
    m_usBitMaskSize = static_cast<uint32_t>(std::min<unsigned long>(k, 0xFFFFFFFFul));
    m_rba_size = m_usBBTSize + 2;
    m_rba_start = m_dev_blocks - m_rba_size;
    m_uba_start = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    if (m_dev_blocks < m_img_blocks) {
        Fail(553, __LINE__, kFile, "Image blks exceed device blks");
        return;
    }
    if (m_uba_start >= m_dev_blocks) {
        Fail(553, __LINE__, kFile, "UBA area exceeds device size.");
        return;
    }
    if (m_rba_start + m_rba_size != m_dev_blocks) {
        Fail(553, __LINE__, kFile, "RBA area is not at the end of the device");
        return;
    }
    if (m_rba_start <= m_uba_start && m_uba_start <= m_rba_start + m_rba_size) {
        Fail(553, __LINE__, kFile, "UBA start block is in RBA area.");
        return;
    }
    if (m_img_blocks < m_rba_size) {
        Fail(553, __LINE__, kFile, "Image blks are fewer than the RBA area.");
        return;
    }
    // The bit mask holds a bit for every block below the reserved area, in page 3; the
    // table's pages follow page 3 in the table blocks.
    if (m_usBitMaskSize < (uint64_t(m_rba_start) + 7) / 8 || m_usBitMaskSize > m_main_bytes) {
        Fail(553, __LINE__, kFile, "Bit Mask Table Size does not fit the blocks below the RBA area.");
        return;
    }
    const uint64_t half = m_main_bytes / 2;
    if (half == 0 || 4 + (uint64_t(m_usBBTSize) + half - 1) / half > m_pages_per_blk) {
        Fail(553, __LINE__, kFile, "Bad Block Table Size exceeds the table block.");
        return;
    }
    for (int d = 0; d < kDuts; ++d) {
        if (m_table[d] == nullptr) m_table[d] = new unsigned char[std::max<uint32_t>(m_usBBTSize, 1)];
        if (m_mask[d] == nullptr) m_mask[d] = new unsigned char[std::max<uint32_t>(m_usBitMaskSize, 1)];
        if (m_buf[d] == nullptr) m_buf[d] = new unsigned char[m_page_bytes];
        std::memset(m_table[d], 0xFF, std::max<uint32_t>(m_usBBTSize, 1));
        std::memset(m_mask[d], 0xFF, std::max<uint32_t>(m_usBitMaskSize, 1));
        std::memset(m_buf[d], 0xFF, m_page_bytes);
    }
    m_img_below = m_img_blocks - m_rba_size;
    for (uint32_t b = m_rba_start; b < TableLogical(1); ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagSet(1, TableLogical(1), 1);
    m_api_p->BlockFlagSet(1, TableLogical(0), 1);
    m_api_p->BlockFlagsCommit();
}

unsigned long BBMgr_MTK_WSP::NumWordsProgPerPageGet(unsigned long block, unsigned long) {
    return m_spare_mode != 0 || block >= m_img_below ? m_main_words + m_spare_words : m_main_words;
}

unsigned long BBMgr_MTK_WSP::NumWordsReadPerPageGet(unsigned long, unsigned long) {
    return m_spare_mode == 1 ? m_main_words + m_spare_words : m_main_words;
}

bool BBMgr_MTK_WSP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return CalculateReplacementBlks();
}

bool BBMgr_MTK_WSP::CalculateReplacementBlks() {
    bool stop = false;
    char line[96];
    for (int d = 0; d < kDuts; ++d) {
        BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = m_bad_listed[d];
        auto listed = [&](uint32_t b) {
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].block == b) return true;
            return false;
        };
        std::memset(m_mask[d], 0xFF, m_usBitMaskSize);
        uint32_t top = m_dev_blocks;
        for (int k = 0; k < 2; ++k) {
            uint32_t b = top;
            while (b > 0 && listed(b - 1)) --b;
            m_table_block[d][k] = b > 0 ? b - 1 : 0;
            top = b > 0 ? b - 1 : 0;
        }
        uint32_t cursor = m_rba_start;
        uint32_t below = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = list[i].block;
            if (b >= m_rba_start) {
                list[i].second = b;
                continue;
            }
            while (listed(cursor)) ++cursor;
            m_mask[d][b >> 3] = static_cast<unsigned char>(m_mask[d][b >> 3] & ~(1u << (b & 7)));
            list[i].second = cursor++;
            ++below;
        }
        m_cursor[d] = cursor;
        // The replacements must stay below the table blocks, and the table holds T / 2
        // numbers: a DUT needing more would have its table run past its end.
        if (cursor - 1 < m_table_block[d][1] && 2ull * below <= m_usBBTSize) {
            std::memset(m_table[d], 0xFF, m_usBBTSize);
            uint32_t at = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (list[i].block >= m_rba_start) continue;
                m_table[d][at++] = static_cast<unsigned char>(list[i].block);
                m_table[d][at++] = static_cast<unsigned char>(list[i].block >> 8);
            }
            continue;
        }
        std::snprintf(line, sizeof line, "Bad block Table overflow : %d bad blocks on DUT%d \n", static_cast<int>(n), d + 1);
        m_api_p->Post2EvtLog(line);
        if (!m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1))
            stop = true;
    }
    return stop;
}

void BBMgr_MTK_WSP::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical >= m_dev_blocks) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (logical != TableLogical(k)) continue;
        for (int d = 0; d < kDuts; ++d) phys[d] = m_table_block[d][k];
        return;
    }
    // Blocks from the image's end below the reserved area up to the table blocks are neither
    // image nor table blocks: they map to nothing.
    if (logical >= m_img_below) {
        for (int d = 0; d < kDuts; ++d) phys[d] = kNone;
        return;
    }
    uint64_t p = uint64_t(logical) + m_uba_start;
    if (m_uba_start <= m_rba_start && m_rba_start <= p) p += m_rba_size;
    for (int d = 0; d < kDuts; ++d) {
        if (p >= m_dev_blocks) {
            Fail(553, __LINE__, kFile, "effective block number exceeds device size");
            return;
        }
        phys[d] = static_cast<unsigned long>(p);
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list_p[d][i].block == p) phys[d] = m_bad_list_p[d][i].second;
    }
}

void BBMgr_MTK_WSP::Swap16(unsigned char* buf) const {
    if (m_dev_word_size != 2) return;
    for (uint32_t i = 0; i + 1 < m_page_bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

void BBMgr_MTK_WSP::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                ImagePageInfo& image) {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    // The table blocks are the device's last two: an image that ends before them would leave
    // every DUT without its tables.
    if (uint64_t(image.first_block) + image.num_blocks < m_dev_blocks) {
        Fail(553, __LINE__, kFile, "Image blks are fewer than device blks");
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (block != TableLogical(0) && block != TableLogical(1)) return;
    const uint32_t half = m_main_bytes / 2;
    const uint32_t tablePages = (m_usBBTSize + half - 1) / half;
    if (page != 0 && page != 3 && !(page >= 4 && page < 4 + tablePages)) return;
    const unsigned char* img = data[0];
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* buf = m_buf[d];
        std::memcpy(buf, img, m_page_bytes);
        Swap16(buf);
        if (page == 0) {
            buf[12] = static_cast<unsigned char>(m_cursor[d]);
            buf[13] = static_cast<unsigned char>(m_cursor[d] >> 8);
        } else if (page == 3) {
            dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
            std::memcpy(buf, m_mask[d], m_usBitMaskSize);
        } else {
            dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
            const uint32_t from = (static_cast<uint32_t>(page) - 4) * half;
            std::memcpy(buf, m_table[d] + from, std::min(half, m_usBBTSize - from));
        }
        if (m_main_bytes > 512 * m_dev_word_size) UpdateECCLargeBlk(buf, m_main_bytes, m_spare_bytes);
        Swap16(buf);
        data[d] = buf;
    }
    mode = DATA_MODE_PER_SOCKET;
}

BB_SCHEME_FILE("BBMgr_MTK_WSP", "WSP NAND Training", 148, BBMgr_MTK_WSP::Construct);
