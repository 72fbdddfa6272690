// FlashFX Pro: a reserved block area at the top of the device takes the bad blocks of the
// data area, and two block-map pages in a pair of good reserve blocks describe that area
// block by block (FfxBmpPage.h). The 4.1 schemes are this one with their own spare bytes on
// the block-map pages.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/filesystem/FfxBmpPage.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    explicit BBMgrDatalight_v3(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v3() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_data_blocks + 2; }
    unsigned long NumBlocksReadGet() override { return m_data_blocks; }
    unsigned long NumWordsProgPerPageGet(unsigned long block, unsigned long page) override;
    unsigned long NumWordsReadPerPageGet(unsigned long block, unsigned long page) override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    bool HasSpecialBBmark() override { return m_dev_word_size == 2; }
    unsigned short* GetSpecialBBmark() override { return m_special_bbmark_p; }

    // Slot 43: every socket's map, replacements, block-map pair and both pages; true = stop.
    virtual bool BMPBufferGenerate();
    // Slot 44: the map of DUT `dut` into `map` and the replacements into its list; answers the
    // upper block of the block-map pair.
    virtual unsigned long BlockMapGenerate(int dut, unsigned long* map, bool fromTop);

    void InsertParityBit(uint32_t& value, int mode, int bit);
    void InsertParityBit(uint16_t& value, int mode, int bit);
    static uint32_t DclEccGenerate(const unsigned char* data, unsigned int count);

protected:
    // A scheme that repeats this body under its own class and file name.
    BBMgrDatalight_v3(BBMGR_CTOR_PARAMS, const char* className, const char* file);
    // Reports DUT d as failed with one event-log line, `fmt` taking the count n and the
    // socket number d + 1; true when the host asks to stop.
    bool FailSocket(int d, const char* fmt, uint32_t n);
    // The two count checks of DUT d (more bad blocks than the reserve or the map holds beside
    // the pair), each failing the socket; true when either did. `stop` is set when the host
    // asks to stop.
    bool CountChecks(int d, bool& stop);
    // Both copies of DUT d's page from its map, and the DUT marked as built.
    void BuildPages(int d, const unsigned long* map);
    // The header fields of block-map copy `copy`: the whole device below a reserve of R.
    virtual ffx::BmpFields HeaderFields(uint32_t copy) const;
    // What every layout of this family sets up once the reserve is known: the page buffers,
    // the reserved and user areas with their checks, N, and the two block-map blocks flagged
    // on and committed.
    void LayoutInit(uint32_t reserve);

    // The block-map copy of logical block `block` (N or N + 1), after the range check.
    int BmpCopy(unsigned long block, const char* file, int line);

    const char* const m_class_name;
    const char* const m_file;
    uint32_t m_rba_start;
    uint32_t m_rba_size;
    uint32_t m_uba_start;
    uint32_t m_data_blocks;
    unsigned char* m_bmp_page_p[kDuts][2];
    unsigned char* m_ff_page_p;
    unsigned short* m_special_bbmark_p;
    uint32_t m_bmp_block[kDuts];
    // The DUT's map and pages are those of the last scan; a DUT this scheme failed has none
    // and is left out.
    bool m_map_built[kDuts];
};
