// The ADI and PIA sector codes against their definitions: the ADI code from a bit-by-bit
// parity count over the selector table of its target, the PIA code's last byte from the
// parity of the whole sector; the worked values as vectors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/NandEcc.h"
#include "ecc/XsrEcc.h"

namespace {

using Code3 = std::array<unsigned char, 3>;

// A selector: bit `bit` of the byte index (row) or of the bit number (column).
struct Sel {
    bool row;
    // Ranges from 0 to 8 for a row, as a sector has 512 bytes, and from 0 to 2 for a column.
    int bit;
};
// Output pairs from E0 bit 0 up, per device width, as the target's table gives them.
const Sel kAdi8[12] = {{true, 2},  {true, 3},  {true, 4},  {true, 5},  {true, 6}, {true, 7},
                       {true, 8},  {false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}};
// The same selectors as for 8 bits, except that row bit 2 moves from the first pair to the last
// and the others slide down by one. The 16-bit code is therefore the 8-bit code rotated right by
// two bits.
const Sel kAdi16[12] = {{true, 3},  {true, 4},  {true, 5}, {true, 6}, {true, 7}, {true, 8},
                        {false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}, {true, 2}};

// Pair n puts the parity of the bits whose selector is 0 at position 2n and that of the others at
// 2n + 1, both complemented. For bit 3 of byte 5 alone, row bit 2 is set, so pair 0 reads 01,
// while row bits 3 to 5 are clear and read 10: together 0xA9.
Code3 ReferenceAdi(const std::vector<unsigned char>& s, const Sel* table) {
    uint32_t out = 0;
    for (int pair = 0; pair < 12; ++pair) {
        for (int v = 0; v < 2; ++v) {
            uint32_t parity = 0;
            for (int i = 0; i < 512; ++i)
                for (int t = 0; t < 8; ++t) {
                    const int sel = table[pair].row ? (i >> table[pair].bit) & 1 : (t >> table[pair].bit) & 1;
                    if (sel == v) parity ^= (s[i] >> t) & 1u;
                }
            out |= (parity ^ 1u) << (2 * pair + v);
        }
    }
    return {static_cast<unsigned char>(out), static_cast<unsigned char>(out >> 8), static_cast<unsigned char>(out >> 16)};
}

Code3 Adi(const std::vector<unsigned char>& s, uint32_t wordSize) {
    Code3 c{};
    AdiSectorEcc(s.data(), wordSize, c.data());
    return c;
}

TEST(AdiSectorEcc, WorkedValues) {
    std::vector<unsigned char> ff(512, 0xFF), zero(512, 0x00), one(512, 0x00);
    one[5] = 1u << 3;
    // A selector splits the 4096 bits into two halves of 2048, an even count, so uniform sectors
    // have zero parities and a code of all ones.
    EXPECT_EQ(Adi(ff, 1), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Adi(zero, 1), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Adi(ff, 2), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Adi(one, 1), (Code3{0xA9, 0x6A, 0x99}));
    EXPECT_EQ(Adi(one, 2), (Code3{0xAA, 0x5A, 0x66}));
}

TEST(AdiSectorEcc, MatchesTheSelectorTableOnRandomSectorsAndLeavesThemAlone) {
    std::mt19937 rng(1021);
    for (int n = 0; n < 8; ++n) {
        std::vector<unsigned char> s(512);
        for (auto& b : s) b = static_cast<unsigned char>(rng());
        // The copy lets the last check in the loop show that none of the calls changed the sector.
        const std::vector<unsigned char> before = s;
        EXPECT_EQ(Adi(s, 1), ReferenceAdi(s, kAdi8)) << n;
        EXPECT_EQ(Adi(s, 2), ReferenceAdi(s, kAdi16)) << n;
        EXPECT_EQ(Adi(s, 4), ReferenceAdi(s, kAdi16)) << "any width but 8 bits is 16-bit";
        EXPECT_EQ(s, before);
    }
}

TEST(PiaSectorEcc, IsTheComplementedCodeAndTheSectorParity) {
    std::vector<unsigned char> ff(512, 0xFF);
    std::array<unsigned char, 4> c{};
    PiaSectorEcc(ff.data(), c.data());
    // An erased sector has 4096 ones, an even number, hence 0xF0 in the last byte.
    EXPECT_EQ(c, (std::array<unsigned char, 4>{0xFF, 0xFF, 0xFF, 0xF0}));
    std::mt19937 rng(77);
    for (int n = 0; n < 16; ++n) {
        std::vector<unsigned char> s(512);
        for (auto& b : s) b = static_cast<unsigned char>(rng());
        if (n == 1) s[0] ^= 1;  // both parities of the sector come up among the cases
        uint32_t ones = 0;
        for (unsigned char b : s) ones += static_cast<uint32_t>(__builtin_popcount(b));
        PiaSectorEcc(s.data(), c.data());
        // EccGen3 delivers its code in ecc_gen rather than through a parameter, so the three bytes
        // are read before the next round calls it again. The code under test has its own buffer c
        // and is compared after both calls.
        EccGen3(s.data(), true);
        EXPECT_EQ(c[0], ecc_gen[0]);
        EXPECT_EQ(c[1], ecc_gen[1]);
        EXPECT_EQ(c[2], ecc_gen[2]);
        EXPECT_EQ(c[3], ones % 2 == 0 ? 0xF0 : 0xA0) << n;
    }
}

TEST(SwapEndianBuff, ExchangesPairsOrReversesGroupsOfFour) {
    struct Case {
        uint32_t unit;
        std::vector<unsigned char> want;
    };
    // Nine bytes are a multiple of neither 2 nor 4, so the last one shows that an incomplete group
    // stays as it is. Units 0, 1 and 3 must leave the whole buffer unchanged.
    const std::vector<unsigned char> in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : {Case{2, {2, 1, 4, 3, 6, 5, 8, 7, 9}}, Case{4, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
                          Case{1, in}, Case{3, in}, Case{0, in}}) {
        // The exchange works in place, so each case starts from a fresh copy.
        std::vector<unsigned char> b = in;
        SwapEndianBuff(b.data(), static_cast<uint32_t>(b.size()), c.unit);
        EXPECT_EQ(b, c.want) << c.unit;
    }
}

TEST(EccSpareGen, SixErasedBytesAndTheZeroCount) {
    const unsigned char ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned char e[3] = {};
    ECC_SpareGen(ff, e);
    EXPECT_EQ(e[0], 0xFF);
    EXPECT_EQ(e[1], 0xFF);
    EXPECT_EQ(e[2], 0x00);
    const unsigned char some[6] = {0x00, 0xFF, 0x0F, 0xFF, 0xFF, 0xFE};
    ECC_SpareGen(some, e);
    // The third byte counts zero bits: eight in 0x00, four in 0x0F and one in 0xFE.
    EXPECT_EQ(e[2], 8 + 4 + 1);
}

}  // namespace
