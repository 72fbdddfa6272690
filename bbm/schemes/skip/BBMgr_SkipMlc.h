// The MLC skip schemes: plain skipping, the image unchanged, some pages left unprogrammed
// for the target's boot block (a fixed set of pages of logical block 0) or because they
// are blank. The styles differ in data only.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SkipMlc : public BadBlockMgr {
public:
    struct Style {
        const char* file;             // source-file name in errors
        const char* dtorText;
        const uint8_t* leftOut;       // pages of logical block 0 left unprogrammed
        uint32_t leftOutCount;
        bool blankPages;              // leaves out every all-0xFF page while programming
    };

    // The boot-block page sets of the MLC and MLC2 targets.
    static const uint8_t kMlcPages[6];
    static const uint8_t kMlc2Pages[8];

    BBMgr_SkipMlc(const Style& style, BBMGR_CTOR_PARAMS);
    ~BBMgr_SkipMlc() override;

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                         ImagePageInfo& image) override;
    // Slot 43: the framework's skip loop from `start`.
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start);

private:
    bool LeftOut(unsigned long block, unsigned long page, const unsigned char* data);

    const Style& m_style;
    unsigned char* m_BlankPage_p = nullptr;
};
