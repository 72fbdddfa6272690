// The ICERA boot layout: H identical header copies at the start of the device (page 0 a
// header with the boot-code addresses of each socket and a checksum, page 1 that socket's
// bad-block bitmap, both with the target's spare-area code), then C copies of the boot code
// laid by skipping from block H, then up to five filesystem partitions, each skipping from
// its own start with a reserve up to the next. At power-up the bitmaps of a device written
// before are read back. The two members differ in the spare-area code and in one more
// boot-code address in the header.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_ICERA : public BadBlockMgr {
public:
    static constexpr int kFsParts = 5;
    static constexpr uint32_t kSector = 528;

    explicit BBMgr_ICERA(BBMGR_CTOR_PARAMS);
    ~BBMgr_ICERA() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    bool BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, unsigned short** data) override;
    bool BB_GetBadBlockInfo(unsigned char* info) override;

    int FindFSPartition(int blk) const;
    uint32_t PartStart(int p) const { return m_FSPartStart[p]; }
    uint32_t PartBlocks(int p) const { return m_FSPartBlocks[p]; }
    uint32_t PartReserve(int p) const { return m_FSPartBBMax[p]; }

    struct ICERA_DESC {
        const char* file;   // named in the errors and the console lines
        const char* dtor_text;
        bool last_block_address;  // the header also names the last block of boot-code copy 3
    };
protected:
    BBMgr_ICERA(const ICERA_DESC& desc, BBMGR_CTOR_PARAMS);

    // The spare-area code of a page in the target's byte order: written into its fields, or
    // checked (true: it matches).
    virtual void PageEcc(unsigned char* page);
    virtual bool PageEccOk(unsigned char* page, int d, int i);

    const ICERA_DESC* m_desc_p;
    int32_t m_LastTablePage = -1;
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_dwNumHeaderCpy = 4;
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
    uint32_t m_dwBootCodeBlocks = 1;
    uint32_t m_dwBootCodeCopies = 4;
    uint32_t m_dwImageFSStartBlock = 16;
    uint32_t m_FSPartStart[kFsParts] = {};
    uint32_t m_FSPartBlocks[kFsParts] = {};
    uint32_t m_FSPartBBMax[kFsParts] = {};
    uint32_t m_BootAreaSpareBlocks = 0;
    unsigned char* m_HeaderPage_p[kDuts] = {};
    unsigned char* m_BitmapPage_p[kDuts] = {};
    unsigned char* m_EccPage_p[kDuts] = {};
    // The sockets of which some header copy read back with a sound code since the power-up
    // began; the bitmaps count only when every active socket has one.
    uint16_t m_copy_ok = 0;

private:
    bool Wide() const { return m_dev_word_size == 2; }
    void ToTarget(unsigned char* page);
    bool Listed(int d, uint32_t block) const;
    void BuildBitmap(int d);
};
