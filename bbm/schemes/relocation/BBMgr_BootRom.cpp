// The relocation table of "Monahans BBM" for a boot ROM: the pool is placed by its start
// block and handed out downward or upward, and the table page always carries the ROM's
// BCH code.
#include <algorithm>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_Monahans.h"
#include "bbm/schemes/relocation/NrRelocationTable.h"
#include "os/ose.h"

namespace {
const BBMgr_Monahans::Variant kBootRom{"BBMgr_BootRom", "BBMgr_BootRom", true};
const char kStartOverRange[] = "the value of 'RBA area: Start block' is over range!";
}  // namespace

class BBMgr_BootRom : public BBMgr_Monahans {
public:
    explicit BBMgr_BootRom(BBMGR_CTOR_PARAMS)
        : BBMgr_Monahans(BBMGR_CTOR_ARGS, kBootRom),
          m_rba_start(dev_blocks - static_cast<uint32_t>(2ull * dev_blocks / 100)),
          m_reserve_down(1) {
        m_reserved_blocks = static_cast<uint32_t>(2ull * dev_blocks / 100);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_BootRom>(p); }

    void Initialize() override {
        const char* file = m_variant.file;
        dbgprintf("BBMgr_BootRom::Initialize () m_dev_word_size = #%dByte\n", static_cast<int>(m_dev_word_size));
        BadBlockMgr::Initialize();
        if (m_spare_bytes != 64) Fail(553, __LINE__, file, "Only Large page devices supportted by this BBM now");
        RequireBootRomPage();
        unsigned long v = m_reserved_blocks;
        if (!m_api_p->SFValueGet(m_spec_func_RBA_size, &v))
            Fail(553, __LINE__, file, "Missed Special Feature 'RBA area: Number of blocks'");
        if (v > m_dev_blocks) Fail(553, __LINE__, file, "the value of 'RBA area: Number of blocks' is over range!");
        m_reserved_blocks = static_cast<uint32_t>(v);
        // The table lies in the main area of its page, as "Monahans BBM" requires.
        if (4ull * m_reserved_blocks + 4 >= m_main_bytes) Fail(553, __LINE__, file, "No Enough space for the BB table\n");
        dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blocks));
        if (m_api_p->SFValueGet("Reserved block direction", &v)) m_reserve_down = v == 1 ? 1 : 0;
        m_next_reserved_block = m_dev_blocks;
        if (m_api_p->SFValueGet(m_spec_func_RBA_start, &v)) {
            if (v > m_dev_blocks) Fail(553, __LINE__, file, kStartOverRange);
            m_rba_start = static_cast<uint32_t>(v);
            if (static_cast<uint64_t>(v) + m_reserved_blocks < m_dev_blocks)
                m_next_reserved_block = static_cast<uint32_t>(v) + m_reserved_blocks;
        }
        CheckPool(m_reserve_down != 0 ? m_next_reserved_block - m_reserved_blocks : m_rba_start, kStartOverRange);
        m_update_ecc = 1;  // the ROM's code is always written
        m_force_ff = 0;
        FlagReservedBlocks();
        AllocateTables();
    }

protected:
    uint32_t Replacement(int d, uint32_t j) override {
        if (m_reserve_down != 0) return BBMgr_Monahans::Replacement(d, j);
        return reloc::ReplacementUp(m_bad_list_p[d], m_usBadBlkFound[d], j, m_rba_start);
    }
    void TableSpareCode(unsigned char* page) override {
        reloc::PutBootRomCode(page, m_main_bytes, m_dev_word_size, page);
    }
    void WordSizeUnsupported() override { Fail(553, __LINE__, m_variant.file, "Not Supportted A\n"); }

private:
    uint32_t m_rba_start;
    uint8_t m_reserve_down;
};

BB_SCHEME_FILE("BBMgr_BootRom", "Boot Rom", 225, BBMgr_BootRom::Construct);
