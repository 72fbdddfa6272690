// Id 214: a HiFFS reserve of B + 2 blocks at the device end (B the job's bad-block limit),
// the image's bad blocks replaced from its top, and one HiFFS map page in page 0 of each
// of its two map blocks, the first two good blocks of the reserve.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/xsr/HiffsMapPage.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_TD_HIFFS";
}

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    explicit BBMgr_TD_HIFFS(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) { dbgprintf("BBMgr_TD_HIFFS: ctor\n"); }
    ~BBMgr_TD_HIFFS() override {
        dbgprintf("BBMgr_TD_HIFFS: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            delete[] m_copy1_p[d];
            delete[] m_copy2_p[d];
            m_copy1_p[d] = m_copy2_p[d] = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_TD_HIFFS>(p); }

    void Initialize() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;

private:
    unsigned char* m_copy1_p[kDuts] = {};  // sequence 0, in logical block A1
    unsigned char* m_copy2_p[kDuts] = {};  // sequence 1, in logical block A2
    unsigned long m_Map_PhyBlk_1[kDuts] = {};
    unsigned long m_Map_PhyBlk_2[kDuts] = {};
    uint32_t m_A1 = 0, m_A2 = 0, m_Q = 0;
};

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    for (int d = 0; d < kDuts; ++d) {
        for (unsigned char** p : {&m_copy1_p[d], &m_copy2_p[d]}) {
            if (*p == nullptr) *p = new unsigned char[m_page_bytes];
            std::memset(*p, 0xFF, m_page_bytes);
        }
    }
    const uint32_t B = m_blk_bad_max;
    // The B + 2 slots of the reserve must fit the 120 entries of one map page: a slot past
    // them would fall on the bytes the page clears and be lost.
    if (B + 2 > hiffs::kSlotsPerPage) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      static_cast<int>(B));
        m_api_p->Post2EvtLog(line);
        Fail(553, __LINE__, kFile, "Too many bad block allowed");
        return;
    }
    // The map blocks are the reserve's first two: an image shorter than the device would
    // put their logical numbers among its own blocks.
    if (NumBlocksProgGet() != m_dev_blocks) {
        Fail(553, __LINE__, kFile, "Image blks do not cover the device");
        return;
    }
    const uint32_t X = static_cast<uint32_t>(NumBlocksProgGet());
    m_A1 = X - B - 1;
    m_A2 = X - B - 2;
    char line[200];
    std::snprintf(line, sizeof line,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  static_cast<int>(m_A1), static_cast<int>(m_A2));
    m_api_p->Post2EvtLog(line);
    m_Q = m_dev_blocks - B - 2;
    m_api_p->BlockFlagSet(1, m_A1, 1);
    m_api_p->BlockFlagSet(1, m_A2, 1);
    m_api_p->BlockFlagsCommit();
}

bool BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t Q = m_Q, D = m_dev_blocks, slots = m_blk_bad_max + 2;
    for (int d = 0; d < kDuts; ++d) {
        m_Map_PhyBlk_1[d] = SkipLoop(d, Q + 1, Q);
        m_Map_PhyBlk_2[d] = SkipLoop(d, Q, Q);
    }
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_1[0]),
              static_cast<unsigned>(m_Map_PhyBlk_1[1]), static_cast<unsigned>(m_Map_PhyBlk_1[2]),
              static_cast<unsigned>(m_Map_PhyBlk_1[3]));
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_2[0]),
              static_cast<unsigned>(m_Map_PhyBlk_2[1]), static_cast<unsigned>(m_Map_PhyBlk_2[2]),
              static_cast<unsigned>(m_Map_PhyBlk_2[3]));
    uint32_t slot[hiffs::kSlotsPerPage];
    for (int d = 0; d < kDuts; ++d) {
        for (uint32_t s = 0; s < slots; ++s) slot[s] = hiffs::kSlotFree;
        for (unsigned long m : {m_Map_PhyBlk_1[d], m_Map_PhyBlk_2[d]})
            if (m >= Q && m - Q < slots) slot[m - Q] = hiffs::kSlotMapBlock;
        BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = m_usBadBlkFound[d];
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t b = list[j].block;
            if (b >= Q) {
                list[j].second = b;
                if (b - Q < slots) slot[b - Q] = hiffs::kSlotBad;
                continue;
            }
            uint32_t r = j == 0 ? D - 1 : list[j - 1].second - 1;
            for (uint32_t i = n; i-- > 0;)
                if (list[i].block == r) --r;
            list[j].second = r;
            if (r >= Q && r - Q < slots) slot[r - Q] = b & 0x00FFFFFFu;
        }
        hiffs::HiffsMapPageWrite(m_copy2_p[d], 1, 0, slot, slots);
        hiffs::HiffsMapPageWrite(m_copy1_p[d], 0, 0, slot, slots);
    }
    return false;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(unsigned long log, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = log;
        for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i) {
            if (m_bad_list_p[d][i].block == log) {
                phys[d] = m_bad_list_p[d][i].second;
                break;
            }
        }
        if (log == m_A1) phys[d] = m_Map_PhyBlk_1[d];
        else if (log == m_A2) phys[d] = m_Map_PhyBlk_2[d];
        // The rest of the reserve holds replacements and the reserve's bad blocks: nothing
        // of the image goes there.
        else if (log >= m_Q && log < m_dev_blocks) phys[d] = 0xFFFFFFFFul;
    }
}

void BBMgr_TD_HIFFS::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (page != 0 || (block != m_A1 && block != m_A2)) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) data[d] = block == m_A1 ? m_copy1_p[d] : m_copy2_p[d];
}

BB_SCHEME_FILE("BBMgr_TD_HIFFS", "MTK_MTD_MP", 214, BBMgr_TD_HIFFS::Construct);
