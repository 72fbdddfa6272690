/*
 * Bends the skip scheme's answers to a table that tests fill. The overrides for translation and
 * page data mostly take BBMgr_Skip's result first and then apply matching table entries. The table
 * is one object for the whole process, read at every call, so entries stay in force until a test
 * replaces them.
 */
#include "tests/jobs/JobProbeScheme.h"

#include <algorithm>
#include <cstring>

#include "bbm/SchemeRegistration.h"

namespace jobtest {

JobProbeConfig& JobProbe() {
    static JobProbeConfig c;
    return c;
}

BadBlockMgr* BBMgr_JobProbe::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_JobProbe>(params); }

void BBMgr_JobProbe::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    for (int d = 0; d < 4; ++d) {
        auto it = JobProbe().mapTo.find({logical, d});
        if (it != JobProbe().mapTo.end()) phys[d] = it->second;
    }
}

void BBMgr_JobProbe::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    if (block >= NumBlocksProgGet()) {
        // A pre-programmed entry beyond the scheme's range: the descriptor's data as it stands.
        mode = DATA_MODE_COMMON;
        // Widening block first keeps the whole product in 64 bits. With 64 pages of 2112 bytes,
        // block 3 page 2 starts at (3 * 64 + 2) * 2112 = 409728.
        unsigned char* p =
            image.DataAt((static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_bytes, m_page_bytes);
        for (int d = 0; d < 4; ++d) data[d] = p;
        return;
    }
    BBMgr_Skip::PageDataGet(block, page, mode, data, image);
    const JobProbeConfig& c = JobProbe();
    const BlockPage at{block, page};
    if (std::find(c.perSocket.begin(), c.perSocket.end(), at) != c.perSocket.end() && data[0] != nullptr) {
        for (int d = 0; d < 4; ++d) {
            m_pages[d].assign(data[0], data[0] + m_page_bytes);
            for (unsigned i = 0; i < kPerSocketBytes; ++i) m_pages[d][i] ^= PerSocketKey(d);
        }
        // A separate loop, because data[0] is the source of all four copies and must not be
        // redirected before the last is made.
        for (int d = 0; d < 4; ++d) data[d] = m_pages[d].data();
        mode = DATA_MODE_PER_SOCKET;
    }
    auto it = c.partial.find(at);
    if (it != c.partial.end()) {
        // In common mode the page is taken from data[0], so it is spread to all DUTs before the
        // mask removes some. Mask 0x5 leaves DUTs 0 and 2.
        if (mode == DATA_MODE_COMMON)
            for (int d = 1; d < 4; ++d) data[d] = data[0];
        for (int d = 0; d < 4; ++d)
            if ((it->second & (1u << d)) == 0) data[d] = nullptr;
        mode = DATA_MODE_PER_SOCKET;
    }
}

// Returns the logical block, or -1 past the table's end. Blocks beyond the programmed range have
// no translation and go to the device's last block.
int BBMgr_JobProbe::GetPreProgBlock(unsigned long index, unsigned long* phys) {
    if (index >= JobProbe().preProg.size()) return -1;
    unsigned long b = JobProbe().preProg[index];
    if (b < NumBlocksProgGet())
        BlockNumTranslate(b, phys);
    else
        for (int d = 0; d < 4; ++d) phys[d] = m_dev_blocks - 1;
    return static_cast<int>(b);
}

}  // namespace jobtest

using jobtest::BBMgr_JobProbe;
BB_SCHEME_FILE("BBMgr_JobProbe", "Job test probe", jobtest::kJobProbeSchemeId, BBMgr_JobProbe::Construct);
