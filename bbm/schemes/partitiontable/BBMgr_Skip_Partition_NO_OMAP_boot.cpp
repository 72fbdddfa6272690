// Up to 16 partitions in pages; partition 1 is programmed over its whole size, the blocks
// outside the partitions stay in the programming list (they have no physical block, so the
// engine leaves them out), and no special mark is handed out.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/partitiontable/BBMgr_Skip_Partition.h"

namespace {
const SKIP_MPF_DESC kNoOmap = {"BBMgr_Skip_Partition_NO_OMAP_boot", "BBMgr_SkipMPF_No_OMAP: dtor\n", 16, false, false,
                               SKIP_MPF_DESC::FIRST_WHOLE};
}

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipMPF {
public:
    explicit BBMgr_SkipMPF_No_OMAP(BBMGR_CTOR_PARAMS) : BBMgr_SkipMPF(kNoOmap, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SkipMPF_No_OMAP>(p); }

protected:
    void WalkPartition(int d, int p, uint32_t* map, const BadBlkTable* list, uint32_t n) override {
        BBMgr_SkipMPF::WalkPartition(d, p, map, list, n);
        if (p != 0) return;
        // Partition 1's reserve is programmed too: a reserve block pushed past the
        // partition's end by its bad blocks has no block of its own (it would land on a
        // block outside the partition or on the next partition's), so it is left out.
        for (uint64_t k = uint64_t(m_part_start[0]) + m_part_length[0]; k <= m_part_end[0]; ++k)
            if (map[k] > m_part_end[0]) map[k] = kUnused;
    }
};

BB_SCHEME_FILE("BBMgr_Skip_Partition_NO_OMAP_boot", "Skip with Partition style", 149,
               BBMgr_SkipMPF_No_OMAP::Construct);
