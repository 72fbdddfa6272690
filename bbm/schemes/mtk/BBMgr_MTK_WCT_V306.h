// The WCT/SE2/CS5 layout with B-Images, a U-Image before them and rotated partitions.
#pragma once

#include "bbm/schemes/mtk/BBMgr_MTK_WCT.h"

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCT {
public:
    BBMgr_MTK_WCT_V306(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewDevicesNotify() override;

protected:
    bool CarriesBlockList(uint32_t p) const override;
};
