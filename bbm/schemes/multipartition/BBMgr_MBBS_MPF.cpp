#include "bbm/schemes/multipartition/BBMgr_MBBS_MPF.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_MBBS_MPF";
}

BBMgr_MBBS_MPF::BBMgr_MBBS_MPF(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS) {
    m_part_msg_p = "Not enough blocks in partition %d on SKT %d \n";
    m_file_p = kFile;
    m_dtor_text_p = "BBMgr_MBBS_MPF: dtor\n";
}

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
    for (unsigned char*& f : m_bad_flag_p) {
        if (f != nullptr) m_api_p->MemFree(f);
        f = nullptr;
    }
}

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_MBBS_MPF>(params); }

void BBMgr_MBBS_MPF::ReadMbbsPartitions(const char* file, bool print) {
    for (int p = 0; p < kParts; ++p) {
        char label[48];
        unsigned long start = 0, length = 0, size = 0;
        std::snprintf(label, sizeof label, "ALG_MBBS: Partition %d Start", p);
        bool found = m_api_p->SFValueGet(label, &start);
        if (found) {
            std::snprintf(label, sizeof label, "ALG_MBBS: Partition %d Length", p);
            found = m_api_p->SFValueGet(label, &length);
        }
        if (found) {
            std::snprintf(label, sizeof label, "ALG_MBBS: Partition %d Size", p);
            found = m_api_p->SFValueGet(label, &size);
        }
        if (!found) {
            m_part_start[p] = m_part_end[p] = m_part_length[p] = m_part_size[p] = kUnused;
        } else {
            m_part_start[p] = static_cast<uint32_t>(start);
            m_part_length[p] = static_cast<uint32_t>(length);
            m_part_size[p] = static_cast<uint32_t>(size);
            if (m_part_length[p] > m_part_size[p]) {
                Fail(553, __LINE__, file, "Partition size too small for data.");
                return;
            }
            // From partition 2 on, against the one before (an unused one's -1 values add up
            // to more than any start).
            if (p >= 2 && static_cast<uint32_t>(m_part_start[p - 1] + m_part_size[p - 1]) > m_part_start[p]) {
                Fail(553, __LINE__, file, "Partition overlap.");
                return;
            }
            m_part_end[p] = m_part_start[p] + m_part_size[p] - 1;
            // The styles write their maps at the partition's own block numbers.
            if (m_part_size[p] == 0 || m_part_end[p] < m_part_start[p] || m_part_end[p] >= m_dev_blocks) {
                Fail(553, __LINE__, file, "Partition End Address exceeds device size.");
                return;
            }
        }
        if (print)
            dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", p, static_cast<unsigned>(m_part_start[p]),
                      static_cast<unsigned>(m_part_length[p]), static_cast<unsigned>(m_part_size[p]));
    }
}

void BBMgr_MBBS_MPF::AllocFlags(const char* file) {
    AllocMaps(file);
    for (unsigned char*& f : m_bad_flag_p) {
        if (f != nullptr) continue;
        f = static_cast<unsigned char*>(m_api_p->MemAlloc(m_dev_blocks));
        if (f == nullptr) {
            Fail(553, __LINE__, file, "Not enough memory for the bad block flags");
            return;
        }
        std::memset(f, 0, m_dev_blocks);
    }
}

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadMbbsPartitions(kFile, false);
    for (int i = 0; i < 2; ++i) {
        char label[40];
        unsigned long v = 0;
        std::snprintf(label, sizeof label, "ALG_MBBS: BBS %d partition", i);
        m_bbs_last[i] = 0;
        if (m_api_p->SFValueGet(label, &v)) m_bbs_last[i] = static_cast<uint32_t>(v);
        m_api_p->BlockFlagsCommit();
    }
    // A pair-style partition of odd size would pair its last block with the next partition's.
    for (uint32_t p = m_bbs_last[0] + 1; p <= m_bbs_last[1] && p < static_cast<uint32_t>(kParts); ++p) {
        if (IsPartitionUsed(p) && m_part_size[p] % 2 != 0) {
            Fail(553, __LINE__, kFile, "Partition size must be even for the pair style.");
            return;
        }
    }
    FlagGaps();
    AllocFlags(kFile);
    if (m_bbmark_p == nullptr) MakeMarkList(kFile);
}

void BBMgr_MBBS_MPF::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (block >= m_dev_blocks) return;
    for (int d = 0; d < kDuts; ++d) {
        if (m_block_map_p[d] == nullptr || m_block_map_p[d][block] != kUnused) continue;
        mode = DATA_MODE_PER_SOCKET;
        data[d] = nullptr;
    }
}

void BBMgr_MBBS_MPF::ResetDut(int d) {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_block_map_p[d][b] = kUnused;
    std::memset(m_bad_flag_p[d], 0, m_dev_blocks);
    const uint32_t n = m_bad_list_p[d] != nullptr ? m_bad_listed[d] : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (m_bad_list_p[d][i].block < m_dev_blocks) m_bad_flag_p[d][m_bad_list_p[d][i].block] = 1;
}

void BBMgr_MBBS_MPF::PartFail(int d, uint32_t p) {
    char text[80];
    std::snprintf(text, sizeof text, m_part_msg_p, static_cast<int>(p),
                  static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
    m_api_p->Post2EvtLog(text);
    m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch1(int d, uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last && p < static_cast<uint32_t>(kParts); ++p) {
        if (!IsPartitionUsed(p)) continue;  // nothing to keep in place
        bool good = false;
        for (uint32_t b = m_part_start[p]; b <= m_part_end[p]; ++b) {
            const bool bad = m_bad_flag_p[d][b] != 0;
            m_block_map_p[d][b] = bad ? kUnused : b;
            good = good || !bad;
        }
        if (!good) {
            PartFail(d, p);
            return false;
        }
    }
    return true;
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch2(int d, uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last && p < static_cast<uint32_t>(kParts); ++p) {
        if (!IsPartitionUsed(p)) continue;
        bool good = false;
        for (uint32_t b = m_part_start[p]; b + 1 <= m_part_end[p]; b += 2) {
            const bool bad = m_bad_flag_p[d][b] != 0 || m_bad_flag_p[d][b + 1] != 0;
            m_block_map_p[d][b] = bad ? kUnused : b;
            m_block_map_p[d][b + 1] = bad ? kUnused : b + 1;
            good = good || !bad;
        }
        if (!good) {
            PartFail(d, p);
            return false;
        }
    }
    return true;
}

void BBMgr_MBBS_MPF::MapBlocks_Branch3(int d, uint32_t first) {
    for (uint32_t p = first; p < static_cast<uint32_t>(kParts); ++p)
        if (IsPartitionUsed(p) && !MapPartition(d, static_cast<int>(p))) return;
}

void BBMgr_MBBS_MPF::MapMbbs() {
    for (int d = 0; d < kDuts; ++d) {
        if (m_block_map_p[d] == nullptr || m_bad_flag_p[d] == nullptr) {
            Fail(32, __LINE__, kFile, "not intialized");
            return;
        }
        ResetDut(d);
        MapBlocks_Branch1(d, 0, m_bbs_last[0]);
        MapBlocks_Branch2(d, m_bbs_last[0] + 1, m_bbs_last[1]);
        // A pair-style setting below the keep-place one leaves no pair-style partition; the
        // skip style starts after both, so no partition is mapped by two styles.
        MapBlocks_Branch3(d, std::max(m_bbs_last[0], m_bbs_last[1]) + 1);
    }
}

bool BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapMbbs();
    return false;
}

BB_SCHEME_FILE("BBMgr_MBBS_MPF", "Multi bad block scheme multi partition style", 243, BBMgr_MBBS_MPF::Construct);
