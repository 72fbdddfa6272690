// The 16-partition scheme for targets that mark bad blocks in the main area: the power-up
// scan compares a run of main-area bytes of a range of pages of every block with 0xFF
// (page-check style) instead of the usual mark position.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBMgr_QualcommMPF.h"
#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_QMPwithSpecialBBM";
}

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_QMP_spBBM(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    ~BBMgr_QMP_spBBM() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_QMP_spBBM>(p); }

    void Initialize() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    bool BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int index, int block, int& page, unsigned short* expected, unsigned short* mask) override;
    unsigned long BB_MarkAnalyzePageResult(int index, int block, unsigned short* result) override;
    int BB_MarkGetNumPages(int) override { return m_bbm_num_pages; }
    bool BB_GetBadBlockInfo(unsigned char* info) override;

private:
    unsigned char* m_BBTable = nullptr;
    uint16_t m_bbm_first_page = 0;
    uint16_t m_bbm_num_pages = 2;
    uint16_t m_bbm_main_offset = 0;
    uint16_t m_bbm_main_bytes = 0;
};

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    delete[] m_BBTable;
    m_BBTable = nullptr;
}

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
        m_BBTable = new (std::nothrow) unsigned char[m_dev_blocks];
        if (m_BBTable == nullptr) {
            Fail(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
        // Until the first scan no block is known bad.
        std::memset(m_BBTable, 0, m_dev_blocks);
    }
    // Each setting is taken only when it fits with those settled before it.
    unsigned long v = 0;
    m_bbm_first_page = 0;
    if (m_api_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
        m_bbm_first_page = static_cast<uint16_t>(v);
    m_bbm_num_pages = 2;
    if (m_api_p->SFValueGet("BBM location Pages", &v) && m_pages_per_blk - m_bbm_first_page >= v)
        m_bbm_num_pages = static_cast<uint16_t>(v);
    m_bbm_main_offset = 0;
    if (m_api_p->SFValueGet("BBM location in Main Area", &v) && v < m_main_words)
        m_bbm_main_offset = static_cast<uint16_t>(v);
    m_bbm_main_bytes = static_cast<uint16_t>(m_dev_word_size);
    if (m_api_p->SFValueGet("BBM bytes in Main Area", &v) &&
        static_cast<unsigned long>(m_dev_word_size) * (m_main_words - m_bbm_main_offset) >= v)
        m_bbm_main_bytes = static_cast<uint16_t>(v);
    char text[160];
    m_api_p->Post2EvtLog("If use the BBM specified BBM detection, then:\n");
    std::snprintf(text, sizeof text,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_bbm_main_offset, m_bbm_main_bytes);
    m_api_p->Post2EvtLog(text);
    std::snprintf(text, sizeof text, "In page #%d to #%d, (0 based) of each block\n", m_bbm_first_page,
                  m_bbm_first_page + m_bbm_num_pages - 1);
    m_api_p->Post2EvtLog(text);
    m_api_p->Post2EvtLog("----------------------------------------------\n");
}

bool BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    if (m_BBTable != nullptr) std::memset(m_BBTable, 0, m_dev_blocks);
    return true;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int index, int, int& page, unsigned short* expected, unsigned short* mask) {
    page = m_bbm_first_page + index;
    for (uint32_t k = 0; k < m_main_words; ++k) expected[k] = mask[k] = 0xFFFF;  // nothing compared
    switch (m_dev_word_size) {
        case 1:
            for (uint32_t k = 0; k < m_bbm_main_bytes; ++k) mask[m_bbm_main_offset + k] = 0xFF00;
            break;
        case 2:
            for (uint32_t k = 0; k < m_bbm_main_bytes; k += 2) mask[m_bbm_main_offset + k / 2] = 0x0000;
            if (m_bbm_main_bytes % 2 != 0) mask[m_bbm_main_offset + m_bbm_main_bytes / 2] = 0xFF00;
            break;
        default: Fail(553, __LINE__, kFile, "DEVICE WIDTH not supported!\n"); return 0;
    }
    return 1;
}

unsigned long BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int block, unsigned short* result) {
    unsigned bits = 0;
    switch (m_dev_word_size) {
        case 1:
            for (uint32_t k = 0; k < m_bbm_main_bytes; ++k) bits |= result[m_bbm_main_offset + k];
            break;
        case 2:
            for (uint32_t k = 0; k < m_bbm_main_bytes; k += 2) bits |= result[m_bbm_main_offset + k / 2];
            break;
        default: Fail(553, __LINE__, kFile, "DEVICE WIDTH not supported!\n"); return 0;
    }
    bits &= 0x0F;
    if (m_BBTable != nullptr && block >= 0 && static_cast<uint32_t>(block) < m_dev_blocks)
        m_BBTable[block] = static_cast<unsigned char>(m_BBTable[block] | bits);
    return bits;
}

bool BBMgr_QMP_spBBM::BB_GetBadBlockInfo(unsigned char* info) {
    if (info == nullptr || m_BBTable == nullptr) return false;
    std::memcpy(info, m_BBTable, m_dev_blocks);
    return true;
}

BB_SCHEME_FILE("BBMgr_QMPwithSpecialBBM", "QMP with Special BB Mark", 219, BBMgr_QMP_spBBM::Construct);
