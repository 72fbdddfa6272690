// A packed image: the data of up to 32 partitions back to back without padding, each placed
// from its own physical start on the device, skipping bad blocks. Only blocks that belong to
// a partition are programmed; nothing is written beyond the image.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_MTD_MP() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return std::min(m_dev_blocks, m_img_blocks); }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;

private:
    static constexpr int kParts = 32;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    bool IsPartitionUsed(unsigned long p) const { return m_phys_start[p] != kUnused; }
    int PartitionOf(unsigned long logical) const;
    // The physical start of the next used partition above p's, or the device end.
    uint32_t NextStart(int p) const;

    uint32_t m_phys_start[kParts] = {};
    uint32_t m_data_start[kParts] = {};
    uint32_t m_data_blocks[kParts] = {};
};
