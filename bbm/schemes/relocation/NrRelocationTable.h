// The relocation table a boot loader reads from the last page of block 0: "NR", the number
// of entries and one (bad block, replacement block) pair per bad block, each a 16-bit value.
// On an x8 device every value is stored low byte first; on an x16 device the two bytes of
// every pair are exchanged (so "RN", then each value high byte first), which is the same
// 16-bit device words read on the other bus.
//
//   offset 0        'N' 'R'                 (x16: 'R' 'N')
//   offset 2        entry count n
//   offset 4 + 4j   bad block of entry j
//   offset 6 + 4j   its replacement, 0xFFFF for a bad block of the reserved area itself
//   up to 3 + 4R    0xFF (slots without an entry)
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace reloc {

// Writes the table into page[0..4n+3] of a page already filled with 0xFF. Entries whose bad
// block is `noReplacementFrom` or higher carry 0xFFFF. False (nothing written) for a word
// size other than 1 or 2.
bool WriteNrRelocationTable(unsigned char* page, uint32_t wordSize, const BadBlockMgr::BadBlkTable* list,
                            uint32_t n, const uint32_t* replacement, uint32_t noReplacementFrom);

// No block below `top` (or from `start` on) is left to replace with.
constexpr uint32_t kNoReplacement = 0xFFFFFFFFu;

// The number of listed blocks at or below entry j's block (entry j included).
uint32_t RankOf(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j);

// The replacement of list entry j: with c the number of listed blocks at or below block j's,
// the c-th block below `top` (counting down from top - 1) that is not listed. A bad block in
// the pool is passed over, so no two bad blocks share a replacement.
uint32_t ReplacementDown(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j, uint32_t top);
// The same counted upward from `start` (start itself the first candidate).
uint32_t ReplacementUp(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t j, uint32_t start);

// The count rule of the pool schemes: more than `reserved` bad blocks on DUT d posts "Found
// too many bad blocks" and fails that socket alone; true when it failed, *stop set when the
// host asked to stop.
bool CountRuleFails(FlashProgAPI* api, int dut, uint32_t n, uint32_t reserved, bool* stop);

// The boot ROM's BCH code of a table page: CalBootRomEcc over `input` (2080 bytes: the 2048
// main bytes and spare bytes 0-31 as the ROM reads them), stored reversed into spare bytes
// 32-61 of `page`: on an x8 device spare 32 + k = e[29 - k], on an x16 device the bytes of
// every pair exchanged on top, spare 32 + k = e[29 - (k ^ 1)]. Other word sizes store nothing.
void PutBootRomCode(unsigned char* page, uint32_t mainBytes, uint32_t wordSize, const unsigned char* input);

}  // namespace reloc
