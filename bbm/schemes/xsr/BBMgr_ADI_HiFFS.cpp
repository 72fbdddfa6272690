// "ADI With HiFFS System": the image block for block after an 8-block boot area whose bad
// blocks are skipped, a reserve at the device end whose first good blocks hold the HiFFS
// map pages, and the other bad blocks replaced from the reserve's top.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/xsr/BootArea.h"
#include "bbm/schemes/xsr/HiffsMapPage.h"
#include "ecc/XsrEcc.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_HiFFS_ADI";
using xsr::kBootBlocks;
}  // namespace

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    explicit BBMgr_ADI_HiFFS(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) { dbgprintf("BBMgr_ADI_HiFFS::ctor\n"); }
    ~BBMgr_ADI_HiFFS() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_ADI_HiFFS>(p); }

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_user_blocks + m_map_blocks; }
    unsigned long NumBlocksReadGet() override { return m_user_blocks + m_map_blocks; }
    unsigned long NumWordsProgPerPageGet(unsigned long block, unsigned long) override {
        return m_spare_mode != 0 || block >= m_user_blocks ? m_main_words + m_spare_words : m_main_words;
    }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    virtual bool BMPBufferGenerate();

private:
    void BootLoaderBlockMapGenerate();
    void SetSpareAreaValues(unsigned char* page, unsigned char* spare);
    bool IsBad(int d, uint32_t b) const {
        for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i)
            if (m_bad_list_p[d][i].block == b) return true;
        return false;
    }
    bool TooFew(int d, bool* stop);

    uint32_t m_map_blocks = 0;    // M
    uint32_t m_boot_code = 0;     // C
    uint32_t m_reserve = 0;       // N
    uint32_t m_reserve_start = 0; // S
    uint32_t m_user_blocks = 0;   // U
    uint32_t m_map_pages = 0;     // pages of one map copy
    uint32_t* m_reserve_map_p[kDuts] = {};
    uint32_t m_boot_map[kDuts][kBootBlocks] = {};
    uint32_t* m_map_blk_p[kDuts] = {};
    unsigned char* m_page_p[kDuts] = {};
    unsigned char* m_blank_p = nullptr;
};

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() {
    dbgprintf("BBMgr_ADI_HiFFS: dtor\n");
    for (int d = 0; d < kDuts; ++d) {
        delete[] m_reserve_map_p[d];
        delete[] m_map_blk_p[d];
        delete[] m_page_p[d];
        m_reserve_map_p[d] = nullptr;
        m_map_blk_p[d] = nullptr;
        m_page_p[d] = nullptr;
    }
    delete[] m_blank_p;
    m_blank_p = nullptr;
}

void BBMgr_ADI_HiFFS::Initialize() {
    dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    BadBlockMgr::Initialize();
    unsigned long v = 0;
    SFValueGetPrivate("HiFFS Version", &v, __LINE__, kFile);
    if (v == 0) v = 2;
    // The reserve must fit the device: a count beyond it would wrap its start.
    if (v > m_dev_blocks || m_blk_bad_max > m_dev_blocks - v) Fail(553, __LINE__, kFile, "RBA area exceeds device size.");
    m_map_blocks = static_cast<uint32_t>(v);
    SFValueGetPrivate("BootCode SizeBlock", &v, __LINE__, kFile);
    if (v > kBootBlocks) Fail(553, __LINE__, kFile, "bootloader block size overlaps with XSR area");
    m_boot_code = static_cast<uint32_t>(v);
    for (int d = 0; d < kDuts; ++d) m_usBadBlkFound[d] = 0;
    m_reserve = m_blk_bad_max + m_map_blocks;
    m_map_pages = (m_reserve + hiffs::kSlotsPerPage - 1) / hiffs::kSlotsPerPage;
    for (int d = 0; d < kDuts; ++d) {
        delete[] m_reserve_map_p[d];
        m_reserve_map_p[d] = new uint32_t[m_reserve];
        delete[] m_map_blk_p[d];
        m_map_blk_p[d] = new uint32_t[m_map_blocks];
        std::memset(m_map_blk_p[d], 0xFF, sizeof(uint32_t) * m_map_blocks);
        if (m_page_p[d] == nullptr) m_page_p[d] = new unsigned char[m_page_bytes];
        std::memset(m_page_p[d], 0xFF, m_page_bytes);
    }
    if (m_blank_p == nullptr) m_blank_p = new unsigned char[m_page_bytes];
    std::memset(m_blank_p, 0xFF, m_page_bytes);
    m_reserve_start = m_dev_blocks - m_reserve;
    if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, kFile, "Image blks exceed device blks");
    // Map pages are served at U = image blocks - N and translated at S = device blocks - N:
    // one logical number for both needs an image of the whole device.
    if (m_img_blocks != m_dev_blocks) Fail(553, __LINE__, kFile, "Image blks do not cover the device");
    m_user_blocks = m_img_blocks - m_reserve;
    for (uint32_t b = m_boot_code; b < kBootBlocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagsCommit();
    for (uint32_t b = m_reserve_start; b < m_reserve_start + m_map_blocks; ++b) {
        m_api_p->BlockFlagSet(1, b, 1);
        m_api_p->BlockFlagSet(0, b, 1);
        dbgprintf("%d block of Map Blocks sets enabled for program\n", static_cast<int>(b));
    }
    m_api_p->BlockFlagsCommit();
}

bool BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool stop = xsr::BootAreaCheck(*this, m_api_p, m_blk_bad_max, m_boot_code, false,
                                         "There are too many bad blocks in boot partition on the device need:%d "
                                         "blocks of padding on DUT%d \n",
                                         static_cast<int>(xsr::kBootBlocks - m_boot_code));
    if (stop) return true;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    if (m_dev_blocks == 0) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
        return;
    }
    // Every boot block the job may program has its place, block 7 included.
    for (int d = 0; d < kDuts; ++d)
        for (uint32_t i = 0; i < kBootBlocks; ++i) m_boot_map[d][i] = static_cast<uint32_t>(SkipLoop(d, i, 0));
}

bool BBMgr_ADI_HiFFS::TooFew(int d, bool* stop) {
    char line[96];
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  static_cast<int>(m_usBadBlkFound[d]), d + 1);
    m_api_p->Post2EvtLog(line);
    if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) *stop = true;
    return true;
}

bool BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    bool stop = false;
    const uint32_t S = m_reserve_start, M = m_map_blocks, N = m_reserve, D = m_dev_blocks;
    for (int d = 0; d < kDuts; ++d) {
        uint32_t* R = m_reserve_map_p[d];
        uint32_t* MB = m_map_blk_p[d];
        for (uint32_t i = 0; i < N; ++i) R[i] = hiffs::kSlotFree;
        // Every bad block of the reserve reads as bad, also one no walk below reaches.
        for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i)
            if (m_bad_list_p[d][i].block >= S && m_bad_list_p[d][i].block < D) R[m_bad_list_p[d][i].block - S] = hiffs::kSlotBad;
        uint32_t found = 0;
        for (uint32_t b = S; b < D && found < M; ++b)
            if (!IsBad(d, b)) MB[found++] = b;
        if (found < M) {
            TooFew(d, &stop);
            continue;
        }
        for (uint32_t i = 0; i < M; ++i) R[MB[i] - S] = hiffs::kSlotMapBlock;
        // Replacements from the top down, past the reserve's bad blocks; blocks from S + M
        // on hold no image data and need none.
        uint32_t k2 = N - 1, skipped = 0, boot = 0;
        bool overflow = false;
        const uint32_t n = m_usBadBlkFound[d];
        for (uint32_t j = 0; j < n && m_bad_list_p[d][j].block < S + M && !overflow; ++j) {
            BadBlkTable& e = m_bad_list_p[d][j];
            if (e.block < kBootBlocks) {
                ++boot;
                continue;
            }
            // The walk down meeting the map blocks means the reserve cannot hold this socket.
            for (uint32_t i = n; i-- > 0 && !overflow;) {
                const uint32_t candidate = D - 1 - (j - boot) - skipped;
                if (m_bad_list_p[d][i].block != candidate) continue;
                overflow = candidate <= MB[M - 1];
                if (overflow) break;
                ++skipped;
                R[k2--] = hiffs::kSlotBad;
            }
            const uint32_t repl = D - 1 - (j - boot) - skipped;
            if (overflow || repl <= MB[M - 1]) {
                overflow = true;
                break;
            }
            e.second = repl;
            R[k2--] = e.block;
            if (n > m_blk_bad_max) TooFew(d, &stop);
        }
        if (overflow) TooFew(d, &stop);
    }
    return stop;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(unsigned long log, unsigned long* phys) {
    const uint32_t S = m_reserve_start;
    for (int d = 0; d < kDuts; ++d) {
        if (log < kBootBlocks) {
            phys[d] = m_boot_map[d][log];
        } else if (log >= S && log < S + m_map_blocks) {
            phys[d] = m_map_blk_p[d][log - S];
            dbgprintf("map blk = %d, translated_block_nums = %d\n", static_cast<int>(log), static_cast<int>(phys[d]));
        } else {
            phys[d] = log;
            for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i) {
                if (m_bad_list_p[d][i].block != log) continue;
                phys[d] = m_bad_list_p[d][i].second;
                dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", d, static_cast<int>(log),
                          static_cast<int>(phys[d]));
                break;
            }
        }
    }
}

void BBMgr_ADI_HiFFS::SetSpareAreaValues(unsigned char* page, unsigned char* spare) {
    for (int i = 0; i < 8; ++i) spare[i] = 0xFF;
    AdiSectorEcc(page, m_dev_word_size, spare + 8);
    unsigned char e[3];
    ECC_SpareGen(spare + 2, e);
    spare[11] = e[0];
    spare[12] = e[1];
    spare[13] = 0xFF;
    spare[14] = e[2];
    spare[15] = 0xFF;
}

void BBMgr_ADI_HiFFS::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                  ImagePageInfo& image) {
    if (block < m_user_blocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    const unsigned long k = block - m_user_blocks;
    if (k >= m_map_blocks) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
        return;
    }
    if (static_cast<uint64_t>(page) * hiffs::kSlotsPerPage >= m_reserve) {
        mode = DATA_MODE_COMMON;
        for (int d = 0; d < kDuts; ++d) data[d] = m_blank_p;
        return;
    }
    const uint32_t seq = static_cast<uint32_t>(page + k * m_map_pages);
    dbgprintf("map blk = %d, dwSequence = %d\n", static_cast<int>(block), static_cast<int>(seq));
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* p = m_page_p[d];
        std::memset(p, 0xFF, m_page_bytes);
        hiffs::HiffsMapPageWrite(p, seq, static_cast<uint32_t>(page), m_reserve_map_p[d], m_reserve);
        SetSpareAreaValues(p, p + m_main_bytes);
        if (m_dev_word_size == 2 && !m_api_p->OptionQuery(8)) SwapEndianBuff(p, m_page_bytes, 2);
        data[d] = p;
    }
}

BB_SCHEME_FILE("BBMgr_HiFFS_ADI", "ADI With HiFFS System", 163, BBMgr_ADI_HiFFS::Construct);
