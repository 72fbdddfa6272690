#include "bbm/schemes/relocation/BBMgr_PAN_No_Map.h"

#include <algorithm>
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {

const char kFile[] = "BBMgr_PAN_No_Map";

struct BootGeometry {
    uint32_t mainWords, pagesPerBlock, bootBlocks, reserveBlocks;
};
// Keyed on bus words, not bytes: an x16 device of 2048-byte pages matches no row.
const BootGeometry findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

}  // namespace

BBMgrPAN_No_Map::BBMgrPAN_No_Map(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_boot_blocks(0), m_reserve_blocks(0), m_block_map_p{nullptr, nullptr, nullptr, nullptr} {
    for (const BootGeometry& g : findNumBootBlocks)
        if (g.mainWords == main_words && g.pagesPerBlock == pages_per_blk) {
            m_boot_blocks = g.bootBlocks;
            m_reserve_blocks = g.reserveBlocks;
            break;
        }
    if (m_boot_blocks == 0) {
        Fail(40, __LINE__, kFile, "Device with these parameters is not found in table");
        return;
    }
    for (uint32_t*& map : m_block_map_p) {
        map = new uint32_t[m_boot_blocks];
        for (uint32_t b = 0; b < m_boot_blocks; ++b) map[b] = b;
    }
}

BBMgrPAN_No_Map::~BBMgrPAN_No_Map() {
    for (uint32_t*& map : m_block_map_p) {
        delete[] map;
        map = nullptr;
    }
    dbgprintf("%s", DtorLine());
}

BadBlockMgr* BBMgrPAN_No_Map::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrPAN_No_Map>(p); }

void BBMgrPAN_No_Map::Initialize() {
    BadBlockMgr::Initialize();
    ReadSettings();
    // Without a commit: the host's lists take the calls as they come.
    for (uint32_t b = m_boot_blocks - m_reserve_blocks; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
}

unsigned long BBMgrPAN_No_Map::NumBlocksProgGet() {
    return std::min<unsigned long>(m_img_blocks, m_boot_blocks - m_reserve_blocks);
}

unsigned long BBMgrPAN_No_Map::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgrPAN_No_Map::OverLimit(int d, char* line, std::size_t size) {
    const uint32_t n = m_usBadBlkFound[d];
    if (n <= m_reserve_blocks) return false;
    std::snprintf(line, size, "Too many bad blocks in SKT%d (%d bad blks)", static_cast<int>(SocketNumChange(d + 1)),
                  static_cast<int>(n));
    return true;
}

bool BBMgrPAN_No_Map::BadBlocksReadNotify() {
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t dataBlocks = m_boot_blocks - m_reserve_blocks;
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        const BadBlkTable* list = m_bad_list_p[d];
        char line[96];
        bool failed = OverLimit(d, line, sizeof line);
        if (failed) {
            m_api_p->Post2EvtLog(line);
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
        }
        uint32_t* map = m_block_map_p[d];
        for (uint32_t b = 0; b < m_boot_blocks; ++b) map[b] = b;
        for (uint32_t j = 0; j < n && list[j].block < dataBlocks; ++j) {
            uint32_t r = m_boot_blocks - 1 - std::min(j, m_boot_blocks - 1);
            for (uint32_t k = n; k-- > 0;)
                if (list[k].block < m_boot_blocks && list[k].block >= r && r > 0) --r;
            if (r < dataBlocks) {
                // The reserve is used up: this DUT fails alone and its unreplaced blocks go
                // nowhere, rather than one socket's count ending every socket's job.
                if (!failed) {
                    failed = true;
                    m_api_p->Post2EvtLog("Too many bad blocks in Device");
                    if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1))
                        stop = true;
                }
                r = kNoBlock;
            }
            map[list[j].block] = r;
        }
    }
    return stop;
}

void BBMgrPAN_No_Map::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical >= m_boot_blocks) Fail(40, __LINE__, kFile, "");
    for (int d = 0; d < kDuts; ++d) phys[d] = m_block_map_p[d][logical];
}

BB_SCHEME_FILE("BBMgr_PAN_No_Map", "PAN No Map style", 127, BBMgrPAN_No_Map::Construct);
