#include "bbm/BBMgr_Skip.h"

#include <algorithm>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip";
}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_Skip>(params); }

void BBMgr_Skip::BlockNumTranslate(unsigned long logical, unsigned long* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip::BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) {
    SkipTranslate(logical, phys, start, kFile, __LINE__);
}

unsigned long BBMgr_Skip::NumBlocksProgGet() {
    // A limit above the device size leaves no block that is sure to be good.
    const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(m_img_blocks, sure);
}

unsigned long BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BB_SCHEME_FILE("BBMgr_Skip", "Skip Bad Blocks", 1, BBMgr_Skip::Construct);
