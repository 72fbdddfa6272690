// The GBBM v2.2 layout ("GBBM v2.2 for SMD Image Format", "AMAX GBBM v2.2"): six control
// blocks per socket, the partition page of "NumOfPartEntry" partitions, an EPIA page, maps
// of up to four sectors and the complemented sector code in the spare of every control
// sector of a large page. The two schemes differ only in when the pages are built.
#pragma once

#include "bbm/schemes/gbbm/GbbmBase.h"

class BBMgr_GBBM22 : public BBMgr_GbbmBase {
public:
    void Initialize() override;
    unsigned long NumBlocksProgGet() override { return m_UserBlkAmount + 6; }
    unsigned long NumBlocksReadGet() override { return m_UserBlkAmount; }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool PCBBufferGenerate() override;
    ~BBMgr_GBBM22() override;

protected:
    // `rebuildOnFirstPage`: the pages are built again whenever page 0 of logical block 0 is asked for.
    BBMgr_GBBM22(BBMGR_CTOR_PARAMS, bool rebuildOnFirstPage);

private:
    static constexpr int kSecondHeader = 5;  // UPCB#2's unlocked header
    static constexpr int kEpia = 6;
    void InitializePartInfo();
    void ReadEpiaText(const char* label, unsigned char* dst);
    unsigned char* Buf(int d, int kind) const;
    // A sector of a large page and its quarter, with the complemented code of the sector at
    // the quarter's bytes 8-10 when `ecc`.
    void PutSector(unsigned char* page, uint32_t s, const unsigned char* sector, const unsigned char* quarter, bool ecc);
    void LargePage(int d, uint32_t k, unsigned long page, unsigned char** data);

    bool m_rebuild;
    uint32_t m_dwPartID[gbbm::kMaxPartitions] = {};
    uint32_t m_dwPartAttr[gbbm::kMaxPartitions] = {};
    uint32_t m_dwPartStart[gbbm::kMaxPartitions] = {};
    uint32_t m_dwPartLength[gbbm::kMaxPartitions] = {};
    uint32_t m_NumOfPartEntry = 0;
    gbbm::PartEntry* m_entry_table_p = nullptr;
    uint32_t m_EPIAID = 0;
    uint32_t m_EPIASize = 0;
    unsigned char m_EPIA_area[512];
    unsigned char* m_work_p = nullptr;  // the host's work area: the seven page kinds of each socket
};
