// FlashFX Pro 3.0 for a controller with the Monahans 6-byte sector code: the 3.0 layout, its
// block map filled in physical order from the top, and the code of every sector of the
// block-map pages in their spare area.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3_MVECC.h"
#include "bbm/schemes/filesystem/FfxBmpPage.h"
#include "ecc/RelocationEcc.h"

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* p) {
    return bbm::ConstructScheme<BBMgrDatalight_v3MVECC>(p);
}

void BBMgrDatalight_v3MVECC::Initialize() {
    BBMgrDatalight_v3::Initialize();
    // The controller keeps six bytes per sector from spare byte 40 on.
    if (m_spare_bytes < 40 + 6 * (m_main_bytes / 512))
        Fail(553, __LINE__, m_file, "Spare area too small for the sector ECC.");
}

bool BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const uint32_t entries = ffx::MapEntries(m_main_bytes);
    std::vector<unsigned long> map(entries);
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        m_map_built[d] = false;
        const bool placed = Place(d, map.data());
        const uint32_t n = m_usBadBlkFound[d];
        bool failed = CountChecks(d, stop);
        // Blocks given up at the top can leave too few reserve blocks even within the
        // count: the socket fails rather than take data blocks as replacements.
        if (!placed && !failed) {
            stop = FailSocket(d, "Reserved block array too small, need:%d blocks on DUT%d \n", n) || stop;
            failed = true;
        }
        if (failed) continue;
        BuildPages(d, map.data());
        for (unsigned char* page : m_bmp_page_p[d]) SpareCodes(page);
    }
    return stop;
}

bool BBMgrDatalight_v3MVECC::Place(int d, unsigned long* map) {
    const uint32_t entries = ffx::MapEntries(m_main_bytes);
    std::fill(map, map + entries, ffx::kFree);
    const uint32_t n = m_usBadBlkFound[d];
    BadBlkTable* list = m_bad_list_p[d];
    const int64_t top = m_dev_blocks - 1;
    int64_t u = top, l = top - 1, s = 2;
    uint32_t k = 0;
    auto set = [&](uint32_t at, uint32_t v) {
        if (at < m_rba_size && at < entries) map[at] = v;
    };
    bool ended = false;
    for (uint32_t j = n; j > 0 && !ended; --j) {
        const int64_t b = list[j - 1].block;
        if (b == u) {
            set(k, ffx::kBadReserve);
            k += 1, u -= 1, l -= 1, s += 1;
        } else if (b == l) {
            set(k, ffx::kBadReserve);
            set(k + 1, ffx::kBadReserve);
            k += 2, u -= 2, l -= 2, s += 2;
        } else {
            ended = true;
        }
        if (l < m_rba_start) return false;
    }
    set(k, ffx::kMapBlock);
    set(k + 1, ffx::kMapBlock);
    k += 2;
    m_bmp_block[d] = static_cast<uint32_t>(l);
    auto listed = [&](int64_t b) {
        for (uint32_t j = 0; j < n; ++j)
            if (list[j].block == b) return true;
        return false;
    };
    int64_t taken = 0, skipped = 0;
    for (uint32_t j = 0; j < n; ++j) {
        if (list[j].block >= m_rba_start || list[j].block < FirstReplaced()) continue;
        int64_t cand = top - s - taken - skipped;
        while (cand >= m_rba_start && listed(cand)) {
            set(k, ffx::kBadReserve);
            k += 1, skipped += 1, cand -= 1;
        }
        if (cand < m_rba_start) return false;
        list[j].second = static_cast<uint32_t>(cand);
        set(k, ReplacementEntry(list[j].block));
        k += 1, taken += 1;
    }
    // A bad reserve block the candidates never reached is still bad: the target must not
    // take it as free.
    for (uint32_t j = 0; j < n; ++j)
        if (list[j].block >= m_rba_start && map[top - list[j].block] == ffx::kFree)
            map[top - list[j].block] = ffx::kBadReserve;
    return true;
}

void BBMgrDatalight_v3MVECC::SpareCodes(unsigned char* page) {
    unsigned char* spare = page + m_main_bytes;
    for (uint32_t s = 0; s < m_main_bytes / 512; ++s) {
        unsigned char e[6];
        ECC_Monahans_6BYTE(page + 512 * s, e, static_cast<unsigned char>(m_dev_word_size));
        for (int i = 0; i < 6; ++i) spare[40 + 6 * s + i] = m_dev_word_size == 2 ? e[i ^ 1] : e[i];
    }
}

BB_SCHEME_FILE("BBMgr_Datalight_v3_MVECC", "FlashFX Pro 3.0 with MarvelECC", 142, BBMgrDatalight_v3MVECC::Construct);
