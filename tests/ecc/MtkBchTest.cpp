// The V310 sector BCH against its worked values and against a long division written here
// from the definition, with the generator itself rebuilt from the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "ecc/MtkBch.h"

namespace {

// GF(2^13) with x^13 + x^4 + x^3 + x + 1.
constexpr uint32_t kPoly = (1u << 13) | 0x1Bu;
uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (; b != 0; b >>= 1, a <<= 1) {
        if (a & (1u << 13)) a ^= kPoly;
        if (b & 1u) r ^= a;
    }
    return r;
}

// The generator as the product of the minimal polynomials of alpha, alpha^3, alpha^5, alpha^7.
uint64_t Generator() {
    // Polynomials over GF(2) as bit masks; a minimal polynomial is prod (x - alpha^c) over the
    // conjugates c, which has binary coefficients.
    auto minimal = [](uint32_t e) {
        std::set<uint32_t> conj;
        for (uint32_t c = e; conj.insert(c).second; c = (2 * c) % 8191) {
        }
        std::vector<uint32_t> poly = {1};  // coefficients in GF(2^13), lowest first
        for (uint32_t c : conj) {
            uint32_t root = 1;
            for (uint32_t k = 0; k < c; ++k) root = Mul(root, 2);
            std::vector<uint32_t> next(poly.size() + 1, 0);
            for (std::size_t i = 0; i < poly.size(); ++i) {
                next[i + 1] ^= poly[i];
                next[i] ^= Mul(poly[i], root);
            }
            poly = next;
        }
        uint64_t m = 0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            EXPECT_LE(poly[i], 1u);
            m |= uint64_t(poly[i] & 1u) << i;
        }
        return m;
    };
    auto mul2 = [](uint64_t a, uint64_t b) {
        uint64_t r = 0;
        for (int i = 0; i < 64; ++i)
            if ((b >> i) & 1u) r ^= a << i;
        return r;
    };
    uint64_t g = 1;
    for (uint32_t e : {1u, 3u, 5u, 7u}) g = mul2(g, minimal(e));
    return g;
}

// Bit-serial division: message bits from the highest coefficient, byte 0 bit 0 first.
void Reference(std::vector<uint8_t>& s) {
    const uint64_t g = kMtkBchGenerator;
    uint64_t r = 0;  // bit k = coefficient of x^k, 52 bits
    for (int i = 0; i < 520; ++i)
        for (int j = 0; j < 8; ++j) {
            const uint64_t in = (s[i] >> j) & 1u;
            const uint64_t top = ((r >> 51) & 1u) ^ in;
            r = (r << 1) & ((1ull << 52) - 1);
            if (top) r ^= g & ((1ull << 52) - 1);
        }
    for (int k = 0; k < 52; ++k) {
        const int pos = 4211 - k;  // 8i + j
        uint8_t& b = s[pos / 8];
        b = static_cast<uint8_t>((b & ~(1u << (pos % 8))) | (((r >> k) & 1u) << (pos % 8)));
    }
}

TEST(MtkBch, GeneratorComesFromTheField) { EXPECT_EQ(Generator(), kMtkBchGenerator); }

TEST(MtkBch, WorkedValues) {
    std::vector<uint8_t> ff(528, 0xFF);
    make_ecc_512_4bit_v31(ff.data());
    EXPECT_EQ(std::vector<uint8_t>(ff.begin() + 520, ff.end()),
              std::vector<uint8_t>({0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}));
    std::vector<uint8_t> zero(528, 0);
    zero[526] = 0xA0;
    zero[527] = 0x5C;
    make_ecc_512_4bit_v31(zero.data());
    EXPECT_EQ(std::vector<uint8_t>(zero.begin() + 520, zero.end()),
              std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0xA0, 0x5C}));
}

TEST(MtkBch, RandomSectorsMatchTheDivision) {
    std::mt19937 rng(0xB310);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint8_t> s(528);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = s;
        Reference(want);
        make_ecc_512_4bit_v31(s.data());
        EXPECT_EQ(s, want) << trial;
    }
}

}  // namespace
