// The 16-partition layout with only the partitions' image data in the host's list, no gap
// counts, and a short special-mark list for small pages.
#pragma once

#include "bbm/BBMgr_QmpBase.h"

class BBMgr_GenericMPF : public BBMgr_QmpBase {
public:
    explicit BBMgr_GenericMPF(BBMGR_CTOR_PARAMS);
    ~BBMgr_GenericMPF() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    bool HasSpecialBBmark() override { return m_main_words <= 512; }
};
