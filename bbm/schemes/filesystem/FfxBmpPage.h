// The FlashFX block-map page: a signature, the usable block count, the block size, the copy
// flag, the page size and the reserve count, each with its parity bit, then one 32-bit entry
// per block of the reserved area counted down from the device's last block.
#pragma once

#include <cstdint>

namespace ffx {

// Block-map entry values.
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kBadReserve = 0x7FFFFFFEu;
constexpr uint32_t kMapBlock = 0x7FFFFFFFu;
constexpr uint32_t kReplaces = 0x80000000u;  // OR the bad block it replaces

// Entries the map of a page with `mainBytes` main bytes holds.
inline uint32_t MapEntries(uint32_t mainBytes) { return mainBytes > 32 ? (mainBytes - 32) / 4 : 0; }

// The power of two of a block's main bytes for the sizes a target knows (32 KiB to 2 MiB),
// else the byte count itself.
uint32_t BlockSizeCode(uint32_t blockBytes);

struct BmpFields {
    uint32_t usable;      // blocks below the reserved area
    uint32_t blockBytes;  // main bytes of one block
    uint32_t reserve;     // blocks of the reserved area
    uint32_t copy;        // 0 or 1
};

// Writes the whole page (main bytes, then spare bytes of 0xFF) into page[0 .. main + spare),
// every field byte by byte little-endian, and on a 16-bit device (wordSize 2) every byte pair
// exchanged. map holds MapEntries(mainBytes) entries.
void WriteBmpPage(unsigned char* page, uint32_t mainBytes, uint32_t spareBytes, uint32_t wordSize,
                  const BmpFields& f, const uint32_t* map);

}  // namespace ffx
