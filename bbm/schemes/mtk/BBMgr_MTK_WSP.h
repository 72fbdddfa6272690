// A reserved block area (RBA) at the device end: the image goes block for block below it,
// each bad block there replaced by the next good block of the RBA, and the DUT's two highest
// good blocks carry the tables the target finds the replacements by (the next free RBA
// block, a bit mask of the replaced blocks and the list of bad-block numbers), each built
// page with a Hamming parity code in its spare area.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_WSP() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return m_dev_blocks; }
    unsigned long NumWordsProgPerPageGet(unsigned long block, unsigned long page) override;
    unsigned long NumWordsReadPerPageGet(unsigned long block, unsigned long page) override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    virtual bool CalculateReplacementBlks();  // 43

private:
    // Logical numbers of the two table blocks: the device's last two.
    uint32_t TableLogical(int k) const { return m_dev_blocks - 1 - static_cast<uint32_t>(k); }
    void Swap16(unsigned char* buf) const;

    uint32_t m_usBBTSize = 0;      // T
    uint32_t m_usBitMaskSize = 0;  // K
    uint32_t m_rba_start = 0;      // A
    uint32_t m_rba_size = 0;
    uint32_t m_uba_start = 0;      // U
    uint32_t m_img_below = 0;      // I: image blocks below the RBA
    unsigned char* m_table[kDuts] = {};
    unsigned char* m_mask[kDuts] = {};
    unsigned char* m_buf[kDuts] = {};
    uint32_t m_table_block[kDuts][2] = {};
    uint32_t m_cursor[kDuts] = {};
};
