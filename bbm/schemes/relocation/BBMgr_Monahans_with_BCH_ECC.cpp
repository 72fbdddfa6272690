// The relocation table of "Monahans BBM" under the boot ROM's BCH code, one per page.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_Monahans.h"
#include "bbm/schemes/relocation/NrRelocationTable.h"

namespace {
// The debug lines are those of "Monahans BBM".
const BBMgr_Monahans::Variant kBch{"BBMgr_Monahans", "BBMgr_Monahans_with_BCH_ECC", false};
}  // namespace

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_Monahans {
public:
    explicit BBMgr_Monahans_with_BCH_ECC(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, kBch) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return bbm::ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(p);
    }

protected:
    void ReadFirstSettings() override { RequireBootRomPage(); }
    // The ROM reads the page in x8 byte order: on an x16 device the code is computed over a
    // copy with every pair exchanged.
    void TableSpareCode(unsigned char* page) override {
        if (m_dev_word_size != 2) {
            reloc::PutBootRomCode(page, m_main_bytes, m_dev_word_size, page);
            return;
        }
        auto* scratch = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (scratch == nullptr) Fail(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
        for (uint32_t i = 0; i + 1 < m_page_bytes; i += 2) {
            scratch[i] = page[i + 1];
            scratch[i + 1] = page[i];
        }
        reloc::PutBootRomCode(page, m_main_bytes, m_dev_word_size, scratch);
        m_api_p->MemFree(scratch);
    }
};

BB_SCHEME_FILE("BBMgr_Monahans_with_BCH_ECC", "Monahans with BCH ECC", 248, BBMgr_Monahans_with_BCH_ECC::Construct);
