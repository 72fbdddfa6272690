// A boot/code region from block 0 and a file-system region from a device block of its own,
// each skipping bad blocks from its start; the image blocks between the two carry nothing.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Qualcomm.h"

class BBMgr_QualcommEFS : public BBMgr_Qualcomm {
public:
    explicit BBMgr_QualcommEFS(BBMGR_CTOR_PARAMS);
    ~BBMgr_QualcommEFS() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    bool BadBlocksReadNotify() override;

    uint32_t Padding() const { return m_efs_padding; }
    const uint32_t* BlockMap(int d) const { return m_block_map_p[d]; }

protected:
    void MapBlocks();
    // The gap's image blocks (code size .. image start - 1) of DUT d: none by default; a
    // variant may lay them after the code region, going on from the code walk's list index
    // `i` and block `phys`.
    virtual void MapGap(int, uint32_t&, uint64_t&) {}
    // A variant prints its own name here when it ends.
    const char* m_dtor_text_p = "BBMgr_QualcommEFS: dtor\n";

    uint32_t m_efs_img_start = 1023;
    uint32_t m_efs_dev_start = 1023;
    uint32_t m_efs_padding = 123;
    uint32_t m_efs_code_size = 900;
    const char* m_label_efs_dev_start;
    const char* m_label_efs_img_start;
    const char* m_label_efs_code_size;
    uint32_t* m_block_map_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};
