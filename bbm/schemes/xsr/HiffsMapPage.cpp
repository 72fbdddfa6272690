/*
 * Serialises one 512-byte page of the map into the caller's buffer and seals it with a word sum.
 * The writer fills every byte before the sum, because the sum covers all of them.
 */
#include "bbm/schemes/xsr/HiffsMapPage.h"

namespace hiffs {

namespace {

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}

}  // namespace

void HiffsMapPageWrite(unsigned char* page, uint32_t sequence, uint32_t index, const uint32_t* slots,
                       uint32_t nSlots) {
    page[0] = 0x0E;
    page[1] = 0xC7;
    page[2] = 0xB3;
    page[3] = 0x5D;
    Put32(page + 4, sequence);
    Put32(page + 8, index);
    for (uint32_t j = 0; j < kSlotsPerPage; ++j) {
        // Page 2, entry 5 is slot 2 x 120 + 5 = 245. The 64-bit product keeps a large index from
        // wrapping back to a valid slot.
        const uint64_t slot = static_cast<uint64_t>(index) * kSlotsPerPage + j;
        Put32(page + 12 + 4 * j, slot < nSlots ? slots[slot] : kSlotNone);
    }
    for (uint32_t i = 492; i < 508; ++i) page[i] = 0x00;
    // Has to come last: a later change to bytes 0-507 would leave the stored sum stale.
    Put32(page + 508, HiffsChecksum(page));
}

uint32_t HiffsChecksum(const unsigned char* page) {
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 127; ++w) {
        const unsigned char* p = page + 4 * w;
        sum += static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }
    return sum;
}

}  // namespace hiffs
