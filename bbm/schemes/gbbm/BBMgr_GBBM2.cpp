#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"

#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2";
}

BBMgr_GBBM2::BBMgr_GBBM2(BBMGR_CTOR_PARAMS) : BBMgr_GbbmBase(BBMGR_CTOR_ARGS, Shape{2, 1, 0, false}) {
    m_dtor_text = "BBMgr_GBBM2: dtor\n";
}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GBBM2>(p); }

void BBMgr_GBBM2::Initialize() {
    m_UnlockedAreaStartBlk = Required("Unlocked area: Start block", __LINE__, kFile);
    SetBadMaxFromRba(Required(m_spec_func_RBA_size, __LINE__, kFile));
    BadBlockMgr::Initialize();
    AllocPages(5);
    ReadAreas(m_read_os);
    ReadMoreSettings();
    CheckUbaLayout(__LINE__);
    FlagBlocks(NumBlocksReadGet(), NumBlocksProgGet());
}

void BBMgr_GBBM2::BuildSecondPage(int d) { FinishPage(m_page_p[d][kSecond], kSecond, m_small16, gbbm::LargeEcc::None, 4); }

bool BBMgr_GBBM2::PCBBufferGenerate() {
    if (CalculateReplacementBlks()) return true;
    bool stop = false;
    const uint32_t R = m_usRBAStartNo, L = m_UnlockedAreaStartBlk;
    for (int d = 0; d < kDuts; ++d) {
        unsigned char** pg = m_page_p[d];
        std::memset(pg[kUnlockedMap], 0xFF, m_page_bytes);
        std::memset(pg[kLockedMap], 0xFF, m_page_bytes);
        if (MapTooSmall(d, gbbm::kMapEntriesPerSector, &stop)) continue;
        gbbm::PcbHeaderWrite(pg[kUnlockedHeader], gbbm::kUnlockedTag, m_bottom[d][1]);
        FinishPage(pg[kUnlockedHeader], kUnlockedHeader, m_small16, gbbm::LargeEcc::None, 4);
        BuildSecondPage(d);
        gbbm::PcbHeaderWrite(pg[kLockedHeader], gbbm::kLockedTag, m_top[d][0]);
        FinishPage(pg[kLockedHeader], kLockedHeader, m_small16, gbbm::LargeEcc::None, 4);
        BuildMap(d, pg[kUnlockedMap], L, R, 1, 0x01);
        FinishPage(pg[kUnlockedMap], kUnlockedMap, m_small16, gbbm::LargeEcc::None, 4);
        BuildMap(d, pg[kLockedMap], 0, L, 1, m_locked_map_third);
        FinishPage(pg[kLockedMap], kLockedMap, m_small16, gbbm::LargeEcc::None, 4);
    }
    return stop;
}

void BBMgr_GBBM2::ServeSmallPage(uint32_t k, unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                 unsigned char** data, ImagePageInfo& image) {
    // Pages 0-1 the header, 2-3 blank (the LPCB: the image's), 4 and up the map.
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* p = m_blank_p;
        if (k == 0) p = page < 2 ? m_page_p[d][kUnlockedHeader] : page < 4 ? m_blank_p : m_page_p[d][kUnlockedMap];
        if (k == 2) p = page < 2 ? m_page_p[d][kLockedHeader] : page < 4 ? m_blank_p : m_page_p[d][kLockedMap];
        data[d] = p;
    }
    if (k == 2 && page >= 2 && page < 4) BadBlockMgr::PageDataGet(block, page, mode, data, image);
}

void BBMgr_GBBM2::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                              ImagePageInfo& image) {
    if (block > NumBlocksProgGet() || page > m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    if (block < m_UserBlkAmount) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    const unsigned long k = block - m_UserBlkAmount;
    if (k > 2) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    if (m_main_words == 512) {
        ServeSmallPage(static_cast<uint32_t>(k), block, page, mode, data, image);
        return;
    }
    if (m_main_words == 1024 || (m_main_words == 2048 && m_unserved != 2048)) {
        for (int d = 0; d < kDuts; ++d) LargePage(d, static_cast<uint32_t>(k), page, mode, data, image);
        return;
    }
    UnservedPageSize(m_unserved, __LINE__);
}

void BBMgr_GBBM2::LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E&, unsigned char** data,
                            ImagePageInfo& image) {
    unsigned char* a = m_asm_p[d];
    unsigned char* const blank = m_blank_p;
    data[d] = blank;
    if (k == 1 || page >= 2) return;
    if (page == 1) {
        const unsigned char* map = m_page_p[d][k == 0 ? kUnlockedMap : kLockedMap];
        const unsigned char* e = EmptySector(d, map);
        const unsigned char* q = Spare(map);
        Pack(a, {map, map, e, e}, {q, q, q, q});
    } else if (k == 0) {
        unsigned char* h = m_page_p[d][kUnlockedHeader];
        Pack(a, {h, h, blank, blank}, {Spare(h), Spare(h), Spare(blank), Spare(blank)});
    } else {
        // The locked header over the image's page.
        DATA_MODE_E common = DATA_MODE_COMMON;
        unsigned char* img[kDuts] = {};
        BadBlockMgr::PageDataGet(m_UserBlkAmount + 2, page, common, img, image);
        std::memcpy(a, img[0], m_page_bytes);
        unsigned char* h = m_page_p[d][kLockedHeader];
        Pack(a, {h, h, nullptr, nullptr}, {Spare(h), Spare(h), nullptr, nullptr});
    }
    data[d] = a;
}

BB_SCHEME_FILE("BBMgr_GBBM2", "Samsung GBBM2", 33, BBMgr_GBBM2::Construct);
