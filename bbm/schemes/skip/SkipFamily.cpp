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

}  // namespace skipfamily
