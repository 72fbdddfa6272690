// The 28-partition scheme in pages with a range of logical blocks laid down in pairs: inside
// it each pair of logical blocks goes to two consecutive good blocks, for a target that
// reads its data two blocks at a time.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/partitiontable/BBMgr_Skip_Partition.h"

namespace {
const SKIP_MPF_DESC kV21 = {"BBMgr_Skip_Partition_V21", "BBMgr_SkipMPF_V21: dtor\n", 28, true, true,
                            SKIP_MPF_DESC::FIRST_AS_OTHERS};
}

class BBMgr_SkipMPF_V21 : public BBMgr_SkipMPF {
public:
    explicit BBMgr_SkipMPF_V21(BBMGR_CTOR_PARAMS) : BBMgr_SkipMPF(kV21, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SkipMPF_V21>(p); }

protected:
    void ReadMoreSettings() override {
        m_special_start = 509;
        m_special_end = 3708;
        unsigned long v = 0;
        if (m_api_p->SFValueGet("SWP: Special Range Start Block", &v) != 0) m_special_start = static_cast<uint32_t>(v);
        if (m_api_p->SFValueGet("SWP: Special Range End Block", &v) != 0) m_special_end = static_cast<uint32_t>(v);
        if (((m_special_end - m_special_start + 1) & 1u) != 0)
            Fail(553, __LINE__, kV21.file, "The special Range must have even number of blocks!");
    }

    void WalkPartition(int d, int p, uint32_t* map, const BadBlkTable* list, uint32_t n) override {
        const uint32_t S = m_part_start[p];
        const uint32_t E = m_part_end[p];
        const bool paired = S <= m_special_start && m_special_end <= E;
        uint32_t i = 0;
        uint64_t m = S;
        auto listedAt = [&](uint64_t b) { return i < n && list[i].block == b; };
        for (uint64_t k = S; k <= E;) {
            while (i < n && list[i].block < m) ++i;
            if (paired && k >= m_special_start && k <= m_special_end) {
                // A pair with a bad block in it is passed over whole, its good block unused.
                while (listedAt(m) || listedAt(m + 1)) {
                    m += 2;
                    while (i < n && list[i].block < m) ++i;
                }
                map[k] = static_cast<uint32_t>(m);
                map[k + 1] = static_cast<uint32_t>(m + 1);
                k += 2;
                m += 2;
                continue;
            }
            while (listedAt(m)) {
                ++m;
                ++i;
            }
            map[k++] = static_cast<uint32_t>(m++);
        }
        // The count against the reserve takes each bad block once, but a pair passed over
        // also spends its good block: data that would run past the partition's end into the
        // next partition fails the socket as a partition out of blocks does.
        const uint32_t L = m_part_length[p];
        if (L != 0 && map[S + L - 1] > E && m_part_bad[d][p] <= m_part_size[p] - L) ReportShortPartition(d, p);
    }

private:
    uint32_t m_special_start = 509;
    uint32_t m_special_end = 3708;
};

BB_SCHEME_FILE("BBMgr_Skip_Partition_V21", "Skip with Partition V21 style", 215, BBMgr_SkipMPF_V21::Construct);
