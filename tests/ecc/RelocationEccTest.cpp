// The relocation-table sector codes against their worked values and against a bit-by-bit
// reading of each definition (every data bit toggles the parities it belongs to).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Bch4Ecc.h"
#include "ecc/RelocationEcc.h"
#include "ecc/ReedSolomonEcc.h"

namespace {

// Puts the ASCII bytes 0x61, 0x62 and 0x63 in front of zeros. n must be at least 3, since the
// three writes are not range-checked.
std::vector<unsigned char> Abc(std::size_t n) {
    std::vector<unsigned char> s(n, 0);
    s[0] = 'a';
    s[1] = 'b';
    s[2] = 'c';
    return s;
}

// The C++ standard fixes the output sequence of std::mt19937, so a seed gives the same bytes on
// any platform and a failing seed can be replayed. Each byte is the low eight bits of one draw.
std::vector<unsigned char> Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> s(n);
    for (auto& v : s) v = static_cast<unsigned char>(rng());
    return s;
}

// Turns a braced list into a vector that EXPECT_EQ can compare with a computed code. Callers spell
// out N because it cannot be deduced from a bare braced list, and a list shorter than N is padded
// with zeros.
template <std::size_t N>
std::vector<unsigned char> V(const std::array<unsigned char, N>& a) {
    return std::vector<unsigned char>(a.begin(), a.end());
}

// With ws 2 the first byte is the high half, so 0x61, 0x62 reads as 0x6162; any other ws reads the
// same pair as 0x6261.
uint32_t Word(const std::vector<unsigned char>& s, unsigned w, int ws) {
    return ws == 2 ? (s[2 * w] << 8) | s[2 * w + 1] : (s[2 * w + 1] << 8) | s[2 * w];
}

// ---- ECC_Monahans_6BYTE

std::vector<unsigned char> Monahans6Reference(const std::vector<unsigned char>& s, int ws) {
    uint64_t e = 0;
    for (unsigned w = 0; w < 256; ++w)
        for (unsigned p = 0; p < 16; ++p) {
            if (((Word(s, w, ws) >> p) & 1u) == 0) continue;
            // The word's bits fall into two lanes, even and odd p. Within its lane a bit has an
            // 11-bit index: p / 2 in bits 0 to 2 and the word number in bits 3 to 10. Word 1, bit
            // 3 gives lane 1 and idx 1 | 8 = 9.
            const unsigned lane = p % 2, idx = (p / 2) | (w << 3);
            // An index bit toggles a parity in the lower group of 22 when it is clear and in the
            // upper group when it is set. For idx 9 in lane 1, the set bits 0 and 3 toggle
            // positions 23 and 29. The highest position reached is 22 + 20 + 1 = 43.
            for (unsigned i = 0; i < 11; ++i)
                e ^= 1ull << (((idx >> i) & 1u) != 0 ? 22 + 2 * i + lane : 2 * i + lane);
        }
    std::vector<unsigned char> out(6);
    // The least significant byte goes first, so the 44 parities fill bytes 0 to 4 and the low
    // nibble of byte 5.
    for (int b = 0; b < 6; ++b) out[b] = static_cast<unsigned char>(e >> (8 * b));
    return out;
}

std::vector<unsigned char> Monahans6(const std::vector<unsigned char>& s, int ws) {
    std::vector<unsigned char> e(6);
    ECC_Monahans_6BYTE(s.data(), e.data(), static_cast<unsigned char>(ws));
    return e;
}

TEST(Monahans6Byte, WorkedValuesAndDefinition) {
    // Lane 0 holds five set bits at indices 0, 3, 7, 8 and 11, which XOR to 7; lane 1 holds five
    // at 2, 4, 6, 8 and 10, which XOR to 2. Both counts are odd, so the lower group gets the
    // complements of 7 and 2, and the upper group gets 7 and 2 themselves.
    EXPECT_EQ(Monahans6(Abc(512), 1), V<6>({0xE2, 0xFF, 0x7F, 0x07, 0x00, 0x00}));
    std::vector<unsigned char> swapped = Abc(512);
    // Exchanging the bytes of the first two words is enough, because the rest of the sector is
    // zero. Reading the original high byte first must then match reading the swapped copy low byte
    // first.
    std::swap(swapped[0], swapped[1]);
    std::swap(swapped[2], swapped[3]);
    EXPECT_EQ(Monahans6(Abc(512), 2), Monahans6(swapped, 1));
    EXPECT_EQ(Monahans6(std::vector<unsigned char>(512, 0), 1), std::vector<unsigned char>(6, 0));
    // A parity covers 1024 of the sector's 4096 bits, an even number, so an all-ones sector gives
    // the same zero code as an all-zero one.
    EXPECT_EQ(Monahans6(std::vector<unsigned char>(512, 0xFF), 2), std::vector<unsigned char>(6, 0));
    for (unsigned seed = 1; seed <= 4; ++seed)
        for (int ws = 1; ws <= 2; ++ws) {
            const auto s = Random(512, seed);
            const auto e = Monahans6(s, ws);
            EXPECT_EQ(e, Monahans6Reference(s, ws)) << seed << "/" << ws;
            EXPECT_EQ(e[5] & 0xF0, 0);
        }
}

TEST(Monahans6Byte, OneFlippedBitChangesElevenBitsOfItsLane) {
    const auto s = Random(512, 9);
    const auto base = Monahans6(s, 1);
    // Bits 0 and 4095 are the two ends of the sector; 0 lies in lane 0 and the other three in lane
    // 1.
    for (unsigned bit : {0u, 1u, 77u, 4095u}) {
        auto f = s;
        f[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        const auto e = Monahans6(f, 1);
        uint64_t diff = 0;
        for (int b = 0; b < 6; ++b) diff |= static_cast<uint64_t>(base[b] ^ e[b]) << (8 * b);
        EXPECT_EQ(__builtin_popcountll(diff), 11);
        const unsigned lane = (bit % 16) % 2;  // x8 words: byte 2w is the low half
        // Lane 0 owns the even positions and lane 1 the odd ones, so the mask picks the 22
        // positions that the flipped bit must leave alone.
        const uint64_t otherLane = lane == 0 ? 0xAAAAAAAAAAAull : 0x555555555555ull;
        EXPECT_EQ(diff & otherLane, 0u) << bit;
    }
}

// ---- Compute256 and ECC_Monahans_2_3BByte

std::vector<unsigned char> Compute256Reference(const unsigned char* d) {
    // Only bytes with an odd number of ones affect the line parities, as an even number of toggles
    // cancels out. XORing their indices collects the parities for set index bits in lpo, and
    // XORing the complements collects those for clear bits in lpe. The column parities come the
    // same way from x, the XOR of the data bytes.
    unsigned lpo = 0, lpe = 0, x = 0;
    for (unsigned i = 0; i < 256; ++i) {
        x ^= d[i];
        if (__builtin_popcount(d[i]) % 2 == 1) {
            lpo ^= i;
            lpe ^= 255 - i;
        }
    }
    unsigned cpo = 0, cpe = 0;
    for (unsigned k = 0; k < 8; ++k)
        if ((x >> k) & 1u) {
            cpo ^= k;
            cpe ^= 7 - k;
        }
    auto bit = [](unsigned v, int b) { return (v >> b) & 1u; };
    unsigned e0 = 0, e1 = 0;
    // The odd and even parities are interleaved from the highest index bit down, with lpo in the
    // upper bit of a pair. For the bytes 0x61, 0x62, 0x63 the indices 0 and 1 have odd parity, so
    // lpo and lpe are both 1, e1 is 3 and its complement is 0xFC.
    for (int b = 7; b >= 4; --b) e0 = (e0 << 2) | (bit(lpo, b) << 1) | bit(lpe, b);
    for (int b = 3; b >= 0; --b) e1 = (e1 << 2) | (bit(lpo, b) << 1) | bit(lpe, b);
    unsigned e2 = 0;
    for (int b = 2; b >= 0; --b) e2 = (e2 << 2) | (bit(cpo, b) << 1) | bit(cpe, b);
    // Six column bits are shifted up by two, so after the inversion the two low bits of the third
    // byte read 1. In the same example x is 0x60, cpo and cpe are both 3, and the byte is the
    // complement of 0x3C, 0xC3.
    return {static_cast<unsigned char>(~e0), static_cast<unsigned char>(~e1), static_cast<unsigned char>(~(e2 << 2))};
}

TEST(Monahans3Byte, WorkedValuesAndDefinition) {
    std::vector<unsigned char> e(6);
    Compute256(Abc(256).data(), e.data());
    EXPECT_EQ(std::vector<unsigned char>(e.begin(), e.begin() + 3), V<3>({0xFF, 0xFC, 0xC3}));
    ECC_Monahans_2_3BByte(Abc(512).data(), e.data());
    // This vector does not show the byte exchange checked below: 0x61 and 0x62 both have odd
    // parity and merely trade indices 0 and 1, while 0x63 has four ones and adds nothing to the
    // line parities.
    EXPECT_EQ(e, V<6>({0xFF, 0xFC, 0xC3, 0xFF, 0xFF, 0xFF}));
    for (unsigned char fill : {0x00, 0xFF}) {
        Compute256(std::vector<unsigned char>(256, fill).data(), e.data());
        EXPECT_EQ(std::vector<unsigned char>(e.begin(), e.begin() + 3), V<3>({0xFF, 0xFF, 0xFF}));
    }
    const auto s = Random(512, 3);
    ECC_Monahans_2_3BByte(s.data(), e.data());
    for (int h = 0; h < 2; ++h) {
        std::vector<unsigned char> half(256);
        // k ^ 1 exchanges neighbouring bytes, so the sector code must equal the plain 256-byte
        // code of each half with its byte pairs swapped.
        for (int k = 0; k < 256; ++k) half[k] = s[256 * h + (k ^ 1)];
        EXPECT_EQ(std::vector<unsigned char>(e.begin() + 3 * h, e.begin() + 3 * h + 3), Compute256Reference(half.data()));
    }
}

// ---- GenerateECCandCRC_512

TEST(LexmarkEccCrc, WorkedValuesAndDefinition) {
    // Both outputs start at values other than the expected ones, so a call that wrote nothing
    // would fail the checks.
    uint32_t e = 1;
    unsigned char c = 0;
    GenerateECCandCRC_512(std::vector<unsigned char>(512, 0).data(), &e, &c);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(c, 0x68);
    // The CRC register of the definition, one bit at a time.
    const auto s = Random(512, 5);
    GenerateECCandCRC_512(s.data(), &e, &c);
    // The register starts at all ones and shifts right, low bit first, with the reflected
    // polynomial 0x8408. It is not inverted at the end, and only its low byte is compared.
    uint16_t crc = 0xFFFF;
    for (unsigned char v : s) {
        crc ^= v;
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    EXPECT_EQ(c, crc & 0xFF);
    uint32_t want = 0;
    unsigned x = 0;
    for (unsigned char v : s) x ^= v;
    for (unsigned i = 0; i < 512; ++i) {
        if (__builtin_popcount(s[i]) % 2 == 0) continue;
        // A set bit k of the byte index toggles position 3 + k and a clear one 19 + k. Byte 5, for
        // example, toggles 3 and 5 for its set bits and 20 and 22 to 27 for its clear ones.
        for (unsigned k = 0; k < 9; ++k) want ^= 1u << (((i >> k) & 1u) ? 3 + k : 19 + k);
    }
    auto xb = [&](int b) { return (x >> b) & 1u; };
    // The column parities take the positions the line parities leave free: 0 to 2 for data bits
    // whose number has the given bit set, 16 to 18 for those where it is clear. As the positions
    // do not overlap, OR is enough.
    want |= (xb(1) ^ xb(3) ^ xb(5) ^ xb(7)) | (xb(2) ^ xb(3) ^ xb(6) ^ xb(7)) << 1 | (xb(4) ^ xb(5) ^ xb(6) ^ xb(7)) << 2;
    want |= (xb(0) ^ xb(2) ^ xb(4) ^ xb(6)) << 16 | (xb(0) ^ xb(1) ^ xb(4) ^ xb(5)) << 17 |
            (xb(0) ^ xb(1) ^ xb(2) ^ xb(3)) << 18;
    EXPECT_EQ(e, want);
}

// ---- ECC_Hamming_3BYTE

std::vector<unsigned char> Hamming3Reference(const std::vector<unsigned char>& s, int ws) {
    unsigned le[8] = {}, lo[8] = {}, ce[4] = {}, co[4] = {};
    for (unsigned w = 0; w < 256; ++w)
        for (unsigned p = 0; p < 16; ++p) {
            if (((Word(s, w, ws) >> p) & 1u) == 0) continue;
            // The conditional picks the array, then k indexes it: a set address bit toggles the
            // odd parity, a clear one the even parity. The word number gives eight line pairs and
            // the bit number four column pairs.
            for (int k = 0; k < 8; ++k) ((w >> k) & 1u ? lo : le)[k] ^= 1;
            for (int k = 0; k < 4; ++k) ((p >> k) & 1u ? co : ce)[k] ^= 1;
        }
    unsigned e0 = 0, e1 = 0, e2 = 0;
    for (int k = 0; k < 4; ++k) {
        // The first byte carries the even parities of the low four line bits and the columns, the
        // second their odd partners, and the third the high four line bits with the odd ones in
        // the upper nibble.
        e0 |= le[k] << (4 + k) | ce[k] << k;
        e1 |= lo[k] << (4 + k) | co[k] << k;
        e2 |= lo[4 + k] << (4 + k) | le[4 + k] << k;
    }
    return {static_cast<unsigned char>(e0), static_cast<unsigned char>(e1), static_cast<unsigned char>(e2)};
}

TEST(MotorolaHamming3Byte, WorkedValuesAndDefinition) {
    std::vector<unsigned char> e(3);
    ECC_Hamming_3BYTE(std::vector<unsigned char>(512, 0).data(), e.data(), 1);
    EXPECT_EQ(e, V<3>({0, 0, 0}));
    std::vector<unsigned char> one(512, 0);
    one[0] = 1;
    ECC_Hamming_3BYTE(one.data(), e.data(), 1);
    // The set bit is bit 0 of word 0, so every address bit is clear and only even parities turn
    // on. Read high byte first, the same data bit is bit 8 of the word, which moves one column
    // parity from 0xFF into the second byte as 0x08.
    EXPECT_EQ(e, V<3>({0xFF, 0x00, 0x0F}));
    ECC_Hamming_3BYTE(one.data(), e.data(), 2);
    EXPECT_EQ(e, V<3>({0xF7, 0x08, 0x0F}));
    for (int ws = 1; ws <= 2; ++ws) {
        const auto s = Random(512, 20 + ws);
        ECC_Hamming_3BYTE(s.data(), e.data(), static_cast<unsigned char>(ws));
        EXPECT_EQ(e, Hamming3Reference(s, ws));
    }
}

// ---- BCH-4 over GF(2^14)

std::vector<unsigned char> Bch(const std::vector<unsigned char>& m) {
    // The message is 521 bytes, the 512 data bytes plus nine more, and the result is 56 parity
    // bits in seven bytes.
    std::vector<unsigned char> e(7);
    nand_calculate_ecc_BRCM_bch(m.data(), e.data());
    return e;
}

TEST(Bch4Gf14, WorkedValuesAndBitSerialEncoder) {
    EXPECT_EQ(Bch(std::vector<unsigned char>(521, 0)), std::vector<unsigned char>(7, 0));
    std::vector<unsigned char> m(521, 0);
    std::fill(m.begin(), m.begin() + 512, 0xFF);
    EXPECT_EQ(Bch(m), V<7>({0xB4, 0xC8, 0x8A, 0x46, 0x9C, 0x31, 0xD9}));
    std::fill(m.begin(), m.begin() + 512, 0x00);
    std::fill(m.begin() + 512, m.end(), 0xFF);
    EXPECT_EQ(Bch(m), V<7>({0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
    // The shift register of the definition, one message bit at a time.
    const auto r = Random(521, 31);
    // The generator has degree 56. The mask drops its leading term, which the shift out of the
    // register already accounts for.
    const uint64_t g = 0x1B98B3A06375B75ull, mask = (1ull << 56) - 1;
    uint64_t reg = 0;
    for (unsigned char byte : r)
        for (int b = 7; b >= 0; --b) {
            // The message bit enters at the top of the register, so no zero bits have to be pushed
            // through after the last byte.
            const uint64_t fb = ((reg >> 55) ^ (byte >> b)) & 1u;
            reg = (reg << 1) & mask;
            if (fb) reg ^= g & mask;
        }
    std::vector<unsigned char> want(7);
    for (int b = 0; b < 7; ++b) want[b] = static_cast<unsigned char>(reg >> (48 - 8 * b));
    EXPECT_EQ(Bch(r), want);
}

// ---- Reed-Solomon over GF(2^10)

unsigned GfMul(unsigned a, unsigned b) {
    // Shift-and-add multiplication modulo 0x409, that is x^10 + x^3 + 1. Before a is doubled, its
    // top bit 0x200 tells whether the result needs reducing: 0x200 times 2 is 0x400 ^ 0x409 = 9.
    // Both factors must fit in ten bits.
    unsigned r = 0;
    for (; b != 0; b >>= 1, a = (a << 1) ^ ((a & 0x200) ? 0x409 : 0))
        if (b & 1) r ^= a;
    return r & 0x3FF;
}

TEST(ReedSolomonGf10, GeneratorIsTheProductOfItsRootsAndWorkedValues) {
    // Coefficients are kept lowest power first, and each round multiplies the polynomial by (x +
    // alpha^i): the term in j + 1 is the shift by x, the term in j the product with the root.
    // alpha is advanced before its use, so the roots run from alpha^1 to alpha^8.
    std::vector<unsigned> g = {1};
    unsigned alpha = 1;
    for (int i = 1; i <= 8; ++i) {
        alpha = GfMul(alpha, 2);
        std::vector<unsigned> n(g.size() + 1, 0);
        for (std::size_t j = 0; j < g.size(); ++j) {
            n[j + 1] ^= g[j];
            n[j] ^= GfMul(g[j], alpha);
        }
        g = n;
    }
    for (int j = 0; j < 9; ++j) EXPECT_EQ(g[j], kRsGenerator[j]) << j;

    // The data is zero, but the first six spare bytes belong to the message as well, so 0xFF there
    // yields nonzero check bytes in the last ten.
    std::vector<unsigned char> data(512, 0), spare(16, 0xFF);
    RsGf10Calculate_ECC(data.data(), spare.data());
    EXPECT_EQ(std::vector<unsigned char>(spare.begin() + 6, spare.end()),
              V<10>({0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}));
    EXPECT_EQ(std::vector<unsigned char>(spare.begin(), spare.begin() + 6), std::vector<unsigned char>(6, 0xFF));
    std::fill(spare.begin(), spare.end(), 0);
    RsGf10Calculate_ECC(data.data(), spare.data());
    EXPECT_EQ(spare, std::vector<unsigned char>(16, 0));
}

TEST(ReedSolomonGf10, CodewordHasTheGeneratorsRoots) {
    auto data = Random(512, 41);
    std::vector<unsigned char> spare = Random(16, 42);
    RsGf10Calculate_ECC(data.data(), spare.data());
    // Symbols of the whole codeword, highest coefficient first: the 518 message symbols,
    // then the check symbols p7..p0 unpacked from the ten stored bytes.
    std::vector<unsigned> cw;
    for (unsigned i = 0; i < 518; ++i) {
        // The bytes enter the code with each pair exchanged, so the first symbol is data[1] and
        // symbol 512 is spare[1]. A byte fills the low eight bits of its ten-bit symbol.
        const unsigned src = i ^ 1;
        cw.push_back(src < 512 ? data[src] : spare[src - 512]);
    }
    unsigned char q[10];
    for (int k = 0; k < 5; ++k) {
        // The check bytes are stored with their pairs exchanged too, which has to be undone before
        // the ten-bit symbols can be cut out.
        q[2 * k + 1] = spare[6 + 2 * k];
        q[2 * k] = spare[7 + 2 * k];
    }
    for (int j = 0; j < 8; ++j) {
        unsigned v = 0;
        for (int b = 0; b < 10; ++b) {
            // Eight symbols of ten bits are packed without gaps, high bit first. Symbol 1 takes
            // bits 10 to 19, the low six bits of q[1] and the high four of q[2].
            const int bit = 10 * j + b;
            v = (v << 1) | ((q[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        cw.push_back(v);
    }
    unsigned alpha = 1;
    for (int i = 1; i <= 8; ++i) {
        alpha = GfMul(alpha, 2);
        unsigned acc = 0;
        // Horner's rule evaluates the codeword at alpha^i. The value is zero at all eight roots
        // exactly when the generator divides the codeword.
        for (unsigned c : cw) acc = GfMul(acc, alpha) ^ c;
        EXPECT_EQ(acc, 0u) << "root alpha^" << i;
    }
}

}  // namespace
