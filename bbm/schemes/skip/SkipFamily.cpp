#include "bbm/schemes/skip/SkipFamily.h"

#include <cstdio>

namespace skipfamily {

const char* const kListTooLongText = "Bad block list does not fit in one page on Skt%d";

bool ReportListTooLong(FlashProgAPI* api, int dut) {
    char text[80];
    std::snprintf(text, sizeof text, kListTooLongText,
                  static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<unsigned long>(dut) + 1)));
    api->Post2EvtLog(text);
    return !api->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1);
}

uint32_t FromDeviceEnd(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t devBlocks, uint32_t v) {
    uint32_t upper = devBlocks - 1;
    for (;;) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].block >= v && list[i].block <= upper) ++n;
        if (n == 0) return v;
        if (n > v) return 0xFFFFFFFFu;
        upper = v - 1;
        v -= n;
    }
}

}  // namespace skipfamily
