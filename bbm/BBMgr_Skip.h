// Skip bad blocks: each logical block goes to the next good block of its socket. The base
// of the skip-style and partition-style families.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;  // slot 43 from block 0
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    // Slot 43: the skip loop from `start`; a result at or past the device end is error 40 on
    // every socket, used or not.
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start);
};
