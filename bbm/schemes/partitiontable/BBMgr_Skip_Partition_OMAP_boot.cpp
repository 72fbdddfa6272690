// Up to 16 partitions in pages for a target that boots from any block of partition 1: every
// block of partition 1 but its last (the reserve) carries a copy of image block 0, main and
// spare area of every page; the blocks outside the partitions stay in the programming list
// (they have no physical block, so the engine leaves them out); no special mark.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/partitiontable/BBMgr_Skip_Partition.h"

namespace {
const SKIP_MPF_DESC kOmap = {"BBMgr_Skip_Partition_OMAP_boot", "BBMgr_SkipMPF_OMAP: dtor\n", 16, false, false,
                             SKIP_MPF_DESC::FIRST_BOOT_COPY};
}

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipMPF {
public:
    explicit BBMgr_SkipMPF_OMAP(BBMGR_CTOR_PARAMS) : BBMgr_SkipMPF(kOmap, BBMGR_CTOR_ARGS) {
        m_page_main_bytes = m_main_words * m_dev_word_size;
        m_page_spare_bytes = m_spare_words * m_dev_word_size;
        m_page_total_bytes = m_page_main_bytes + m_page_spare_bytes;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SkipMPF_OMAP>(p); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block > m_part_end[0]) {
            BadBlockMgr::PageDataGet(block, page, mode, data, image);
            return;
        }
        if (page >= m_pages_per_blk || m_boot_copy_p == nullptr) {
            Fail(40, __LINE__, kOmap.file, "");
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) data[d] = m_boot_copy_p + page * m_page_total_bytes;
    }

protected:
    void AfterMaps() override {
        // The host's work space holds the copy of image block 0; loaded afresh on every
        // Initialize, as the image may have changed.
        const uint32_t bytes = m_page_total_bytes * m_pages_per_blk;
        const uint32_t room = m_api_p->WorkBufSet(reinterpret_cast<void**>(&m_boot_copy_p));
        if (m_boot_copy_p == nullptr || room < bytes) {
            m_boot_copy_p = nullptr;
            Fail(553, __LINE__, kOmap.file, "Work Space not large enough for the boot copy of image block 0.");
            return;
        }
        unsigned char* dest = m_boot_copy_p;
        const uint32_t got = m_api_p->ImageBufGet(0, &dest, bytes);
        if (got == 0) {
            m_boot_copy_p = nullptr;
            Fail(553, __LINE__, kOmap.file, "Image block 0 could not be loaded for the boot copy.");
            return;
        }
        // An image shorter than one block: the rest of the copy reads as erased.
        if (got < bytes) std::memset(m_boot_copy_p + got, 0xFF, bytes - got);
    }

private:
    unsigned char* m_boot_copy_p = nullptr;
    uint32_t m_page_main_bytes = 0;
    uint32_t m_page_spare_bytes = 0;
    uint32_t m_page_total_bytes = 0;
};

BB_SCHEME_FILE("BBMgr_Skip_Partition_OMAP_boot", "Skip with Partition style", 120, BBMgr_SkipMPF_OMAP::Construct);
