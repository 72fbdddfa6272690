/*
 * Screens each socket after the bad-block scan and turns a failed check into an event-log line
 * plus a socket failure report. An empty line buffer marks a socket that passed, so both checks
 * share one reporting path at the end of the loop.
 */
#include "bbm/schemes/xsr/BootArea.h"

#include <cstdio>

namespace xsr {

bool BootAreaCheck(const BadBlockMgr& mgr, FlashProgAPI* api, uint32_t badMax, uint32_t bootCode,
                   bool countBlockZero, const char* bootText, int need) {
    bool stop = false;
    for (int d = 0; d < BadBlockMgr::kDuts; ++d) {
        const int s = static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<unsigned long>(d) + 1));
        char line[160];
        line[0] = '\0';
        const uint32_t n = mgr.BadListed(d);
        if (n > badMax) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), s, static_cast<int>(badMax));
        } else {
            uint32_t boot = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t b = mgr.BadList(d)[i].block;
                if (b < kBootBlocks && (b > 0 || countBlockZero)) ++boot;
            }
            // With 6 boot-code blocks 2 are spare, so the third bad boot block trips this. The
            // subtraction is unsigned: bootCode must not exceed 8.
            if (boot > kBootBlocks - bootCode) std::snprintf(line, sizeof line, bootText, need, s);
        }
        if (line[0] == '\0') continue;
        api->Post2EvtLog(line);
        // A refusal is only remembered, so the remaining sockets still get their lines.
        if (!api->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    return stop;
}

}  // namespace xsr
