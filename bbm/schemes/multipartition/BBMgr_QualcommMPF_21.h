// Partitions counted from 0 in the number the job chooses ("QMP Max Partitions"), each with
// an explicit End, skipping bad blocks inside itself, and an image whose data begins a whole
// number of blocks into the file ("QMP Data Offset"): image block k of a partition goes to
// device block k - offset, moving up past the socket's bad blocks from the partition's start.
// Also serves as the inner scheme of composites that build it through the registry: it keeps
// no state outside its object and the host's settings.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF_21 : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    explicit BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS);
    ~BBMgr_QualcommMPF_21() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    unsigned short* GetSpecialBBmark() override { return m_bbmark_p; }

    bool IsPartitionUsed(unsigned long p) const { return p < m_parts && m_part_start[p] != kUnused; }
    const uint32_t* BlockMap(int d) const { return m_block_map_p[d]; }
    uint32_t OffsetBlocks() const { return m_offset_blocks; }

protected:
    // The last logical block a partition's own walk maps (its End; one less for a partition
    // laid block for block).
    virtual int64_t LastMapped(uint32_t p) const { return m_part_end[p]; }
    // The walk of partition p on DUT d from its Start (physical Start - offset) to logical
    // `to`, writing the map from logical `write_from` on.
    virtual void Walk(int d, uint32_t p, uint32_t to, uint64_t write_from);
    // Whether partition p's bad blocks are counted against its reserve, and any further
    // check of the socket made with it.
    virtual bool CountsBadBlocks(uint32_t) const { return true; }
    virtual void CheckPartition(int, uint32_t) {}
    // Per DUT: the partition checks and fail reports, then the walks.
    virtual void MapDut(int d);
    void MapBlocks();
    void PartitionFail(int d, const char* fmt, uint32_t p);
    bool Listed(int d, uint32_t block) const;

    // The partitions' data windows: logical Start + offset .. Start + Length + offset - 1.
    uint64_t WindowEnd(uint32_t p) const {
        return uint64_t(m_part_start[p]) + m_part_length[p] + m_offset_blocks - 1;
    }

    const char* m_file_p = "BBMgr_QualcommMPF_21";
    const char* m_dtor_text_p = "BBMgr_QualcommMPF_21: dtor\n";
    bool m_halve_x16_position = true;  // the 16-bit mark entry is the byte position / 2

    uint32_t m_parts = 0;
    uint32_t m_data_offset = 0;
    uint32_t m_offset_blocks = 0;
    uint32_t* m_part_start = nullptr;
    uint32_t* m_part_end = nullptr;
    uint32_t* m_part_length = nullptr;
    uint32_t* m_part_size = nullptr;
    uint32_t* m_part_spare = nullptr;  // allocated with the others, not used
    uint32_t* m_part_bad[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t* m_block_map_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    unsigned short* m_bbmark_p = nullptr;

private:
    void FreeTables();
};
