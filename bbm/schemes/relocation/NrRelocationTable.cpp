#include "bbm/schemes/relocation/NrRelocationTable.h"

#include <cstdio>

#include "ecc/BootRomEcc.h"

namespace reloc {

namespace {

// One 16-bit value at `at`, in the byte order of the device's bus words.
void Put16(unsigned char* at, uint32_t v, uint32_t wordSize) {
    const auto lo = static_cast<unsigned char>(v & 0xFFu);
    const auto hi = static_cast<unsigned char>((v >> 8) & 0xFFu);
    at[0] = wordSize == 1 ? lo : hi;
    at[1] = wordSize == 1 ? hi : lo;
}

}  // namespace

uint32_t RankOf(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j) {
    uint32_t c = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (list[k].block <= list[j].block) ++c;
    return c;
}

bool WriteNrRelocationTable(unsigned char* page, uint32_t wordSize, const BadBlockMgr::BadBlkTable* list,
                            uint32_t n, const uint32_t* replacement, uint32_t noReplacementFrom) {
    if (wordSize != 1 && wordSize != 2) return false;
    Put16(page, 0x524Eu, wordSize);  // 'N' then 'R' as the x8 bus sees them
    Put16(page + 2, n, wordSize);
    for (uint32_t j = 0; j < n; ++j) {
        Put16(page + 4 + 4 * j, list[j].block, wordSize);
        Put16(page + 6 + 4 * j, list[j].block >= noReplacementFrom ? 0xFFFFu : replacement[j], wordSize);
    }
    return true;
}

uint32_t ReplacementDown(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j, uint32_t top) {
    const uint32_t c = RankOf(list, n, j);
    if (c > top) return kNoReplacement;
    uint32_t r = top - c;
    for (;;) {
        uint32_t m = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (r <= list[k].block && list[k].block < top) ++m;
        if (static_cast<uint64_t>(c) + m > top) return kNoReplacement;
        const uint32_t next = top - c - m;
        if (next == r) return r;
        r = next;
    }
}

uint32_t ReplacementUp(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j, uint32_t start) {
    const uint32_t c = RankOf(list, n, j);
    if (static_cast<uint64_t>(start) + c - 1 + n > 0xFFFFFFFFull) return kNoReplacement;
    uint32_t r = start + c - 1;
    for (;;) {
        uint32_t m = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (start <= list[k].block && list[k].block <= r) ++m;
        const uint32_t next = start + c - 1 + m;
        if (next == r) return r;
        r = next;
    }
}

bool CountRuleFails(FlashProgAPI* api, int dut, uint32_t n, uint32_t reserved, bool* stop) {
    if (n <= reserved) return false;
    char line[128];
    std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                  static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<unsigned long>(dut) + 1)),
                  static_cast<int>(reserved));
    api->Post2EvtLog(line);
    if (!api->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1)) *stop = true;
    return true;
}

void PutBootRomCode(unsigned char* page, uint32_t mainBytes, uint32_t wordSize, const unsigned char* input) {
    unsigned char e[kBootRomEccBytes];
    CalBootRomEcc(input, e);
    if (wordSize != 1 && wordSize != 2) return;
    unsigned char* spare = page + mainBytes;
    for (unsigned k = 0; k < kBootRomEccBytes; ++k)
        spare[32 + k] = e[kBootRomEccBytes - 1 - (wordSize == 2 ? (k ^ 1u) : k)];
}

}  // namespace reloc
