// FlashFX Pro 3.3 on a BCM5892 controller: the "dBBM5.00" layout, with the controller's
// signature, the sector codes and a code of the signature area in each header page's spare.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"
#include "bbm/schemes/filesystem/DbbmSpare.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const BBMgrDatalight_v33::Variant kBcm{"BBMgrDatalight_v33", "BBMgr_Datalight_v33_BCM5892", 24, 2, false};
}  // namespace

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    explicit BBMgrDatalight_v33_BCM5892(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v33(BBMGR_CTOR_ARGS, kBcm), m_ecc_from(32) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrDatalight_v33_BCM5892>(p); }

    void Initialize() override {
        dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
        BBMgrDatalight_v33::Initialize();
        m_ecc_from = m_main_bytes == 512 ? 8 : 32;
        const long limit = static_cast<long>(m_spare_bytes) - 3 * static_cast<long>(m_main_bytes / 512);
        unsigned long v = 0;
        char line[128];
        if (m_api_p->SFValueGet("ECC store from", &v)) {
            if (v < 0x10000ul && static_cast<long>(v) < limit) {
                m_ecc_from = static_cast<uint16_t>(v);
            } else {
                std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                              static_cast<int>(v), static_cast<int>(limit - 1));
                m_api_p->Post2EvtLog(line);
            }
        }
        std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n", m_ecc_from);
        m_api_p->Post2EvtLog(line);
    }
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

protected:
    void HeaderSpare(unsigned char* page) override {
        unsigned char* spare = page + m_main_bytes;
        if (!dbbm::WriteSignature(spare, m_main_bytes, false))
            Fail(553, __LINE__, m_variant.file, "Page size note supported yet!\n");
        dbbm::WriteSectorCodes(page, m_main_bytes, m_spare_bytes, m_ecc_from);
        // The code of the signature area as it now stands, padded with 0xFF to a sector.
        unsigned char area[512];
        std::memset(area, 0xFF, sizeof area);
        const uint32_t head = m_main_bytes == 512 ? 8 : 32;
        std::memcpy(area, spare, head < m_spare_bytes ? head : m_spare_bytes);
        const uint32_t e = ~NANDCalcSwEcc(area, 512);
        const uint32_t at = m_ecc_from + 3 * (m_main_bytes / 512);
        if (at < m_spare_bytes) spare[at] = static_cast<unsigned char>(e);
        if (at + 1 < m_spare_bytes) spare[at + 1] = static_cast<unsigned char>(((e >> 12) & 0x0F) | (((e >> 16) & 0x0F) << 4));
    }

private:
    uint16_t m_ecc_from;
};

BB_SCHEME_FILE("BBMgr_Datalight_v33_BCM5892", "FlashFX Pro 3.3 with BCM5892", 208, BBMgrDatalight_v33_BCM5892::Construct);
