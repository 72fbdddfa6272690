/*
 * Serves a bad-block scheme's optional queries from one shared settings object that a test fills
 * in. Query methods read that object, while the table and page-check analysis methods append to it
 * what the engine hands them. The bad-block info query then copies the collected page-check
 * results out, so analysis has to run before it for them to show. Blocks within the programmed
 * range go through the skip scheme's own data lookup and translation.
 */
#include "tests/engine/ProbeScheme.h"

#include <cstring>

#include "bbm/SchemeRegistration.h"

namespace enginetest {

ProbeConfig& Probe() {
    static ProbeConfig c;
    return c;
}

BadBlockMgr* BBMgr_EngineProbe::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_EngineProbe>(params);
}

// The lists point straight into the settings' vectors, so they hold only until a test changes
// newBad.
int BBMgr_EngineProbe::GetBlocksToMarkBad(int* counts, unsigned long** lists, unsigned char* page, int* pages) {
    for (int d = 0; d < 4; ++d) {
        counts[d] = static_cast<int>(Probe().newBad[static_cast<std::size_t>(d)].size());
        lists[d] = Probe().newBad[static_cast<std::size_t>(d)].data();
    }
    // The mark the target expects: the first spare byte cleared.
    std::memset(page, 0xFF, m_page_bytes);
    page[m_main_bytes] = 0x00;
    *pages = Probe().markPages;
    return Probe().markAnswer;
}

void BBMgr_EngineProbe::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                    unsigned char** data, ImagePageInfo& image) {
    if (block < NumBlocksProgGet()) {
        BBMgr_Skip::PageDataGet(block, page, mode, data, image);
        return;
    }
    mode = DATA_MODE_COMMON;
    // Widens before multiplying so that large devices do not overflow 32 bits. With 64 pages of
    // 2112 bytes per block, block 3 page 5 lies at (3 * 64 + 5) * 2112 = 416064.
    unsigned char* p = image.DataAt((static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_bytes, m_page_bytes);
    for (int d = 0; d < 4; ++d) data[d] = p;
}

int BBMgr_EngineProbe::GetPreProgBlock(unsigned long index, unsigned long* phys) {
    if (index >= Probe().preProg.size()) return -1;
    unsigned long b = Probe().preProg[index];
    // A block past the range has no translation, so every DUT gets the device's last block
    // instead.
    if (b < NumBlocksProgGet()) BlockNumTranslate(b, phys);
    else
        for (int d = 0; d < 4; ++d) phys[d] = m_dev_blocks - 1;
    return static_cast<int>(b);
}

int BBMgr_EngineProbe::BB_TableQueryPage(int i, int& block, int& page) {
    block = Probe().tablePages[static_cast<std::size_t>(i)].first;
    page = Probe().tablePages[static_cast<std::size_t>(i)].second;
    return 0;
}

int BBMgr_EngineProbe::BB_TableAnalyzeResult(int, unsigned short** bufs) {
    std::array<std::vector<unsigned short>, 4> got;
    // Copies the words, so the record outlives the caller's buffers.
    for (int d = 0; d < 4; ++d) got[static_cast<std::size_t>(d)].assign(bufs[d], bufs[d] + m_page_words);
    Probe().tableRead.push_back(got);
    return 1;
}

bool BBMgr_EngineProbe::BB_GetBadBlockInfo(unsigned char* info) {
    if (!Probe().tableInfo) return false;
    for (const auto& e : Probe().tableBad) info[e.first] = e.second;
    // Runs after the tableBad loop, so a page-check result wins when both name the same block.
    for (const auto& r : Probe().pageCheckResults) info[r.first] = static_cast<unsigned char>(r.second);
    return true;
}

int BBMgr_EngineProbe::BB_MarkGetNumPages(int block) {
    for (int b : Probe().pageCheckBlocks)
        if (b == block) return 1;
    return 0;
}

int BBMgr_EngineProbe::BB_MarkQueryPage(int, int, int& page, unsigned short* data, unsigned short* mask) {
    page = 0;
    for (uint32_t k = 0; k < m_page_words; ++k) {
        data[k] = 0xFFFF;
        mask[k] = 0xFFFF;  // ignored
    }
    mask[m_main_words] = 0xFF00;  // the first spare byte is compared
    return 0;
}

unsigned long BBMgr_EngineProbe::BB_MarkAnalyzePageResult(int, int block, unsigned short* result) {
    unsigned short flags = 0;
    // One nonzero word is enough to make the result nonzero: 0, 1, 0 gives 1.
    for (uint32_t k = 0; k < m_page_words; ++k) flags = static_cast<unsigned short>(flags | result[k]);
    Probe().pageCheckResults.emplace_back(block, flags);
    return flags;  // the low byte: the page is bad; no socket to drop
}

}  // namespace enginetest

using enginetest::BBMgr_EngineProbe;
BB_SCHEME_FILE("BBMgr_EngineProbe", "Engine test probe", enginetest::kProbeSchemeId, BBMgr_EngineProbe::Construct);
