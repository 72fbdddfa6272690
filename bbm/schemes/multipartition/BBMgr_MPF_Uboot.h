// The generic 16-partition layout for a U-Boot target: the last two blocks carry the flash
// bad-block table (main copy in the last block, mirror in the one before) in the NAND flash
// controller's layout of four 528-byte sectors, each closed by a Reed-Solomon parity over
// GF(2^9); the last four blocks must be good. Bad blocks are found by a check of page 0
// of every block.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_GenericMPF.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    static constexpr uint32_t kTableBlocks = 2;  // main copy in the last block, mirror below it

    explicit BBMgr_MPF_Uboot(BBMGR_CTOR_PARAMS);
    ~BBMgr_MPF_Uboot() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    bool BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int index, int block, int& page, unsigned short* data, unsigned short* mask) override;
    unsigned long BB_MarkAnalyzePageResult(int index, int block, unsigned short* result) override;
    int BB_MarkGetNumPages(int) override { return 1; }
    bool BB_GetBadBlockInfo(unsigned char* info) override;

    // The table page's steps, in the order the target's tools name them.
    virtual void GetBlankPage(DATA_MODE_E& mode, unsigned char** data);
    virtual void GetBBTable(unsigned long type, DATA_MODE_E& mode, unsigned char** data);
    virtual void GenerateBBTable(unsigned long type, unsigned char* page, const BadBlkTable* list,
                                 unsigned long count);
    virtual void InsertECCInPage(unsigned char* page);
    virtual void PopulateSubPageBuffer(unsigned long sector, const unsigned char* page, unsigned char* sub);
    virtual void CopyECCToPageBuffer(unsigned long sector, unsigned char* page, const unsigned char* parity);
    virtual void RearrangePageBuffer(unsigned char* page);

private:
    void FreeBuffers();
    uint32_t TableBlock0() const { return m_dev_blocks - kTableBlocks; }

    unsigned char* m_blank_p = nullptr;
    unsigned char* m_table_page_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    unsigned short* m_cmp_data_p = nullptr;
    unsigned short* m_cmp_mask_p = nullptr;
    unsigned char* m_bb_info_p = nullptr;
};
