// The i.MX and EFFS-table arrangements of the Hamming parities: expected codes come from a
// bit-by-bit count of the sets each code bit names, never from the codecs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecc/NandEcc.h"

namespace {

// Parity of the set bits (byte index a, bit number k) for which `in` holds.
template <typename Pred>
uint32_t Par(const std::vector<unsigned char>& d, Pred in) {
    uint32_t p = 0;
    for (std::size_t a = 0; a < d.size(); ++a)
        for (int k = 0; k < 8; ++k)
            if (((d[a] >> k) & 1) != 0 && in(a, k)) p ^= 1;
    return p;
}

// 24-bit sector code: words W[i] of 4 bytes, bit j of W = byte (i*4 + j/8) bit j%8.
// P1..P16 over the bit number j in the word, L1..L64 over the word index i; each even
// set is "that bit 0", the odd one "that bit 1"; then every bit complemented.
uint32_t RefSector(const std::vector<unsigned char>& d) {
    auto pk = [&](unsigned k, unsigned one) {
        return Par(d, [&](std::size_t a, int b) { return ((((a % 4) * 8 + b) & k) != 0) == (one != 0); });
    };
    auto lm = [&](unsigned m, unsigned one) {
        return Par(d, [&](std::size_t a, int) { return (((a / 4) & m) != 0) == (one != 0); });
    };
    uint32_t bits[24];
    int n = 0;
    bits[n++] = pk(16, 0);
    bits[n++] = pk(16, 1);
    for (unsigned m = 1; m <= 64; m <<= 1) {
        bits[n++] = lm(m, 0);
        bits[n++] = lm(m, 1);
    }
    for (unsigned k = 1; k <= 8; k <<= 1) {
        bits[n++] = pk(k, 0);
        bits[n++] = pk(k, 1);
    }
    uint32_t v = 0;
    for (int i = 0; i < 24; ++i) v |= bits[i] << i;
    return ~v & 0xFFFFFFu;
}

uint32_t RefThree(const std::vector<unsigned char>& d) {
    auto by = [&](auto in) { return Par(d, in); };
    uint32_t b[10] = {
        by([](std::size_t a, int) { return (a & 2) == 0; }), by([](std::size_t a, int) { return (a & 2) != 0; }),
        by([](std::size_t, int k) { return (k & 1) == 0; }), by([](std::size_t, int k) { return (k & 1) != 0; }),
        by([](std::size_t, int k) { return (k & 2) == 0; }), by([](std::size_t, int k) { return (k & 2) != 0; }),
        by([](std::size_t, int k) { return (k & 4) == 0; }), by([](std::size_t, int k) { return (k & 4) != 0; }),
        by([](std::size_t a, int) { return (a & 1) == 0; }), by([](std::size_t a, int) { return (a & 1) != 0; }),
    };
    uint32_t v = 0;
    for (int i = 0; i < 10; ++i) v |= b[i] << i;
    return ~v & 0x3FFu;
}

uint16_t RefEcc1(const std::vector<unsigned char>& d) {
    uint32_t v = 0;
    for (int b = 0; b < 3; ++b) v |= Par(d, [&](std::size_t, int k) { return ((k >> b) & 1) != 0; }) << b;
    for (int j = 0; j < 8; ++j) v |= Par(d, [&](std::size_t a, int) { return ((a >> j) & 1) != 0; }) << (3 + j);
    for (int b = 0; b < 2; ++b) v |= Par(d, [&](std::size_t, int k) { return ((k >> b) & 1) == 0; }) << (12 + b);
    uint32_t x = 0;
    for (int b = 1; b <= 10; ++b) x ^= (v >> b) & 1;
    x ^= (v >> 13) & 1;
    return static_cast<uint16_t>(v | (x << 15));
}

uint32_t Words256(const std::vector<unsigned char>& d) {
    std::vector<uint16_t> w(256);
    for (int i = 0; i < 256; ++i) w[i] = static_cast<uint16_t>(d[2 * i] | (d[2 * i + 1] << 8));
    return make_ecc_256word(w.data());
}

std::vector<unsigned char> Random(std::mt19937& rng, std::size_t n, int density) {
    std::vector<unsigned char> d(n);
    for (auto& b : d)
        for (int k = 0; k < 8; ++k)
            if (static_cast<int>(rng() % 1024) < density) b = static_cast<unsigned char>(b | (1 << k));
    return d;
}

TEST(ImxHamming, WorkedValues) {
    for (unsigned char fill : {0x00, 0xFF}) {
        const std::vector<unsigned char> s(512, fill);
        EXPECT_EQ(make_ecc_512byte(s.data()), 0xFFFFFFu) << int(fill);
        EXPECT_EQ(Words256(s), 0xFFFFFFu) << int(fill);
        EXPECT_EQ(RefSector(s), 0xFFFFFFu);
        const std::vector<unsigned char> three(3, fill);
        EXPECT_EQ(make_ecc_3byte(three.data()), 0x3FFu) << int(fill);
    }
    const unsigned char bbt[3] = {'B', 'b', 't'};
    EXPECT_EQ(make_ecc_3byte(bbt), 0x1AAu);
    EXPECT_EQ(RefThree({'B', 'b', 't'}), 0x1AAu);

    std::vector<unsigned char> chunk(256, 0x00);
    uint16_t code = 0xFFFF;
    NAND_m_Ecc1Calculate(chunk.data(), &code, 256);
    EXPECT_EQ(code, 0x0000);
    chunk[5] = 0x01;
    NAND_m_Ecc1Calculate(chunk.data(), &code, 256);
    EXPECT_EQ(code, 0xB028);
    EXPECT_EQ(RefEcc1(chunk), 0xB028);
}

TEST(ImxHamming, RandomDataMatchesBitwiseSets) {
    std::mt19937 rng(0x1A31);
    const int densities[] = {1, 8, 512, 1016};
    for (int t = 0; t < 64; ++t) {
        SCOPED_TRACE(t);
        const auto s = Random(rng, 512, densities[t % 4]);
        // Unaligned starts: the sector code reads its words byte by byte.
        std::vector<unsigned char> buf(520);
        std::copy(s.begin(), s.end(), buf.begin() + t % 8);
        EXPECT_EQ(make_ecc_512byte(buf.data() + t % 8), RefSector(s));
        EXPECT_EQ(Words256(s), RefSector(s));
        const std::vector<unsigned char> three(s.begin(), s.begin() + 3);
        EXPECT_EQ(make_ecc_3byte(three.data()), RefThree(three));

        // Eight chunks of a page's main area, one code each; the tail short of 256 is left.
        const auto main = Random(rng, 2048 + 100, densities[t % 4]);
        uint16_t codes[9] = {};
        codes[8] = 0x5A5A;
        NAND_m_Ecc1Calculate(main.data(), codes, main.size());
        for (int m = 0; m < 8; ++m)
            EXPECT_EQ(codes[m], RefEcc1(std::vector<unsigned char>(main.begin() + 256 * m, main.begin() + 256 * (m + 1))));
        EXPECT_EQ(codes[8], 0x5A5A);
    }
}

}  // namespace
