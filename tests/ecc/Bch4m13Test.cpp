// The 4-bit BCH over GF(2^13): the generator built here from the field polynomial, an
// independent bit-serial division as the model, fixed vectors, the 8139-bit cut, and
// flipped bits that the check must find.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecc/Bch4m13.h"

namespace {

constexpr unsigned kFieldPoly = (1u << 13) | (1u << 10) | (1u << 8) | (1u << 7) | (1u << 5) |
                                (1u << 3) | (1u << 2) | (1u << 1) | 1u;

unsigned GfMul(unsigned a, unsigned b) {
    unsigned r = 0;
    for (int i = 0; i < 13; ++i) {
        if ((b >> i) & 1u) {
            r ^= a;
        }
        a <<= 1;
        if (a & (1u << 13)) {
            a ^= kFieldPoly;
        }
    }
    return r;
}

// Binary polynomial, bit k = coefficient of x^k (degree at most 63 here).
uint64_t MinimalPolynomial(int i) {
    unsigned beta = 1;
    for (int k = 0; k < i; ++k) {
        beta = GfMul(beta, 2);
    }
    std::vector<unsigned> m = {1};
    unsigned root = beta;
    do {
        std::vector<unsigned> next(m.size() + 1, 0);
        for (std::size_t k = 0; k < m.size(); ++k) {
            next[k + 1] ^= m[k];
            next[k] ^= GfMul(m[k], root);
        }
        m = next;
        root = GfMul(root, root);
    } while (root != beta);
    uint64_t p = 0;
    for (std::size_t k = 0; k < m.size(); ++k) {
        EXPECT_LE(m[k], 1u);
        p |= static_cast<uint64_t>(m[k] & 1u) << k;
    }
    return p;
}

uint64_t Generator() {
    uint64_t g = 1;
    for (int i : {1, 3, 5, 7}) {
        const uint64_t m = MinimalPolynomial(i);
        uint64_t prod = 0;
        for (int k = 0; k < 64; ++k) {
            if ((m >> k) & 1u) {
                prod ^= g << k;
            }
        }
        g = prod;
    }
    return g;
}

// (message(x) * x^52) mod g(x), message bits LSB first from the highest degree; remainder
// bit i = coefficient of x^(51-i), stored least significant byte first.
std::array<unsigned char, 8> SerialParity(const std::vector<unsigned char>& data) {
    const uint64_t g = Generator();
    std::size_t bits = data.size() * 8;
    if (bits > 8139) {
        bits = 8139;
    }
    uint64_t rem = 0;  // bit k = coefficient of x^k, degree below 52
    for (std::size_t s = 0; s < bits; ++s) {
        const uint64_t m = (data[s / 8] >> (s % 8)) & 1u;
        const uint64_t top = ((rem >> 51) & 1u) ^ m;
        rem = (rem << 1) & ((uint64_t{1} << 52) - 1);
        if (top != 0) {
            rem ^= g & ((uint64_t{1} << 52) - 1);
        }
    }
    uint64_t r = 0;
    for (int i = 0; i < 52; ++i) {
        r |= ((rem >> (51 - i)) & 1u) << i;
    }
    std::array<unsigned char, 8> out{};
    for (int j = 0; j < 8; ++j) {
        out[j] = static_cast<unsigned char>(r >> (8 * j));
    }
    return out;
}

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) {
            s += ' ';
        }
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Parity(const std::vector<unsigned char>& d) {
    unsigned char p[8];
    BCH_4bits_m13(d.data(), d.size(), p);
    return Hex(p, 8);
}

TEST(Bch4m13, GeneratorIsTheRegistersFeedback) {
    const uint64_t g = Generator();
    ASSERT_EQ(g >> 52, 1u);  // degree 52
    uint64_t reversed = 0;   // without x^52, bit-reversed over 52 bits
    for (int i = 0; i < 52; ++i) {
        reversed |= ((g >> (51 - i)) & 1u) << i;
    }
    EXPECT_EQ(reversed, 0x000974798D860000ull);
}

TEST(Bch4m13, FixedVectors) {
    std::vector<unsigned char> counting(512);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<unsigned char>(i);
    }
    const struct {
        const char* what;
        std::vector<unsigned char> data;
        const char* parity;
    } cases[] = {
        {"512 zero bytes", std::vector<unsigned char>(512, 0x00), "00 00 00 00 00 00 00 00"},
        {"an erased sector", std::vector<unsigned char>(512, 0xFF), "9D D4 B9 9A 87 73 09 00"},
        {"528 erased bytes", std::vector<unsigned char>(528, 0xFF), "F8 1F 48 9E F8 77 0C 00"},
        {"counting bytes", counting, "57 E8 D9 F0 20 61 03 00"},
        {"one bit first", {0x01}, "00 0C 1B F3 E8 12 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parity(c.data), c.parity);
    }
}

TEST(Bch4m13, EncoderMatchesSerialDivision) {
    std::mt19937 rng(0xB4C13);
    for (std::size_t bytes : {1u, 7u, 512u, 520u, 528u, 1017u, 1018u, 1100u}) {
        SCOPED_TRACE(bytes);
        std::vector<unsigned char> d(bytes);
        for (auto& b : d) {
            b = static_cast<unsigned char>(rng());
        }
        const auto model = SerialParity(d);
        EXPECT_EQ(Parity(d), Hex(model.data(), 8));
    }
}

TEST(Bch4m13, BitsBeyondTheCodeLengthAreCut) {
    std::vector<unsigned char> d(1100, 0x5A);
    const std::string full = Parity(d);
    d[1017] ^= 0xF8;  // bits 8139..8143: beyond the cut
    d[1050] ^= 0x01;
    EXPECT_EQ(Parity(d), full);
    d[1017] ^= 0x04;  // bit 8138, the last one in
    EXPECT_NE(Parity(d), full);
}

TEST(Bch4m13, CheckFindsUpToEightFlippedBits) {
    std::mt19937 rng(0xF11B);
    std::vector<unsigned char> data(512);
    for (auto& b : data) {
        b = static_cast<unsigned char>(rng());
    }
    unsigned char parity[8];
    BCH_4bits_m13(data.data(), data.size(), parity);
    ASSERT_TRUE(BCH_4bits_m13_Check(data.data(), data.size(), parity));
    const std::size_t codeBits = data.size() * 8 + 52;
    for (int flips = 1; flips <= 8; ++flips) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<unsigned char> d = data;
            unsigned char p[8];
            std::copy(parity, parity + 8, p);
            std::vector<std::size_t> used;
            while (used.size() < static_cast<std::size_t>(flips)) {
                const std::size_t s = rng() % codeBits;
                if (std::find(used.begin(), used.end(), s) != used.end()) {
                    continue;
                }
                used.push_back(s);
                if (s < data.size() * 8) {
                    d[s / 8] ^= static_cast<unsigned char>(1u << (s % 8));
                } else {
                    p[(s - data.size() * 8) / 8] ^= static_cast<unsigned char>(1u << (s % 8));
                }
            }
            EXPECT_FALSE(BCH_4bits_m13_Check(d.data(), d.size(), p)) << flips << " flips";
        }
    }
}

}  // namespace
