// Partitions the job describes in pages ("SMP Partition n Start", "... End", "... Length",
// up to "SMP Partition Number" of them), laid out as the device is and each skipping its own
// bad blocks into its reserve, with one map per DUT. The members differ in how many
// partitions they take, which blocks they leave in the host's programming list, whether
// they hand out a special-mark list, and what partition 1 holds.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_QualcommMPF.h"

struct SKIP_MPF_DESC {
    enum FIRST_E {
        FIRST_AS_OTHERS,   // partition 1's reserve is taken out of the programming list like any other's
        FIRST_WHOLE,       // partition 1 is programmed over its whole size
        FIRST_BOOT_COPY,   // partition 1: its last block is the reserve, the others carry a boot copy
    };
    const char* file;        // named in the errors and the registration
    const char* dtor_text;   // printed when the scheme ends
    uint32_t parts;          // partitions the settings may describe
    bool marks;              // hands the engine its special-mark list
    bool flag_outside;       // blocks outside every partition leave the programming list
    FIRST_E first;
};

class BBMgr_SkipMPF : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_SkipMPF(BBMGR_CTOR_PARAMS);
    BBMgr_SkipMPF(const SKIP_MPF_DESC& desc, BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    bool HasSpecialBBmark() override { return m_desc_p->marks; }
    unsigned short* GetSpecialBBmark() override { return m_desc_p->marks ? m_bbmark_p : nullptr; }

    uint32_t PartCount() const { return m_part_count; }

protected:
    // After the base's Initialize and before the partitions: settings a member adds.
    virtual void ReadMoreSettings() {}
    // After the maps: what a member loads for its pages.
    virtual void AfterMaps() {}

    const SKIP_MPF_DESC* m_desc_p;
    uint32_t m_part_count = 0;

private:
    void ReadPartitionsInPages();
    void FlagBlocks();
    void FlagOff(uint64_t from, uint64_t down_to);
};
