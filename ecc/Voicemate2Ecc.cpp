#include "ecc/Voicemate2Ecc.h"

namespace {

inline uint32_t Parity8(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

}  // namespace

uint32_t tools_calculate_ecc(const unsigned char* data, unsigned int length) {
    if (data == nullptr || length == 0) return 0;
    unsigned int indexBits = 0;
    while (indexBits < 7 && (1u << indexBits) < length) ++indexBits;
    const uint32_t indexMask = (1u << indexBits) - 1u;
    // Every byte of odd parity flips, for each index bit, the "set" parity or the "clear" one:
    // XOR-ing its index (and the complement) gathers all of them at once.
    uint32_t set = 0, clear = 0, columns = 0;
    for (unsigned int i = 0; i < length; ++i) {
        columns ^= data[i];
        if (Parity8(data[i]) != 0) {
            set ^= i & indexMask;
            clear ^= ~i & indexMask;
        }
    }
    uint32_t ecc = 0;
    for (unsigned int k = 0; k < indexBits; ++k)
        ecc |= ((clear >> k) & 1u) << (2 * k) | ((set >> k) & 1u) << (2 * k + 1);
    static const uint32_t kColumnSets[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int c = 0; c < 6; ++c) ecc |= Parity8(columns & kColumnSets[c]) << (16 + c);
    return ecc;
}
