// The file-transfer layout for targets with the FDM 4.5 flash driver: per-partition "Max
// blocks" reservations that put the later code partitions at fixed distances (FOTA mode, the
// default), the FOTA super block in the start block of partition 2, and a second spare
// layout of 3-byte codes per 256 bytes.
#pragma once

#include "bbm/schemes/mtk/BBMgr_MTK.h"
#include "bbm/schemes/mtk/MtkFotaPages.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
public:
    BBMgr_MTK_FDM45(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;

private:
    enum { kFotaHeader = kFirstOwnKind, kFotaSpace, kFotaList };

    void ReadSettings() override;
    uint32_t FsBlocks(int part) const override { return m_part_max[part]; }
    bool HasBlockList(int p) const override { return m_part_mflag[p] == 1 && m_part_code[p] == 1; }
    void MapCode(int d) override;
    PageJob ClassifyCode(unsigned long block, unsigned long page) const override;
    bool PatchOwn(int d, const PageJob& job, unsigned char* buf) override;
    void WriteSpare(unsigned char* buf, bool pattern, uint32_t value) override;

    bool Fota() const { return (m_feature & 1u) == 0; }
    // FOTA placement: partitions P .. E - 1 sit after their predecessors' reservations.
    void Reserved(uint32_t& P, uint32_t& E) const;
    mtk::FotaPartitions Fota(int d, int format);
    void SetSpareAreaValues_Ver2(unsigned char* buf, bool pattern);

    uint32_t m_version = 0;
    uint32_t m_feature = 0;
    uint32_t m_attr[kParts] = {};  // the MR flags as super-block attributes: 1 ENFB, 2 RESB
};

