// FlashFX Pro 3.3: a reserved area at the top of the device takes the bad data blocks, and
// one "dBBM5.00" header per device, in a good block at the top of that area, lists the area
// block by block under a CRC-32. A second good block is kept for the target's next header.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    explicit BBMgrDatalight_v33(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v33() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_img_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Slot 43: every socket's header from its replacements; answers false.
    virtual bool BMPBufferGenerate();

    // What the schemes that write the same header do differently.
    struct Variant {
        const char* className;  // in the destructor's line
        const char* file;       // source file name of the errors
        uint32_t reserveShare;  // default reserve: (D x reserveShare) >> 10
        uint32_t headerFromEnd; // the header's logical block is I - headerFromEnd
        bool headerOnTop;       // the header goes into the higher of its two blocks
    };

protected:
    BBMgrDatalight_v33(BBMGR_CTOR_PARAMS, const Variant& v);
    // Settings a variant reads after the reserve and the serial number.
    virtual void ReadMoreSettings() {}
    // The spare area of a header page (in natural byte order) of DUT d.
    virtual void HeaderSpare(unsigned char* /*page*/) {}

    // The block of the image whose pages carry the header.
    uint32_t HeaderLogical() const { return m_img_blocks - m_variant.headerFromEnd; }
    // The block the header is programmed into, and the other one that the header records.
    uint32_t HeaderBlock(int d) const { return m_variant.headerOnTop ? m_HeaderPhyBlockNext[d] : m_HeaderPhyBlock[d]; }
    uint32_t OtherHeaderBlock(int d) const {
        return m_variant.headerOnTop ? m_HeaderPhyBlock[d] : m_HeaderPhyBlockNext[d];
    }
    // The first block of the area the header describes.
    uint32_t AreaFirst() const { return m_dev_blocks - m_ReservedAreaBlocks; }

    const Variant m_variant;
    uint32_t m_reserve;
    uint32_t m_ReservedAreaBlocks;
    uint32_t m_serial;
    uint32_t m_header_len;
    unsigned char* m_header_p[kDuts];
    unsigned char* m_page_p[kDuts];
    uint32_t m_HeaderPhyBlock[kDuts];
    uint32_t m_HeaderPhyBlockNext[kDuts];
    // The DUT's header blocks and replacements are those of the last scan; a DUT that failed
    // the header-block search has neither and is left out.
    bool m_header_built[kDuts];
};
