// The WCT/SE2/CS5 layout for images that may carry a B-Image, a U-Image before it and
// rotated partitions; it writes nothing on the debug console.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/mtk/BBMgr_MTK_WCT_V306.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_WCT_V306";
}

BBMgr_MTK_WCT_V306::BBMgr_MTK_WCT_V306(BBMGR_CTOR_PARAMS)
    : BBMgr_MTK_WCT("BBMgr_MTK_WCT_V306", kFile, true, BBMGR_CTOR_ARGS) {
    m_v306 = true;
    m_U = -1;
}

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_MTK_WCT_V306>(params);
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (Fmd5())
        for (auto& r : m_remap) r.clear();
}

bool BBMgr_MTK_WCT_V306::CarriesBlockList(uint32_t p) const {
    return (m_attr[p] & (Format() == 1 ? 0x41u : 0x01u)) != 0;
}

BB_SCHEME_FILE("BBMgr_MTK_WCT_V306", "MTK WCT/SE2/CS5 Style V306", 185, BBMgr_MTK_WCT_V306::Construct);
