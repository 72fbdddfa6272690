#include "bbm/BBMgr_QmpBase.h"

#include <cstdio>
#include <cstring>

#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

struct Labels {
    char start[BBMgr_QmpBase::kParts][32];
    char end[BBMgr_QmpBase::kParts][32];
    char length[BBMgr_QmpBase::kParts][32];
    explicit Labels(const char* family) {
        for (int p = 0; p < BBMgr_QmpBase::kParts; ++p) {
            std::snprintf(start[p], sizeof start[p], "%s Partition %d Start", family, p + 1);
            std::snprintf(end[p], sizeof end[p], "%s Partition %d End", family, p + 1);
            std::snprintf(length[p], sizeof length[p], "%s Partition %d Length", family, p + 1);
        }
    }
};

// The labels of the settings' families: "QMP", and "IMP" for one target's copy.
const Labels& PartitionLabels(const char* family) {
    static const Labels qmp("QMP");
    static const Labels imp("IMP");
    return std::strcmp(family, "IMP") == 0 ? imp : qmp;
}

}  // namespace

BBMgr_QmpBase::BBMgr_QmpBase(BBMGR_CTOR_PARAMS) : BBMgr_Qualcomm(BBMGR_CTOR_ARGS) {
    for (int p = 0; p < kMaxParts; ++p) {
        m_part_start[p] = kUnused;
        m_part_end[p] = kUnused;
        m_part_length[p] = 0;
        m_part_size[p] = 0;
        m_label_length[p] = m_label_start[p] = m_label_end[p] = nullptr;
        for (int d = 0; d < kDuts; ++d) m_part_bad[d][p] = 0;
    }
}

BBMgr_QmpBase::~BBMgr_QmpBase() {
    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) m_api_p->MemFree(map);
        map = nullptr;
    }
    if (m_bbmark_p != nullptr) m_api_p->MemFree(m_bbmark_p);
    m_bbmark_p = nullptr;
}

void BBMgr_QmpBase::SetPartitionLabels(const char* family) {
    const Labels& l = PartitionLabels(family);
    for (int p = 0; p < kParts; ++p) {
        m_label_start[p] = l.start[p];
        m_label_end[p] = l.end[p];
        m_label_length[p] = l.length[p];
    }
}

void BBMgr_QmpBase::ReadPartition(int p, const char* file) {
    unsigned long start = 0, end = 0, length = 0;
    SFValueGetPrivate(m_label_start[p], &start, __LINE__, file);
    SFValueGetPrivate(m_label_end[p], &end, __LINE__, file);
    SFValueGetPrivate(m_label_length[p], &length, __LINE__, file);
    m_part_start[p] = static_cast<uint32_t>(start);
    m_part_end[p] = static_cast<uint32_t>(end);
    m_part_length[p] = static_cast<uint32_t>(length);
    m_part_size[p] = m_part_end[p] - m_part_start[p] + 1;
}

void BBMgr_QmpBase::ReadPartitions(const char* file, const char* family) {
    SetPartitionLabels(family);
    for (int p = 0; p < kParts; ++p) {
        ReadPartition(p, file);
        if (m_part_end[p] > m_dev_blocks && m_part_end[p] != kUnused) {
            Fail(553, __LINE__, file, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_QmpBase::AllocMaps(const char* file) {
    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4u));
        if (map == nullptr) {
            Fail(553, __LINE__, file, "Not enough memory for the block map");
            return;
        }
        // Until the first power-up maps them, no logical block has a physical one.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
    }
}

void BBMgr_QmpBase::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (m_block_map_p[0] == nullptr) {
        Fail(32, __LINE__, m_file_p, "not intialized");
        return;
    }
    if (logical >= m_dev_blocks) {
        Fail(40, __LINE__, m_file_p, "");
        return;
    }
    for (int d = 0; d < kDuts; ++d) phys[d] = m_block_map_p[d][logical];
}

bool BBMgr_QmpBase::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    return false;
}

void BBMgr_QmpBase::MapBlocks() {
    const uint32_t N = m_dev_blocks;
    for (int d = 0; d < kDuts; ++d) {
        uint32_t* map = m_block_map_p[d];
        if (map == nullptr) {
            Fail(32, __LINE__, m_file_p, "not intialized");
            return;
        }
        for (uint32_t b = 0; b < N; ++b) map[b] = kUnused;
        for (int p = 0; p < kMaxParts; ++p) m_part_bad[d][p] = 0;
        for (int p = 0; p < kMaxParts; ++p) {
            if (m_part_start[p] == kUnused) continue;
            if (!MapPartition(d, p)) return;
        }
    }
}

bool BBMgr_QmpBase::MapPartition(int d, int p) {
    uint32_t* map = m_block_map_p[d];
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    const uint32_t S = m_part_start[p];
    const uint32_t E = m_part_end[p];
    m_part_bad[d][p] = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].block >= S && list[i].block <= E) ++m_part_bad[d][p];
    if (m_part_bad[d][p] > m_part_size[p] - m_part_length[p]) ReportShortPartition(d, p);
    if (E >= m_dev_blocks) {
        ExcErrorMsg(32, __LINE__, m_file_p, "assert failed: endPart<m_dev_blocks");
        return false;
    }
    if (static_cast<int32_t>(S) < 0) {
        ExcErrorMsg(32, __LINE__, m_file_p, "assert failed: logBlock>=0");
        return false;
    }
    WalkPartition(d, p, map, list, n);
    return true;
}

void BBMgr_QmpBase::ReportShortPartition(int d, int p) {
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    char text[80];
    std::snprintf(text, sizeof text, m_part_msg_p, p, skt);
    m_api_p->Post2EvtLog(text);
    // The socket is reported; the host's answer is not asked for here: the map is built all
    // the same and the job goes on.
    m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}

void BBMgr_QmpBase::WalkPartition(int, int p, uint32_t* map, const BadBlkTable* list, uint32_t n) {
    // Each partition skips afresh from its own start; a run of bad blocks is passed in one
    // go, and the walk never reads past the listed entries.
    const uint32_t S = m_part_start[p];
    const uint32_t E = m_part_end[p];
    uint32_t i = 0;
    uint64_t phys = S;
    for (uint64_t logical = S; logical <= E; ++logical, ++phys) {
        while (i < n && list[i].block < phys) ++i;
        while (i < n && list[i].block == phys) {
            ++phys;
            ++i;
        }
        map[logical] = static_cast<uint32_t>(phys);
    }
}
