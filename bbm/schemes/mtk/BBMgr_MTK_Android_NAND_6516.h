// Skip bad blocks, and keep one block of the scheme's own in the device's last block: the
// mark block, whose pages tell the target that its bad-block re-mark mechanism is on and
// list the DUT's bad blocks. Erase goes through the scheme, so the blocks it uses are the
// ones erased.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    BBMgr_MTK6516(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK6516() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) override;  // 43
    virtual void SwapBuff(unsigned char* buf, unsigned long bytes);                                    // 44

    static const char MARK[41];

private:
    uint32_t m_mark_block = 0;     // logical
    uint32_t m_mark_position = 24;  // spare word of the zero mark byte
    uint8_t m_bSetBBTable = 0;
    unsigned char* m_buf[kDuts] = {};
    unsigned char* m_mark_page = nullptr;  // the MARK pages and the 0xFF pages
    unsigned char* m_blank_page = nullptr;
};
