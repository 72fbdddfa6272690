// The XSR partition list: read from the job's settings "Partition %d ID", "... Attribute",
// "... Start" and "... Length" (partitions 1 to 31), turned into the table the partition
// page carries. The list ends at the first partition with a missing setting: the host's
// error for it is caught here, which is the only place in the module that catches one.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/gbbm/PcbPage.h"

namespace xsr {

struct XsrPartitions {
    // Element i for partition i + 1, as read; a partition that failed keeps what it read.
    uint32_t m_dwDevicePartitionID[gbbm::kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionAttribute[gbbm::kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionStart[gbbm::kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionLength[gbbm::kMaxPartitions] = {};
    uint32_t count = 0;             // partitions whose four settings were all read
    uint8_t m_partition_num = 0;    // entries of the partition page
};

// How a class counts the entries of its page.
enum class PartitionCount {
    // One for a partition at block 0 plus one per read partition that starts elsewhere,
    // never more than were read.
    FirstAtZero,
    Read,  // the partitions read
};

// Reads the list (debug line per partition when `trace`), posts the two event-log lines
// when it ended early, and sets the count and m_partition_num.
void XsrPartitionsRead(BadBlockMgr& mgr, FlashProgAPI* api, XsrPartitions& parts, PartitionCount rule,
                       bool trace);

// The table of m_partition_num entries into `table` (31 entries): Start and Length as
// read, or divided by the block's main-area bytes when "Partition Table Format start size"
// is not 0 (read once per entry; required).
void XsrPartitionsBuild(BadBlockMgr& mgr, const XsrPartitions& parts, uint32_t blockMainBytes,
                        gbbm::PartEntry* table);

}  // namespace xsr
