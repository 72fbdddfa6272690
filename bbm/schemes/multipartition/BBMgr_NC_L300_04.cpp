// The v2.1 partition layout for a target whose first partition is laid block for block (a
// bad block there is left out, not skipped over) and whose device block 7 must be good.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QualcommMPF_21.h"

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
public:
    explicit BBMgr_NC_L300_04(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BBMGR_CTOR_ARGS) {
        m_file_p = "BBMgr_NC_L300_04";
        m_dtor_text_p = "BBMgr_NC_L300_04: dtor\n";
        m_halve_x16_position = false;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_NC_L300_04>(p); }

protected:
    // Partition 0 maps Start .. End - 1.
    int64_t LastMapped(uint32_t p) const override {
        return p == 0 ? int64_t(m_part_end[0]) - 1 : BBMgr_QualcommMPF_21::LastMapped(p);
    }
    bool CountsBadBlocks(uint32_t p) const override { return p != 0; }
    void CheckPartition(int d, uint32_t) override {
        if (Listed(d, 7)) PartitionFail(d, "Block#7 is bad on DUT%d \n", kUnused);
    }
    void Walk(int d, uint32_t p, uint32_t to, uint64_t write_from) override;
};

void BBMgr_NC_L300_04::Walk(int d, uint32_t p, uint32_t to, uint64_t write_from) {
    const uint32_t S = m_part_start[p];
    uint32_t phys = S - m_offset_blocks;
    if (p == 0) {  // block for block; a bad block maps to nothing and is left out
        for (uint64_t k = S; k <= to; ++k, ++phys)
            if (k >= write_from) m_block_map_p[d][k] = Listed(d, phys) ? kUnused : phys;
        return;
    }
    // Any listed bad block is passed over, wherever the list's cursor stands: a block below
    // Start may be passed, and a block after it is passed too.
    for (uint64_t k = S; k <= to; ++k, ++phys) {
        while (Listed(d, phys)) ++phys;
        if (k >= write_from) m_block_map_p[d][k] = phys;
    }
}

BB_SCHEME_FILE("BBMgr_NC_L300_04", "NComputing L300 0.4", 182, BBMgr_NC_L300_04::Construct);
