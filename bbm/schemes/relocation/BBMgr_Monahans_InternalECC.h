// "Monahans BBM" on devices that compute their own ECC: the table page leaves the on-chip
// code's spare bytes erased (0xFF) for the device to fill, and the engine switches the
// device's on-chip ECC on for every block.
#pragma once

#include "bbm/schemes/relocation/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC : public BBMgr_Monahans {
public:
    explicit BBMgr_Monahans_InternalECC(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    int QueryExpOnChipECCState(int block) override;

    static constexpr int kOnChipEcc = 15;

protected:
    BBMgr_Monahans_InternalECC(BBMGR_CTOR_PARAMS, const Variant& v) : BBMgr_Monahans(BBMGR_CTOR_ARGS, v) {}
    void TableSpareCode(unsigned char* page) override;
};
