// The Voicemate2 24-bit code: the worked values, and the code against its definition bit by
// bit (one data bit at a time) on random half pages and addresses.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ecc/Voicemate2Ecc.h"

namespace {

// Straight from the definition: every set bit j of byte i flips its line bits (one per
// index bit: 2k when bit k of i is clear, 2k + 1 when set) and its column bits.
uint32_t Reference(const std::vector<uint8_t>& d, int indexBits) {
    uint32_t ecc = 0;
    for (std::size_t i = 0; i < d.size(); ++i)
        for (int j = 0; j < 8; ++j) {
            if (((d[i] >> j) & 1) == 0) continue;
            for (int k = 0; k < indexBits; ++k) ecc ^= 1u << (2 * k + ((i >> k) & 1));
            ecc ^= 1u << (j % 2 == 0 ? 16 : 17);
            ecc ^= 1u << ((j & 2) == 0 ? 18 : 19);
            ecc ^= 1u << (j < 4 ? 20 : 21);
        }
    return ecc;
}

TEST(Voicemate2Ecc, WorkedValues) {
    const std::vector<uint8_t> erased(128, 0xFF), zero(128, 0x00);
    EXPECT_EQ(tools_calculate_ecc(erased.data(), 128), 0u);
    EXPECT_EQ(tools_calculate_ecc(zero.data(), 128), 0u);
    const uint8_t abc[4] = {0x61, 0x62, 0x63, 0x00};
    EXPECT_EQ(tools_calculate_ecc(abc, 4), 0x0F0003u);
    // Bit 0 of byte 127 alone: index bits all set (odd positions 1, 3 … 13) and the column
    // bits of data bit 0 (16, 18, 20).
    std::vector<uint8_t> one(128, 0x00);
    one[127] = 0x01;
    EXPECT_EQ(tools_calculate_ecc(one.data(), 128), 0x152AAAu);
}

TEST(Voicemate2Ecc, MatchesTheDefinitionAndIsLinear) {
    std::mt19937 rng(51);
    for (int round = 0; round < 40; ++round) {
        for (unsigned n : {4u, 128u}) {
            std::vector<uint8_t> a(n), b(n), x(n);
            for (unsigned i = 0; i < n; ++i) {
                a[i] = static_cast<uint8_t>(rng());
                b[i] = static_cast<uint8_t>(rng());
                x[i] = a[i] ^ b[i];
            }
            const uint32_t ea = tools_calculate_ecc(a.data(), n);
            ASSERT_EQ(ea, Reference(a, n == 4 ? 2 : 7)) << n;
            EXPECT_EQ(ea & 0xC0C000u, 0u);
            EXPECT_EQ(tools_calculate_ecc(x.data(), n), ea ^ tools_calculate_ecc(b.data(), n));
        }
    }
}

}  // namespace
