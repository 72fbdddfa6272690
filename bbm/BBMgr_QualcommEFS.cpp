#include "bbm/BBMgr_QualcommEFS.h"

#include <algorithm>
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommEFS";
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
}

BBMgr_QualcommEFS::BBMgr_QualcommEFS(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_label_efs_dev_start("EFS: Device Start block"),
      m_label_efs_img_start("EFS: Image Start block"),
      m_label_efs_code_size("EFS: Boot/Code Partition Size") {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() {
    dbgprintf("%s", m_dtor_text_p);
    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) m_api_p->MemFree(map);
        map = nullptr;
    }
}

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_QualcommEFS>(params);
}

void BBMgr_QualcommEFS::Initialize() {
    BadBlockMgr::Initialize();
    unsigned long v = m_efs_dev_start;
    if (m_api_p->SFValueGet(m_label_efs_dev_start, &v)) m_efs_dev_start = static_cast<uint32_t>(v);
    v = m_efs_img_start;
    if (m_api_p->SFValueGet(m_label_efs_img_start, &v)) m_efs_img_start = static_cast<uint32_t>(v);
    v = m_efs_code_size;
    if (m_api_p->SFValueGet(m_label_efs_code_size, &v)) m_efs_code_size = static_cast<uint32_t>(v);
    if (m_efs_img_start > m_efs_dev_start) {
        Fail(553, __LINE__, kFile, "Device FS start is less than the Image FS start.");
        return;
    }
    // Regions that overlap or leave the device would map two image blocks to one device
    // block, or write maps past their end.
    if (m_efs_dev_start >= m_dev_blocks) {
        Fail(553, __LINE__, kFile, "Device FS start exceeds device size.");
        return;
    }
    if (m_efs_code_size > m_efs_dev_start) {
        Fail(553, __LINE__, kFile, "Boot/Code partition size exceeds the Device FS start.");
        return;
    }
    m_efs_padding = m_efs_dev_start - m_efs_code_size;
    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4u));
        if (map == nullptr) {
            Fail(553, __LINE__, kFile, "Not enough memory for the block map");
            return;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNoBlock;
    }
    for (uint32_t b = m_efs_code_size; b < m_efs_img_start; ++b) m_api_p->BlockFlagSet(1, b, 0);
}

void BBMgr_QualcommEFS::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (m_block_map_p[0] == nullptr) {
        Fail(32, __LINE__, kFile, "not intialized");
        return;
    }
    if (logical >= m_dev_blocks) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = m_block_map_p[d][logical];
        // The gap's image blocks take the entry before the file system, itself in the gap.
        if (phys[d] == kNoBlock && m_efs_img_start > 0) phys[d] = m_block_map_p[d][m_efs_img_start - 1];
    }
}

bool BBMgr_QualcommEFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        const BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = m_bad_listed[d];
        bool startBad = false;
        uint32_t below = 0;
        for (uint32_t i = 0; i < n; ++i) {
            startBad = startBad || list[i].block == m_efs_dev_start;
            if (list[i].block <= m_efs_dev_start) ++below;
        }
        char text[160] = "";
        if (startBad)
            std::snprintf(text, sizeof text, "Device FS Start block is bad on DUT %d.", skt);
        else if (below > m_efs_padding)
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks before the FS start on the device need:%d blocks of padding "
                          "on DUT%d \n",
                          static_cast<int>(below), skt);
        if (text[0] == '\0') continue;
        m_api_p->Post2EvtLog(text);
        if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_QualcommEFS::MapBlocks() {
    const uint32_t N = m_dev_blocks;
    const uint64_t progBlocks = std::min<uint64_t>(NumBlocksProgGet(), N);
    for (int d = 0; d < kDuts; ++d) {
        uint32_t* map = m_block_map_p[d];
        if (map == nullptr) {
            Fail(32, __LINE__, kFile, "not intialized");
            return;
        }
        const BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = m_bad_listed[d];
        for (uint32_t b = 0; b < N; ++b) map[b] = kNoBlock;
        uint32_t i = 0;
        uint64_t phys = 0;
        for (uint32_t k = 0; k < m_efs_code_size; ++k, ++phys) {
            while (i < n && list[i].block == phys) {
                ++phys;
                ++i;
            }
            map[k] = static_cast<uint32_t>(phys);
        }
        MapGap(d, i, phys);
        // The file system skips from its own start; bad blocks between the regions are
        // padding and move neither.
        phys = m_efs_dev_start;
        for (uint64_t k = std::max(m_efs_code_size, m_efs_img_start); k < progBlocks; ++k, ++phys) {
            while (i < n && list[i].block < phys) ++i;
            while (i < n && list[i].block == phys) {
                ++phys;
                ++i;
            }
            map[k] = static_cast<uint32_t>(phys);
        }
    }
}

BB_SCHEME_FILE("BBMgr_QualcommEFS", "Qualcomm MSM6100 EFS style", 9, BBMgr_QualcommEFS::Construct);
