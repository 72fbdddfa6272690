// The MTK and WSP spare codes against their definitions: the worked values, and random
// chunks against a bit-by-bit parity count arranged as the loaders document the bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/MtkEcc.h"

namespace {

// Parities of data[0..n-1] by the definition: rp[k][v] over the bytes whose address bit k
// is v, cp[k][v] over the bits whose bit number has bit k = v.
struct Ref {
    int rp[9][2] = {};
    int cp[3][2] = {};
    int all = 0;
};
Ref Reference(const unsigned char* d, std::size_t n) {
    Ref r;
    for (std::size_t a = 0; a < n; ++a)
        for (int b = 0; b < 8; ++b) {
            if (((d[a] >> b) & 1) == 0) continue;
            r.all ^= 1;
            for (int k = 0; k < 9; ++k) r.rp[k][(a >> k) & 1] ^= 1;
            for (int k = 0; k < 3; ++k) r.cp[k][(b >> k) & 1] ^= 1;
        }
    return r;
}

// A byte from its bits 7..0; -1 = constant 0, -2 = constant 1, else a parity id.
enum Id { RPE = 0, RPO = 16, CPE = 32, CPO = 48, ALL = 64, ZERO = -1, ONE = -2 };
int Bit(const Ref& r, int id, bool inv) {
    if (id == ZERO) return 0;
    if (id == ONE) return 1;
    int v = id == ALL ? r.all : id >= CPO ? r.cp[id - CPO][1] : id >= CPE ? r.cp[id - CPE][0]
                              : id >= RPO ? r.rp[id - RPO][1] : r.rp[id - RPE][0];
    return inv ? 1 - v : v;
}
unsigned char Byte(const Ref& r, const std::array<int, 8>& bits, bool inv) {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<unsigned>(Bit(r, bits[i], inv)) << (7 - i);
    return static_cast<unsigned char>(v);
}

const std::array<std::array<int, 8>, 4> kGetEccVal = {{
    {RPE + 4, RPE + 3, RPE + 2, RPE + 1, RPE + 0, CPE + 2, CPE + 1, CPE + 0},
    {ZERO, ZERO, ZERO, ZERO, RPE + 8, RPE + 7, RPE + 6, RPE + 5},
    {RPO + 4, RPO + 3, RPO + 2, RPO + 1, RPO + 0, CPO + 2, CPO + 1, CPO + 0},
    {ZERO, ZERO, ZERO, ZERO, RPO + 8, RPO + 7, RPO + 6, RPO + 5},
}};
const std::array<std::array<int, 8>, 3> kEcc256 = {{
    {ZERO, RPE + 7, RPE + 6, RPE + 5, RPE + 4, RPE + 3, RPE + 2, RPE + 1},
    {RPE + 0, CPE + 2, CPE + 1, CPE + 0, ZERO, RPO + 7, RPO + 6, RPO + 5},
    {RPO + 4, RPO + 3, RPO + 2, RPO + 1, RPO + 0, CPO + 2, CPO + 1, CPO + 0},
}};
const std::array<std::array<int, 8>, 2> kEcc8 = {{
    {ZERO, ALL, RPE + 2, RPE + 1, RPE + 0, CPE + 2, CPE + 1, CPE + 0},
    {ZERO, ONE, RPO + 2, RPO + 1, RPO + 0, CPO + 2, CPO + 1, CPO + 0},
}};

std::vector<unsigned char> Filled(std::size_t n, unsigned char v) { return std::vector<unsigned char>(n, v); }

TEST(MtkEcc, WorkedValues) {
    for (unsigned char fill : {0x00, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        unsigned char e[4] = {1, 2, 3, 4};
        GetECCVal(Filled(512, fill).data(), e);
        EXPECT_EQ(std::vector<unsigned char>(e, e + 4), std::vector<unsigned char>({0, 0, 0, 0}));
        make_ecc_256_ECC2(Filled(256, fill).data(), e);
        EXPECT_EQ(std::vector<unsigned char>(e, e + 3), std::vector<unsigned char>({0x7F, 0xF7, 0xFF}));
        make_ecc_8_ECC2(Filled(8, fill).data(), e);
        EXPECT_EQ(std::vector<unsigned char>(e, e + 2), std::vector<unsigned char>({0x7F, 0x7F}));
    }
    std::vector<unsigned char> one = Filled(256, 0);
    one[0] = 0x01;
    unsigned char e[3];
    make_ecc_256_ECC2(one.data(), e);
    EXPECT_EQ(std::vector<unsigned char>(e, e + 3), std::vector<unsigned char>({0x00, 0x07, 0xFF}));
}

TEST(MtkEcc, RandomChunksMatchTheDocumentedArrangements) {
    std::mt19937 rng(0x3D7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<unsigned char> d(512);
        const unsigned density = trial % 4;  // sparse to dense, and single bits
        for (auto& b : d) b = static_cast<unsigned char>(density == 0 ? (rng() % 64 == 0 ? 1u << (rng() % 8) : 0) : rng());
        SCOPED_TRACE(trial);
        const std::size_t off = trial % 8;  // every alignment
        std::vector<unsigned char> buf(off, 0xA5);
        buf.insert(buf.end(), d.begin(), d.end());
        const unsigned char* p = buf.data() + off;

        unsigned char got[4];
        GetECCVal(p, got);
        const Ref r512 = Reference(p, 512);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], Byte(r512, kGetEccVal[i], false)) << "GetECCVal byte " << i;

        make_ecc_256_ECC2(p, got);
        const Ref r256 = Reference(p, 256);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], Byte(r256, kEcc256[i], true)) << "ECC2 256 byte " << i;

        make_ecc_8_ECC2(p + 64, got);
        const Ref r8 = Reference(p + 64, 8);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(got[i], Byte(r8, kEcc8[i], true)) << "ECC2 8 byte " << i;
    }
}

TEST(MtkEcc, SpareChecksumLeavesOutTheLastWord) {
    std::vector<unsigned char> spare(64);
    for (std::size_t i = 0; i < spare.size(); ++i) spare[i] = static_cast<unsigned char>(i * 37 + 1);
    uint32_t sum = 0;
    for (std::size_t w = 0; w < 31; ++w) sum += spare[2 * w] + 256u * spare[2 * w + 1];
    spare[62] = spare[63] = 0x77;  // the checksum's own place does not count
    EXPECT_EQ(MtkSpareChecksum(spare.data(), 64), static_cast<uint16_t>(sum));
    EXPECT_EQ(MtkSpareChecksum(Filled(64, 0xFF).data(), 64), static_cast<uint16_t>(31 * 0xFFFF));  // 0xFFE1
    EXPECT_EQ(MtkSpareChecksum(Filled(16, 0xFF).data(), 16), 0xFFF9);
}

TEST(MtkEcc, WordSumIsLittleEndianAndWraps) {
    const unsigned char w[12] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0};
    EXPECT_EQ(MtkWordSum32(w, 1), 0x04030201u);
    EXPECT_EQ(MtkWordSum32(w, 3), 0x04030201u - 1u + 0x10u);
    EXPECT_EQ(MtkWordSum32(Filled(268, 0xFF).data(), 67), static_cast<uint32_t>(67u * 0xFFFFFFFFu));
}

// The WSP code by its definition: bit index i = 8 x byte + bit over each 256-byte chunk.
void ReferenceWsp(const unsigned char* chunk, uint16_t& p1, uint16_t& p0) {
    p1 = p0 = 0;
    for (unsigned i = 0; i < 2048; ++i) {
        if (((chunk[i / 8] >> (i % 8)) & 1) == 0) continue;
        for (int k = 0; k < 11; ++k) {
            if ((i >> k) & 1)
                p1 ^= static_cast<uint16_t>(1u << k);
            else
                p0 ^= static_cast<uint16_t>(1u << k);
        }
    }
}

TEST(MtkEcc, WspPageCodeInItsSlices) {
    std::mt19937 rng(0x5A5);
    std::vector<unsigned char> page(2112, 0xEE);
    for (std::size_t i = 0; i < 2048; ++i) page[i] = static_cast<unsigned char>(rng());
    // A single set bit spells its index in P1 and the complement in P0.
    for (unsigned b = 0; b < 256; ++b) page[256 * 5 + b] = 0;
    page[256 * 5 + 0x9A] = 0x20;  // bit index 0x9A * 8 + 5
    UpdateECCLargeBlk(page.data(), 2048, 64);
    const unsigned char* spare = page.data() + 2048;
    for (unsigned c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        uint16_t p1, p0;
        ReferenceWsp(page.data() + 256 * c, p1, p0);
        const unsigned at = 16 * (c / 2) + 8 + 4 * (c % 2);
        EXPECT_EQ(spare[at] | spare[at + 1] << 8, p1);
        EXPECT_EQ(spare[at + 2] | spare[at + 3] << 8, p0);
    }
    const unsigned idx = 0x9A * 8 + 5;
    EXPECT_EQ(spare[44] | spare[45] << 8, idx);  // chunk 5: slice 2, second half
    EXPECT_EQ(spare[46] | spare[47] << 8, ~idx & 0x7FF);
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned b = 0; b < 8; ++b) EXPECT_EQ(spare[16 * s + b], 0xEE) << "spare byte " << 16 * s + b;
    // Erased and cleared chunks both give zero parities.
    std::vector<unsigned char> erased(2112, 0xFF);
    UpdateECCLargeBlk(erased.data(), 2048, 64);
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned b = 8; b < 16; ++b) EXPECT_EQ(erased[2048 + 16 * s + b], 0x00);
}

}  // namespace
