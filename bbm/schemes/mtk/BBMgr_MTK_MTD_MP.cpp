#include "bbm/schemes/mtk/BBMgr_MTK_MTD_MP.h"

#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_MTD_MP";
}

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

BadBlockMgr* BBMgr_MTK_MTD_MP::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_MTK_MTD_MP>(params);
}

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint64_t blockBytes = uint64_t(m_main_bytes) * m_pages_per_blk;
    uint32_t dataStart = 0;
    char label[64];
    char line[128];
    for (int i = 0; i < kParts; ++i) {
        unsigned long start = kUnused, size = 0;
        std::snprintf(label, sizeof label, "Partition %d Physical Start", i);
        const bool used = m_api_p->SFValueGet(label, &start);
        std::snprintf(label, sizeof label, "Partition %d Data Size", i);
        m_api_p->SFValueGet(label, &size);
        // The target's settings are 32-bit (-1 is 0xFFFFFFFF).
        start = std::min(start, 0xFFFFFFFFul);
        size = std::min(size, 0xFFFFFFFFul);
        m_phys_start[i] = used ? static_cast<uint32_t>(start / blockBytes) : kUnused;
        m_data_start[i] = dataStart;
        m_data_blocks[i] = static_cast<uint32_t>(size / blockBytes);
        dataStart += m_data_blocks[i];
        if (!used) continue;
        std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", i,
                      static_cast<int>(m_phys_start[i]), static_cast<int>(m_data_start[i]),
                      static_cast<int>(m_data_blocks[i]));
        m_api_p->Post2EvtLog(line);
    }
    for (unsigned long b = 0; b < NumBlocksProgGet(); ++b)
        if (m_api_p->BlockSelectedGet(1, static_cast<uint32_t>(b)) && PartitionOf(b) < 0)
            m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
    m_api_p->BlockFlagsCommit();
    m_api_p->Post2EvtLog("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_api_p->Post2EvtLog("Please note FW >= 5.35.00 required!!!!\n");
}

int BBMgr_MTK_MTD_MP::PartitionOf(unsigned long logical) const {
    for (int p = 0; p < kParts; ++p)
        if (IsPartitionUsed(static_cast<unsigned long>(p)) && logical >= m_data_start[p] &&
            logical < uint64_t(m_data_start[p]) + m_data_blocks[p])
            return p;
    return -1;
}

uint32_t BBMgr_MTK_MTD_MP::NextStart(int p) const {
    uint32_t next = m_dev_blocks;
    for (int q = 0; q < kParts; ++q)
        if (IsPartitionUsed(static_cast<unsigned long>(q)) && m_phys_start[q] > m_phys_start[p])
            next = std::min(next, m_phys_start[q]);
    return next;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    const int p = PartitionOf(logical);
    if (p < 0) {
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(logical));
        Fail(40, __LINE__, kFile, "");
        return;
    }
    // Each partition skips the bad blocks from its own physical start on: the target finds it
    // at that start whatever lies below.
    const uint64_t block = uint64_t(m_phys_start[p]) + (logical - m_data_start[p]);
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = block < m_dev_blocks ? SkipLoop(d, static_cast<unsigned long>(block), m_phys_start[p])
                                       : static_cast<unsigned long>(block);
        if (phys[d] >= m_dev_blocks) {
            dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                      static_cast<int>(logical), d, static_cast<int>(phys[d]), static_cast<int>(m_dev_blocks));
            Fail(40, __LINE__, kFile, "");
            return;
        }
    }
}

bool BBMgr_MTK_MTD_MP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // A partition whose data, moved past its bad blocks, reaches the next partition's start
    // would put two blocks on one physical block: that DUT fails.
    bool stop = false;
    char line[128];
    for (int d = 0; d < kDuts; ++d) {
        for (int p = 0; p < kParts; ++p) {
            if (!IsPartitionUsed(static_cast<unsigned long>(p)) || m_data_blocks[p] == 0) continue;
            const uint64_t last = uint64_t(m_phys_start[p]) + m_data_blocks[p] - 1;
            const unsigned long got =
                last < m_dev_blocks ? SkipLoop(d, static_cast<unsigned long>(last), m_phys_start[p]) : m_dev_blocks;
            if (got < NextStart(p)) continue;
            std::snprintf(line, sizeof line, "Partition #%d does not fit before the next partition on DUT%d\n", p,
                          static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
            m_api_p->Post2EvtLog(line);
            if (!m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1))
                stop = true;
            break;
        }
    }
    return stop;
}

BB_SCHEME_FILE("BBMgr_MTK_MTD_MP", "MTK_MTD_MP", 213, BBMgr_MTK_MTD_MP::Construct);
