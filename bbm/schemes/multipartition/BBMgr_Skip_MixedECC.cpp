// The 16-partition scheme for a target that lets the device's on-chip ECC protect
// partitions 2 to 16 but not partition 1 (its boot loader reads that one without it). It
// hands the engine no special mark.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kMixed = {"BBMgr_Skip_MixedECC", "BBMgr_Skip_MixedECC: dtor\n", kQmpMsgSkt, "QMP", true, true,
                              QMP_COPY_DESC::MARKS_BY_SPARE, QMP_COPY_DESC::SPECIAL_NEVER};
}

class BBMgr_Skip_MixedECC : public BBMgr_QmpCopy {
public:
    explicit BBMgr_Skip_MixedECC(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kMixed, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MixedECC>(p); }

    // Judged by the block number alone: from partition 2's start on (none: never).
    int QueryExpOnChipECCState(int block) override {
        return static_cast<uint32_t>(block) < m_part_start[1] ? 0 : 15;
    }
};

BB_SCHEME_FILE("BBMgr_Skip_MixedECC", "Skip with mixed ECC", 259, BBMgr_Skip_MixedECC::Construct);
