// Up to 16 partitions given by start, data length and size, each with one of three
// bad-block styles chosen by its index: the first partitions keep every block in place and
// leave bad blocks out, the next ones do so by pairs of blocks, the rest skip bad blocks
// inside the partition. A logical block without a physical block on a socket gets no data
// there.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_QualcommMPF.h"

class BBMgr_MBBS_MPF : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_MBBS_MPF(BBMGR_CTOR_PARAMS);
    ~BBMgr_MBBS_MPF() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }

    uint32_t BbsLast(int i) const { return m_bbs_last[i]; }

protected:
    // The partitions' settings and their checks; the debug line of the table variant.
    void ReadMbbsPartitions(const char* file, bool print);
    // Allocations of the maps and bad flags, once.
    void AllocFlags(const char* file);
    // Per DUT: the map cleared, the bad flags from the list.
    void ResetDut(int d);
    void PartFail(int d, uint32_t p);
    // Keep place: a bad block gets no block; a partition without a good block fails.
    bool MapBlocks_Branch1(int d, uint32_t first, uint32_t last);
    // Pairs: a pair with a bad block gets no blocks; a partition without a good pair fails.
    bool MapBlocks_Branch2(int d, uint32_t first, uint32_t last);
    // Skip, for every used partition from `first` on.
    void MapBlocks_Branch3(int d, uint32_t first);
    void MapMbbs();

    uint32_t m_bbs_last[2] = {0, 0};
    unsigned char* m_bad_flag_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};
