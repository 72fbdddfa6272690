#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

#include <algorithm>
#include <cstring>

#include "os/ose.h"

const uint8_t BBMgr_SkipMlc::kMlcPages[6] = {2, 3, 4, 5, 126, 127};
const uint8_t BBMgr_SkipMlc::kMlc2Pages[8] = {4, 5, 6, 7, 8, 9, 126, 127};

BBMgr_SkipMlc::BBMgr_SkipMlc(const Style& style, BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_style(style) {
    if (m_style.blankPages) {
        m_BlankPage_p = new unsigned char[m_page_bytes];
        std::memset(m_BlankPage_p, 0xFF, m_page_bytes);
    }
}

BBMgr_SkipMlc::~BBMgr_SkipMlc() {
    delete[] m_BlankPage_p;
    m_BlankPage_p = nullptr;
    dbgprintf("%s", m_style.dtorText);
}

void BBMgr_SkipMlc::BlockNumTranslate(unsigned long logical, unsigned long* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_SkipMlc::BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) {
    SkipTranslate(logical, phys, start, m_style.file, __LINE__);
}

unsigned long BBMgr_SkipMlc::NumBlocksProgGet() {
    const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(m_img_blocks, sure);
}

unsigned long BBMgr_SkipMlc::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_SkipMlc::LeftOut(unsigned long block, unsigned long page, const unsigned char* data) {
    if (m_style.blankPages) {
        const CUR_OP_INFO* op = m_api_p->CurOpGet();
        if (op == nullptr || op->op != CUR_OP_PROGRAM || data == nullptr) return false;
        if (std::memcmp(data, m_BlankPage_p, m_page_bytes) != 0) return false;
        dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
        return true;
    }
    return block == 0 && std::find(m_style.leftOut, m_style.leftOut + m_style.leftOutCount, page) !=
                             m_style.leftOut + m_style.leftOutCount;
}

void BBMgr_SkipMlc::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    mode = DATA_MODE_COMMON;
    if (LeftOut(block, page, data[0]))
        for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
}

// Reads see every page as the image has it; the device itself holds erased pages there.
void BBMgr_SkipMlc::PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                                    ImagePageInfo& image) {
    BadBlockMgr::PageDataGetRead(block, page, data, image);
}
