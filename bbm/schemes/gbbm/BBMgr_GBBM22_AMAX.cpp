// "AMAX GBBM v2.2": the v2.2 layout, its pages built again whenever the job starts over at
// page 0 of logical block 0.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM22.h"
#include "os/ose.h"

class BBMgr_GBBM22_AMAX : public BBMgr_GBBM22 {
public:
    explicit BBMgr_GBBM22_AMAX(BBMGR_CTOR_PARAMS) : BBMgr_GBBM22(BBMGR_CTOR_ARGS, true) {
        dbgprintf("BBMgr_GBBM22_AMAX::ctor\n");
        m_dtor_text = "BBMgr_GBBM22_AMAX: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GBBM22_AMAX>(p); }
};

BB_SCHEME_FILE("BBMgr_GBBM22_AMAX", "AMAX GBBM v2.2", 112, BBMgr_GBBM22_AMAX::Construct);
