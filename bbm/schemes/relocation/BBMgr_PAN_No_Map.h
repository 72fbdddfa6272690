// The image stays inside a boot area of fixed size at the start of the device; each bad
// block of its lower part (the data area) is replaced from the top of the boot area down.
// Nothing is written beyond the image: the target's loader finds the replacements by the
// same rule, so neither a map nor a table goes to the device.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgrPAN_No_Map : public BadBlockMgr {
public:
    explicit BBMgrPAN_No_Map(BBMGR_CTOR_PARAMS);
    ~BBMgrPAN_No_Map() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;

protected:
    // Settings read after the base Initialize.
    virtual void ReadSettings() {}
    // The limit rule of DUT d: an event-log line when it fails, else null.
    virtual bool OverLimit(int d, char* line, std::size_t size);
    virtual const char* DtorLine() const { return "BBMgrPAN_No_Map: dtor\n"; }

    uint32_t m_boot_blocks;
    uint32_t m_reserve_blocks;
    uint32_t* m_block_map_p[kDuts];
};
