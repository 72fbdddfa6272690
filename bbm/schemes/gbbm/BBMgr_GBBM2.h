// "Samsung GBBM2": the user area from the UBA start, replacements from the RBA, and three
// control blocks per socket: UPCB#1 (unlocked header and map), UPCB#2 (blank) and the
// LPCB (locked header and map) at the highest good block. The GBBM2_UPCB and GBBM2 XSR
// schemes are this one with other pages.
#pragma once

#include "bbm/schemes/gbbm/GbbmBase.h"

class BBMgr_GBBM2 : public BBMgr_GbbmBase {
public:
    explicit BBMgr_GBBM2(BBMGR_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    unsigned long NumBlocksProgGet() override { return m_UserBlkAmount + 3; }
    unsigned long NumBlocksReadGet() override { return m_UserBlkAmount; }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool PCBBufferGenerate() override;

protected:
    static constexpr int kSecond = kPartition;  // the empty page, or 262's partition page

    // The settings the variants add after "m_UnlockedAreaStartBlk=%d" (none here), and
    // whether the OS settings are read.
    virtual void ReadMoreSettings() {}
    bool m_read_os = true;
    // Kind 1 of socket d: the empty page here.
    virtual void BuildSecondPage(int d);
    unsigned char m_locked_map_third = 0x01;
    Small16 m_small16 = Small16::Blank;
    // The 1024-word pages (2048 bytes): packed from the control pages.
    virtual void LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                           ImagePageInfo& image);
    // Main words that get "Under development." besides 256.
    uint32_t m_unserved = 2048;
    virtual void ServeSmallPage(uint32_t k, unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                        ImagePageInfo& image);
};
