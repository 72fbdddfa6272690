// Plain skipping with two copies of a bad-block table (BBT0, BBT1) in the two highest good
// blocks of each socket: a header page and a page with two bits per block, each 256 bytes
// of their main areas guarded by a 16-bit parity code in the spare area.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_SG_BBT";
constexpr uint32_t kMainWords = 2048;
constexpr uint32_t kWorkBytesMin = 33792;  // 4 sockets x 4 pages x 2112 bytes
constexpr uint32_t kHeaderZeros = 31;
constexpr uint32_t kTableBlocks = 2;
constexpr uint32_t kChunk = 256;  // main bytes per parity code
}  // namespace

class BBMgr_SG_BBT : public BBMgr_Skip {
public:
    BBMgr_SG_BBT(BBMGR_CTOR_PARAMS)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_MainBytes(m_dev_word_size * m_main_words),
          m_SpareBytes(m_dev_word_size * m_spare_words),
          m_PageBytes(m_dev_word_size * (m_main_words + m_spare_words)) {
        m_bb_mark_offset = 48;
        if (m_main_words != kMainWords) Fail(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SG_BBT>(p); }

    ~BBMgr_SG_BBT() override {
        dbgprintf("BBMgr_SG_BBT: dtor\n");
        for (auto*& t : m_BlockTable_p) {
            if (t != nullptr) m_api_p->MemFree(t);
            t = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        for (auto*& t : m_BlockTable_p) {
            if (t != nullptr) continue;
            t = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4));
            if (t == nullptr) {
                Fail(553, __LINE__, kFile, "Out of host memory");
                return;
            }
            std::memset(t, 0xFF, std::size_t{m_dev_blocks} * 4);
        }
        if (m_dev_blocks >= kTableBlocks) {
            // The blocks between the image's room and the tables have no physical block.
            for (uint32_t b = ImageBlocks(); b + kTableBlocks < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
            m_api_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
            m_api_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
            m_api_p->BlockFlagsCommit();
        }
        const uint32_t size = m_api_p->WorkBufSet(reinterpret_cast<void**>(&m_WorkSpace_p));
        if (size < kWorkBytesMin || size < 16 * m_PageBytes || m_WorkSpace_p == nullptr) {
            Fail(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
            return;
        }
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_WorkSpace_p == nullptr) return;
        for (int d = 0; d < kDuts; ++d)
            for (uint32_t k = 0; k < 4; ++k) {
                unsigned char* p = Page(d, k);
                std::memset(p, 0xFF, m_PageBytes);
                // The header's fixed zeros; the map page starts with every block good.
                if (k % 2 == 0) std::memset(p, 0x00, kHeaderZeros);
            }
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        for (auto* t : m_BlockTable_p) std::memset(t, 0xFF, std::size_t{m_dev_blocks} * 4);
        unsigned long out[kDuts];
        for (uint32_t k = 0; k < ImageBlocks(); ++k) {
            BBMgr_Skip::BlockNumTranslate(k, out, 0);
            for (int d = 0; d < kDuts; ++d) m_BlockTable_p[d][k] = static_cast<uint32_t>(out[d]);
        }
        if (m_dev_blocks > 1)
            for (uint32_t j : {m_dev_blocks - 1, m_dev_blocks - 2})
                for (int d = 0; d < kDuts; ++d) m_BlockTable_p[d][j] = Downwards(d, j);
        for (int d = 0; d < kDuts; ++d) {
            for (uint32_t copy = 0; copy < 2; ++copy) {
                unsigned char* h = Page(d, 2 * copy);
                std::memcpy(h, "BBT", 3);
                std::memset(h + 3, 0x00, 5);
                Put32(h + 8, copy);
                Put32(h + 12, 0x200);
                Put32(h + 16, m_bad_listed[d]);
                std::memset(h + 20, 0x00, kHeaderZeros - 20);
                unsigned char* map = Page(d, 2 * copy + 1);
                for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
                    const uint32_t b = m_bad_list_p[d][i].block;
                    if (b / 4 < m_MainBytes) map[b / 4] = static_cast<unsigned char>(map[b / 4] & ~(3u << (2 * (b % 4))));
                }
            }
            for (uint32_t k = 0; k < 4; ++k) {
                unsigned char* p = Page(d, k);
                uint16_t codes[kMainWords * 2 / kChunk];
                NAND_m_Ecc1Calculate(p, codes, m_MainBytes);
                for (uint32_t m = 0; m < m_MainBytes / kChunk && 2 * m + 1 < m_SpareBytes; ++m) {
                    p[m_MainBytes + 2 * m] = static_cast<unsigned char>(codes[m] & 0xFF);
                    p[m_MainBytes + 2 * m + 1] = static_cast<unsigned char>(codes[m] >> 8);
                }
            }
        }
        return false;
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        for (int d = 0; d < kDuts; ++d)
            phys[d] = logical < m_dev_blocks && m_BlockTable_p[d] != nullptr ? m_BlockTable_p[d][logical] : 0xFFFFFFFFul;
    }

    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block + kTableBlocks < m_dev_blocks || page > 1 || m_WorkSpace_p == nullptr) {
            BadBlockMgr::PageDataGet(block, page, mode, data, image);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        const uint32_t k = block + 1 == m_dev_blocks ? static_cast<uint32_t>(page) : static_cast<uint32_t>(page) + 2;
        for (int d = 0; d < kDuts; ++d) data[d] = Page(d, k);
    }

private:
    // The image's room: the highest two good blocks of a socket with the most bad blocks
    // allowed stay free for the tables.
    uint32_t ImageBlocks() const {
        const uint64_t taken = uint64_t{m_blk_bad_max} + kTableBlocks;
        return taken < m_dev_blocks ? static_cast<uint32_t>(m_dev_blocks - taken) : 0;
    }

    uint32_t Downwards(int d, uint32_t v) const {
        return skipfamily::FromDeviceEnd(m_bad_list_p[d], m_bad_listed[d], m_dev_blocks, v);
    }

    unsigned char* Page(int d, uint32_t k) const { return m_WorkSpace_p + (static_cast<std::size_t>(d) * 4 + k) * m_PageBytes; }

    static void Put32(unsigned char* p, uint32_t v) {
        for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
    }

    uint32_t m_MainBytes;
    uint32_t m_SpareBytes;
    uint32_t m_PageBytes;
    uint32_t* m_BlockTable_p[kDuts] = {};
    unsigned char* m_WorkSpace_p = nullptr;
};

BB_SCHEME_FILE("BBMgr_Skip_SG_BBT", "Skip_SG_BBT", 227, BBMgr_SG_BBT::Construct);
