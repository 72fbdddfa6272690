// "File System style": the image stays in place, each bad block is replaced by a block of a
// reserved area at the device end, and the table of (bad block, replacement) pairs goes into
// page 0 of block 0 behind the image's first 8 bytes, where the target's file system reads it.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char* const kFile = "BBMgr_FS";
}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    explicit BBMgrFS(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(0),
          m_map_page_size(0),
          m_map_page_p{},
          m_page0_p{},
          m_built{false, false, false, false} {}

    ~BBMgrFS() override {
        dbgprintf("BBMgrFS: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            m_api_p->MemFree(m_map_page_p[d]);
            m_api_p->MemFree(m_page0_p[d]);
            m_map_page_p[d] = m_page0_p[d] = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrFS>(p); }

    void Initialize() override {
        m_api_p->Post2EvtLog("No image page get.\n");
        m_usRBABlkAmount = m_blk_bad_max;
        m_map_page_size = m_page_bytes;
        BadBlockMgr::Initialize();
        for (int d = 0; d < kDuts; ++d) {
            if (m_map_page_p[d] == nullptr) {
                m_map_page_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_map_page_size));
                if (m_map_page_p[d] == nullptr) Fail(553, __LINE__, kFile, "Allocation of FS map Failed.");
                std::memset(m_map_page_p[d], 0xFF, m_map_page_size);
            }
            if (m_page0_p[d] == nullptr) {
                m_page0_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_map_page_size));
                if (m_page0_p[d] == nullptr) Fail(553, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
            }
            m_built[d] = false;
        }
        // The table lives in block 0: that block alone must be good, whatever the job says.
        m_req_good_start = 0;
        m_req_good_num = 1;
        for (uint32_t& n : m_usBadBlkFound) n = 0;
        // A reserve larger than the device would make its start wrap below block 0.
        m_usRBAStartNo = m_usRBABlkAmount <= m_dev_blocks ? m_dev_blocks - m_usRBABlkAmount : 0xFFFFFFFFu;
        char line[96];
        std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                      static_cast<int>(m_usRBABlkAmount));
        m_api_p->Post2EvtLog(line);
        m_api_p->Post2EvtLog("m_usUBAStartNo=0");
        if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, kFile, "Image blks exceed device blks");
        if (m_dev_blocks == 0) Fail(553, __LINE__, kFile, "UBA area exceeds device size.");
        if (m_usRBABlkAmount > m_dev_blocks) Fail(553, __LINE__, kFile, "RBA area exceeds device size.");
        if (m_usRBAStartNo == 0) Fail(553, __LINE__, kFile, "UBA start block is in RBA area.");
        const unsigned long max = static_cast<unsigned long>(m_map_page_size) * (m_dev_blocks - m_usRBABlkAmount) *
                                  m_pages_per_blk;
        std::snprintf(line, sizeof line, "Max user data size = %d bytes", static_cast<int>(max));
        m_api_p->Post2EvtLog(line);
        UserDataSizeCheck(max);
    }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        for (int d = 0; d < kDuts; ++d) {
            // A socket without a table has no replacements: it is left out, never programmed
            // at the logical number over a bad block.
            if (!m_built[d]) {
                phys[d] = 0xFFFFFFFFul;
                continue;
            }
            phys[d] = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
            for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
                if (m_bad_list_p[d][j].block == logical) {
                    phys[d] = m_bad_list_p[d][j].second;
                    break;
                }
        }
    }

    unsigned long NumBlocksProgGet() override {
        return m_img_blocks < m_dev_blocks - m_usRBABlkAmount ? m_img_blocks : m_dev_blocks - m_usRBABlkAmount;
    }
    unsigned long NumBlocksReadGet() override { return BBMgrFS::NumBlocksProgGet(); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        if (block != 0 || page != 0) return;
        const unsigned char* img = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            if (!m_built[d]) {
                data[d] = nullptr;
                continue;
            }
            std::memcpy(m_page0_p[d], img, m_map_page_size);
            std::memcpy(m_page0_p[d] + 8, m_map_page_p[d] + 8, m_map_page_size - 8);
            data[d] = m_page0_p[d];
        }
    }

    void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data, ImagePageInfo& image) override {
        BadBlockMgr::PageDataGetRead(block, page, data, image);
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return BMPBufferGenerate();
    }

    bool BMPBufferGenerate() {
        bool stop = false;
        const uint32_t capacity = m_map_page_size > 8 ? (m_map_page_size - 8) / 4 : 0;
        const bool highFirst = m_dev_word_size == 2 && !m_api_p->OptionQuery(8);
        char line[112];
        for (int d = 0; d < kDuts; ++d) {
            m_built[d] = false;
            const uint32_t n = m_usBadBlkFound[d];
            BadBlkTable* list = m_bad_list_p[d];
            auto fail = [&](const char* text) {
                m_api_p->Post2EvtLog(text);
                if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
            };
            if (n > m_usRBABlkAmount) {
                std::snprintf(line, sizeof line,
                              "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                              static_cast<int>(n), d + 1);
                fail(line);
                continue;
            }
            bool zero = false;
            for (uint32_t j = 0; j < n; ++j) zero = zero || list[j].block == 0;
            if (zero) {
                // The table's own block is bad: a table laid elsewhere is one the target never
                // finds, so the socket fails and gets none.
                std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", d + 1);
                fail(line);
                continue;
            }
            uint32_t c = 0;
            bool fits = n <= capacity;
            for (uint32_t j = 0; j < n && fits; ++j) {
                const uint32_t e = m_usRBAStartNo + j;
                for (uint32_t k = 0; k < n; ++k)
                    if (list[k].block == e + c) ++c;
                list[j].second = e + c;
                fits = e + c < m_dev_blocks;
            }
            if (!fits) {
                // Bad reserve blocks pushed a replacement past the device, or the table would
                // pass the end of its page.
                std::snprintf(line, sizeof line,
                              "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                              static_cast<int>(n + c), d + 1);
                fail(line);
                continue;
            }
            unsigned char* t = m_map_page_p[d];
            std::memset(t + 8, 0xFF, m_map_page_size - 8);
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t v[2] = {list[j].block, list[j].second};
                for (int w = 0; w < 2; ++w) {
                    unsigned char* at = t + 8 + 4 * j + 2 * w;
                    const unsigned char lo = static_cast<unsigned char>(v[w]), hi = static_cast<unsigned char>(v[w] >> 8);
                    at[0] = highFirst ? hi : lo;
                    at[1] = highFirst ? lo : hi;
                }
            }
            m_built[d] = true;
        }
        return stop;
    }

private:
    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_map_page_size;
    unsigned char* m_map_page_p[kDuts];
    unsigned char* m_page0_p[kDuts];
    // The socket's replacements and table are those of the last scan; a socket the scheme
    // failed has neither and is left out.
    bool m_built[kDuts];
};

BB_SCHEME_FILE("BBMgr_FS", "File System style", 11, BBMgrFS::Construct);
