// The check the ADI schemes add to the framework's after the power-up scan: a socket with
// more bad blocks than the limit, or with more bad blocks in the 8-block boot area than it
// has blocks to spare beyond the boot code, gets an event-log line and a failure report.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace xsr {

constexpr uint32_t kBootBlocks = 8;

// `bootText` takes the number `need` and the socket number; block 0 counts among the boot
// area's bad blocks when `countBlockZero`. True when the host refused to go on.
bool BootAreaCheck(const BadBlockMgr& mgr, FlashProgAPI* api, uint32_t badMax, uint32_t bootCode,
                   bool countBlockZero, const char* bootText, int need);

}  // namespace xsr
