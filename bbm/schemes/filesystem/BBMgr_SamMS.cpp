// "Samsung Windows CE style": the image shifted by one page, a bad-block table per socket (the
// BFFI table) in the last good block of the device, and each bad block replaced by a block
// taken from below that table block downwards. The image's first page becomes page 0 of the
// table block; pages 1 on hold the table, whose full pages carry the image's first spare
// area and the code of their first sector in their own spare area.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char* const kFile = "BBMgr_SamMS";
}  // namespace

class BBMgr_SamMS : public BadBlockMgr {
public:
    explicit BBMgr_SamMS(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_bffi{},
          m_image_page0_p(nullptr),
          m_next_page_p(nullptr),
          m_page0_spare_p(nullptr),
          m_bffi_size(0),
          m_built{false, false, false, false} {}

    ~BBMgr_SamMS() override {
        dbgprintf("BBMgr_SamMS: dtor\n");
        for (Bffi& r : m_bffi) {
            if (r.bffi_p != nullptr) m_api_p->MemFree(r.bffi_p);
            r.bffi_p = nullptr;
        }
        for (unsigned char** p : {&m_image_page0_p, &m_next_page_p, &m_page0_spare_p}) {
            if (*p != nullptr) m_api_p->MemFree(*p);
            *p = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SamMS>(p); }

    void Initialize() override {
        m_image_page0_p = Alloc(m_image_page0_p, m_page_bytes);
        m_next_page_p = Alloc(m_next_page_p, m_page_bytes);
        m_page0_spare_p = Alloc(m_page0_spare_p, m_spare_bytes);
        // An image without a first page reads as an empty one.
        std::memset(m_image_page0_p, 0xFF, m_page_bytes);
        unsigned char* to = m_image_page0_p;
        m_api_p->ImageBufGet(0, &to, m_page_bytes);
        if (to != m_image_page0_p) std::memcpy(m_image_page0_p, to, m_page_bytes);
        std::memcpy(m_page0_spare_p, m_image_page0_p + m_main_bytes, m_spare_bytes);
        // The table takes every page of its block but the first.
        const uint64_t size = static_cast<uint64_t>(m_page_bytes) * (m_pages_per_blk > 0 ? m_pages_per_blk - 1 : 0);
        if (size == 0 || size > 0xFFFFFFFFu) Fail(553, __LINE__, kFile, "BFFI table exceeds its block.");
        m_bffi_size = static_cast<uint32_t>(size);
        for (Bffi& r : m_bffi) r.bffi_p = Alloc(r.bffi_p, m_bffi_size);
        // The count and one entry per device block must fit the table block's pages.
        if (m_dev_blocks == 0 || m_main_bytes < 4 ||
            EntryOffset(m_dev_blocks - 1) + 2 > static_cast<uint64_t>(m_bffi_size))
            Fail(553, __LINE__, kFile, "BFFI table exceeds its block.");
        BadBlockMgr::Initialize();
        for (bool& b : m_built) b = false;
    }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        for (int d = 0; d < kDuts; ++d) {
            // A socket without a table has no replacements: it is left out, never programmed
            // at the logical number over a bad block.
            if (!m_built[d]) {
                phys[d] = 0xFFFFFFFFul;
                continue;
            }
            if (logical == TableLogical()) {
                phys[d] = m_bffi[d].bffi_block;
                continue;
            }
            if (logical >= m_dev_blocks) {
                phys[d] = 0xFFFFFFFFul;
                continue;
            }
            const unsigned char* e = GetPointerToBlockInBBFI(m_bffi[d].bffi_p, static_cast<uint32_t>(logical));
            const uint32_t v = static_cast<uint32_t>(e[0] | e[1] << 8);
            phys[d] = v == 0xFFFF ? logical : v;
        }
    }

    unsigned long NumBlocksProgGet() override {
        const unsigned long user = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
        return m_img_blocks < user ? m_img_blocks : user;
    }
    unsigned long NumBlocksReadGet() override { return BBMgr_SamMS::NumBlocksProgGet(); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        mode = DATA_MODE_COMMON;
        if (block == TableLogical()) {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < kDuts; ++d) {
                if (!m_built[d]) {
                    data[d] = nullptr;
                    continue;
                }
                if (page == 0) {
                    data[d] = m_image_page0_p;
                    continue;
                }
                if (page >= m_pages_per_blk) Fail(553, __LINE__, kFile, "Bad pBFFI");
                data[d] = m_bffi[d].bffi_p + (page - 1) * m_page_bytes;
            }
            return;
        }
        if (page + 1 < m_pages_per_blk) {
            BadBlockMgr::PageDataGet(block, page + 1, mode, data, image);
            return;
        }
        if (block == static_cast<unsigned long>(image.first_block) + image.num_blocks - 1) {
            // The next block's first page lies past this stretch of the image: read it
            // directly. A page past the whole image is an empty one.
            std::memset(m_next_page_p, 0xFF, m_page_bytes);
            unsigned char* to = m_next_page_p;
            const uint64_t at = static_cast<uint64_t>(block + 1) * m_pages_per_blk * m_page_bytes;
            if (at <= 0xFFFFFFFFu) m_api_p->ImageBufGet(static_cast<uint32_t>(at), &to, m_page_bytes);
            if (to != m_next_page_p) std::memcpy(m_next_page_p, to, m_page_bytes);
            for (int d = 0; d < kDuts; ++d) data[d] = m_next_page_p;
            return;
        }
        BadBlockMgr::PageDataGet(block + 1, 0, mode, data, image);
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        const uint32_t perPage = m_main_bytes / 2;
        for (int d = 0; d < kDuts; ++d) {
            Bffi& r = m_bffi[d];
            unsigned char* t = r.bffi_p;
            r.bffi_block = r.used_count = r.first_replacement = 0;
            m_built[d] = false;
            std::memset(t, 0xFF, m_bffi_size);
            // The table block: the last good block from the top, searched no lower than
            // D - 2 - B (nor below block 0 under a limit as large as the device).
            uint32_t table = m_dev_blocks - 1, used = 0;
            while (Listed(d, table) && table > 0 && static_cast<uint64_t>(table) + 2 + m_blk_bad_max > m_dev_blocks) {
                ++used;
                --table;
            }
            r.bffi_block = table;
            r.used_count = used;
            if (used >= m_blk_bad_max) {
                stop = FailSocket(d) || stop;
                continue;
            }
            r.first_replacement = table - 1;
            uint16_t m = static_cast<uint16_t>(table - 1);
            for (uint32_t l = 0; l < m_dev_blocks; ++l) {
                if (Listed(d, l)) {
                    ++used;
                    while (Listed(d, m) && used <= m_blk_bad_max) {
                        --m;
                        ++used;
                    }
                    unsigned char* e = GetPointerToBlockInBBFI(t, l);
                    e[0] = static_cast<unsigned char>(m);
                    e[1] = static_cast<unsigned char>(m >> 8);
                    --m;
                }
                // The page step: a table page whose main area is full gets the image's
                // first spare area and the code of its first sector in its spare area.
                if ((l + 2) % perPage == 0) {
                    unsigned char* spare = t + EntryOffset(l) + 2;
                    std::memcpy(spare, m_page0_spare_p, m_spare_bytes);
                    SectorCode(spare);
                }
            }
            r.used_count = used;
            t[0] = static_cast<unsigned char>(used);
            t[1] = static_cast<unsigned char>(used >> 8);
            // The count sits in the first table page, whose code was taken before the count
            // was known: the code must describe the page as it is programmed.
            if (m_dev_blocks + 1 >= perPage) SectorCode(t + m_main_bytes);
            if (used >= m_blk_bad_max) {
                stop = FailSocket(d) || stop;
                continue;
            }
            m_built[d] = true;
        }
        return stop;
    }

    // The address of block l's entry in a table: the count and the entries fill the main area
    // of each table page, two bytes per entry, and each page's spare area follows its main
    // area.
    unsigned char* GetPointerToBlockInBBFI(unsigned char* table, uint32_t l) const {
        return table + EntryOffset(l);
    }

private:
    struct Bffi {
        uint32_t bffi_block;
        uint32_t used_count;
        uint32_t first_replacement;
        unsigned char* bffi_p;
    };

    unsigned long TableLogical() const {
        return m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max - 1 : 0xFFFFFFFFul;
    }

    // Entries per table page are the page's main bytes over two: on a 16-bit bus that is
    // one entry per bus word, and on an 8-bit bus the entries stay in the main area too.
    uint64_t EntryOffset(uint32_t l) const {
        const uint64_t k = (static_cast<uint64_t>(l) + 1) / (m_main_bytes / 2);
        return 2 + 2 * static_cast<uint64_t>(l) + k * m_spare_bytes;
    }

    // The code of the first sector of the table page whose spare area starts at `spare`, at
    // spare bytes 8-10.
    void SectorCode(unsigned char* spare) {
        make_ecc_512(spare - m_main_bytes);
        if (m_spare_bytes >= 11) std::memcpy(spare + 8, ecc_gen, 3);
    }

    bool Listed(int d, uint32_t block) const {
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block == block) return true;
        return false;
    }

    bool FailSocket(int d) {
        char line[64];
        std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d",
                      static_cast<int>(SocketNumChange(d + 1)));
        m_api_p->Post2EvtLog(line);
        return !m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }

    unsigned char* Alloc(unsigned char* have, uint32_t bytes) {
        if (have != nullptr) return have;
        auto* p = static_cast<unsigned char*>(m_api_p->MemAlloc(bytes));
        if (p == nullptr) Fail(553, __LINE__, kFile, "Allocation of BFFI buffers failed.");
        return p;
    }

    Bffi m_bffi[kDuts];
    unsigned char* m_image_page0_p;
    unsigned char* m_next_page_p;
    unsigned char* m_page0_spare_p;
    uint32_t m_bffi_size;
    // The socket's table is that of the last scan; a socket the scheme failed has none and is
    // left out.
    bool m_built[kDuts];
};

BB_SCHEME_FILE("BBMgr_SamMS", "Samsung Windows CE style", 16, BBMgr_SamMS::Construct);
