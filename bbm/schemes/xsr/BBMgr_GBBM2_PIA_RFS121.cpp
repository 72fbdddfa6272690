// "Samsung GBBM2.2 For PIA File": the GBBM2 user area and replacements with six control
// blocks, the "XSRPARTI" partition page, and the PIA sector code in large pages' spare.
#include <cstdio>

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

protected:
    void TranslateUserBlock(unsigned long log, unsigned long* phys) override {
        TranslateUser(log, phys, m_usUBAStartNo);
    }
};

void BBMgr_GBBM2_PIA_RFS121::Initialize() {
    ReadPartitions(xsr::PartitionCount::FirstAtZero, false);
    m_UnlockedAreaStartBlk = Required("Unlocked area: Start block", __LINE__, kFile);
    SetBadMaxFromRba(Required(m_spec_func_RBA_size, __LINE__, kFile));
    BadBlockMgr::Initialize();
    AllocXsrPages();
    char line[96];
    m_usRBAStartNo = Required(m_spec_func_RBA_start, __LINE__, kFile);
    m_usRBABlkAmount = Required(m_spec_func_RBA_size, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_api_p->Post2EvtLog(line);
    m_usUBAStartNo = Required(m_spec_func_UBA_start, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    m_api_p->Post2EvtLog(line);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    m_api_p->Post2EvtLog(line);
    CheckUbaLayout(__LINE__);
    // The host's lists are of logical blocks: the six control blocks are U to U + 5.
    for (unsigned long b = m_UserBlkAmount; b < NumBlocksProgGet(); ++b) {
        m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 1);
        m_api_p->BlockFlagSet(0, static_cast<uint32_t>(b), 1);
    }
    m_api_p->BlockFlagsCommit();
}

BB_SCHEME_FILE("BBMgr_GBBM2_PIA_RFS121", "Samsung GBBM2.2 For PIA File", 77, BBMgr_GBBM2_PIA_RFS121::Construct);
