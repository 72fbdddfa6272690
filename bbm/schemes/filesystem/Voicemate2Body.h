// The body of the two Voicemate2 schemes (ids 51 and 65): a fixed block layout with
// regions translated by skipping inside them, small regions placed on the first good pairs
// or runs of blocks, large regions of 398 blocks at the device end, a per-socket management
// page (header "Voicemate2") on page 0 of blocks 0 and 65, and the address tables the image
// carries in some blocks rewritten per socket to the physical blocks chosen. Each scheme
// gives its own slots, front translation and held blocks; the rest is here.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgrVoicemate2Body : public BBMgr_Skip {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kRegionBlocks = 398;

    ~BBMgrVoicemate2Body() override;

    using BBMgr_Skip::BlockNumTranslate;
    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // Slot `slot` of `socket`'s management page: block × main bytes × pages, high byte first.
    void Store_Address_Into_Managment_Block(int socket, uint32_t slot, uint32_t block);
    // The ECC of a half page into its last four bytes: 0, then the 24 bits high byte first.
    void Store_ECC_Into_Managment_Block(int socket, bool secondHalf, uint32_t ecc);
    // The first good block from `block` on.
    uint32_t Search_Valid_Block(int socket, uint32_t block) const { return Assign_Dynamic_Region(socket, block, 1); }
    // The first run of `n` good blocks from `block` on; a run that would pass the device end
    // gives the device's block count.
    uint32_t Assign_Dynamic_Region(int socket, uint32_t block, uint32_t n) const;

protected:
    BBMgrVoicemate2Body(BBMGR_CTOR_PARAMS, const char* file, const char* dtorText);

    // An image block the scheme keeps in the work buffer: the image's data at `imagePos`,
    // socket d's copy at copyBase + copyStride × d (positions count blocks).
    struct Held {
        uint32_t block, imagePos, copyBase, copyStride;
    };
    // A table block whose every address is moved onto one physical block per socket, with
    // the ECC of each moved address in the block `ecc`.
    struct Rebase {
        uint32_t table, ecc;
    };

    // ---- what each scheme gives
    // Reads the scheme's settings and fills the regions, held blocks, rebases and the work
    // buffer's size in blocks (AddHeld, AddRegion).
    virtual void SetUpLayout() = 0;
    // The page's slots that do not depend on the bad blocks.
    virtual void FixedSlots(int d) = 0;
    // The slots below 100 that do (the searches), keeping the region starts.
    virtual void FrontSlots(int d) = 0;
    // The physical block of `b` outside the large regions, kNone when it has none.
    virtual uint32_t Place(int d, uint32_t b) const = 0;
    // The block rebase `k` moves socket d's addresses onto.
    virtual uint32_t RebaseTarget(int d, int k) const = 0;

    void AddHeld(uint32_t block, uint32_t imagePos, uint32_t copyBase, uint32_t copyStride);
    // Large region r at block `start`, its six held blocks from work position `pos`.
    void AddRegion(uint32_t start, uint32_t pos);
    void AddRebase(uint32_t table, uint32_t ecc);
    // The skip translation of b counting the socket's bad blocks from a; kNone past z.
    uint32_t SkipIn(int d, uint32_t b, uint32_t a, uint32_t z) const;
    bool IsBad(int d, uint32_t b) const { return b >= m_dev_blocks || m_bad_p[d][b] != 0; }
    // The framework's geometry needs: device blocks from `minBlocks` and every block's
    // address in 32 bits.
    void CheckGeometry(uint32_t minBlocks);

    const char* const m_file;
    const char* const m_dtor_text;
    unsigned char* m_mgmt_page_p[kDuts];
    uint32_t m_pair_start[kDuts][10];
    uint32_t m_region_pair[kDuts][10];
    unsigned char* m_work_p;
    uint32_t m_block_bytes;  // one block of the work buffer: pages × (main + spare) bytes
    uint32_t m_block_addr;   // an address's step per block: main bytes × pages
    uint32_t m_work_blocks;

    static constexpr int kMaxHeld = 34;
    static constexpr int kMaxRegions = 5;
    Held m_held[kMaxHeld];
    // The four copies of the held block are alike (nothing moved, or moved alike on every
    // socket): one buffer serves all sockets, which programs and verifies them as a gang.
    bool m_held_alike[kMaxHeld];
    int m_held_count;
    uint32_t m_region_start[kMaxRegions];
    int m_regions;
    Rebase m_rebase[2];
    int m_rebase_count;

private:
    uint32_t RegionPlace(int d, uint32_t b) const;
    int HeldIndex(uint32_t block) const;
    unsigned char* Pos(uint32_t position) const { return m_work_p + static_cast<std::size_t>(position) * m_block_bytes; }
    unsigned char* Copy(int h, int d) const { return Pos(m_held[h].copyBase + m_held[h].copyStride * d); }
    bool FrameworkFailed(int d) const;
    bool FailSocket(int d, const char* fmt, uint32_t value);
    // Fills socket d's page and map and checks them; false when the socket failed (stop set
    // when the host asks to stop).
    bool BuildSocket(int d, bool& stop);
    bool ImageBlockBlank(uint32_t b);
    void RewriteTable(int table, int ecc, int rebase);

    uint32_t* m_map_p[kDuts];
    unsigned char* m_bad_p[kDuts];
    signed char* m_blank_p;     // per image block: -1 not yet read, 1 erased, 0 holds data
    unsigned char* m_scratch_p;  // one page, for reading the image
    bool m_built[kDuts];
};
