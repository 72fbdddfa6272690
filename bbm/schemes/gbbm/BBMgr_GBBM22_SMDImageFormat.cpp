// "GBBM v2.2 for SMD Image Format": the v2.2 layout, pages built at power-up.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM22.h"
#include "os/ose.h"

class BBMgr_GBBM22_SMDImageFormat : public BBMgr_GBBM22 {
public:
    explicit BBMgr_GBBM22_SMDImageFormat(BBMGR_CTOR_PARAMS) : BBMgr_GBBM22(BBMGR_CTOR_ARGS, false) {
        dbgprintf("BBMgr_GBBM22_SMDImageFormat::ctor\n");
        m_dtor_text = "BBMgr_GBBM22_SMDImageFormat: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GBBM22_SMDImageFormat>(p); }
};

BB_SCHEME_FILE("BBMgr_GBBM22_SMDImageFormat", "GBBM v2.2 for SMD Image Format", 95,
               BBMgr_GBBM22_SMDImageFormat::Construct);
