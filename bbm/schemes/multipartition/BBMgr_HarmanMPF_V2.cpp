// The 16-partition scheme with 64-code mark list of BBMgr_HarmanMPF, where partitions from
// the fifth on may say how many of their image pages are valid: the pages of a partition's
// last image block beyond that count are not programmed (nor verified).
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kHarmanV2 = {"BBMgr_HarmanMPF_V2", "BBMgr_HarmanMPF_V2: dtor\n", kQmpMsgDut, "QMP", true, true,
                                 QMP_COPY_DESC::MARKS_64, QMP_COPY_DESC::SPECIAL_ALWAYS};
constexpr int kFirstCounted = 5;  // partitions numbered from 1
}  // namespace

class BBMgr_HarmanMPF_V2 : public BBMgr_QmpCopy {
public:
    explicit BBMgr_HarmanMPF_V2(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kHarmanV2, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_HarmanMPF_V2>(p); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;

private:
    void ReadMoreSettings() override;

    uint32_t m_valid_pages[kParts] = {};
    uint32_t m_used_parts = 0;
    char m_label_valid[kParts][40] = {};
};

void BBMgr_HarmanMPF_V2::ReadMoreSettings() {
    // Consecutive used partitions from partition 1; those after a hole have no count.
    m_used_parts = 0;
    while (m_used_parts < static_cast<uint32_t>(kParts) && IsPartitionUsed(m_used_parts)) ++m_used_parts;
    for (uint32_t n = kFirstCounted; n <= m_used_parts; ++n) {
        std::snprintf(m_label_valid[n - 1], sizeof m_label_valid[n - 1], "QMP Partition %d validpagecnt",
                      static_cast<int>(n));
        unsigned long v = 0;
        SFValueGetPrivate(m_label_valid[n - 1], &v, __LINE__, kHarmanV2.file);
        m_valid_pages[n - 1] = static_cast<uint32_t>(v);
    }
}

void BBMgr_HarmanMPF_V2::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                     ImagePageInfo& image) {
    mode = DATA_MODE_COMMON;
    for (uint32_t n = kFirstCounted; n <= m_used_parts; ++n) {
        const uint32_t p = n - 1;
        if (block != static_cast<unsigned long>(m_part_start[p]) + m_part_length[p] - 1) continue;
        // Unsigned as the target computes it: a count below the earlier blocks' pages wraps
        // and leaves nothing out.
        const uint32_t limit = m_valid_pages[p] - (m_part_length[p] - 1) * m_pages_per_blk;
        if (limit < page && page < m_pages_per_blk) {
            for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
}

BB_SCHEME_FILE("BBMgr_HarmanMPF_V2", "Harman Multiple Partition V2 style", 221, BBMgr_HarmanMPF_V2::Construct);
