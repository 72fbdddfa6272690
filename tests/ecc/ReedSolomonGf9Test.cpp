// The Reed-Solomon code over GF(2^9): the generator built here from its roots against
// both ways the code is written down (coefficients and logarithms), the worked table
// sectors, an erased sector, and an independent symbol-wise division as the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecc/ReedSolomonGf9.h"

namespace {

unsigned GfMul(unsigned a, unsigned b) {
    unsigned r = 0;
    for (int i = 0; i < 9; ++i) {
        if ((b >> i) & 1u) {
            r ^= a;
        }
        a <<= 1;
        if (a & 0x200u) {
            a ^= 0x211u;
        }
    }
    return r;
}

unsigned AlphaPow(unsigned e) {
    unsigned x = 1;
    for (unsigned i = 0; i < e % 511; ++i) {
        x = GfMul(x, 2);
    }
    return x;
}

// g(x) = (x - alpha^1) ... (x - alpha^8); index = degree.
std::vector<unsigned> Generator() {
    std::vector<unsigned> g = {1};
    for (unsigned i = 1; i <= 8; ++i) {
        const unsigned root = AlphaPow(i);
        std::vector<unsigned> next(g.size() + 1, 0);
        for (std::size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= GfMul(g[k], root);
        }
        g = next;
    }
    return g;
}

// The model: symbols from the inverted LSB-first stream, message * x^8 mod g, parity
// packed R7 first, LSB first, inverted.
std::vector<unsigned char> ModelParity(const std::vector<unsigned char>& data) {
    auto bit = [&](std::size_t s) -> unsigned {
        return s / 8 < data.size() ? ((~data[s / 8] >> (s % 8)) & 1u) : 0u;
    };
    std::vector<unsigned> msg(462);
    for (std::size_t k = 0; k < msg.size(); ++k) {
        for (unsigned b = 0; b < 9; ++b) {
            msg[k] |= bit(9 * k + b) << b;
        }
    }
    const std::vector<unsigned> g = Generator();
    std::vector<unsigned> work(msg);  // highest degree first, then 8 zero symbols
    work.resize(msg.size() + 8, 0);
    for (std::size_t i = 0; i < msg.size(); ++i) {
        const unsigned c = work[i];
        for (std::size_t k = 0; k <= 8; ++k) {
            work[i + k] ^= GfMul(c, g[8 - k]);
        }
    }
    std::vector<unsigned char> out(9, 0);
    for (std::size_t i = 0; i < 8; ++i) {  // work[462 + i] is R(7 - i)
        for (unsigned b = 0; b < 9; ++b) {
            const std::size_t s = 9 * i + b;
            out[s / 8] = static_cast<unsigned char>(out[s / 8] | (((work[462 + i] >> b) & 1u) << (s % 8)));
        }
    }
    for (auto& b : out) {
        b = static_cast<unsigned char>(~b);
    }
    return out;
}

std::string Hex(const std::vector<unsigned char>& v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) {
            s += ' ';
        }
        s += digits[v[i] >> 4];
        s += digits[v[i] & 15];
    }
    return s;
}

std::string Parity(const std::vector<unsigned char>& d) {
    std::vector<unsigned char> p(9);
    RsGf9Parity(d.data(), d.size(), p.data());
    return Hex(p);
}

std::vector<unsigned char> TableSector(const std::vector<unsigned char>& tail, std::size_t bytes) {
    std::vector<unsigned char> s(bytes, 0xFF);
    for (std::size_t i = 0; i < tail.size() && 512 + i < bytes; ++i) {
        s[512 + i] = tail[i];
    }
    return s;
}

TEST(ReedSolomonGf9, GeneratorMatchesBothForms) {
    const std::vector<unsigned> g = Generator();
    const std::vector<unsigned> coefficients = {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E,
                                                0x13A, 0x1AD, 0x1FE, 0x001};
    EXPECT_EQ(g, coefficients);
    const unsigned logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(AlphaPow(logs[k]), g[k]) << "g" << k;
    }
}

TEST(ReedSolomonGf9, WorkedTableSectors) {
    const struct {
        const char* what;
        std::vector<unsigned char> tail;
        const char* parity;
    } cases[] = {
        {"Bbt0", {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF}, "C8 7C A1 AC F5 D9 62 B7 EB"},
        {"1tbB", {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF}, "C8 2B 8B C6 30 9A EB 9B 35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parity(TableSector(c.tail, 520)), c.parity);  // the 520-byte reading
        EXPECT_EQ(Parity(TableSector(c.tail, 519)), c.parity);  // the 519-byte one
        EXPECT_EQ(Hex(ModelParity(TableSector(c.tail, 520))), c.parity);
    }
}

TEST(ReedSolomonGf9, ErasedSectorGivesErasedParity) {
    EXPECT_EQ(Parity(std::vector<unsigned char>(519, 0xFF)), "FF FF FF FF FF FF FF FF FF");
}

TEST(ReedSolomonGf9, OnlyTheFirst4158BitsCount) {
    std::vector<unsigned char> d(520, 0x3C);
    const std::string p = Parity(d);
    d[519] ^= 0xC0;  // bits 4158, 4159
    EXPECT_EQ(Parity(d), p);
    d[519] ^= 0x20;  // bit 4157
    EXPECT_NE(Parity(d), p);
}

TEST(ReedSolomonGf9, EncoderMatchesModel) {
    std::mt19937 rng(0x5EED9);
    for (std::size_t bytes : {519u, 520u, 528u}) {
        for (int i = 0; i < 4; ++i) {
            std::vector<unsigned char> d(bytes);
            for (auto& b : d) {
                b = static_cast<unsigned char>(rng());
            }
            SCOPED_TRACE(bytes);
            EXPECT_EQ(Parity(d), Hex(ModelParity(d)));
        }
    }
}

TEST(ReedSolomonGf9, Imx35SectorCodeIgnoresTheParityByteItIsStoredIn) {
    // A table page's sector 0 with its signature; byte 519 holds the first parity byte once
    // the code is stored, and the code must come out the same before and after.
    std::vector<unsigned char> page(2112, 0xFF);
    const unsigned char sig[] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
    std::copy(sig, sig + 7, page.begin() + 512);
    std::vector<unsigned char> p(9);
    ComputeNFC_ECC_IMX35(page.data(), p.data(), 0);
    EXPECT_EQ(Hex(p), "C8 7C A1 AC F5 D9 62 B7 EB");
    std::copy(p.begin(), p.end(), page.begin() + 519);
    ComputeNFC_ECC_IMX35(page.data(), p.data(), 0);
    EXPECT_EQ(Hex(p), "C8 7C A1 AC F5 D9 62 B7 EB");
    // The 520 bytes taken as they stand (0xC8 in byte 519) give a parity no reader accepts.
    EXPECT_NE(Parity(std::vector<unsigned char>(page.begin(), page.begin() + 520)), "C8 7C A1 AC F5 D9 62 B7 EB");
    // The other sectors sit at their offsets: sector 2 of this page is erased.
    ComputeNFC_ECC_IMX35(page.data(), p.data(), 2 * 528);
    EXPECT_EQ(Hex(p), "FF FF FF FF FF FF FF FF FF");
}

}  // namespace
