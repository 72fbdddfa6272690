#include "ecc/IceraEcc.h"

uint32_t CalculateChecksumI4(const unsigned char* p, int n) {
    uint32_t sum = 0;
    for (int i = 0; i + 4 <= n; i += 4)
        sum += (uint32_t{p[i + 1]} << 16) | (uint32_t{p[i]} << 8) | uint32_t{p[i + 2]};
    while (sum > 0xFFFFu) sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

uint32_t mphalnand_ECCCalculate(const unsigned char* p, unsigned long n) {
    unsigned x = 0;
    uint32_t pos = 0;
    for (unsigned long k = 0; k < n; ++k) {
        x ^= p[k];
        unsigned v = p[k];
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        if ((v & 1u) != 0) pos ^= static_cast<uint32_t>(k);
    }
    auto bit = [x](int i) { return (x >> i) & 1u; };
    const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
    const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
    const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
    const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
    return (pos << 4) | c0 | (c1 << 1) | (c2 << 2) | (c3 << 3);
}
