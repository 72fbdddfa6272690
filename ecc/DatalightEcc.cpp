#include "ecc/DatalightEcc.h"

#include <array>

namespace {

constexpr int Parity(uint32_t v) {
    int p = 0;
    for (; v != 0; v &= v - 1) p ^= 1;
    return p;
}

// Per byte value: bit 0 parity of bits 0,2,4,6; bit 1 of 1,3,5,7; bit 2 of 0,1,4,5; bit 3 of
// 2,3,6,7; bit 4 of 0-3; bit 5 of 4-7; bit 6 of all eight.
constexpr std::array<uint8_t, 256> ColumnTable() {
    std::array<uint8_t, 256> t{};
    const uint32_t masks[7] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0, 0xFF};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t e = 0;
        for (int k = 0; k < 7; ++k) e |= static_cast<uint32_t>(Parity(v & masks[k])) << k;
        t[v] = static_cast<uint8_t>(e);
    }
    return t;
}

constexpr std::array<uint8_t, 256> ECC_CP_TABLE = ColumnTable();

// Nibble n spread to the even bits of a byte: bit j of n at bit 2j.
constexpr uint8_t merge[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                               0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

uint32_t Spread16(uint32_t v) {
    uint32_t r = 0;
    for (int n = 0; n < 4; ++n) r |= static_cast<uint32_t>(merge[(v >> (4 * n)) & 0xF]) << (8 * n);
    return r;
}

}  // namespace

uint32_t DclEccGenerate(const unsigned char* data, unsigned int count) {
    // XORing i into L1 and ~i into L2 for every odd byte is XORing the indexes once into both,
    // L2 also taking all ones once per odd byte: no branch on the data.
    uint32_t a = 0xFF;
    uint32_t indexes = 0;
    uint32_t odd = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = ECC_CP_TABLE[data[i]];
        a ^= t;
        const uint32_t mask = 0u - ((t >> 6) & 1u);
        indexes ^= i & mask;
        odd ^= mask;
    }
    const uint32_t l1 = ~indexes;
    const uint32_t l2 = ~(indexes ^ odd);
    const uint32_t word = (Spread16(l1 & 0xFFFFu) << 1) | Spread16(l2 & 0xFFFFu);
    return (word << 6) | (a & 0x3Fu);
}

bool InsertParityBit(uint32_t& value, int mode, int bit) {
    if (bit < 0 || bit > 31) return false;
    const uint32_t mask = 1u << bit;
    const int ones = Parity(value & ~mask);
    value &= ~mask;
    if ((mode == 1) == (ones == 0)) value |= mask;
    return true;
}

bool InsertParityBit(uint16_t& value, int mode, int bit) {
    if (bit < 0 || bit > 15) return false;
    uint32_t wide = value;
    InsertParityBit(wide, mode, bit);
    value = static_cast<uint16_t>(wide);
    return true;
}
