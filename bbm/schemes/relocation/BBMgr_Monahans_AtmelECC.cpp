// The relocation table of "Monahans BBM" with the target's two 3-byte codes per sector.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_Monahans.h"
#include "ecc/RelocationEcc.h"

namespace {
const BBMgr_Monahans::Variant kAtmel{"BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", false};
}  // namespace

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans {
public:
    explicit BBMgr_Monahans_AtmelECC(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, kAtmel) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Monahans_AtmelECC>(p); }

protected:
    void ReadSpareSettings() override {
        m_ecc_byte_swap = 0;
        unsigned long v = 0;
        if (m_api_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0) m_ecc_byte_swap = 1;
    }
    // On an x16 bus the code bytes go pair-exchanged unless the target reads them swapped.
    void TableSpareCode(unsigned char* page) override {
        for (uint32_t s = 0; s < m_main_bytes / 512; ++s) {
            unsigned char e[6];
            ECC_Monahans_2_3BByte(page + 512 * s, e);
            unsigned char* at = page + m_main_bytes + 40 + 6 * s;
            for (unsigned i = 0; i < 6; ++i) {
                if (m_dev_word_size == 1) at[i] = e[i];
                if (m_dev_word_size == 2) at[i] = e[m_ecc_byte_swap != 0 ? i : i ^ 1u];
            }
        }
    }

private:
    uint8_t m_ecc_byte_swap = 0;
};

BB_SCHEME_FILE("BBMgr_Monahans_AtmelECC", "Monahans with AtmelECC", 201, BBMgr_Monahans_AtmelECC::Construct);
