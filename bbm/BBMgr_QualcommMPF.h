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
    // `lastTail`: a used partition 16 also flags off the blocks after its data; `commit`:
    // the host's list is committed after each partition.
    void FlagGaps(bool lastTail = true, bool commit = true);
    // The special-mark list of `entries` codes (0: one per spare byte of the page), shaped by
    // the three mark settings.
    void MakeMarkList(const char* file, unsigned long entries = 0);

    uint32_t m_part_gap[kMaxParts] = {};
    // The copies of this body on other targets print their own name when they end.
    const char* m_dtor_text_p = "BBMgr_QualcommMPF: dtor\n";
};
