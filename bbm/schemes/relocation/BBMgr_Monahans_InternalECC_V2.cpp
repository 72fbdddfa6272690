// The first "OMAP ECC Block Cnt" blocks are read by a loader that checks the 6-byte code
// and knows no on-chip ECC; every block from there on is under the device's own ECC.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_Monahans_InternalECC.h"

namespace {
const BBMgr_Monahans::Variant kInternalV2{"BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2", false};
}  // namespace

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_Monahans_InternalECC {
public:
    explicit BBMgr_Monahans_InternalECC_V2(BBMGR_CTOR_PARAMS) : BBMgr_Monahans_InternalECC(BBMGR_CTOR_ARGS, kInternalV2) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return bbm::ConstructScheme<BBMgr_Monahans_InternalECC_V2>(p);
    }
    int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_block_cnt ? 0 : kOnChipEcc; }

protected:
    void ReadFirstSettings() override {
        m_omap_ecc_block_cnt = 1;
        unsigned long v = 0;
        if (m_api_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_block_cnt = static_cast<int32_t>(v);
    }
    void TableSpareCode(unsigned char* page) override {
        if (m_omap_ecc_block_cnt > 0)
            BBMgr_Monahans::TableSpareCode(page);
        else
            BBMgr_Monahans_InternalECC::TableSpareCode(page);
    }

private:
    int32_t m_omap_ecc_block_cnt = 1;
};

BB_SCHEME_FILE("BBMgr_Monahans_InternalECC_V2", "Monahans with InternalECC V2", 233,
               BBMgr_Monahans_InternalECC_V2::Construct);
