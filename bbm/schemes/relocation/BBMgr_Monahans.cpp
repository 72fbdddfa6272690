#include "bbm/schemes/relocation/BBMgr_Monahans.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/NrRelocationTable.h"
#include "ecc/RelocationEcc.h"
#include "os/ose.h"

namespace {
const BBMgr_Monahans::Variant kMonahans{"BBMgr_Monahans", "BBMgr_Monahans", false};
}  // namespace

BBMgr_Monahans::BBMgr_Monahans(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, kMonahans) {}

BBMgr_Monahans::BBMgr_Monahans(BBMGR_CTOR_PARAMS, const Variant& v)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_variant(v),
      m_reserved_blocks(16),
      m_next_reserved_block(dev_blocks),
      m_update_ecc(0),
      m_force_ff(0),
      m_replacement_p{nullptr, nullptr, nullptr, nullptr},
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_table_built{false, false, false, false} {}

BBMgr_Monahans::~BBMgr_Monahans() {
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_replacement_p[d]);
        m_replacement_p[d] = nullptr;
        m_api_p->MemFree(m_table_page_p[d]);
        m_table_page_p[d] = nullptr;
    }
    dbgprintf("%s: dtor\n", m_variant.className);
}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Monahans>(p); }

void BBMgr_Monahans::Initialize() {
    const char* file = m_variant.file;
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.className, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    ReadFirstSettings();
    if (m_spare_bytes != 64) Fail(553, __LINE__, file, "Only Large page devices supportted by this BBM now");
    unsigned long v = 16;
    if (!m_api_p->SFValueGet("MON: Number of Reserved blocks", &v))
        Fail(553, __LINE__, file, "Missed Special Feature 'MON: Number of Reserved blocks'");
    if (v > m_dev_blocks) Fail(553, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
    m_reserved_blocks = static_cast<uint32_t>(v);
    if (4ull * m_reserved_blocks + 4 >= m_main_bytes) Fail(553, __LINE__, file, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blocks));

    m_update_ecc = 0;
    v = 0;
    if (m_api_p->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0) {
        m_update_ecc = 1;
        dbgprintf("Need to Update ECC field\n");
    }
    ReadSpareSettings();
    v = 0;
    m_force_ff = m_api_p->SFValueGet("MON: Force filling FF to reserved bad block tables", &v) && v == 1 ? 1 : 0;
    v = m_next_reserved_block;
    if (m_api_p->SFValueGet("MON: Next Block of Reserved Area", &v)) {
        if (v < m_reserved_blocks || v > m_dev_blocks)
            Fail(553, __LINE__, file, "the value of 'MON: Next Block of Reserved Area' is over range!");
        m_next_reserved_block = static_cast<uint32_t>(v);
        CheckPool(m_next_reserved_block - m_reserved_blocks, "the value of 'MON: Next Block of Reserved Area' is over range!");
    }
    FlagReservedBlocks();
    AllocateTables();
}

void BBMgr_Monahans::CheckPool(uint32_t first, const char* text) {
    if (static_cast<uint64_t>(first) + m_reserved_blocks > m_dev_blocks || first < NumBlocksProgGet())
        Fail(553, __LINE__, m_variant.file, text);
}

void BBMgr_Monahans::RequireBootRomPage() {
    if (m_main_bytes < 2048) Fail(553, __LINE__, m_variant.file, "Only Large page devices supportted by this BBM now");
}

void BBMgr_Monahans::FlagReservedBlocks() {
    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagsCommit();
}

void BBMgr_Monahans::AllocateTables() {
    // A composite scheme runs Initialize at every job: the buffers of the last one go first.
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_replacement_p[d]);
        m_api_p->MemFree(m_table_page_p[d]);
        m_replacement_p[d] = static_cast<uint32_t*>(m_api_p->MemAlloc(4 * std::max<uint32_t>(m_reserved_blocks, 1)));
        m_table_page_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        m_table_built[d] = false;
        if (m_replacement_p[d] == nullptr || m_table_page_p[d] == nullptr)
            Fail(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
    }
}

unsigned long BBMgr_Monahans::NumBlocksProgGet() {
    return std::min<unsigned long>(m_img_blocks, m_dev_blocks - m_reserved_blocks);
}

unsigned long BBMgr_Monahans::NumBlocksReadGet() { return NumBlocksProgGet(); }

uint32_t BBMgr_Monahans::Replacement(int d, uint32_t j) {
    return reloc::ReplacementDown(m_bad_list_p[d], m_usBadBlkFound[d], j, m_next_reserved_block);
}

void BBMgr_Monahans::WordSizeUnsupported() { dbgprintf("Not Supportted A\n"); }

bool BBMgr_Monahans::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        m_table_built[d] = false;
        if (m_variant.countTrace) dbgprintf("m_usBadBlkFound[skt] %d", static_cast<int>(n));
        if (reloc::CountRuleFails(m_api_p, d, n, m_reserved_blocks, &stop)) continue;
        for (uint32_t j = 0; j < n; ++j) m_replacement_p[d][j] = Replacement(d, j);
        std::memset(m_table_page_p[d], 0xFF, m_page_bytes);
        if (!reloc::WriteNrRelocationTable(m_table_page_p[d], m_dev_word_size, m_bad_list_p[d], n,
                                           m_replacement_p[d], PoolTop() - m_reserved_blocks))
            WordSizeUnsupported();
        m_table_built[d] = true;
    }
    return stop;
}

void BBMgr_Monahans::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    BlockNumTranslate(logical, phys, 0);
}

void BBMgr_Monahans::BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long) {
    for (int d = 0; d < kDuts; ++d) {
        // A DUT that failed the count rule has no replacements: it is left out (the host has
        // been told), never programmed at the logical number over a bad block.
        if (!m_table_built[d] && m_usBadBlkFound[d] != 0) {
            phys[d] = 0xFFFFFFFFul;
            continue;
        }
        phys[d] = logical;
        for (uint32_t k = 0; k < m_usBadBlkFound[d]; ++k)
            if (m_bad_list_p[d][k].block == logical) {
                phys[d] = m_replacement_p[d][k];
                break;
            }
        if (phys[d] >= m_dev_blocks) Fail(40, __LINE__, m_variant.file, "");
    }
}

void BBMgr_Monahans::TableSpareCode(unsigned char* page) {
    unsigned char* spare = page + m_main_bytes;
    for (uint32_t s = 0; s < m_main_bytes / 512; ++s) {
        unsigned char e[6];
        ECC_Monahans_6BYTE(page + 512 * s, e, static_cast<unsigned char>(m_dev_word_size));
        unsigned char* at = spare + 40 + 6 * s;
        for (int i = 0; i < 6; ++i) {
            if (m_dev_word_size == 1) at[i] = e[i];
            if (m_dev_word_size == 2) at[i] = e[i ^ 1];
        }
    }
}

void BBMgr_Monahans::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(40, __LINE__, m_variant.file, "");
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (block != 0) return;
    if (page == m_pages_per_blk - 1) {
        const unsigned char* img = data[0];
        const uint32_t t = 4 * m_reserved_blocks + 4;
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            if (!m_table_built[d]) {
                data[d] = nullptr;
                continue;
            }
            unsigned char* buf = m_table_page_p[d];
            if (t < m_page_bytes) std::memcpy(buf + t, img + t, m_page_bytes - t);
            if (m_update_ecc != 0) TableSpareCode(buf);
            data[d] = buf;
        }
        return;
    }
    const uint32_t windowFirst = m_pages_per_blk > kWindowPages + 1 ? m_pages_per_blk - kWindowPages - 1 : 0;
    if (m_force_ff != 0 && page >= windowFirst) {
        mode = DATA_MODE_COMMON;
        for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
    }
}

BB_SCHEME_FILE("BBMgr_Monahans", "Monahans BBM", 108, BBMgr_Monahans::Construct);
