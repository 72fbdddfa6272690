// The multiple-style partition scheme for a U-Boot target with two styles (a boot area whose
// blocks keep their place, at least one good block in every group, and skipping partitions
// after it) and the flash bad-block table in two reserved blocks at the top of the device,
// written with the 4-bit BCH parity the target's loader checks and read back at power-up.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_MBBS_MPF.h"
#include "bbm/schemes/multipartition/FlashBbt.h"
#include "ecc/Bch4m13.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_MBBS_MPF_BCH4";
constexpr uint32_t kSector = 512;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSigAt = 56;      // logical spare offsets
constexpr uint32_t kVersionAt = 60;
}  // namespace

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_MBBS_MPF {
public:
    explicit BBMgr_MBBS_MPF_BCH4(BBMGR_CTOR_PARAMS);
    ~BBMgr_MBBS_MPF_BCH4() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_MBBS_MPF_BCH4>(p); }

    void Initialize() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    unsigned short* GetSpecialBBmark() override { return nullptr; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    bool BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, unsigned short** words) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_bbt_reserved); }
    bool BB_GetBadBlockInfo(unsigned char* info) override;

    void ConvertLogicPageToPhysicalPage(unsigned char* physical, const unsigned char* logical);
    void ConvertPhysicalPageToLogicPage(unsigned char* logical, const unsigned char* physical);

private:
    void CreateBBT();
    void MapBlocks_BBT(int d, uint32_t reserved);
    bool MapGroups(int d, uint32_t first, uint32_t last);
    // Whether the table page's sectors carry their parity.
    bool ParityHolds(const unsigned char* logical) const;

    uint32_t m_bbt_location = 0;
    uint32_t m_bbt_reserved = 4;
    uint32_t m_uboot_group = 3;
    uint32_t m_init_version = 0;
    uint8_t m_reset_version = 0;
    uint8_t m_BBTExist = 0;
    unsigned char* m_logic_page_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    unsigned char* m_phys_page_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    // Per DUT: the physical block of the main copy and of the mirror; none when not placed.
    uint32_t m_copy_block[kDuts][2] = {};
};

BBMgr_MBBS_MPF_BCH4::BBMgr_MBBS_MPF_BCH4(BBMGR_CTOR_PARAMS) : BBMgr_MBBS_MPF(BBMGR_CTOR_ARGS) {
    m_file_p = kFile;
    m_dtor_text_p = "BBMgr_MBBS_MPF_BCH4: dtor\n";
    for (auto& c : m_copy_block) c[0] = c[1] = kUnused;
}

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    for (int d = 0; d < kDuts; ++d) {
        if (m_logic_page_p[d] != nullptr) m_api_p->MemFree(m_logic_page_p[d]);
        if (m_phys_page_p[d] != nullptr) m_api_p->MemFree(m_phys_page_p[d]);
        m_logic_page_p[d] = m_phys_page_p[d] = nullptr;
    }
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    if (m_main_bytes != kMainBytes) {
        Fail(553, __LINE__, kFile, "This BBM only support large page device.");
        return;
    }
    if (!FLASH_BBT::Fits(m_dev_blocks, m_main_bytes)) {
        Fail(553, __LINE__, kFile, "BBTable format is wrong.");
        return;
    }
    ReadMbbsPartitions(kFile, true);
    unsigned long v = 0;
    m_bbs_last[0] = 0;
    if (m_api_p->SFValueGet("ALG_MBBS: BBS 0 partition", &v)) m_bbs_last[0] = static_cast<uint32_t>(v);
    m_bbs_last[1] = m_bbs_last[0];  // no pair style here
    m_api_p->BlockFlagsCommit();
    dbgprintf("BBS %d End block 0x%X\n", 0, static_cast<unsigned>(m_bbs_last[0]));
    m_uboot_group = 3;
    if (m_api_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &v)) m_uboot_group = static_cast<uint32_t>(v);
    const uint32_t bp = m_bbs_last[0];
    if (bp < static_cast<uint32_t>(kParts) && IsPartitionUsed(bp) &&
        (m_uboot_group == 0 || m_part_length[bp] % m_uboot_group != 0)) {
        Fail(553, __LINE__, kFile, "U-Boot Size must be multiple of Blocks Group.");
        return;
    }
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_uboot_group));
    m_init_version = 0;
    m_reset_version = 0;
    if (m_api_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &v)) {
        m_init_version = static_cast<uint32_t>(v);
        m_reset_version = v != 0 ? 1 : 0;
    }
    FlagGaps();

    m_bbt_location = m_dev_blocks - 1;
    m_bbt_reserved = 4;
    if (m_api_p->SFValueGet("BB-Table location", &v)) m_bbt_location = static_cast<uint32_t>(v);
    if (m_api_p->SFValueGet("BB-Table reserved block number", &v)) m_bbt_reserved = static_cast<uint32_t>(v);
    dbgprintf("BB-Table location %d\n", static_cast<int>(m_bbt_location));
    dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(m_bbt_reserved));
    if (m_bbt_location >= m_dev_blocks || m_bbt_reserved - 1 > m_bbt_location || m_bbt_reserved < 2) {
        Fail(553, __LINE__, kFile, "BB-Table location or reserved block number error.");
        return;
    }
    for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t b = m_dev_blocks - 1 - j;
        if (m_api_p->BlockSelectedGet(1, b)) {
            char text[96];
            std::snprintf(text, sizeof text, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          static_cast<int>(m_dev_blocks - j));
            m_api_p->Post2EvtLog(text);
        }
        m_api_p->BlockFlagSet(1, b, 1);
    }
    m_api_p->BlockFlagsCommit();
    AllocFlags(kFile);
    for (int d = 0; d < kDuts; ++d) {
        for (unsigned char** p : {&m_logic_page_p[d], &m_phys_page_p[d]}) {
            if (*p != nullptr) continue;
            *p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
            if (*p == nullptr) {
                Fail(553, __LINE__, kFile, "Not enough memory for the BB-Table pages");
                return;
            }
            std::memset(*p, 0xFF, m_page_bytes);
        }
    }
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(unsigned char* physical, const unsigned char* logical) {
    if (physical == nullptr || logical == nullptr) {
        Fail(553, __LINE__, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
        return;
    }
    const uint32_t n = m_main_bytes / kSector;
    const unsigned char* spare = logical + m_main_bytes;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(physical + (kSector + kBch4m13ParityBytes) * i, logical + kSector * i, kSector);
        std::memcpy(physical + (kSector + kBch4m13ParityBytes) * i + kSector, spare + kBch4m13ParityBytes * i,
                    kBch4m13ParityBytes);
    }
    const uint32_t rest = n * kBch4m13ParityBytes;
    std::memcpy(physical + (kSector + kBch4m13ParityBytes) * n, spare + rest, m_spare_bytes - rest);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(unsigned char* logical, const unsigned char* physical) {
    if (physical == nullptr || logical == nullptr) {
        Fail(553, __LINE__, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
        return;
    }
    const uint32_t n = m_main_bytes / kSector;
    unsigned char* spare = logical + m_main_bytes;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(logical + kSector * i, physical + (kSector + kBch4m13ParityBytes) * i, kSector);
        std::memcpy(spare + kBch4m13ParityBytes * i, physical + (kSector + kBch4m13ParityBytes) * i + kSector,
                    kBch4m13ParityBytes);
    }
    const uint32_t rest = n * kBch4m13ParityBytes;
    std::memcpy(spare + rest, physical + (kSector + kBch4m13ParityBytes) * n, m_spare_bytes - rest);
}

bool BBMgr_MBBS_MPF_BCH4::ParityHolds(const unsigned char* logical) const {
    for (uint32_t i = 0; i < m_main_bytes / kSector; ++i)
        if (!BCH_4bits_m13_Check(logical + kSector * i, kSector, logical + m_main_bytes + kBch4m13ParityBytes * i))
            return false;
    return true;
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                      ImagePageInfo& image) {
    const bool table = block + 2 >= m_dev_blocks && block < m_dev_blocks;
    if (!table) {
        BBMgr_MBBS_MPF::PageDataGet(block, page, mode, data, image);
        return;
    }
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const uint32_t j = static_cast<uint32_t>(m_dev_blocks - 1 - block);  // 0 main, 1 mirror
    if (page != 0) {  // only page 0 of a table block is programmed
        for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        // A copy the reserved range had no block for is not written on that socket.
        if (m_copy_block[d][j] == kUnused || m_logic_page_p[d] == nullptr) {
            data[d] = nullptr;
            continue;
        }
        unsigned char* logical = m_logic_page_p[d];
        std::memcpy(logical + m_main_bytes + kSigAt, FLASH_BBT::m_sTableMagic[j], FLASH_BBT::kMagicBytes);
        for (uint32_t i = 0; i < m_main_bytes / kSector; ++i)
            BCH_4bits_m13(logical + kSector * i, kSector, logical + m_main_bytes + kBch4m13ParityBytes * i);
        ConvertLogicPageToPhysicalPage(m_phys_page_p[d], logical);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(m_phys_page_p[d], 0, m_phys_page_p[d], 16);
        data[d] = m_phys_page_p[d];
    }
}

bool BBMgr_MBBS_MPF_BCH4::MapGroups(int d, uint32_t first, uint32_t last) {
    const uint32_t G = m_uboot_group;
    for (uint32_t p = first; p <= last && p < static_cast<uint32_t>(kParts); ++p) {
        if (!IsPartitionUsed(p)) continue;
        for (uint64_t g = m_part_start[p]; g <= m_part_end[p]; g += G) {
            bool good = false;
            for (uint64_t b = g; G != 0 && b < g + G && b < m_dev_blocks; ++b) {
                const bool bad = m_bad_flag_p[d][b] != 0;
                m_block_map_p[d][b] = bad ? kUnused : static_cast<uint32_t>(b);
                good = good || !bad;
            }
            if (!good) {
                PartFail(d, p);
                return false;
            }
        }
    }
    return true;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(int d, uint32_t reserved) {
    m_copy_block[d][0] = m_copy_block[d][1] = kUnused;
    uint32_t placed = 0;
    for (uint32_t i = 0; i < reserved && placed < 2; ++i) {
        const uint32_t cand = m_bbt_location - i;
        if (m_bad_flag_p[d][cand] != 0) continue;
        m_copy_block[d][placed] = cand;
        m_block_map_p[d][m_dev_blocks - 1 - placed] = cand;
        ++placed;
    }
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    if (placed == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Not enough blocks to store BBTable on SKT %d \n", skt);
        m_api_p->Post2EvtLog(text);
        m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
        return;
    }
    // Only the two table blocks give way to the table: another logical block that the
    // partitions laid on a copy's block would be overwritten on this socket.
    if (placed == 1) m_block_map_p[d][m_dev_blocks - 2] = kUnused;
    for (uint32_t b = 0; b + 2 < m_dev_blocks; ++b) {
        const uint32_t phys = m_block_map_p[d][b];
        if (phys == kUnused || (phys != m_copy_block[d][0] && phys != m_copy_block[d][1])) continue;
        if (!m_api_p->BlockSelectedGet(1, b)) continue;
        char text[96];
        std::snprintf(text, sizeof text, "BB-Table block %d is also taken by image block %d on SKT %d \n",
                      static_cast<int>(phys), static_cast<int>(b), skt);
        m_api_p->Post2EvtLog(text);
        m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
        return;
    }
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* logical = m_logic_page_p[d];
        if (logical == nullptr) continue;
        unsigned char& version = logical[m_main_bytes + kVersionAt];
        version = static_cast<unsigned char>(version + 1);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", d, version);
        if ((m_BBTExist & (1u << d)) == 0) {
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", d);
            for (uint32_t b = 0; b < m_dev_blocks; ++b)
                if (m_bad_flag_p[d][b] != 0) FLASH_BBT::MarkBad(logical, m_main_bytes, b);
        }
        if (m_reset_version != 0) version = static_cast<unsigned char>(m_init_version);
    }
}

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int d = 0; d < kDuts; ++d) {
        if (m_block_map_p[d] == nullptr || m_bad_flag_p[d] == nullptr) {
            Fail(32, __LINE__, kFile, "not intialized");
            return true;
        }
        ResetDut(d);
        MapGroups(d, 0, m_bbs_last[0]);
        MapBlocks_Branch3(d, m_bbs_last[0] + 1);
        MapBlocks_BBT(d, m_bbt_reserved);
    }
    CreateBBT();
    return false;
}

bool BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    m_BBTExist = 0xF0;
    for (int d = 0; d < kDuts; ++d) {
        if (m_api_p->SocketActiveGet(static_cast<uint16_t>(4 - d)) != 1) m_BBTExist = static_cast<uint8_t>(m_BBTExist | (1u << d));
        if (m_logic_page_p[d] != nullptr) std::memset(m_logic_page_p[d], 0xFF, m_page_bytes);
        if (m_phys_page_p[d] != nullptr) std::memset(m_phys_page_p[d], 0xFF, m_page_bytes);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return true;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& block, int& page) {
    block = static_cast<int>(m_bbt_location) - i;
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int, unsigned short** words) {
    for (int d = 0; d < kDuts; ++d) {
        if ((m_BBTExist & (1u << d)) != 0 || words == nullptr || words[d] == nullptr) continue;
        if (m_logic_page_p[d] == nullptr || m_phys_page_p[d] == nullptr) continue;
        // The engine hands each bus word as a value: on an 8-bit device its low byte is the
        // data byte; a 16-bit word's bytes are taken in the target's order, high byte first.
        unsigned char* phys = m_phys_page_p[d];
        for (uint32_t k = 0; k < m_page_words; ++k) {
            const unsigned short w = words[d][k];
            if (m_dev_word_size == 1) {
                phys[k] = static_cast<unsigned char>(w & 0xFF);
            } else {
                phys[2 * k] = static_cast<unsigned char>(w >> 8);
                phys[2 * k + 1] = static_cast<unsigned char>(w & 0xFF);
            }
        }
        unsigned char* logical = m_logic_page_p[d];
        ConvertPhysicalPageToLogicPage(logical, m_phys_page_p[d]);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(logical, 0, logical, 16);
        const unsigned char* sig = logical + m_main_bytes + kSigAt;
        const bool signed_ = std::memcmp(sig, FLASH_BBT::m_sTableMagic[0], FLASH_BBT::kMagicBytes) == 0 ||
                             std::memcmp(sig, FLASH_BBT::m_sTableMagic[1], FLASH_BBT::kMagicBytes) == 0;
        // A signed page whose sectors fail their parity would hand on corrupted bad-block
        // pairs: it is passed over, and the next copy from the top is tried.
        if (!signed_ || !ParityHolds(logical)) {
            std::memset(logical, 0xFF, m_page_bytes);
            continue;
        }
        m_BBTExist = static_cast<uint8_t>(m_BBTExist | (1u << d));
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", d);
    }
    return (m_BBTExist & 0x0F) != 0x0F ? 1 : 0;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(unsigned char* info) {
    if ((m_BBTExist & 0x0F) != 0x0F || info == nullptr) return false;
    for (int d = 0; d < kDuts; ++d) {
        if (m_api_p->SocketActiveGet(static_cast<uint16_t>(4 - d)) != 1 || m_logic_page_p[d] == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) {
            const auto bit = static_cast<unsigned char>(1u << d);
            info[b] = static_cast<unsigned char>(FLASH_BBT::IsBad(m_logic_page_p[d], b) ? (info[b] | bit) : (info[b] & ~bit));
        }
    }
    return true;
}

BB_SCHEME_FILE("BBMgr_MBBS_MPF_BCH4", "Multi bad block scheme multi partition style", 249, BBMgr_MBBS_MPF_BCH4::Construct);
