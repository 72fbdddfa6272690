// "PAN No Map style" whose limit counts only the bad blocks inside the boot area, against a
// setting.
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_PAN_No_Map.h"

class BBMgrPAN_No_Map_Config : public BBMgrPAN_No_Map {
public:
    explicit BBMgrPAN_No_Map_Config(BBMGR_CTOR_PARAMS) : BBMgrPAN_No_Map(BBMGR_CTOR_ARGS), m_allowed_boot_bad(m_reserve_blocks) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrPAN_No_Map_Config>(p); }

protected:
    void ReadSettings() override {
        unsigned long v = 0;
        if (m_api_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &v)) m_allowed_boot_bad = static_cast<uint32_t>(v);
    }
    bool OverLimit(int d, char* line, std::size_t size) override {
        uint32_t nb = 0;
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block < m_boot_blocks) ++nb;
        if (nb <= m_allowed_boot_bad) return false;
        std::snprintf(line, size, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                      static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(nb));
        return true;
    }
    const char* DtorLine() const override { return "BBMgrPAN_No_Map_Config: dtor\n"; }

private:
    uint32_t m_allowed_boot_bad;
};

BB_SCHEME_FILE("BBMgr_PAN_No_Map_Config", "PAN No Map Config style", 169, BBMgrPAN_No_Map_Config::Construct);
