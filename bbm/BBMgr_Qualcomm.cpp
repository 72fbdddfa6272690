#include "bbm/BBMgr_Qualcomm.h"

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_Qualcomm>(params);
}

BB_SCHEME_FILE("BBMgr_Qualcomm", "Qualcomm MSM6100 style", 6, BBMgr_Qualcomm::Construct);
