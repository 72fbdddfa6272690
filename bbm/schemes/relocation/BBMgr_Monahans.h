// A pool of reserved blocks at the device end replaces every bad block of a socket, and
// the last page of block 0 carries the relocation table the target's boot loader reads
// (NrRelocationTable.h). The schemes that write other codes into the table page's spare
// area, and the boot-ROM scheme, are this one with their differences in the hooks below.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_Monahans : public BadBlockMgr {
public:
    explicit BBMgr_Monahans(BBMGR_CTOR_PARAMS);
    ~BBMgr_Monahans() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    // Slot 43: per DUT the replacement of a listed block, else the block; `start` unused.
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start);

    static constexpr uint32_t kWindowPages = 23;  // pages before the table page

    // What the variants name differently.
    struct Variant {
        const char* className;  // in the debug lines
        const char* file;       // source file name of the errors
        bool countTrace;        // each DUT's bad-block count on the debug console
    };

protected:
    BBMgr_Monahans(BBMGR_CTOR_PARAMS, const Variant& v);
    // Settings a variant reads first of all (after the base Initialize) and right after
    // "Spare area".
    virtual void ReadFirstSettings() {}
    virtual void ReadSpareSettings() {}
    // The spare-area code of DUT d's table page (image bytes behind the table in place),
    // written when "Spare area" is on.
    virtual void TableSpareCode(unsigned char* page);
    // Replacement of DUT d's list entry j.
    virtual uint32_t Replacement(int d, uint32_t j);
    // The 0xFFFF threshold and the top of the downward pool.
    virtual uint32_t PoolTop() const { return m_next_reserved_block; }
    // A word size the table has no layout for.
    virtual void WordSizeUnsupported();

    // Shared by the Initialize of the boot-ROM scheme: the flags of the blocks at the device
    // end and the per-DUT buffers.
    void FlagReservedBlocks();
    void AllocateTables();
    // The pool [first, first + R) must lie inside the device and beyond the blocks the image
    // takes, so that no replacement is a block the image also programs.
    void CheckPool(uint32_t first, const char* label);
    // The boot ROM's code covers the first 2080 bytes of the page and sits in spare bytes
    // 32-61: pages with less than 2048 main bytes have no room for it.
    void RequireBootRomPage();

    const Variant m_variant;
    uint32_t m_reserved_blocks;
    uint32_t m_next_reserved_block;
    uint8_t m_update_ecc;
    uint8_t m_force_ff;
    uint32_t* m_replacement_p[kDuts];
    unsigned char* m_table_page_p[kDuts];
    // The DUT's replacements and table page are those of the last scan; a DUT that failed
    // the count rule has neither.
    bool m_table_built[kDuts];
};
