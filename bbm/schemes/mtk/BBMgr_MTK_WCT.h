// The MTK WCT, SE2 and CS5 layouts: a code area from the start of partition 1, mapped by
// skip with per-partition reservations, a boot page, block-list pages and (in two of the
// three formats) a FOTA super block and an ex-header; the file system either in FMD 4.x
// regions with pattern blocks from a physical start of its own, or (FMD Version 0x500) in
// FMD 5.x regions described by headers and block tables in the image, remapped per DUT.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/schemes/mtk/BBMgr_MTK.h"
#include "bbm/schemes/mtk/MtkFotaPages.h"

class BBMgr_MTK_WCT : public BBMgr_MTK {
public:
    BBMgr_MTK_WCT(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_WCT() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

protected:
    static constexpr uint32_t kFmd5 = 0x500;

    // A file-system region of FMD 5.x: its header words and block table.
    struct Region {
        uint32_t word[12];
        std::vector<uint32_t> table;  // physical block x 256 + group
        uint32_t remapLogical;        // log_blk_num: the logical block of its remap block
        uint32_t L() const { return word[0]; }
        uint32_t G() const { return word[1]; }
        uint32_t N() const { return word[2]; }
        uint32_t D() const { return word[3]; }
        uint32_t RvdStart() const { return word[5]; }
        uint32_t T() const { return word[7]; }
    };

    BBMgr_MTK_WCT(const char* name, const char* file, bool quiet, BBMGR_CTOR_PARAMS);

    int Format() const { return static_cast<int>(m_Feature & 3u); }
    bool Fmd5() const { return m_fmd == kFmd5; }
    // The map the super-block pages and block lists carry: block-table indexes in FMD 5.x.
    const uint32_t* ListMap(int d) const { return Fmd5() ? m_index_map[d] : m_map[d]; }
    mtk::FotaPartitions Fota(int d) const;

    void ReadOpt(const char* label, uint32_t& member);
    void ImageRead(uint64_t offset, unsigned char* dst, uint32_t bytes, const char* what);
    uint32_t ImageWord(uint64_t offset);
    uint32_t MainWord(uint64_t mainOffset);  // FMD 5.x offsets count main-area bytes only
    void SwapPairs(unsigned char* buf, uint32_t bytes) const;

    void MakeFSData();
    bool FMD4MapBlocks();
    bool FMD5MapBlocks();
    void MakeExHeader(int d, unsigned char* hdr);
    void ReadExHeader(unsigned char* hdr);

    void WriteSpareWct(unsigned char* buf, bool fsPage, uint32_t value);
    void RegionDebug(int d, uint32_t r, uint32_t bad, int64_t capacity, uint32_t start) const override;
    void PatternDebug(int kind, uint32_t region, uint32_t logical, uint32_t phys) const override;

    // Which pages the scheme builds; the derived V306 scheme widens the block-list rule.
    virtual bool CarriesBlockList(uint32_t p) const { return (m_attr[p] & 0x01u) != 0; }
    // The ex-header the boot page and the ex-header pages of DUT d carry.
    virtual const unsigned char* ExHeaderOf(int d);

    uint32_t m_Feature = 0;
    uint32_t m_fmd = 0;
    uint32_t m_ecc = 0;
    uint32_t m_map_offset = 0;
    uint32_t m_max_parts = 0;
    uint32_t m_attr[kParts] = {};
    uint32_t m_num_fs_partitions = 0;
    uint32_t m_FS_Start_P = 0;
    uint32_t m_fs_phys_blocks = 0;
    uint32_t m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;
    uint32_t* m_index_map[kDuts] = {};
    std::vector<mtk::RemapRecord> m_remap[kDuts];
    unsigned char* m_ex_header[kDuts] = {};
    std::vector<unsigned char> m_pattern_data;
    std::vector<Region> m_regions;
    std::vector<uint32_t> m_code_table;  // FMD 5.x code block table, read as far as the mapping needs
    // The V306 scheme's rules (B-Image, U-Image index, rotated partitions, its commits).
    bool m_v306 = false;
    int32_t m_U = -1;
};
