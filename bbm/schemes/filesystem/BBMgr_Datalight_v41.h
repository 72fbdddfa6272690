// FlashFX Pro 4.1: the 3.0 layout, with a block-status byte and two copies of the block-map
// page's software ECC in that page's spare area, where the target checks them.
#pragma once

#include <cstdint>

#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    explicit BBMgrDatalight_v41(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v41() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

protected:
    uint16_t m_ecc1_from;
    uint16_t m_ecc2_from;
    uint16_t m_status_pos;
    uint8_t m_hw_ecc;
    uint8_t m_header_ecc;
};
