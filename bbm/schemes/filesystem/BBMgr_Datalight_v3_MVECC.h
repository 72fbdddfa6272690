// FlashFX Pro 3.0 for a controller with the Monahans 6-byte sector code: the 3.0 layout, its
// block map filled in physical order from the top, and the code of every sector of the
// block-map pages in their spare area. The X-Loader layout repeats this placement for its
// file-system area.
#pragma once

#include <cstdint>

#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
public:
    explicit BBMgrDatalight_v3MVECC(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3MVECC(BBMGR_CTOR_ARGS, "BBMgrDatalight_v3MVECC", "BBMgr_Datalight_v3_MVECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BMPBufferGenerate() override;

protected:
    BBMgrDatalight_v3MVECC(BBMGR_CTOR_PARAMS, const char* className, const char* file)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, className, file) {}

    // Sequential placement from the top for DUT d; false when it would leave the reserved area.
    bool Place(int d, unsigned long* map);
    // Bad blocks below this one are not the block map's to replace.
    virtual uint32_t FirstReplaced() const { return 0; }
    // The map entry of the reserve block that replaces bad block `bad`.
    virtual uint32_t ReplacementEntry(uint32_t bad) { return 0x80000000u | bad; }
    // The controller's bytes in the spare area of a finished block-map page.
    virtual void SpareCodes(unsigned char* page);
};
