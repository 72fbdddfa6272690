// FlashFX Pro 4.1 on an OMAP target: the 3.0 layout with spare byte 3 of the block-map pages
// cleared, and the device's on-chip ECC on for every block past the first few of the range.
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"
#include "os/ose.h"

namespace {
const char* const kFile = "BBMgr_Datalight_v41_OMAP";
}  // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    explicit BBMgrDatalight_v41_OMAP(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v3(BBMGR_CTOR_ARGS), m_omap_ecc_from(2), m_omap_ecc_blocks(4) {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrDatalight_v41_OMAP>(p); }

    void Initialize() override {
        dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_omap_ecc_blocks = 4;
        unsigned long v = 0;
        if (m_api_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_blocks = static_cast<int32_t>(v);
        m_omap_ecc_from = 2;
        const long limit = static_cast<long>(m_spare_bytes) - 3 * static_cast<long>(m_main_bytes / 512);
        char line[128];
        if (m_api_p->SFValueGet("ECC store from", &v)) {
            if (static_cast<long>(v) >= 0 && static_cast<long>(v) < limit) {
                m_omap_ecc_from = static_cast<uint16_t>(v);
            } else {
                std::snprintf(line, sizeof line,
                              "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                              static_cast<int>(v), static_cast<int>(limit - 1));
                m_api_p->Post2EvtLog(line);
            }
        }
        std::snprintf(line, sizeof line, "OMAP ECC result store from #%d byte of spare area, 0 based.\n",
                      m_omap_ecc_from);
        m_api_p->Post2EvtLog(line);
    }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, image);
        if (block < m_data_blocks || page != 0) return;
        const int copy = BmpCopy(block, kFile, __LINE__);
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            if (data[d] == nullptr) continue;
            unsigned char* buf = m_bmp_page_p[d][copy];
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
            buf[m_main_bytes + 3] = 0x00;
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
        }
    }

    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_blocks ? 0 : 15; }

private:
    uint16_t m_omap_ecc_from;
    int32_t m_omap_ecc_blocks;
};

BB_SCHEME_FILE("BBMgr_Datalight_v41_OMAP", "FlashFX Pro 4.1 with OMAP", 212, BBMgrDatalight_v41_OMAP::Construct);
