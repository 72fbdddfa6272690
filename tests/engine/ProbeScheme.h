// A scheme for the engine's tests: skip bad blocks, and answer the engine's optional slots
// from a table the test fills before the module initialises (new bad blocks to mark,
// filling, pre-programmed blocks, special marks, on-chip ECC, error-bit limits).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BBMgr_Skip.h"

namespace enginetest {

constexpr unsigned long kProbeSchemeId = 300;

struct ProbeConfig {
    int markAnswer = 2;                                  // GetBlocksToMarkBad's answer
    std::array<std::vector<unsigned long>, 4> newBad;    // per DUT index
    int markPages = 1;                                   // pages to write from page 0
    bool fillZeros = false;
    bool eraseBeforeFill = false;
    std::vector<unsigned long> preProg;                  // blocks to pre-program
    std::vector<unsigned short> special;                 // special mark list; empty: none
    int onChipEccBlock = -1;                             // the block whose spare the chip writes
    int errorBitsPerSector = -1;
    int totalErrorBitsInBlock = -1;
    int markStyle = 0;
    unsigned long markOffset = 0;                        // GetBadBlockMarkOffset's answer
    unsigned long readBlocks = 0;                        // NumBlocksReadGet; 0: the skip scheme's
    bool bbmErase = false;                               // NeedBBMStyleErase
    // The table style: the pages to read, what each DUT returned, and the info the scheme
    // then hands back (answered only when `tableInfo` is set).
    std::vector<std::pair<int, int>> tablePages;         // {block, page}
    std::vector<std::array<std::vector<unsigned short>, 4>> tableRead;
    bool tableInfo = false;
    std::vector<std::pair<unsigned long, unsigned char>> tableBad;  // {block, info byte}
    // The page-check style: the blocks whose page 0 is compared (mark byte must be 0xFF),
    // and what the engine's compare gave for each.
    std::vector<int> pageCheckBlocks;
    std::vector<std::pair<int, unsigned short>> pageCheckResults;  // {block, OR of the flags}
};

// The table the next constructed probe scheme reads; reset by each test.
ProbeConfig& Probe();

class BBMgr_EngineProbe : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int GetBlocksToMarkBad(int* counts, unsigned long** lists, unsigned char* page, int* pages) override;
    bool FillBadBlocksWithZeros() override { return Probe().fillZeros; }
    bool EraseBadBlockBeforeFillWithZeros() override { return Probe().eraseBeforeFill; }
    bool HasSpecialBBmark() override { return !Probe().special.empty(); }
    unsigned short* GetSpecialBBmark() override { return Probe().special.empty() ? nullptr : Probe().special.data(); }
    unsigned long GetNumBlocksPreProg() override { return Probe().preProg.size(); }
    int GetPreProgBlock(unsigned long index, unsigned long* phys) override;
    int QueryExpOnChipECCState(int block) override { return block == Probe().onChipEccBlock ? 1 : 0; }
    int ErrorBitsAllowedPerSector(int) override { return Probe().errorBitsPerSector; }
    int TotallyErrorBitsAllowedInBlock(int) override { return Probe().totalErrorBitsInBlock; }
    int BB_QueryStyle() override { return Probe().markStyle; }
    unsigned long GetBadBlockMarkOffset() override { return Probe().markOffset; }
    unsigned long NumBlocksReadGet() override {
        return Probe().readBlocks != 0 ? Probe().readBlocks : BBMgr_Skip::NumBlocksReadGet();
    }
    bool NeedBBMStyleErase() override { return Probe().bbmErase; }
    int BB_TableGetNumPages() override { return static_cast<int>(Probe().tablePages.size()); }
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, unsigned short** bufs) override;
    bool BB_GetBadBlockInfo(unsigned char* info) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_MarkQueryPage(int j, int block, int& page, unsigned short* data, unsigned short* mask) override;
    unsigned long BB_MarkAnalyzePageResult(int j, int block, unsigned short* result) override;
    // Blocks beyond the scheme's range (a pre-programmed block at the device end) take
    // their data from the descriptor as it stands.
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
};

}  // namespace enginetest
