// FlashFX Tera: the "dBBM5.00" layout with a smaller default reserve, the header in the
// highest good block as image block I - 1, the controller's signature and sector codes in
// each header page's spare, and a fixed pair where the 3.3 controller keeps another code.
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"
#include "bbm/schemes/filesystem/DbbmSpare.h"
#include "os/ose.h"

namespace {
const BBMgrDatalight_v33::Variant kTera{"BBMgr_Datalight_FlashFX_Tera", "BBMgr_Datalight_FlashFX_Tera", 20, 1, true};
}  // namespace

class BBMgr_Datalight_FlashFX_Tera : public BBMgrDatalight_v33 {
public:
    explicit BBMgr_Datalight_FlashFX_Tera(BBMGR_CTOR_PARAMS)
        : BBMgrDatalight_v33(BBMGR_CTOR_ARGS, kTera), m_ECCStoreFrom_Byte(0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(p); }

protected:
    void ReadMoreSettings() override {
        unsigned long v = 0;
        if (!m_api_p->SFValueGet("ECC store from", &v))
            Fail(545, __LINE__, m_variant.file, "<<ECC store from>> missed, check Database !!!");
        m_ECCStoreFrom_Byte = static_cast<uint32_t>(v);
        dbgprintf("m_ECCStoreFrom_Byte = %x\n", m_ECCStoreFrom_Byte);
    }

    void HeaderSpare(unsigned char* page) override {
        unsigned char* spare = page + m_main_bytes;
        if (!dbbm::WriteSignature(spare, m_main_bytes, true)) Fail(545, __LINE__, m_variant.file, "");
        const uint32_t pair = m_main_bytes == 512 ? 11 : 44;
        for (uint32_t at : {pair, pair + 1})
            if (at < m_spare_bytes) spare[at] = 0xC2;
        dbbm::WriteSectorCodes(page, m_main_bytes, m_spare_bytes, m_ECCStoreFrom_Byte);
    }

private:
    uint32_t m_ECCStoreFrom_Byte;
};

BB_SCHEME_FILE("BBMgr_Datalight_FlashFX_Tera", "Datalight FlashFX Tera", 263, BBMgr_Datalight_FlashFX_Tera::Construct);
