// A user area, a reserved block area (RBA) at the top and table blocks at fixed places:
// every bad block of the user area gets a replacement taken downward from the top of the
// RBA, the engine follows a per-DUT block map, and page 0 of each table block carries the
// table of (bad block, replacement) pairs the target's driver reads. The schemes differ in
// their fixed places and rules (Layout) and in the table page they write.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_ReservedAreaTable : public BadBlockMgr {
public:
    struct Layout {
        const char* file;      // source file name of the errors
        const char* dtorLine;  // debug line of the destructor
        uint32_t userStart;    // physical block of logical block 0
        uint32_t rbaStart;
        uint32_t rbaBlocks;
        uint32_t tables[2];    // logical table blocks (a second copy, or the duplicate)
        uint32_t progBlocks;   // NumBlocksProgGet
        uint32_t firstCandidate;
        uint32_t countFrom;    // listed blocks below this start the count
        uint32_t tableBelow;   // listed blocks below this go into the table
        uint32_t maxEntries;   // entries the table page holds
        uint32_t userEnd;      // physical blocks below this (but block 0) must be replaced
        unsigned char fill;    // of the table page before it is written
        bool hyundai;          // the HYUNDAI rules: bound, qualification, count, map, table blocks
        bool oneTable;         // one table block, on physical block 0 (else a table and its duplicate)
    };

    BBMgr_ReservedAreaTable(BBMGR_CTOR_PARAMS, const Layout& layout);
    ~BBMgr_ReservedAreaTable() override;

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_layout.progBlocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

    void MapBlocks();
    void BMPBufferGenerate();

    struct BadBlkInfo {
        uint32_t signature;
        uint32_t dwBadBlkCnt;
        uint32_t dwReDirectBlkIdx;
    };

protected:
    // The host's block flags of the table blocks and the RBA.
    virtual void FlagBlocks() = 0;
    // DUT d's table page, written over a page of the fill byte: `entries` the qualifying
    // list entries (block, replacement) in list order, `slots` the DUT's whole count.
    virtual void WriteTablePage(unsigned char* page, const BadBlkInfo& info, const BadBlkTable* list,
                                uint32_t entries, uint32_t slots) = 0;
    // The page of every table-block page but page 0; null: the image's.
    virtual const unsigned char* FillerPage() { return nullptr; }
    // A socket failure of DUT d with an event-log line; true when the host asked to stop.
    bool FailDut(int d, const char* line);

    Layout m_layout;
    uint32_t& m_usRBAStart = m_layout.rbaStart;
    uint32_t& m_rba_blocks = m_layout.rbaBlocks;
    uint32_t& m_user_block_start = m_layout.userStart;
    uint32_t* dwBlockMap[kDuts];
    unsigned char* m_table_page_p[kDuts];
    BadBlkInfo m_stBadBlkInfo[kDuts];
    bool m_stop;  // a socket failure the host answered with stop, in the last scan
};
