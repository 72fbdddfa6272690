// The boot-ROM BCH code: encoder against a bit-serial division by a generator built here
// from scratch, and the decoder against random error patterns on both sides of its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecc/BootRomEcc.h"

namespace {

constexpr std::size_t kDataBytes = 2080;
constexpr std::size_t kEccBytes = 30;
constexpr std::size_t kParityBits = kEccBytes * 8;
constexpr std::size_t kCodeBits = kDataBytes * 8 + kParityBits;

// ---- An independent model of the code: GF(2^15) mod x^15 + x + 1 by shift and add,
// minimal polynomials from the conjugates, bit-serial long division.

uint32_t GfMul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 15; ++i) {
        if ((b >> i) & 1) {
            r ^= a;
        }
        a <<= 1;
        if (a & 0x8000) {
            a ^= 0x8003;
        }
    }
    return r;
}

// Coefficients over GF(2), index = degree.
using BinPoly = std::vector<int>;

BinPoly MinimalPolynomial(int i) {
    uint32_t beta = 1;
    for (int k = 0; k < i; ++k) {
        beta = GfMul(beta, 2);
    }
    std::vector<uint32_t> m = {1};
    uint32_t root = beta;
    do {
        std::vector<uint32_t> next(m.size() + 1, 0);  // m * (x + root)
        for (std::size_t k = 0; k < m.size(); ++k) {
            next[k + 1] ^= m[k];
            next[k] ^= GfMul(m[k], root);
        }
        m = next;
        root = GfMul(root, root);
    } while (root != beta);
    BinPoly b;
    for (uint32_t c : m) {
        EXPECT_LE(c, 1u) << "minimal polynomial of alpha^" << i << " is not binary";
        b.push_back(static_cast<int>(c));
    }
    return b;
}

const BinPoly& Generator() {
    static const BinPoly g = [] {
        BinPoly prod = {1};
        for (int i = 1; i < 32; i += 2) {
            const BinPoly m = MinimalPolynomial(i);
            BinPoly next(prod.size() + m.size() - 1, 0);
            for (std::size_t a = 0; a < prod.size(); ++a) {
                for (std::size_t b = 0; b < m.size(); ++b) {
                    next[a + b] ^= prod[a] & m[b];
                }
            }
            prod = next;
        }
        return prod;
    }();
    return g;
}

// (data(x) * x^240) mod g(x), data MSB first from the highest degree; parity likewise.
std::array<unsigned char, kEccBytes> SerialParity(const std::vector<unsigned char>& data) {
    const BinPoly& g = Generator();
    std::vector<int> work(kCodeBits, 0);  // highest degree first
    for (std::size_t i = 0; i < kDataBytes * 8; ++i) {
        work[i] = (data[i / 8] >> (7 - i % 8)) & 1;
    }
    for (std::size_t i = 0; i < kDataBytes * 8; ++i) {
        if (work[i] != 0) {
            for (std::size_t k = 0; k <= kParityBits; ++k) {
                work[i + k] ^= g[kParityBits - k];
            }
        }
    }
    std::array<unsigned char, kEccBytes> ecc{};
    for (std::size_t k = 0; k < kParityBits; ++k) {
        ecc[k / 8] = static_cast<unsigned char>(ecc[k / 8] | (work[kDataBytes * 8 + k] << (7 - k % 8)));
    }
    return ecc;
}

// x^v mod g(x) as parity bytes: the parity-region pattern that has the same syndromes as
// a single error at degree v.
std::array<unsigned char, kEccBytes> PowerOfXModG(std::size_t v) {
    const BinPoly& g = Generator();
    std::vector<int> r(kParityBits, 0);  // index = degree
    r[0] = 1;
    for (std::size_t i = 0; i < v; ++i) {
        const int top = r[kParityBits - 1];
        for (std::size_t k = kParityBits - 1; k > 0; --k) {
            r[k] = r[k - 1] ^ (top & g[k]);
        }
        r[0] = top & g[0];
    }
    std::array<unsigned char, kEccBytes> ecc{};
    for (std::size_t k = 0; k < kParityBits; ++k) {
        const std::size_t s = kParityBits - 1 - k;  // stream position of x^k
        ecc[s / 8] = static_cast<unsigned char>(ecc[s / 8] | (r[k] << (7 - s % 8)));
    }
    return ecc;
}

struct Word {
    std::vector<unsigned char> data = std::vector<unsigned char>(kDataBytes);
    std::array<unsigned char, kEccBytes> ecc{};
    bool operator==(const Word& o) const { return data == o.data && ecc == o.ecc; }
};

Word Encoded(std::vector<unsigned char> data) {
    Word w;
    w.data = std::move(data);
    CalBootRomEcc(w.data.data(), w.ecc.data());
    return w;
}

std::vector<unsigned char> RandomData(std::mt19937& rng) {
    std::vector<unsigned char> d(kDataBytes);
    for (auto& b : d) {
        b = static_cast<unsigned char>(rng());
    }
    return d;
}

// Bit s of the codeword stream: data then parity, each byte MSB first.
void FlipBit(Word& w, std::size_t s) {
    const auto mask = static_cast<unsigned char>(0x80u >> (s % 8));
    if (s / 8 < kDataBytes) {
        w.data[s / 8] ^= mask;
    } else {
        w.ecc[s / 8 - kDataBytes] ^= mask;
    }
}

std::vector<std::size_t> DistinctPositions(std::mt19937& rng, std::size_t n) {
    std::vector<std::size_t> pos;
    while (pos.size() < n) {
        const std::size_t s = rng() % kCodeBits;
        if (std::find(pos.begin(), pos.end(), s) == pos.end()) {
            pos.push_back(s);
        }
    }
    return pos;
}

std::string Hex(const std::array<unsigned char, kEccBytes>& e) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : e) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(BootRomEcc, GeneratorHasDegree240) {
    EXPECT_EQ(Generator().size(), kParityBits + 1);
    EXPECT_EQ(Generator().back(), 1);
}

TEST(BootRomEcc, EncoderMatchesSerialDivision) {
    std::mt19937 rng(0xBC4);
    std::vector<std::vector<unsigned char>> inputs = {
        std::vector<unsigned char>(kDataBytes, 0x00),
        std::vector<unsigned char>(kDataBytes, 0xFF),
    };
    for (std::size_t bit : {std::size_t{0}, std::size_t{7}, kDataBytes * 8 - 1}) {
        std::vector<unsigned char> d(kDataBytes, 0);  // the extremes of the message
        d[bit / 8] = static_cast<unsigned char>(0x80u >> (bit % 8));
        inputs.push_back(d);
    }
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(RandomData(rng));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Hex(Encoded(inputs[i]).ecc), Hex(SerialParity(inputs[i])));
    }
}

TEST(BootRomEcc, FixedVectors) {
    // Recorded once from the encoder (and equal to the serial division above); a change
    // here changes what is written to every table page.
    std::vector<unsigned char> counting(kDataBytes);
    for (std::size_t i = 0; i < kDataBytes; ++i) {
        counting[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    }
    EXPECT_EQ(Hex(Encoded(counting).ecc),
              "50B2DB410B5522B5896CD4240E6C70BFC9EF596EB7EA9102C767311E8FA9");
    EXPECT_EQ(Hex(Encoded(std::vector<unsigned char>(kDataBytes, 0xFF)).ecc),
              "B723107D36F6831F7C481ABAD8EBF3174828179980F9CAB725BAFE3AE13F");
}

TEST(BootRomEcc, CorrectsUpTo16FlippedBits) {
    std::mt19937 rng(0xC0DE);
    for (std::size_t errors = 0; errors <= 16; ++errors) {
        for (int trial = 0; trial < 40; ++trial) {
            const Word sent = Encoded(RandomData(rng));
            Word got = sent;
            for (std::size_t s : DistinctPositions(rng, errors)) {
                FlipBit(got, s);
            }
            ASSERT_EQ(BootRomEccCorrect(got.data.data(), got.ecc.data()), static_cast<int>(errors))
                << errors << " errors, trial " << trial;
            ASSERT_TRUE(got == sent) << errors << " errors, trial " << trial;
        }
    }
}

TEST(BootRomEcc, CorrectsPatternsAtTheEdges) {
    const std::size_t dataBits = kDataBytes * 8;
    auto run = [](std::size_t first, std::size_t count, std::size_t stride) {
        std::vector<std::size_t> v;
        for (std::size_t i = 0; i < count; ++i) {
            v.push_back(first + i * stride);
        }
        return v;
    };
    const struct {
        const char* name;
        std::vector<std::size_t> bits;
    } cases[] = {
        {"first bit", {0}},
        {"last bit", {kCodeBits - 1}},
        {"first and last", {0, kCodeBits - 1}},
        {"burst at the start", run(0, 16, 1)},
        {"burst across data and parity", run(dataBits - 8, 16, 1)},
        {"parity only", run(dataBits, 16, 15)},
        {"spread over the word", run(7, 16, kCodeBits / 16)},
    };
    std::mt19937 rng(0xED6E);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Word sent = Encoded(RandomData(rng));
        Word got = sent;
        for (std::size_t s : c.bits) {
            FlipBit(got, s);
        }
        EXPECT_EQ(BootRomEccCorrect(got.data.data(), got.ecc.data()), static_cast<int>(c.bits.size()));
        EXPECT_TRUE(got == sent);
    }
}

TEST(BootRomEcc, MoreThan16FlippedBitsAreNeverPassedOffAsTheOriginal) {
    std::mt19937 rng(0xFA11);
    for (std::size_t errors : {17, 18, 24, 33, 100}) {
        int detected = 0;
        const int trials = 60;
        for (int trial = 0; trial < trials; ++trial) {
            const Word sent = Encoded(RandomData(rng));
            Word got = sent;
            for (std::size_t s : DistinctPositions(rng, errors)) {
                FlipBit(got, s);
            }
            const Word received = got;
            const int n = BootRomEccCorrect(got.data.data(), got.ecc.data());
            if (n < 0) {
                ++detected;
                ASSERT_TRUE(got == received) << "an uncorrectable word was modified";
            } else {
                // Landed within 16 bits of another codeword: it must really be one.
                ASSERT_LE(n, 16);
                ASSERT_FALSE(got == sent);
                ASSERT_EQ(Hex(got.ecc), Hex(SerialParity(got.data)));
            }
        }
        // Random words are almost never that close to a codeword of this short code.
        EXPECT_EQ(detected, trials) << errors << " errors";
    }
}

TEST(BootRomEcc, ErrorsExplainedOnlyPastTheShortenedLengthAreUncorrectable) {
    // The full-length code would correct these: a few errors at degrees the shortened
    // word does not have, plus some real ones. No pattern of 16 or fewer real bits gives
    // the same syndromes, so the decoder must refuse rather than flip what it cannot.
    const struct {
        const char* name;
        std::vector<std::size_t> beyond;  // degrees >= kCodeBits
        std::size_t realErrors;
    } cases[] = {
        {"just past the end", {kCodeBits}, 0},
        {"at the natural end", {32766}, 0},
        {"one past, fifteen real", {20000}, 15},
        {"eight past, eight real", {16900, 17000, 18000, 19000, 22222, 25000, 30000, 32000}, 8},
    };
    std::mt19937 rng(0x5407);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Word got = Encoded(RandomData(rng));
        for (std::size_t v : c.beyond) {
            const auto u = PowerOfXModG(v);
            for (std::size_t i = 0; i < kEccBytes; ++i) {
                got.ecc[i] ^= u[i];
            }
        }
        for (std::size_t s : DistinctPositions(rng, c.realErrors)) {
            FlipBit(got, s);
        }
        const Word received = got;
        EXPECT_EQ(BootRomEccCorrect(got.data.data(), got.ecc.data()), -1);
        EXPECT_TRUE(got == received);
    }
}

}  // namespace
