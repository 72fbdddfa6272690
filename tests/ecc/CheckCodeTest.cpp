// The list-page CRCs and the EFFS parity word against bit-serial models written from their
// definitions, with the worked values of the list pages as vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Crc32.h"
#include "ecc/ParityWord.h"

namespace {

// Bit-serial CRC-32/BZIP2 (polynomial 0x04C11DB7, start all ones, final inversion).
uint32_t Bzip2(const unsigned char* d, std::size_t n) {
    uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= static_cast<uint32_t>(d[i]) << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}

uint32_t EffsModel(const std::vector<unsigned char>& d) {
    uint32_t r = 1;
    for (unsigned char b : d)
        for (int k = 0; k < 8; ++k) r = ((r ^ (b >> k)) & 1u) != 0 ? (r >> 1) ^ 0x84088000u : r >> 1;
    return r;
}

uint32_t ParityModel(const std::vector<unsigned char>& d) {
    uint32_t w = 0;
    for (std::size_t a = 0; a < d.size(); ++a)
        for (uint32_t k = 0; k < 8; ++k)
            if ((d[a] >> k) & 1u) w ^= 0xFFFFu * (static_cast<uint32_t>(a) * 8u + k + 1u);
    return w;
}

// The list page's main area: head magic, count, entries, tail magic, then 0xFF.
std::vector<unsigned char> ListMain(const std::vector<uint32_t>& bad) {
    std::vector<unsigned char> m(2048, 0xFF);
    std::size_t o = 0;
    auto be = [&](uint32_t v) { for (int k = 3; k >= 0; --k) m[o++] = static_cast<unsigned char>(v >> (8 * k)); };
    auto le = [&](uint32_t v) { for (int k = 0; k < 4; ++k) m[o++] = static_cast<unsigned char>(v >> (8 * k)); };
    be(0xCEFAADBAu);
    le(static_cast<uint32_t>(bad.size()));
    for (uint32_t b : bad) le(b);
    be(0xAFDEFECAu);
    return m;
}

TEST(ListPageCrc, WorkedValues) {
    EXPECT_EQ(calc_crc(ListMain({}).data(), 2048), 0xC56225A0u);
    EXPECT_EQ(calc_crc(ListMain({5, 700}).data(), 2048), 0xAB0FB2EFu);
}

TEST(ListPageCrc, IsBzip2OfAllButTheLastFourBytesXorTheirWord) {
    std::mt19937 rng(0xC3C3);
    for (std::size_t n : {std::size_t{4}, std::size_t{5}, std::size_t{512}, std::size_t{2048}, std::size_t{2049}}) {
        std::vector<unsigned char> d(n);
        for (auto& b : d) b = static_cast<unsigned char>(rng());
        const uint32_t tail = (uint32_t{d[n - 4]} << 24) | (uint32_t{d[n - 3]} << 16) | (uint32_t{d[n - 2]} << 8) | d[n - 1];
        EXPECT_EQ(calc_crc(d.data(), n), Bzip2(d.data(), n - 4) ^ tail) << n;
    }
}

TEST(EffsCrc, MatchesBitSerialRegister) {
    std::mt19937 rng(0xEFF5);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{2040}}) {
        std::vector<unsigned char> d(n);
        for (auto& b : d) b = static_cast<unsigned char>(rng());
        EXPECT_EQ(EffsCrc32(d.data(), n), EffsModel(d)) << n;
    }
    EXPECT_EQ(EffsCrc32(nullptr, 0), 1u);
}

TEST(ParityWord, WorkedValuesAndModel) {
    unsigned char out[4];
    for (unsigned char fill : {0x00, 0xFF}) {
        const std::vector<unsigned char> d(2048, fill);
        EXPECT_EQ(CalculateECC_SpareArea(out, d.data(), 2048), 0u) << int(fill);
    }
    std::vector<unsigned char> one(2048, 0x00);
    one[0] = 0x01;
    EXPECT_EQ(CalculateECC_SpareArea(out, one.data(), 2048), 0x0000FFFFu);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0xFF, 0xFF, 0x00, 0x00}));

    std::mt19937 rng(0x9A91);
    for (std::size_t n : {std::size_t{8}, std::size_t{2048}, std::size_t{8192}, std::size_t{8196}}) {
        std::vector<unsigned char> d(n);
        for (auto& b : d) b = static_cast<unsigned char>(rng() & rng());
        EXPECT_EQ(CalculateECC_SpareArea(out, d.data(), n), ParityModel(d)) << n;
    }
    // Whole words only: the three bytes past the last word do not count.
    std::vector<unsigned char> tail(7, 0x00);
    tail[5] = 0x80;
    EXPECT_EQ(CalculateECC_SpareArea(out, tail.data(), 7), 0u);
}

}  // namespace

namespace {

// The zlib CRC-32: the standard check value, the empty buffer, and a bit-serial reference.
TEST(Crc32, ZlibCheckValuesAndTheBitSerialDefinition) {
    const char* check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const unsigned char*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0x00000000u);
    std::vector<unsigned char> zeros(32, 0x00);
    EXPECT_EQ(Crc32(zeros.data(), zeros.size()), 0x190A55ADu);
    std::vector<unsigned char> d(440);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 37 + 5);
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        reg ^= b;
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    EXPECT_EQ(Crc32(d.data(), d.size()), ~reg);
}

}  // namespace
