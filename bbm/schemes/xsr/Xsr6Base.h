// The XSR layouts with six control blocks ("Samsung GBBM2.2 For PIA File", "XSR with ADI
// solution"): four from the RBA start up (two blank, the unlocked control block, a blank
// one) and two from the device end down (the locked control block and a blank one), an
// XSR partition page, and the pages placed by page size as both schemes place them.
#pragma once

#include "bbm/schemes/gbbm/GbbmBase.h"
#include "bbm/schemes/xsr/XsrPartition.h"

class BBMgr_Xsr6Base : public BBMgr_GbbmBase {
public:
    unsigned long NumBlocksProgGet() override { return m_UserBlkAmount + 6; }
    unsigned long NumBlocksReadGet() override { return m_UserBlkAmount + 6; }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool PCBBufferGenerate() override;
    ~BBMgr_Xsr6Base() override;

protected:
    static constexpr int kEmptyMap = 5;  // the ADI layout's: FE FC 01 00 and nothing else
    // What the two layouts do differently.
    struct XsrStyle {
        uint32_t partVersion;      // the partition page's version word
        gbbm::LargeEcc largeEcc;   // the code in large pages' spare
        int largeMaxKind;          // the highest kind a large spare takes (-1: any)
        uint32_t lockedHeaderTop;  // which top block the locked header names (0: top 1, 1: top 2)
        bool emptyMapPage;         // large map pages end with two copies of the empty map page
    };
    BBMgr_Xsr6Base(BBMGR_CTOR_PARAMS, const Shape& shape, const XsrStyle& style);

    // The partition list, the page buffers and the partition table.
    void ReadPartitions(xsr::PartitionCount rule, bool trace);
    void AllocXsrPages();

    XsrStyle m_style;
    xsr::XsrPartitions m_parts;
    gbbm::PartEntry* m_partition_table_p = nullptr;

private:
    // A 512-word page of a 16-bit device: the named sector twice, then its own spare.
    unsigned char* Doubled(int d, const unsigned char* page);
    void LargeControlPage(int d, uint32_t k, unsigned long page, unsigned char** data);
};
