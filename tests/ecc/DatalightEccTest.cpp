// The FlashFX block-map codes: worked values, and the ECC word against its definition bit by
// bit (column parities over bit sets, line parities over byte indexes).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ecc/DatalightEcc.h"

namespace {

int Par(uint32_t v) { return __builtin_popcount(v) & 1; }

// The word straight from its definition, without tables.
uint32_t Reference(const std::vector<uint8_t>& d) {
    const uint32_t cols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t a = 0x3F, l1 = 0xFFFFFFFFu, l2 = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < d.size(); ++i) {
        for (int k = 0; k < 6; ++k) a ^= static_cast<uint32_t>(Par(d[i] & cols[k])) << k;
        if (Par(d[i]) != 0) {
            l1 ^= i;
            l2 ^= ~i;
        }
    }
    uint32_t word = 0;
    for (int j = 0; j < 16; ++j) word |= ((l1 >> j) & 1u) << (2 * j + 1) | ((l2 >> j) & 1u) << (2 * j);
    return (word << 6) | a;
}

TEST(DclEccGenerate, WorkedValues) {
    std::vector<uint8_t> s(512, 0xFF);
    EXPECT_EQ(DclEccGenerate(s.data(), 512), 0xFFFFFFFFu);
    std::fill(s.begin(), s.end(), 0x00);
    EXPECT_EQ(DclEccGenerate(s.data(), 512), 0xFFFFFFFFu);
    // One byte 0xFE at index 0 in an erased sector: columns 0xFF ^ 0x55, L1 all ones, L2 0.
    std::fill(s.begin(), s.end(), 0xFF);
    s[0] = 0xFE;
    EXPECT_EQ(DclEccGenerate(s.data(), 512), 0xAAAAAAAAu);
    // The same byte at index 1: L1 = ...FFFE, L2 = 1, so the word is 0xAAAAAAA9 << 6 | 0x2A.
    s[0] = 0xFF;
    s[1] = 0xFE;
    EXPECT_EQ(DclEccGenerate(s.data(), 512), 0xAAAAAA6Au);
    EXPECT_EQ(DclEccGenerate(s.data(), 0), 0xFFFFFFFFu);
}

TEST(DclEccGenerate, MatchesTheDefinitionOnRandomBuffers) {
    std::mt19937 rng(76);
    for (uint32_t n : {1u, 7u, 512u, 513u, 2048u}) {
        std::vector<uint8_t> d(n);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(DclEccGenerate(d.data(), n), Reference(d)) << n;
    }
}

TEST(InsertParityBit, OddAndEvenParityAndTheBitRange) {
    uint32_t usable = 4000;  // 0xFA0, six ones: odd parity needs bit 31
    ASSERT_TRUE(InsertParityBit(usable, 1, 31));
    EXPECT_EQ(usable, 0x80000FA0u);
    uint32_t code = 17 | 0x8000u;  // the parity position is cleared first
    ASSERT_TRUE(InsertParityBit(code, 1, 15));
    EXPECT_EQ(code, 0x8011u);
    uint16_t reserve = 96;
    ASSERT_TRUE(InsertParityBit(reserve, 1, 15));
    EXPECT_EQ(reserve, 0x8060u);
    uint16_t odd = 0x0007;  // three ones: already odd
    ASSERT_TRUE(InsertParityBit(odd, 1, 15));
    EXPECT_EQ(odd, 0x0007u);
    uint32_t even = 0x0007;  // any other mode: even parity
    ASSERT_TRUE(InsertParityBit(even, 0, 31));
    EXPECT_EQ(even, 0x80000007u);
    // Bits above the parity position count too in the 32-bit form.
    uint32_t high = 0x10011;
    ASSERT_TRUE(InsertParityBit(high, 1, 15));
    EXPECT_EQ(high, 0x10011u);
    for (int bit : {-1, 32, 1000}) {
        uint32_t v = 5;
        EXPECT_FALSE(InsertParityBit(v, 1, bit));
        EXPECT_EQ(v, 5u);
    }
    uint16_t v16 = 5;
    EXPECT_FALSE(InsertParityBit(v16, 1, 16));
    EXPECT_EQ(v16, 5u);
}

}  // namespace
