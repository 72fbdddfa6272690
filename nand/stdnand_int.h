// What the engine's source files share beside the class: module-wide values and limits.
#pragma once

#include <cstdint>

#include "frame/ProgAPI.h"

namespace stdnand {

constexpr const char* kFile = "stdnand";
constexpr int kSmallPageMarkCodes = 32;
// Option word B: block numbers are made relative to their die's first block.
constexpr uint32_t SUBTRACT_STARTBLK = 0x1000;
// The board's free-running 16-bit counter, 1 MHz.
constexpr uint32_t kTickCounterAddr = 0xFA20099C;
// The verify paths compare the limit with 4-bit per-socket counts, and the state machine
// cannot report a count above 15, so 15 would mean "never fails".
constexpr unsigned long kMaxErrorBitsPerPage = 14;

// Set once for the module's life; no later Initialize clears it.
extern bool bDisable_TL;
// The last block whose free pages were analysed; 0 at load.
extern unsigned long g_LastBlockAnalysed;
// GetBBMarkPages's count, computed at the first call; -1 until then.
extern int g_BBMarkPages;
// The engine's mark list for 16-bit devices with small pages: 32 codes and the end code.
extern unsigned short default_BBmark_16bitsmallpage[kSmallPageMarkCodes + 1];

// Host memory for the length of one operation; given back however the operation ends.
class HostBuf {
public:
    HostBuf(FlashProgAPI* api, uint32_t bytes) : m_api_p(api), m_p(bytes != 0 ? api->MemAlloc(bytes) : nullptr) {}
    ~HostBuf() {
        if (m_p != nullptr) m_api_p->MemFree(m_p);
    }
    HostBuf(const HostBuf&) = delete;
    HostBuf& operator=(const HostBuf&) = delete;
    template <typename T>
    T* As() const { return static_cast<T*>(m_p); }
    bool Ok() const { return m_p != nullptr; }

private:
    FlashProgAPI* m_api_p;
    void* m_p;
};

}  // namespace stdnand
