// The body of the schemes that lay one image with two inner schemes built by id through the
// registry: a first inner scheme serves the front of the device, the FlashFX Pro 4.1 scheme
// (id 210) an area above it whose block numbers are shifted by `m_shift`. The engine sees
// only the composite; each operation goes to the inner scheme that owns the block, or to
// both. The composites differ in their settings and in where the FX area starts and ends.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgrFx41Composite : public BadBlockMgr {
public:
    ~BBMgrFx41Composite() override;

    // Builds the registered scheme `id` from `params` and returns it; error 553 when the id
    // is not registered or the scheme cannot be built. Uses nothing of the object but the
    // file name of its errors.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                         ImagePageInfo& image) override;
    int ReportBadBlock(unsigned short socket_mask, unsigned long block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // What the composites name and check differently.
    struct Variant {
        const char* className;     // debug lines
        const char* file;          // source file name of the errors
        int firstId;               // the first inner scheme
        const char* firstMissing;  // error text when it was not built
        bool bmpRangeCheck;        // PageDataGet refuses block-map pages at or above m_fx_end
    };
    // The spare bytes 0-7 of page 0 of both FX block-map blocks.
    static const unsigned char kFxSignature[8];

protected:
    BBMgrFx41Composite(BBMGR_CTOR_PARAMS, const Variant& v);

    // Step 3 of Initialize: the composite's settings. Sets m_shift (first FX block),
    // m_fx_end (one past the FX area), m_first_end (first block the FX scheme translates),
    // m_data_skip (image blocks of the FX area before its first data block) and m_fx_span
    // (blocks of the device the FX scheme is not built for).
    virtual void ReadSplit() = 0;
    // Checks that need the FX scheme's block count (n), after both Initialize calls.
    virtual void CheckFxBlocks(unsigned long) {}

    unsigned long FxBlocks();  // n: the FX scheme's data blocks and its two block-map blocks
    BadBlockMgr* First() const;
    BadBlockMgr* Fx() const;

    const Variant m_variant;
    BadBlockMgr* m_first_bbm_p;
    BadBlockMgr* m_fx41_bbm_p;
    uint32_t m_shift = 0;
    uint32_t m_fx_end = 0;
    uint32_t m_first_end = 0;
    uint32_t m_data_skip = 0;
    uint32_t m_fx_span = 0;
    // m_fx_span when the FX scheme was built: its geometry from then on.
    uint32_t m_built_span = 0;
};
