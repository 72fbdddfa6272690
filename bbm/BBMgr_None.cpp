#include "bbm/BBMgr_None.h"

#include <algorithm>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_None";
}

BBMgr_None::BBMgr_None(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
    unsigned long v = 0;
    if (m_api_p == nullptr || !m_api_p->SFValueGet("Bad Block Marker Offset", &v) || v != 1) return;
    // The alternative mark position exists only on 2048-word pages.
    if (m_main_words == 2048)
        m_bb_mark_offset = 48;
    else
        Fail(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_None>(params); }

void BBMgr_None::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) phys[d] = logical;
}

unsigned long BBMgr_None::NumBlocksProgGet() { return std::min(m_img_blocks, m_dev_blocks); }
unsigned long BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }
bool BBMgr_None::BadBlocksReadNotify() { return false; }

BB_SCHEME_FILE("BBMgr_None", "None", 0, BBMgr_None::Construct);
