// What the MTK harness tests share: one page as the scheme hands it to DUT d.
#pragma once

#include <cstdint>
#include <vector>

#include "BbmHarness.h"

namespace mtktest {

inline std::vector<uint8_t> PageOf(bbmtest::Rig& rig, unsigned long block, unsigned long page, int d = 0,
                                   BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
    ImagePageInfo info{};
    const std::vector<uint8_t>& img = rig.Host().Image();
    info.beg_data_p = const_cast<unsigned char*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    info.num_blocks = rig.Geo().imgBlocks;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    unsigned char* data[4] = {};
    rig.Scheme()->PageDataGet(block, page, mode, data, info);
    if (modeOut != nullptr) *modeOut = mode;
    const unsigned char* p = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[d];
    return std::vector<uint8_t>(p, p + rig.Geo().PageBytes());
}

}  // namespace mtktest
