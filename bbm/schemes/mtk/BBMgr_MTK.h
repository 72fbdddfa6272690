// The MTK file-transfer layout: a code area of up to 16 partitions mapped by skipping from
// block 0, whose first blocks carry the block lists the target's loader reads, and a
// file-system area of 256-block regions, each opened by a pattern block that tells the
// target how many of its blocks carry no data. The FDM 4.5 scheme is the same body with
// other settings, reservations and page kinds; it overrides the hooks below.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bbm/BBMgr_Qualcomm.h"

class BBMgr_MTK : public BBMgr_Qualcomm {
public:
    BBMgr_MTK(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override;
    unsigned long NumBlocksReadGet() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

protected:
    static constexpr int kParts = 16;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;
    static constexpr uint32_t kRegionBlocks = 256;
    static constexpr uint32_t kRegionData = 244;  // data blocks of a region without bad blocks

    // What a page of the image becomes.
    enum PageKind {
        kImagePage,      // as the image holds it, common to all sockets
        kBootPage,       // block 0 page 0
        kPartitionPage,  // the partition list in the start block of partition 2
        kBlockListPage,  // physical blocks of a partition, in its start block
        kPatternPage,    // page 0 of a region's pattern block
        kFirstOwnKind,   // a derived scheme's kinds from here on
    };
    struct PageJob {
        PageKind kind = kImagePage;
        int part = 0;         // block-list page: the partition
        uint32_t lo = 0;      // block-list page: first entry
        uint32_t count = 0;   // block-list page: entries
        uint32_t region = 0;  // pattern page
    };

    BBMgr_MTK(const char* name, const char* file, bool quiet, BBMGR_CTOR_PARAMS);

    // The settings of the 16 partitions (and whatever else the scheme reads before the
    // file-system area is found); the file-system partition's block count.
    virtual void ReadSettings();
    virtual uint32_t FsBlocks(int part) const { return m_part_mflag[part]; }
    // Whether partition p's start block carries block lists.
    virtual bool HasBlockList(int p) const { return m_part_mflag[p] == 1 && m_part_code[p] == 1; }
    // The code area of DUT d into its map.
    virtual void MapCode(int d);
    // The kind of a page below the file-system area that is not the boot page.
    virtual PageJob ClassifyCode(unsigned long block, unsigned long page) const;
    // Patches DUT d's copy of the page for a job of kind kFirstOwnKind or above, or for
    // kPartitionPage; returns true when the page gets a code-area spare.
    virtual bool PatchOwn(int d, const PageJob& job, unsigned char* buf);
    // The spare area of a page the scheme built.
    virtual void WriteSpare(unsigned char* buf, bool pattern, uint32_t value);

    // The first spare layout (GetECCVal per sector, then the checksum or the pattern value).
    void SetSpareAreaValues(unsigned char* buf, bool pattern, uint32_t value);
    // The second: per 512-byte sector two 3-byte codes at spare bytes 16s + 8 and 16s + 11,
    // and with `spareCodes` the 2-byte code of the slice's first 8 bytes at 16s + 14.
    void SecondSpare(unsigned char* buf, int sectors, bool spareCodes);
    // The DUTs' bad-block limits (and the file system's from `fsPhysical` when `fs`), each
    // failing DUT reported; the DUTs' bad-block flags for the mapping. True: stop.
    bool CheckLimits(bool fs, uint32_t fsPhysical);
    // Block-list page: entries of the partition from its lo-th block on; n entries a page.
    PageJob BlockListJob(int part, unsigned long page) const;
    // map[d][logical], or kUnused beyond the device.
    uint32_t MapAt(int d, uint64_t logical) const;
    // The (n + 1)-th good block of DUT d from `from` on (n = 0: the first), below `limit`;
    // `limit` when there is none.
    uint32_t GoodFrom(int d, uint32_t from, uint32_t n, uint32_t limit) const;
    bool IsBad(int d, uint32_t block) const;
    bool LargePage() const { return m_main_words == 2048; }
    void Fail553(int line, const char* text) const { Fail(553, line, m_file, text); }
    void Debug(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    // The console lines of Initialize and of the mapping, which FDM 4.5 does not print.
    void SetupDebug(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Reports DUT d with an event-log line; false when the host asks to stop.
    bool FailDut(int d, const char* line);

    const char* m_name;  // the class name of the console lines
    const char* m_file;  // the file name of the errors
    bool m_quiet;  // no console lines at all
    bool m_setup_debug = true;
    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_size[kParts] = {};
    uint32_t m_part_code[kParts] = {};
    uint32_t m_part_mflag[kParts] = {};  // the M flag, or the MR flag of FDM 4.5
    uint32_t m_part_max[kParts] = {};    // max blocks (FDM 4.5)
    uint32_t m_Codepart_num = 0;
    uint32_t m_FS_Start = 0;
    uint32_t m_region_num = 0;
    uint32_t m_logical_blk_num = 0;
    uint8_t m_fs_flag = 0;
    uint32_t* m_map[kDuts] = {};
    unsigned char* m_page[kDuts] = {};
    uint32_t* m_BadBlksInRegion[kDuts] = {};
    bool m_dut_failed[kDuts] = {};
    std::vector<uint8_t> m_isbad[kDuts];  // per block, from the DUT's list, for the mapping

    // The file-system area of DUT d: regions of 256 blocks from `physical`, the file-system
    // blocks from logical block `logical` placed as the position table directs and each
    // region's pattern block (logical: after the file-system blocks); false when the DUT
    // failed and the host asks to stop.
    bool PlaceRegions(int d, uint32_t logical, uint32_t physical, const std::vector<uint32_t>& table);
    virtual void RegionDebug(int d, uint32_t r, uint32_t bad, int64_t capacity, uint32_t start) const;
    enum { kPatternOfEntry, kPatternSkipped, kPatternAfterLast };  // why a region gets its pattern block
    virtual void PatternDebug(int kind, uint32_t region, uint32_t logical, uint32_t phys) const;
    // Partitions P .. E - 1 after their predecessors' reservations: each starts at the
    // predecessor's first block plus its max blocks, or after its last block without one.
    void MapReserved(int d, uint32_t P, uint32_t E);

    void AllocBuffers();

private:
    bool MapBlocks(int d, const std::vector<uint32_t>& table);
    void PatchBoot(int d, unsigned char* buf) const;
    void PatchBlockList(int d, const PageJob& job, unsigned char* buf) const;
};
