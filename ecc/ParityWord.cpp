#include "ecc/ParityWord.h"

#include <array>

namespace {

// Per byte value: the XOR of the bit numbers of its set bits (bits 0-2) and the parity of
// its set bits (bit 3).
constexpr std::array<uint8_t, 256> ByteTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned x = 0;
        unsigned n = 0;
        for (unsigned k = 0; k < 8; ++k)
            if ((v >> k) & 1u) {
                x ^= k;
                ++n;
            }
        t[v] = static_cast<uint8_t>(x | ((n & 1u) << 3));
    }
    return t;
}
constexpr std::array<uint8_t, 256> kByte = ByteTable();
constexpr unsigned long kFastBytes = 65536 / 8;

}  // namespace

uint32_t CalculateECC_SpareArea(unsigned char* out, const unsigned char* data, unsigned long length) {
    const unsigned long n = length & ~3ul;
    if (n > kFastBytes) {  // positions past 65535: the product no longer splits in halves
        uint32_t word = 0;
        for (unsigned long i = 0; i < n; ++i)
            for (uint32_t k = 0; k < 8; ++k)
                if ((data[i] >> k) & 1u) word ^= 0xFFFFu * (static_cast<uint32_t>(i) * 8u + k + 1u);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(word >> (8 * k));
        return word;
    }
    // A byte with an odd number of set bits adds its index x 8 to the XOR of positions.
    uint32_t positions = 0;
    uint32_t count = 0;
    for (unsigned long i = 0; i < n; ++i) {
        const uint8_t e = kByte[data[i]];
        const uint32_t odd = (e >> 3) & 1u;
        positions ^= (static_cast<uint32_t>(i) * 8u & (0u - odd)) ^ (e & 7u);
        count ^= odd;
    }
    // 0xFFFF x (i + 1) = (i << 16) | (0xFFFF - i) for every i below 65536.
    const uint32_t word = ((positions & 0xFFFFu) << 16) | ((positions ^ (count != 0 ? 0xFFFFu : 0u)) & 0xFFFFu);
    for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(word >> (8 * k));
    return word;
}
