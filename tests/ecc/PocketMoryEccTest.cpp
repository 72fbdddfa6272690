// The PocketMory 7-byte spare code: the worked values, and the byte-wise register against a
// bit-serial division written from the polynomial.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/PocketMoryEcc.h"

namespace {

using Code = std::vector<uint8_t>;

Code Of(const std::vector<uint8_t>& data) {
    Code c(kPocketMoryCodeBytes);
    enc_reg(static_cast<unsigned int>(data.size()), data.data(), c.data());
    return c;
}

// One bit at a time: feedback = top register bit XOR data bit; shift; subtract g(x).
Code BitSerial(const std::vector<uint8_t>& data) {
    const uint64_t g = 0x3CF650C4FC8BFDull;  // x^53 + ...
    uint64_t r = 0;
    for (uint8_t byte : data)
        for (int i = 7; i >= 0; --i) {
            const uint64_t fb = ((r >> 52) ^ (byte >> i)) & 1u;
            r <<= 1;
            if (fb != 0) r ^= g;
            r &= (uint64_t{1} << 53) - 1;
        }
    Code c(7);
    for (int i = 0; i < 7; ++i) c[i] = static_cast<uint8_t>((r << 3) >> (8 * (6 - i)));
    return c;
}

TEST(PocketMoryEcc, WorkedValues) {
    EXPECT_EQ(Of({'a', 'b', 'c'}), (Code{0x86, 0x94, 0x10, 0x26, 0x25, 0x40, 0xC0}));
    EXPECT_EQ(Of(std::vector<uint8_t>(512, 0xFF)), (Code{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    EXPECT_EQ(Of(std::vector<uint8_t>(512, 0x00)), Code(7, 0x00));
    EXPECT_EQ(Of({}), Code(7, 0x00));
}

TEST(PocketMoryEcc, MatchesTheBitSerialDivisionAndLeavesTheLowBitsClear) {
    std::mt19937 rng(111);
    for (std::size_t n : {1u, 7u, 44u, 84u, 511u, 512u}) {
        std::vector<uint8_t> d(n);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        const Code c = Of(d);
        EXPECT_EQ(c, BitSerial(d)) << n;
        EXPECT_EQ(c[6] & 0x07, 0) << n;
    }
}

TEST(PocketMoryEcc, FeedbackContributionIsLinearAndIsTheCodeOfOneByte) {
    Code a(7), b(7), ab(7);
    enc_mult(0x5A, a.data());
    enc_mult(0x81, b.data());
    enc_mult(0x5A ^ 0x81, ab.data());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ab[i], a[i] ^ b[i]);
    EXPECT_EQ(a, Of({0x5A}));
    Code z(7, 0x11);
    enc_mult(0, z.data());
    EXPECT_EQ(z, Code(7, 0x00));
}

}  // namespace
