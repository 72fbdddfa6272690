// "Samsung GBBM2.2 For PIA File": the GBBM2 user area and replacements with six control
// blocks, the "XSRPARTI" partition page, and the PIA sector code in large pages' spare.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/xsr/Xsr6Base.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2_PIA_RFS121";
}

class BBMgr_GBBM2_PIA_RFS121 : public BBMgr_Xsr6Base {
public:
    explicit BBMgr_GBBM2_PIA_RFS121(BBMGR_CTOR_PARAMS)
        : BBMgr_Xsr6Base(BBMGR_CTOR_ARGS, Shape{4, 2, 0, true},
                         XsrStyle{0x00011000u, gbbm::LargeEcc::Pia, 4, 0, false}) {
        dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
        m_dtor_text = "BBMgr_GBBM2_PIA_RFS121: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(p); }

    void Initialize() override;
};

void BBMgr_GBBM2_PIA_RFS121::Initialize() {
    ReadPartitions(xsr::PartitionCount::FirstAtZero, false);
    m_UnlockedAreaStartBlk = Required("Unlocked area: Start block", __LINE__, kFile);
    SetBadMaxFromRba(Required(m_spec_func_RBA_size, __LINE__, kFile));
    BadBlockMgr::Initialize();
    AllocXsrPages();
    ReadAreas(false);
    CheckUbaLayout(__LINE__);
    // The host's lists are of logical blocks: the six control blocks are U to U + 5.
    FlagBlocks(m_UserBlkAmount, NumBlocksProgGet());
}

BB_SCHEME_FILE("BBMgr_GBBM2_PIA_RFS121", "Samsung GBBM2.2 For PIA File", 77, BBMgr_GBBM2_PIA_RFS121::Construct);
