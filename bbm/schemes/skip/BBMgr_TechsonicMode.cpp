#include "bbm/schemes/skip/BBMgr_TechsonicMode.h"

#include <algorithm>
#include <cstring>

#include "bbm/schemes/skip/SkipFamily.h"
#include "os/ose.h"

const char* const BBMgr_TechsonicMode::m_spec_func_offset = "device blocks offset";

BBMgr_TechsonicMode::BBMgr_TechsonicMode(const Style& style, BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS), m_style(style) {}

BBMgr_TechsonicMode::~BBMgr_TechsonicMode() {
    dbgprintf("%s", m_style.dtorText);
    for (auto*& p : m_BBListPage_p) {
        delete[] p;
        p = nullptr;
    }
}

void BBMgr_TechsonicMode::Initialize() {
    BadBlockMgr::Initialize();
    for (auto*& p : m_BBListPage_p)
        if (p == nullptr) p = new unsigned char[m_page_bytes];
    unsigned long v = 0;
    if (m_api_p->SFValueGet(m_spec_func_offset, &v)) {
        // An offset at or past the device end leaves nowhere to put the image.
        if (v >= m_dev_blocks) {
            Fail(553, __LINE__, m_style.file, "Invalid setting for \"device blocks offset\"");
            return;
        }
        m_BlocksOffset = static_cast<uint32_t>(v);
    }
    if (m_style.flagsPageBlock) {
        const unsigned long n = NumBlocksProgGet();
        if (n > 0) {
            m_api_p->BlockFlagSet(1, static_cast<uint32_t>(n - 1), 1);
            m_api_p->BlockFlagSet(0, static_cast<uint32_t>(n - 1), 1);
            m_api_p->BlockFlagsCommit();
        }
    }
}

// The page's block, or the k blocks the offset leaves, come before the image in skip
// order, so one block more than plain skipping's room must stay free for a socket with the
// most bad blocks allowed.
uint32_t BBMgr_TechsonicMode::ImageBlocks() const {
    const uint64_t taken = uint64_t{m_BlocksOffset} + m_blk_bad_max + 1;
    const uint32_t room = taken < m_dev_blocks ? static_cast<uint32_t>(m_dev_blocks - taken) : 0;
    return std::min(m_img_blocks, room);
}

unsigned long BBMgr_TechsonicMode::NumBlocksProgGet() { return ImageBlocks() + (m_BlocksOffset == 0 ? 1 : 0); }

unsigned long BBMgr_TechsonicMode::NumBlocksReadGet() { return ImageBlocks(); }

bool BBMgr_TechsonicMode::PageBlock(unsigned long logical) {
    return m_BlocksOffset == 0 && logical + 1 == NumBlocksProgGet();
}

void BBMgr_TechsonicMode::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    const unsigned long at = PageBlock(logical) ? 0 : logical + m_BlocksOffset + 1;
    SkipTranslate(at, phys, 0, m_style.file, __LINE__);
}

void BBMgr_TechsonicMode::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                      unsigned char** data, ImagePageInfo& image) {
    if (block > NumBlocksProgGet() || page > m_pages_per_blk) {
        Fail(40, __LINE__, m_style.file, "");
        return;
    }
    if (PageBlock(block)) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) data[d] = m_BBListPage_p[d];
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
}

bool BBMgr_TechsonicMode::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d)
        if (!BuildPage(d) && skipfamily::ReportListTooLong(m_api_p, d)) stop = true;
    return stop;
}

// False when the socket's list does not fit in the page; the entries that fit are written.
bool BBMgr_TechsonicMode::BuildPage(int d) {
    unsigned char* p = m_BBListPage_p[d];
    if (p == nullptr) return true;
    std::memset(p, 0xFF, m_page_bytes);
    std::memcpy(p, m_style.signature, 13);
    p[13] = 0x00;
    const uint32_t count = m_bad_listed[d];
    for (uint32_t k = 0; k < m_style.countBytes; ++k) p[16 + k] = static_cast<unsigned char>((count + 1) >> (8 * k));
    p[16 + m_style.countBytes] = 0x00;
    p[17 + m_style.countBytes] = 0x00;
    uint32_t at = m_style.listStart;
    for (uint32_t i = 0; i < count; ++i, at += 2) {
        if (at + 2 > m_page_bytes) return false;
        const uint32_t b = m_bad_list_p[d][i].block;
        p[at] = static_cast<unsigned char>(b & 0xFF);
        p[at + 1] = static_cast<unsigned char>((b >> 8) & 0xFF);
    }
    return true;
}
