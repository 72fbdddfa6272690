// What the i.MX NAND flash controller schemes share: up to 16 partitions from the "QMP
// Partition n ..." settings, each skipping its own bad blocks; the last partition either
// an ordinary one or the table area, whose single table block goes to its highest good
// block; the flash bad-block table of every active socket read back from page 0 of the
// last four blocks at power-up; the table block pre-programmed. The members write their own
// table page and its spare code and read it in their own layout.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "bbm/BBMgr_QmpBase.h"

class BBMgr_NfcBbtBase : public BBMgr_QmpBase {
public:
    BBMgr_NfcBbtBase(BBMGR_CTOR_PARAMS);
    ~BBMgr_NfcBbtBase() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    unsigned long GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(unsigned long index, unsigned long* phys) override;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    bool BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return 4; }
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, unsigned short** data) override;
    bool BB_GetBadBlockInfo(unsigned char* info) override;

    bool IsPartitionUsed(unsigned long p) const { return p < kParts && m_part_start[p] != kUnused; }
    void SwapEndianBuff(unsigned char* buf, unsigned long bytes);
    void Flexmemcpy(unsigned char* dst, unsigned char* src, unsigned long n, unsigned char width);

    // For tests: the table read back (bit d of byte b: block b bad on DUT d), where it was found.
    const unsigned char* BadByteMap() const { return m_bad_byte_map_p; }
    int32_t FoundIndex() const { return m_found_index; }
    uint32_t FoundBlock(int d) const { return m_found_block[d]; }
    uint32_t PartitionsUsed() const { return m_parts_used; }

protected:
    // The first steps of Initialize, before the base's: the member's own settings and its
    // build line.
    virtual void InitializeHead();
    // Whether the table area's blocks are flagged from its end (else from its start).
    virtual bool TableAreaFlaggedFromEnd() const { return true; }
    // Whether the member also writes a mirror table in logical block device - 2.
    virtual bool HasMirror() const { return true; }
    // Reads the debug level again where a member keeps it as last read.
    virtual void DebugRefresh() {}
    virtual bool PrintsTables() const { return true; }
    // The member's table layout on the page read back.
    virtual uint32_t SignatureAt() const { return 512; }
    virtual uint32_t TableBytes() const { return m_main_bytes; }
    virtual uint32_t TableByteAt(uint32_t j) const { return j + 16 * (j / 512); }
    // Whether the table describes every block of the device.
    virtual bool TableDescribesDevice() const { return true; }
    // The member's texts of the read-back.
    virtual void LogSearch(int i);
    virtual void LogSignatureFound(int d, uint32_t block, int i);
    virtual void LogOwnBlockBad(int d, uint32_t block, int i, uint32_t offset);
    virtual const char* PreProgText() const { return "PreProgram (BB-table) Block # %d "; }

    void MapBlocks();
    // The table area p on DUT d: the table block (and the mirror) on its highest good blocks.
    void MapTableArea(int d, int p, uint32_t count);
    void PrintPartitionTable(int d, int p);
    void PrintMappedBlocks(int d);
    // Formats one event-log line into the scheme's text buffer and posts it.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool IsBadOn(int d, uint32_t block) const;
    bool IsTableArea(int p) const;

    unsigned char* m_page_buf_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    int32_t m_found_index = -1;
    unsigned char* m_bad_byte_map_p = nullptr;
    uint32_t m_found_block[kDuts] = {0, 0, 0, 0};
    uint32_t m_parts_used = 0;
    unsigned long m_bbt_enabled = 0;
    unsigned long m_debug = 1;
    char m_text[160] = {};
};
