// The Monahans relocation-table scheme (id 108) on the front blocks of the device and its
// reserved pool at the device end, FlashFX Pro 4.1 (id 210) on the blocks between, with the
// device's on-chip ECC on from the FX area up.
#include <algorithm>
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/Fx41Composite.h"

namespace {
const BBMgrFx41Composite::Variant kMix{"BBMgr_Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", 108,
                                       "Monahans not contructed", true};
}  // namespace

// The first inner scheme (m_first_bbm_p) is the Monahans scheme.
class BBMgr_Monahans_FX41_MIX : public BBMgrFx41Composite {
public:
    explicit BBMgr_Monahans_FX41_MIX(BBMGR_CTOR_PARAMS) : BBMgrFx41Composite(BBMGR_CTOR_ARGS, kMix) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Monahans_FX41_MIX>(p); }

    int QueryExpOnChipECCState(int block) override {
        return static_cast<int64_t>(block) < static_cast<int64_t>(m_monahans_blocks) ? 0 : 15;
    }

protected:
    void ReadSplit() override {
        const char* file = m_variant.file;
        unsigned long m = 6;
        m_api_p->SFValueGet("MONFX41_MIX: Monahans blocks", &m);
        unsigned long r = m - 1;
        m_api_p->SFValueGet("MON: Number of Reserved blocks", &r);
        char line[160];
        std::snprintf(line, sizeof line,
                      "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                      "BB(at the end of the chip)\n",
                      static_cast<int>(m), static_cast<int>(r));
        m_api_p->Post2EvtLog(line);
        // The three areas must each be there and leave the FX scheme the blocks it was built
        // for: a front of no blocks would put the relocation table into the FX area's first
        // block, and a split past the image would build the FX scheme on a wrapped count.
        const unsigned long limit =
            m_fx41_bbm_p != nullptr ? m_built_span : std::min<unsigned long>(m_img_blocks, m_dev_blocks);
        if (m == 0 || m > limit) Fail(553, __LINE__, file, "the value of 'MONFX41_MIX: Monahans blocks' is over range!");
        if (r > m_dev_blocks) Fail(553, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
        if (m + r > limit) Fail(553, __LINE__, file, "the value of 'MONFX41_MIX: Monahans blocks' is over range!");
        // The relocation pool is the reserved area at the device end; anywhere else it
        // would take blocks of the FX area.
        unsigned long next = m_dev_blocks;
        if (m_api_p->SFValueGet("MON: Next Block of Reserved Area", &next) && next != m_dev_blocks)
            Fail(553, __LINE__, file, "the value of 'MON: Next Block of Reserved Area' is over range!");
        m_monahans_blocks = static_cast<uint32_t>(m);
        m_reserved_blocks = static_cast<uint32_t>(r);
        m_shift = m_monahans_blocks;
        m_first_end = m_monahans_blocks;
        m_fx_end = m_dev_blocks - m_reserved_blocks;
        m_data_skip = 0;
        m_fx_span = m_monahans_blocks + m_reserved_blocks;
    }

    uint32_t m_monahans_blocks = 0;  // M: front blocks of the Monahans scheme
    uint32_t m_reserved_blocks = 0;  // R: its pool at the device end
};

BB_SCHEME_FILE("BBMgr_Monahans_FX41_MIX", "Monahans_FX41_MIX", 236, BBMgr_Monahans_FX41_MIX::Construct);
