#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/FfxBmpPage.h"
#include "ecc/DatalightEcc.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"


BBMgrDatalight_v3::BBMgrDatalight_v3(BBMGR_CTOR_PARAMS)
    : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, "BBMgrDatalight_v3", "BBMgr_Datalight_v3") {}

BBMgrDatalight_v3::BBMgrDatalight_v3(BBMGR_CTOR_PARAMS, const char* className, const char* file)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_class_name(className),
      m_file(file),
      m_rba_start(0),
      m_rba_size(0),
      m_uba_start(0),
      m_data_blocks(0),
      m_bmp_page_p{},
      m_ff_page_p(nullptr),
      m_special_bbmark_p(nullptr),
      m_bmp_block{0, 0, 0, 0},
      m_map_built{false, false, false, false} {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    dbgprintf("%s: dtor\n", m_class_name);
    for (auto& socket : m_bmp_page_p)
        for (unsigned char*& p : socket) {
            delete[] p;
            p = nullptr;
        }
    delete[] m_ff_page_p;
    m_ff_page_p = nullptr;
    if (m_special_bbmark_p != nullptr) m_api_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrDatalight_v3>(p); }

void BBMgrDatalight_v3::Initialize() {
    const uint32_t reserve = static_cast<uint32_t>((m_dev_blocks * 24u) >> 10);
    m_blk_bad_max = reserve;
    BadBlockMgr::Initialize();
    for (uint32_t& n : m_usBadBlkFound) n = 0;

    LayoutInit(reserve);

    if (m_dev_word_size == 2 && m_special_bbmark_p == nullptr) {
        m_special_bbmark_p = static_cast<unsigned short*>(m_api_p->MemAlloc(18));
        if (m_special_bbmark_p != nullptr) {
            const unsigned short codes[9] = {BBMARK_TEST_HIGH_GOOD, BBMARK_TEST_SKIP, BBMARK_TEST_HIGH_GOOD,
                                             BBMARK_TEST_SKIP,      BBMARK_TEST_SKIP, BBMARK_TEST_SKIP,
                                             BBMARK_TEST_END,       BBMARK_TEST_END,  BBMARK_TEST_END};
            std::memcpy(m_special_bbmark_p, codes, sizeof codes);
        }
    }
    const unsigned long words = m_spare_mode != 0 ? m_main_words + m_spare_words : m_main_words;
    char line[64];
    std::snprintf(line, sizeof line, "Max user data size = %d bytes",
                  static_cast<int>(words * m_dev_word_size * m_data_blocks * m_pages_per_blk));
    m_api_p->Post2EvtLog(line);
}

void BBMgrDatalight_v3::LayoutInit(uint32_t reserve) {
    // A composite scheme runs Initialize at every job: the buffers of the last one go first.
    for (auto& socket : m_bmp_page_p)
        for (unsigned char*& p : socket) {
            delete[] p;
            p = new unsigned char[m_page_bytes];
            std::memset(p, 0xFF, m_page_bytes);
        }
    delete[] m_ff_page_p;
    m_ff_page_p = new unsigned char[m_page_bytes];
    std::memset(m_ff_page_p, 0xFF, m_page_bytes);
    for (bool& b : m_map_built) b = false;

    m_rba_start = m_dev_blocks - reserve;
    m_rba_size = reserve;
    m_uba_start = 0;
    if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, m_file, "Image blks exceed device blks");
    if (m_uba_start >= m_dev_blocks) Fail(553, __LINE__, m_file, "UBA area exceeds device size.");
    if (static_cast<uint64_t>(m_rba_start) + m_rba_size > m_dev_blocks)
        Fail(553, __LINE__, m_file, "RBA area exceeds device size.");
    if (m_rba_start <= m_uba_start && m_uba_start <= m_rba_start + m_rba_size)
        Fail(553, __LINE__, m_file, "UBA start block is in RBA area.");
    // The two block-map blocks live in the reserve, and its map entries in one page.
    if (m_rba_size < 2 || m_rba_size > ffx::MapEntries(m_main_bytes))
        Fail(553, __LINE__, m_file, "RBA area does not fit the block map.");
    if (m_img_blocks < m_rba_size + m_uba_start) Fail(553, __LINE__, m_file, "Image blks fewer than RBA blks.");
    m_data_blocks = m_rba_start > m_uba_start ? m_img_blocks - (m_rba_size + m_uba_start) : m_img_blocks - m_uba_start;

    m_api_p->BlockFlagSet(1, m_data_blocks, 1);
    m_api_p->BlockFlagSet(1, m_data_blocks + 1, 1);
    m_api_p->BlockFlagsCommit();
}

void BBMgrDatalight_v3::InsertParityBit(uint32_t& value, int mode, int bit) {
    if (!::InsertParityBit(value, mode, bit)) Fail(553, __LINE__, m_file, "parity bit location invalid");
}

void BBMgrDatalight_v3::InsertParityBit(uint16_t& value, int mode, int bit) {
    if (!::InsertParityBit(value, mode, bit)) Fail(553, __LINE__, m_file, "parity bit location invalid");
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const unsigned char* data, unsigned int count) {
    return ::DclEccGenerate(data, count);
}

unsigned long BBMgrDatalight_v3::NumWordsProgPerPageGet(unsigned long block, unsigned long) {
    return m_spare_mode != 0 || block >= m_data_blocks ? m_main_words + m_spare_words : m_main_words;
}

unsigned long BBMgrDatalight_v3::NumWordsReadPerPageGet(unsigned long, unsigned long) {
    return m_spare_mode != 0 ? m_main_words + m_spare_words : m_main_words;
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t entries = ffx::MapEntries(m_main_bytes);
    auto* map = static_cast<unsigned long*>(m_api_p->MemAlloc(entries * sizeof(unsigned long)));
    if (map == nullptr) Fail(553, __LINE__, m_file, "Malloc is not successful.");
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        std::fill(map, map + entries, ffx::kFree);
        m_map_built[d] = false;
        const uint32_t n = m_usBadBlkFound[d];
        const bool failed = CountChecks(d, stop);
        // A failed socket's bad blocks may outnumber the free reserve blocks: it gets no map,
        // which would otherwise end the job for every socket.
        if (failed) continue;
        const unsigned long top = m_dev_blocks - 1;
        const unsigned long upper = BlockMapGenerate(d, map, true);
        if (map[top - upper] != ffx::kMapBlock) {
            // No two adjacent good reserve blocks: the default pair may be bad or hold a
            // replacement.
            stop = FailSocket(d, "No block pair for the block map (%d) on DUT%d \n", n) || stop;
            continue;
        }
        m_bmp_block[d] = static_cast<uint32_t>(upper - 1);
        BuildPages(d, map);
    }
    m_api_p->MemFree(map);
    return stop;
}

bool BBMgrDatalight_v3::CountChecks(int d, bool& stop) {
    const uint32_t n = m_usBadBlkFound[d];
    bool failed = false;
    if (n + 2 > m_rba_size) {
        stop = FailSocket(d, "Reserved block array too small, need:%d blocks on DUT%d \n", n) || stop;
        failed = true;
    }
    if (n + 2 > ffx::MapEntries(m_main_bytes)) {
        stop = FailSocket(d, "Map table is too small for %d blocks on DUT%d \n", n) || stop;
        failed = true;
    }
    return failed;
}

bool BBMgrDatalight_v3::FailSocket(int d, const char* fmt, uint32_t n) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, static_cast<int>(n), d + 1);
    m_api_p->Post2EvtLog(line);
    m_map_built[d] = false;
    return !m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}

void BBMgrDatalight_v3::BuildPages(int d, const unsigned long* map) {
    std::vector<uint32_t> words(ffx::MapEntries(m_main_bytes));
    for (uint32_t k = 0; k < words.size(); ++k) words[k] = static_cast<uint32_t>(map[k]);
    for (uint32_t copy = 0; copy < 2; ++copy)
        ffx::WriteBmpPage(m_bmp_page_p[d][copy], m_main_bytes, m_spare_bytes, m_dev_word_size, HeaderFields(copy),
                          words.data());
    m_map_built[d] = true;
}

ffx::BmpFields BBMgrDatalight_v3::HeaderFields(uint32_t copy) const {
    return {m_dev_blocks - m_rba_size, m_main_bytes * m_pages_per_blk, m_rba_size, copy};
}

unsigned long BBMgrDatalight_v3::BlockMapGenerate(int dut, unsigned long* map, bool fromTop) {
    std::fill(map, map + ffx::MapEntries(m_main_bytes), ffx::kFree);
    const unsigned long top = m_dev_blocks - 1;
    const uint32_t n = m_usBadBlkFound[dut];
    BadBlkTable* list = m_bad_list_p[dut];
    for (uint32_t j = n; j > 0 && list[j - 1].block >= m_rba_start; --j) {
        map[top - list[j - 1].block] = ffx::kBadReserve;
        char line[64];
        std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(dut),
                      static_cast<unsigned>(top - list[j - 1].block));
        m_api_p->Post2EvtLog(line);
    }
    unsigned long upper = top;
    for (uint32_t k = 0; k + 3 <= m_rba_size; ++k)
        if (map[k] == ffx::kFree && map[k + 1] == ffx::kFree) {
            map[k] = map[k + 1] = ffx::kMapBlock;
            upper = top - k;
            break;
        }
    unsigned long ptr = fromTop ? top : upper - 2;
    for (uint32_t j = 0; j < n; ++j) {
        if (list[j].block >= m_rba_start) continue;
        while (ptr >= m_rba_start && map[top - ptr] != ffx::kFree) --ptr;
        if (ptr < m_rba_start || ptr > top) Fail(553, __LINE__, m_file, "BlockMapGenerate found too many blocks!\n");
        list[j].second = static_cast<uint32_t>(ptr);
        map[top - ptr] = ffx::kReplaces | list[j].block;
        --ptr;
    }
    return upper;
}

void BBMgrDatalight_v3::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical == m_data_blocks || logical == m_data_blocks + 1) {
        for (int d = 0; d < kDuts; ++d)
            phys[d] = m_map_built[d] ? m_bmp_block[d] + (logical - m_data_blocks) : 0xFFFFFFFFul;
        return;
    }
    unsigned long common = logical + m_uba_start;
    if (m_uba_start <= m_rba_start && m_rba_start <= common) common += m_rba_size;
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = common;
        // A DUT without a map has no replacements: it is left out, never programmed at the
        // logical number over a bad block.
        if (!m_map_built[d]) {
            phys[d] = 0xFFFFFFFFul;
            continue;
        }
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block == common) {
                phys[d] = m_bad_list_p[d][j].second;
                break;
            }
    }
}

int BBMgrDatalight_v3::BmpCopy(unsigned long block, const char* file, int line) {
    const unsigned long copy = block - m_data_blocks;
    if (copy >= 2) ExcErrorMsg(32, line, file, "assert failed: bmp_copy<2 && bmp_copy>=0");
    return static_cast<int>(copy);
}

void BBMgrDatalight_v3::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                    ImagePageInfo& image) {
    if (block < m_data_blocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    if (page == 0) {
        const int copy = BmpCopy(block, m_file, __LINE__);
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) data[d] = m_map_built[d] ? m_bmp_page_p[d][copy] : nullptr;
        return;
    }
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = m_ff_page_p;
}

BB_SCHEME_FILE("BBMgr_Datalight_v3", "Datalight FlashFX Pro 3.0", 76, BBMgrDatalight_v3::Construct);
