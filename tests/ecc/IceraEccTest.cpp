// The ICERA header checksum and sector code: values worked by hand from their description.
#include <gtest/gtest.h>

#include <vector>

#include "ecc/IceraEcc.h"

namespace {

TEST(IceraEcc, ChecksumTakesThreeBytesOfEachGroupAndFoldsWithOr) {
    std::vector<unsigned char> p(56, 0);
    EXPECT_EQ(CalculateChecksumI4(p.data(), 56), 0xFFFFFFFFu);
    p[0] = 0x01;  // b0 -> bits 8-15
    p[1] = 0x02;  // b1 -> bits 16-23
    p[2] = 0x03;  // b2 -> bits 0-7
    p[3] = 0xFF;  // b3 takes no part
    // 0x020103 folds to 0x0103 | 0x02 = 0x0103.
    EXPECT_EQ(CalculateChecksumI4(p.data(), 56), ~0x0103u);
    // Two groups of 0x80 in b1: 0x800000 + 0x800000 = 0x1000000 -> 0x0000 | 0x100 = 0x100.
    std::vector<unsigned char> q(56, 0);
    q[1] = q[5] = 0x80;
    EXPECT_EQ(CalculateChecksumI4(q.data(), 56), ~0x100u);
    // An or, not an add: 0x1FFFF folds to 0xFFFF | 0x1 = 0xFFFF (an add would give 0x10000 -> 1).
    std::vector<unsigned char> r(8, 0);
    r[0] = r[2] = 0xFF;  // 0xFFFF
    r[4] = 0x00;
    r[5] = 0x01;  // 0x10000
    EXPECT_EQ(CalculateChecksumI4(r.data(), 8), ~0xFFFFu);
}

TEST(IceraEcc, SectorCodeIsTheOddBytesPositionsAndTheColumnParities) {
    std::vector<unsigned char> s(528, 0);
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), 0u);
    // One byte 0x01 at position 300: x0 = 1 gives c0, c2 and c3: 0b1101.
    s[300] = 0x01;
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), (300u << 4) | 0xDu);
    // A second byte 0x03 (even bits) at 5: x = 0x02, x1 gives c0, c1 and c2: 0b0111; positions
    // only of odd bytes.
    s[5] = 0x03;
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), (300u << 4) | 0x7u);
    // 0x80 at 527: x = 0x82, odd bytes at 300 and 527.
    s[527] = 0x80;
    const unsigned c0 = 1 ^ 1, c1 = 1 ^ 1, c2 = 1, c3 = 0;  // x1 and x7
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), ((300u ^ 527u) << 4) | c0 | c1 << 1 | c2 << 2 | c3 << 3);
}

}  // namespace
