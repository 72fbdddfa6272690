// The HiFFS map page (HIFFS_MAP_PAGE): 512 bytes that tell the target's file system which
// block of the reserve holds what. Written a byte at a time, little-endian.
//   0-3 signature 0E C7 B3 5D, 4-7 sequence number, 8-11 the page's index within one copy
//   of the map, 12-491 120 slot entries (entry j of page p: slot 120p + j), 492-507 0x00,
//   508-511 the 32-bit sum of the 127 words before it.
#pragma once

#include <cstdint>

namespace hiffs {

constexpr uint32_t kSlotsPerPage = 120;
constexpr uint32_t kPageBytes = 512;
constexpr uint32_t kSlotFree = 0x00FFFFFFu;
constexpr uint32_t kSlotBad = 0x00FFFFF9u;
constexpr uint32_t kSlotMapBlock = 0x00FFFFFCu;
constexpr uint32_t kSlotNone = 0xFFFFFFFFu;  // past the end of the reserve

// Page `index` of a map whose reserve has `nSlots` slots (`slots`): entries for slots
// 120 x index to 120 x index + 119, FF FF FF FF for those at or past nSlots.
void HiffsMapPageWrite(unsigned char* page, uint32_t sequence, uint32_t index, const uint32_t* slots,
                       uint32_t nSlots);

// The sum modulo 2^32 of the 127 little-endian words at bytes 0-507.
uint32_t HiffsChecksum(const unsigned char* page);

}  // namespace hiffs
