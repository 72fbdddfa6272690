#include "bbm/schemes/filesystem/BBMgr_Datalight_v41.h"

#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char* const kFile = "BBMgr_Datalight_v41";
}  // namespace

BBMgrDatalight_v41::BBMgrDatalight_v41(BBMGR_CTOR_PARAMS)
    : BBMgrDatalight_v3(BBMGR_CTOR_ARGS), m_ecc1_from(12), m_ecc2_from(8), m_status_pos(7), m_hw_ecc(0), m_header_ecc(1) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrDatalight_v41>(p); }

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    m_ecc1_from = 12;
    m_ecc2_from = 8;
    m_status_pos = static_cast<uint16_t>(m_ecc2_from - 1);
    m_hw_ecc = 0;
    m_header_ecc = 1;
    unsigned long v = 0;
    if (m_api_p->SFValueGet("ECC1 store from", &v) && m_spare_bytes >= 3 && v <= m_spare_bytes - 3) m_ecc1_from = static_cast<uint16_t>(v);
    if (m_api_p->SFValueGet("ECC2 store from", &v) && m_spare_bytes >= 3 && v <= m_spare_bytes - 3) {
        m_ecc2_from = static_cast<uint16_t>(v);
        m_status_pos = static_cast<uint16_t>(m_ecc2_from - 1);
    }
    if (m_api_p->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_hw_ecc = 1;
        m_status_pos = 3;
    }
    if (m_api_p->SFValueGet("Block Status Position", &v)) m_status_pos = static_cast<uint16_t>(v);
    char line[96];
    if (m_hw_ecc == 1) {
        m_api_p->Post2EvtLog("HW ECC will be used for the header.");
    } else {
        std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                      m_ecc1_from, m_ecc2_from);
        m_api_p->Post2EvtLog(line);
    }
    if (m_status_pos < m_spare_bytes) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%dth byte of spare area, 0 based. will be updated", m_status_pos);
        m_api_p->Post2EvtLog(line);
    }
    if (m_api_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = 0;
}

void BBMgrDatalight_v41::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                     ImagePageInfo& image) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, image);
    if (block < m_data_blocks || page != 0) return;
    const int copy = BmpCopy(block, kFile, __LINE__);
    mode = DATA_MODE_PER_SOCKET;
    if (m_header_ecc != 1) return;
    // The target reads the sector codes in the byte order of the data, one sector after the
    // other, never so many that the two copies would overlap.
    const uint32_t gap = m_ecc1_from > m_ecc2_from ? m_ecc1_from - m_ecc2_from : m_ecc2_from - m_ecc1_from;
    for (int d = 0; d < kDuts; ++d) {
        if (data[d] == nullptr) continue;
        unsigned char* buf = m_bmp_page_p[d][copy];
        unsigned char* spare = buf + m_main_bytes;
        if (m_status_pos < m_spare_bytes) spare[m_status_pos] = 0x0F;
        if (m_hw_ecc != 0) continue;
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        for (uint32_t i = 0; 512 * (i + 1) <= m_main_bytes && 3 * (i + 1) <= gap; ++i) {
            const uint32_t e = DclEccGenerate(buf + 512 * i, 512);
            const unsigned char code[3] = {static_cast<unsigned char>(e >> 14), static_cast<unsigned char>(e >> 6),
                                           static_cast<unsigned char>(((e & 0x3Fu) << 2) | 3u)};
            for (uint32_t at : {m_ecc1_from + 3 * i, m_ecc2_from + 3 * i})
                if (at + 3 <= m_spare_bytes)
                    for (int k = 0; k < 3; ++k) spare[at + k] = code[k];
        }
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}

BB_SCHEME_FILE("BBMgr_Datalight_v41", "Datalight FlashFX Pro 4.1", 210, BBMgrDatalight_v41::Construct);
