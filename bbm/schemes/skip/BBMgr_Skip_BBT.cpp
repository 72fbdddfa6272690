// Plain skipping with a per-socket logical-to-physical table in place of the image's first
// block, for targets that look their blocks up rather than skip; an upper range of blocks
// can be kept out of the host's programming list.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_BBT";
const char kEndLabel[] = "Special partition end block";
constexpr uint32_t kPagePad = 100;
}  // namespace

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_BBT>(p); }

    ~BBMgr_Skip_BBT() override {
        dbgprintf("BBMgr_Skip: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            Free(m_BBTable_p[d]);
            Free(m_BBTPage_p[d]);
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_NumEntries = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        unsigned long end = m_dev_blocks;
        // Compared at full width: a value past the device takes nothing out.
        if (!m_api_p->SFValueGet(kEndLabel, &end)) end = m_dev_blocks;
        m_SpecialEndBlock = end;
        for (unsigned long b = m_SpecialEndBlock; b < m_dev_blocks; ++b)
            m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
        m_api_p->BlockFlagSet(1, 0, 1);
        m_api_p->BlockFlagsCommit();
        for (int d = 0; d < kDuts; ++d) {
            Alloc(m_BBTable_p[d], 2 * std::size_t{m_NumEntries} + 2);
            Alloc(m_BBTPage_p[d], std::size_t{m_page_bytes} + kPagePad);
        }
    }

    bool BadBlocksReadNotify() override {
        const bool stop = BadBlockMgr::BadBlocksReadNotify();
        mapblock();
        return stop;
    }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        mode = DATA_MODE_COMMON;
        if (block != 0) return;
        mode = DATA_MODE_PER_SOCKET;
        const uint32_t perPage = m_main_bytes / 2;
        const uint64_t first = uint64_t{page} * perPage;
        for (int d = 0; d < kDuts; ++d) {
            unsigned char* p = m_BBTPage_p[d];
            std::memset(p, 0xFF, m_page_bytes);
            for (uint64_t j = first; j < first + perPage && j < m_NumEntries; ++j)
                std::memcpy(p + 2 * (j - first), m_BBTable_p[d] + 2 * j, 2);
            data[d] = p;
        }
    }

    // Entry j of each socket's table: the physical block of logical block j, most
    // significant byte first.
    int mapblock() {
        unsigned long phys[kDuts];
        for (uint32_t j = 0; j < m_NumEntries; ++j) {
            BBMgr_Skip::BlockNumTranslate(j, phys, 0);
            for (int d = 0; d < kDuts; ++d) {
                m_BBTable_p[d][2 * j] = static_cast<unsigned char>((phys[d] >> 8) & 0xFF);
                m_BBTable_p[d][2 * j + 1] = static_cast<unsigned char>(phys[d] & 0xFF);
            }
        }
        return 1;
    }

private:
    void Alloc(unsigned char*& p, std::size_t bytes) {
        if (p != nullptr) return;
        p = static_cast<unsigned char*>(m_api_p->MemAlloc(static_cast<uint32_t>(bytes)));
        if (p == nullptr) {
            Fail(553, __LINE__, kFile, "Out of host memory");
            return;
        }
        std::memset(p, 0xFF, bytes);
    }
    void Free(unsigned char*& p) {
        if (p != nullptr) m_api_p->MemFree(p);
        p = nullptr;
    }

    unsigned long m_SpecialEndBlock = 0;
    unsigned char* m_BBTable_p[kDuts] = {};
    unsigned char* m_BBTPage_p[kDuts] = {};
    uint32_t m_NumEntries = 0;
};

BB_SCHEME_FILE("BBMgr_Skip_BBT", "Skip BBT", 247, BBMgr_Skip_BBT::Construct);
