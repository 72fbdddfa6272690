// No bad-block handling: every logical block is the same physical block on every socket.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    explicit BBMgr_None(BBMGR_CTOR_PARAMS);
    ~BBMgr_None() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
};
