// The Techsonic bad-block page schemes: plain skipping shifted by one block, the first good
// block of every socket carrying that socket's bad-block list in every page. The styles
// differ in data only (signature, count width, where the list starts, one host-list rule).
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_TechsonicMode : public BBMgr_Skip {
public:
    struct Style {
        const char* file;        // source-file name in errors
        const char* dtorText;
        const char* signature;   // 13 characters
        uint32_t countBytes;     // width of the count + 1 field at byte 16
        uint32_t listStart;      // first byte of the list
        bool flagsPageBlock;     // puts the page's block into the host's lists at Initialize
    };

    BBMgr_TechsonicMode(const Style& style, BBMGR_CTOR_PARAMS);
    ~BBMgr_TechsonicMode() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

    static const char* const m_spec_func_offset;

private:
    // Image blocks that every socket within "BB: max allowed" can hold behind the offset
    // and the page's block.
    uint32_t ImageBlocks() const;
    bool PageBlock(unsigned long logical);
    bool BuildPage(int d);

    const Style& m_style;
    unsigned char* m_BBListPage_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_BlocksOffset = 0;
};
