// The MTK WCT V310 layout: an image built by the target's image tool, whose 48-byte header
// points to the boot table, the image table and the control list. Per DUT the boot area,
// the code images and the file-system regions are remapped around the DUT's bad blocks,
// the control pages report the placement, every page reaches the device in the target's
// 528-byte sectors with BCH parity on the pages the scheme changes, and the device's last
// good block is the dummy block that recognises a programmed device at power-up.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    BBMgr_MTK_WCT_V310(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_WCT_V310() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int query, int block, int& page, unsigned short* expected, unsigned short* mask) override;
    unsigned long BB_MarkAnalyzePageResult(int query, int block, unsigned short* results) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    bool BB_GetBadBlockInfo(unsigned char* info) override;

    struct tImage {
        uint32_t first, count, attr, reserved;
    };
    struct Record {
        uint32_t firstPage, endPage, lastUsedPage;
    };

    static const unsigned short BI_OFFSET[2];
    static unsigned short GOOD_BI[2];
    static const char REMARK_PATTERN[15];

private:
    struct FsRegion {
        uint32_t word[12];
        std::vector<uint32_t> table;
        uint32_t start;  // logical block of its first image block
        uint32_t L() const { return word[0]; }
        uint32_t G() const { return word[1]; }
        uint32_t N() const { return word[2]; }
        uint32_t D() const { return word[3]; }
        uint32_t T() const { return word[7]; }
    };
    struct FsImage {
        std::vector<FsRegion> regions;
    };
    struct Dut {
        std::vector<uint32_t> map, pos, tableBytes;
        std::vector<uint8_t> used;
        std::vector<Record> boot, code;
        uint32_t bootStart = 0, bootEnd = 0, lastBoot = 0, firstCode = 0, lastFirstCode = 0;
        std::vector<std::vector<std::vector<unsigned char>>> copies;  // [image][region]: pages of R bytes
        std::vector<unsigned char> page;
    };

    bool GetImageData(uint64_t offset, unsigned char* buffer, uint32_t size, bool mainOnly);
    uint32_t K(const FsRegion& r) const;
    void EnableBlocks(uint32_t first, uint32_t end, int on);
    void InitCodeData();
    void InitFSData();
    bool Report(int d);
    bool MakeLastGoodBlockTable(int d);
    bool BadBlockOverNum(int d, const tImage& e);
    bool MakeBootRemapTable(int d);
    bool MakeCodeRemapTable(int d);
    bool MakeFSRemapTable(int d);
    bool IsUsed(int d, uint32_t b) const { return b >= m_dev_blocks || m_dut[d].used[b] != 0; }
    uint32_t Ctrl(uint32_t x) const { return x < m_ctrl.size() ? m_ctrl[x] : m_dev_blocks; }
    // Moves x past control positions whose block is used; the block there (past the list:
    // the device size).
    uint32_t NextFree(int d, uint32_t& x) const;
    bool MappingTablePage(int d, uint32_t image, uint32_t page, unsigned char* buf);
    void ConvertFormat(unsigned char* dst, const unsigned char* src) const;
    void Fail553(int line, const char* text) const;

    uint8_t m_header[48] = {};
    std::vector<tImage> m_boot, m_images;
    uint32_t m_codeImageCnt = 0, m_fsImageCnt = 0;
    int32_t m_uimage = -1;
    std::vector<uint32_t> m_ctrl;
    std::vector<FsImage> m_fs;
    Dut m_dut[kDuts];
    std::vector<unsigned char> m_common;
    std::vector<uint8_t> m_result[2];
    char* m_remark = nullptr;
    bool m_remark_from_host = false;
    // The file-system image and region of the block whose page 0 was asked for last.
    uint32_t m_fs_image = 0, m_fs_region = 0;
    bool m_fs_found = false;
    bool m_failed[kDuts] = {};
};
