// The codes the skip family's pages carry, bit by bit from their definitions, for the
// readers of the harness and whole-job tests (never the module's codecs).
#pragma once

#include <cstdint>

namespace skipreaders {

// The 24-bit sector code of 512 bytes: words of four bytes, least significant first;
// column parities over the bit number in the word, line parities over the word index, each
// pair "that bit 0" then "that bit 1", in the order P16 L1 L2 ... L64 P1 P2 P4 P8, then every
// bit complemented.
inline uint32_t SectorEcc(const uint8_t* d) {
    uint32_t col[5][2] = {};
    uint32_t line[7][2] = {};
    for (uint32_t a = 0; a < 512; ++a)
        for (uint32_t b = 0; b < 8; ++b) {
            if (((d[a] >> b) & 1u) == 0) continue;
            const uint32_t j = (a % 4) * 8 + b;
            for (int k = 0; k < 5; ++k) col[k][(j >> k) & 1u] ^= 1;
            for (int m = 0; m < 7; ++m) line[m][((a / 4) >> m) & 1u] ^= 1;
        }
    uint32_t v = col[4][0] | (col[4][1] << 1);
    for (int m = 0; m < 7; ++m) v |= (line[m][0] << (2 + 2 * m)) | (line[m][1] << (3 + 2 * m));
    for (int k = 0; k < 4; ++k) v |= (col[k][0] << (16 + 2 * k)) | (col[k][1] << (17 + 2 * k));
    return ~v & 0xFFFFFFu;
}

// The 10-bit code of three bytes: byte index bit 1 = 0 / 1, bit number bit 0, 1, 2 = 0 / 1,
// byte index bit 0 = 0 / 1, then complemented.
inline uint32_t ThreeByteEcc(const uint8_t* d) {
    uint32_t v = 0;
    for (uint32_t a = 0; a < 3; ++a)
        for (uint32_t b = 0; b < 8; ++b)
            if ((d[a] >> b) & 1u) {
                v ^= 1u << ((a >> 1) & 1);
                for (int k = 0; k < 3; ++k) v ^= 1u << (2 + 2 * k + ((b >> k) & 1));
                v ^= 1u << (8 + (a & 1));
            }
    return ~v & 0x3FFu;
}

// The 16-bit code of 256 bytes: bits 0-2 the parities of the bits whose number has bit 0,
// 1, 2 set; 3-10 those of the bytes whose index has bit 0..7 set; 12, 13 the bits whose
// number has bit 0, 1 clear; 15 the XOR of bits 1-10 and 13; 11 and 14 zero.
inline uint16_t TableCode(const uint8_t* d) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            if (((d[i] >> k) & 1) == 0) continue;
            for (int b = 0; b < 3; ++b) v ^= ((k >> b) & 1) << b;
            for (int b = 0; b < 8; ++b) v ^= ((i >> b) & 1) << (3 + b);
            for (int b = 0; b < 2; ++b) v ^= (((k >> b) & 1) ^ 1) << (12 + b);
        }
    uint32_t x = (v >> 13) & 1;
    for (int b = 1; b <= 10; ++b) x ^= (v >> b) & 1;
    return static_cast<uint16_t>(v | (x << 15));
}

}  // namespace skipreaders
