// Up to 16 partitions laid out as the device is, each skipping its bad blocks into its own
// reserve; the blocks between partitions' image data are taken out of the host's list.
#pragma once

#include "bbm/BBMgr_QmpBase.h"

class BBMgr_QualcommMPF : public BBMgr_QmpBase {
public:
    using BBMgr_QmpBase::BBMgr_QmpBase;
    ~BBMgr_QualcommMPF() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }

    uint32_t PartGap(int p) const { return m_part_gap[p]; }

protected:
    // Partition settings the gap walk cannot lay out soundly are refused.
    void CheckPartitionModel(const char* file);
    void FlagGaps();
    void MakeMarkList(const char* file);

    uint32_t m_part_gap[kParts] = {};
};
