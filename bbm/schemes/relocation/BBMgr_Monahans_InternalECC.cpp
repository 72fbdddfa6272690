#include "bbm/schemes/relocation/BBMgr_Monahans_InternalECC.h"

#include <cstring>

#include "bbm/SchemeRegistration.h"

namespace {
const BBMgr_Monahans::Variant kInternal{"BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC", false};
}  // namespace

BBMgr_Monahans_InternalECC::BBMgr_Monahans_InternalECC(BBMGR_CTOR_PARAMS)
    : BBMgr_Monahans(BBMGR_CTOR_ARGS, kInternal) {}

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* p) {
    return bbm::ConstructScheme<BBMgr_Monahans_InternalECC>(p);
}

int BBMgr_Monahans_InternalECC::QueryExpOnChipECCState(int) { return kOnChipEcc; }

// Eight bytes per sector from spare offset 8 on: where the device puts its own code.
void BBMgr_Monahans_InternalECC::TableSpareCode(unsigned char* page) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2) return;
    for (uint32_t s = 0; s < m_main_bytes / 512; ++s) std::memset(page + m_main_bytes + 8 + 16 * s, 0xFF, 8);
}

BB_SCHEME_FILE("BBMgr_Monahans_InternalECC", "Monahans with InternalECC", 230, BBMgr_Monahans_InternalECC::Construct);
