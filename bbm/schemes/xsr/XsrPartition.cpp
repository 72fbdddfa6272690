/*
 * Reads the partition list from the job settings and converts it into page entries.
 * XsrPartitionsRead fills the four arrays and settles m_partition_num, which XsrPartitionsBuild
 * then uses as its entry count, so the read has to come first. The units of start and length are
 * decided only in the build step; the arrays keep the values as read.
 */
#include "bbm/schemes/xsr/XsrPartition.h"

#include <cstdio>

#include "os/ose.h"

namespace xsr {

namespace {
const char kFile[] = "XsrPartition";
}

void XsrPartitionsRead(BadBlockMgr& mgr, FlashProgAPI* api, XsrPartitions& parts, PartitionCount rule,
                       bool trace) {
    // Same order as kNames: index k picks both the setting's name and the array it lands in.
    uint32_t* const arrays[4] = {parts.m_dwDevicePartitionID, parts.m_dwDevicePartitionAttribute,
                                 parts.m_dwDevicePartitionStart, parts.m_dwDevicePartitionLength};
    static const char* const kNames[4] = {"ID", "Attribute", "Start", "Length"};
    uint32_t i = 0;
    for (; i < gbbm::kMaxPartitions; ++i) {
        // A missing setting is the end of the list: the framework has reported it to the
        // host, whose error operation does not return, and the list ends where it landed.
        try {
            for (int k = 0; k < 4; ++k) {
                char label[40];
                std::snprintf(label, sizeof label, "Partition %u %s", static_cast<unsigned>(i + 1), kNames[k]);
                unsigned long v = arrays[k][i];
                // For i = 0 and k = 2 the label is "Partition 1 Start". The setting passes through
                // an unsigned long and is stored in 32 bits.
                mgr.SFValueGetPrivate(label, &v, __LINE__, kFile);
                arrays[k][i] = static_cast<uint32_t>(v);
            }
        } catch (...) {
            // Leaves i at the failed partition, which equals the number of complete ones: if
            // partition 4 has no Length, i is 3.
            break;
        }
        if (trace)
            dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                      "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                      static_cast<int>(i), parts.m_dwDevicePartitionID[i], parts.m_dwDevicePartitionAttribute[i],
                      parts.m_dwDevicePartitionStart[i], parts.m_dwDevicePartitionLength[i]);
    }
    parts.count = i;
    // A full list of 31 ends the loop without a missing setting, so nothing is posted.
    if (i < gbbm::kMaxPartitions) {
        char line[200];
        std::snprintf(line, sizeof line, "Partition info number is %d \n", static_cast<int>(i));
        api->Post2EvtLog(line);
        // With nothing read there is no last partition: its values show as 0.
        const uint32_t last = i == 0 ? 0 : i - 1;
        const bool any = i != 0;
        std::snprintf(line, sizeof line,
                      "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                      static_cast<int>(i), any ? parts.m_dwDevicePartitionID[last] : 0u,
                      any ? parts.m_dwDevicePartitionAttribute[last] : 0u,
                      any ? parts.m_dwDevicePartitionStart[last] : 0u,
                      any ? parts.m_dwDevicePartitionLength[last] : 0u);
        api->Post2EvtLog(line);
    }
    uint32_t num = i;
    if (rule == PartitionCount::FirstAtZero) {
        uint32_t elsewhere = 0;
        for (uint32_t k = 0; k < i; ++k)
            if (parts.m_dwDevicePartitionStart[k] != 0) ++elsewhere;
        // The target counts a partition at block 0 whether or not the list has one; an
        // entry nobody set is not written.
        if (elsewhere + 1 < num) num = elsewhere + 1;
    }
    // At most 31, so it fits the byte.
    parts.m_partition_num = static_cast<uint8_t>(num);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(parts.m_partition_num));
}

void XsrPartitionsBuild(BadBlockMgr& mgr, const XsrPartitions& parts, uint32_t blockMainBytes,
                        gbbm::PartEntry* table) {
    // Entries past m_partition_num are not touched and keep whatever the caller filled the table
    // with.
    for (uint32_t i = 0; i < parts.m_partition_num && i < gbbm::kMaxPartitions; ++i) {
        gbbm::PartEntry& e = table[i];
        e.id = parts.m_dwDevicePartitionID[i];
        e.attr = parts.m_dwDevicePartitionAttribute[i];
        unsigned long bytes = 0;
        mgr.SFValueGetPrivate("Partition Table Format start size", &bytes, __LINE__, kFile);
        if (bytes != 0 && blockMainBytes != 0) {
            // With 0x20000 main bytes per block, a start of 0x80000 becomes block 4. The division
            // drops a remainder, so a length that is not a whole number of blocks is rounded down.
            // A zero block size takes the other branch, which avoids dividing by it.
            e.start = parts.m_dwDevicePartitionStart[i] / blockMainBytes;
            e.length = parts.m_dwDevicePartitionLength[i] / blockMainBytes;
        } else {
            e.start = parts.m_dwDevicePartitionStart[i];
            e.length = parts.m_dwDevicePartitionLength[i];
        }
    }
}

}  // namespace xsr
