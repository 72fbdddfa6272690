// What the 16-partition schemes share: the partition settings ("QMP Partition n Start",
// "... End", "... Length"), one block map per DUT in which each partition skips its own bad
// blocks from its own start, and the special-mark list they hand the engine. Not a scheme
// of its own; the schemes differ in how they set the host's programming list and the list.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Qualcomm.h"

class BBMgr_QmpBase : public BBMgr_Qualcomm {
public:
    static constexpr int kParts = 16;
    // Room in the tables for the schemes that describe up to 28 partitions; entries past a
    // scheme's own count stay unused.
    static constexpr int kMaxParts = 28;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;  // a partition start: not used; a map entry: no block

    BBMgr_QmpBase(BBMGR_CTOR_PARAMS);
    ~BBMgr_QmpBase() override;

    using BBMgr_Skip::BlockNumTranslate;
    // The maps' entries; meaningful once a power-up's checks let the job go on.
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    // The base checks, then the maps when they say go on.
    bool BadBlocksReadNotify() override;
    unsigned short* GetSpecialBBmark() override { return m_bbmark_p; }

    bool IsPartitionUsed(unsigned long p) const { return p < kMaxParts && m_part_start[p] != kUnused; }

    // The map of one DUT (m_dev_blocks entries), for tests and derived schemes.
    const uint32_t* BlockMap(int d) const { return m_block_map_p[d]; }
    uint32_t PartBad(int d, int p) const { return m_part_bad[d][p]; }

protected:
    // The 48 required settings into the tables, with the device-end check on every end;
    // `family` is the labels' first word ("QMP" or "IMP").
    void ReadPartitions(const char* file, const char* family = "QMP");
    // The parts of it: the labels of `family`'s settings, and one partition's three settings
    // into the tables (its size from them, nothing checked).
    void SetPartitionLabels(const char* family);
    void ReadPartition(int p, const char* file);
    // A map of m_dev_blocks entries per DUT from the host, once; errors in `file`.
    void AllocMaps(const char* file);
    // Every DUT's map, active or not; a partition out of blocks is reported for its socket.
    void MapBlocks();
    // One used partition of DUT d: the count against its reserve (message and fail report),
    // the assertions, the walk. False when an assertion ended it.
    bool MapPartition(int d, int p);
    // The walk of one used partition p on DUT d over the DUT's n listed bad blocks: each
    // logical block of the partition onto the next block from its start that is not listed.
    virtual void WalkPartition(int d, int p, uint32_t* map, const BadBlkTable* list, uint32_t n);
    // The partition message for partition p on DUT d's socket, and that socket's fail report.
    void ReportShortPartition(int d, int p);

    uint32_t m_part_start[kMaxParts];
    uint32_t m_part_end[kMaxParts];
    uint32_t m_part_length[kMaxParts];
    uint32_t m_part_size[kMaxParts];
    uint32_t m_part_bad[kDuts][kMaxParts];
    unsigned short* m_bbmark_p = nullptr;
    uint32_t* m_block_map_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    const char* m_label_length[kMaxParts];
    const char* m_label_start[kMaxParts];
    const char* m_label_end[kMaxParts];
    // The partition message of MapBlocks: partition index, then socket number.
    const char* m_part_msg_p = "Not enough blocks in partition %d on SKT %d \n";
    // The source file named in the errors of the shared operations.
    const char* m_file_p = "BBMgr_QualcommMPF";
};
