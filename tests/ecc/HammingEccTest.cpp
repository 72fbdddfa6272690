// The 3-byte Hamming codes against their definition: every expected code here comes from
// a bit-by-bit parity count and the published arrangements, never from the codecs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ecc/NandEcc.h"

namespace {

constexpr std::size_t kSector = 512;
using Code = std::array<unsigned char, 3>;

// Parity ids: LP0..LP17, then CP0..CP5.
enum : int {
    LP0, LP1, LP2, LP3, LP4, LP5, LP6, LP7, LP8, LP9,
    LP10, LP11, LP12, LP13, LP14, LP15, LP16, LP17,
    CP0, CP1, CP2, CP3, CP4, CP5,
    kParities
};

using Parities = std::array<int, kParities>;

// Straight from the definition: each set bit toggles one line parity per address bit and
// one column parity per bit-number bit.
Parities ReferenceParities(const unsigned char* data, std::size_t count) {
    Parities p{};
    for (std::size_t a = 0; a < count; ++a) {
        for (int b = 0; b < 8; ++b) {
            if (((data[a] >> b) & 1) == 0) {
                continue;
            }
            for (int j = 0; j < 9; ++j) {
                p[LP0 + 2 * j + ((a >> j) & 1)] ^= 1;
            }
            for (int k = 0; k < 3; ++k) {
                p[CP0 + 2 * k + ((b >> k) & 1)] ^= 1;
            }
        }
    }
    return p;
}

// Arrangements as the targets document them: per byte, bit 7 first.
using Layout = std::array<std::array<int, 8>, 3>;
const Layout kEccGen3Layout = {{
    {LP7, LP6, LP5, LP4, LP3, LP2, LP1, LP0},
    {LP15, LP14, LP13, LP12, LP11, LP10, LP9, LP8},
    {CP5, CP4, CP3, CP2, CP1, CP0, LP17, LP16},
}};
const Layout kMakeEcc512Layout = {{
    {LP7, LP6, LP5, LP4, LP2, LP3, LP0, LP1},
    {LP15, LP14, LP13, LP12, LP11, LP10, LP9, LP8},
    {CP5, CP4, CP3, CP2, CP1, CP0, LP17, LP16},
}};
const Layout kGenMLayout = {{
    {LP9, LP8, LP7, LP6, LP5, LP4, LP2, LP3},
    {LP17, LP16, LP15, LP14, LP13, LP12, LP11, LP10},
    {LP0, LP1, CP5, CP4, CP3, CP2, CP1, CP0},
}};
// The 24-bit software code, bit 23 first, read as three bytes from the top: byte 0 is
// bits 23-16.
const Layout kSwEccLayout = {{
    {LP16, LP14, LP12, LP10, LP8, LP6, LP4, LP2},
    {LP0, CP4, CP2, CP0, LP17, LP15, LP13, LP11},
    {LP9, LP7, LP5, LP3, LP1, CP5, CP3, CP1},
}};

Code Arrange(const Parities& p, const Layout& layout, bool invert) {
    Code c{};
    for (int byte = 0; byte < 3; ++byte) {
        for (int i = 0; i < 8; ++i) {
            const int bit = p[layout[byte][i]] ^ (invert ? 1 : 0);
            c[byte] = static_cast<unsigned char>(c[byte] | (bit << (7 - i)));
        }
    }
    return c;
}

Code SwBytes(uint32_t v) {
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

// Every codec on one sector, in the order of `kCodecs`.
struct Codec {
    const char* name;
    const Layout* layout;
    bool invert;
    Code (*run)(const unsigned char* data);
};

const Codec kCodecs[] = {
    {"EccGen3", &kEccGen3Layout, false,
     [](const unsigned char* d) { EccGen3(d, false); return Code{ecc_gen[0], ecc_gen[1], ecc_gen[2]}; }},
    {"EccGen3 inverted", &kEccGen3Layout, true,
     [](const unsigned char* d) { EccGen3(d, true); return Code{ecc_gen[0], ecc_gen[1], ecc_gen[2]}; }},
    {"make_ecc_512", &kMakeEcc512Layout, false,
     [](const unsigned char* d) { make_ecc_512(d); return Code{ecc_gen[0], ecc_gen[1], ecc_gen[2]}; }},
    {"NANDCalcSwEcc", &kSwEccLayout, false,
     [](const unsigned char* d) {
         const uint32_t v = NANDCalcSwEcc(d, kSector);
         EXPECT_EQ(v >> 24, 0u);
         return SwBytes(v);
     }},
    {"ECC_GenM", &kGenMLayout, true,
     [](const unsigned char* d) {
         // The codec takes words; the sector is copied into word storage first so that
         // the call is as its callers make it.
         unsigned int words[kSector / sizeof(unsigned int)];
         std::memcpy(words, d, kSector);
         Code c{};
         EXPECT_EQ(ECC_GenM(c.data(), words, 0), 0);
         return c;
     }},
};

std::vector<unsigned char> RandomSector(std::mt19937& rng, int setBitsPer1024) {
    std::vector<unsigned char> s(kSector);
    for (auto& byte : s) {
        for (int b = 0; b < 8; ++b) {
            if (static_cast<int>(rng() % 1024) < setBitsPer1024) {
                byte = static_cast<unsigned char>(byte | (1 << b));
            }
        }
    }
    return s;
}

TEST(HammingEcc, EdgeCases) {
    struct Case {
        const char* name;
        std::size_t setByte;  // kSector: none
        int setBit;
        unsigned char fill;
        Code expected[5];  // in the order of kCodecs
    };
    const Case cases[] = {
        {"all 0x00", kSector, 0, 0x00,
         {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, SwBytes(0), {0xFF, 0xFF, 0xFF}}},
        {"all 0xFF", kSector, 0, 0xFF,
         {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, SwBytes(0), {0xFF, 0xFF, 0xFF}}},
        {"bit 0 of byte 0", 0, 0, 0x00,
         {{0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x5A, 0x55, 0x55}, SwBytes(0xFFF000), {0xA9, 0xAA, 0x6A}}},
        {"bit 7 of byte 511", 511, 7, 0x00,
         {{0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55}, {0xA5, 0xAA, 0xAA}, SwBytes(0x000FFF), {0x56, 0x55, 0x95}}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> s(kSector, c.fill);
        if (c.setByte < kSector) {
            s[c.setByte] = static_cast<unsigned char>(s[c.setByte] | (1 << c.setBit));
        }
        const Parities ref = ReferenceParities(s.data(), kSector);
        for (std::size_t k = 0; k < std::size(kCodecs); ++k) {
            SCOPED_TRACE(std::string(c.name) + ", " + kCodecs[k].name);
            EXPECT_EQ(kCodecs[k].run(s.data()), c.expected[k]);
            // The hand-derived values also pin the reference and its layouts.
            EXPECT_EQ(Arrange(ref, *kCodecs[k].layout, kCodecs[k].invert), c.expected[k]);
        }
    }
}

TEST(HammingEcc, RandomSectorsMatchBitwiseParities) {
    std::mt19937 rng(0x5EC7);
    const int densities[] = {1, 8, 512, 1016};  // set bits per 1024: sparse to nearly full
    for (int trial = 0; trial < 256; ++trial) {
        const auto sector = RandomSector(rng, densities[trial % 4]);
        // Start at every offset modulo 8 so that no codec relies on word alignment.
        std::vector<unsigned char> buf(kSector + 8);
        const std::size_t offset = static_cast<std::size_t>(trial % 8);
        std::memcpy(buf.data() + offset, sector.data(), kSector);
        const Parities ref = ReferenceParities(sector.data(), kSector);
        for (const Codec& codec : kCodecs) {
            SCOPED_TRACE(std::string(codec.name) + ", trial " + std::to_string(trial));
            EXPECT_EQ(codec.run(buf.data() + offset), Arrange(ref, *codec.layout, codec.invert));
        }
    }
}

TEST(HammingEcc, SoftwareCodeOverOtherLengths) {
    // Only address bits 0..8 take part, so longer buffers fold onto one sector.
    std::mt19937 rng(0x1E57);
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{300},
                              std::size_t{1024}, std::size_t{1531}}) {
        std::vector<unsigned char> buf(count + 1);
        for (auto& b : buf) {
            b = static_cast<unsigned char>(rng());
        }
        SCOPED_TRACE(count);
        EXPECT_EQ(SwBytes(NANDCalcSwEcc(buf.data(), count)),
                  Arrange(ReferenceParities(buf.data(), count), kSwEccLayout, false));
    }
}

TEST(HammingEcc, UnknownGenMFlagLeavesCodeAlone) {
    unsigned int words[kSector / sizeof(unsigned int)] = {};
    Code c = {0x12, 0x34, 0x56};
    EXPECT_EQ(ECC_GenM(c.data(), words, 1), -1);
    EXPECT_EQ(c, (Code{0x12, 0x34, 0x56}));
}

// What a target's reader does with the code: the XOR of stored and recomputed codes has
// exactly one bit of every parity pair set for a single flipped bit, and the odd members
// spell its address and bit number. Anything else is not a single-bit error.
struct Location {
    bool single;
    std::size_t byte;
    int bit;
};

Location Locate(const Code& stored, const Code& now, const Layout& layout) {
    Parities toggled{};
    for (int byte = 0; byte < 3; ++byte) {
        for (int i = 0; i < 8; ++i) {
            toggled[layout[byte][i]] = ((stored[byte] ^ now[byte]) >> (7 - i)) & 1;
        }
    }
    Location loc{true, 0, 0};
    for (int pair = 0; pair < kParities / 2; ++pair) {
        loc.single = loc.single && (toggled[2 * pair] ^ toggled[2 * pair + 1]) == 1;
    }
    for (int j = 0; j < 9; ++j) {
        loc.byte |= static_cast<std::size_t>(toggled[LP0 + 2 * j + 1]) << j;
    }
    for (int k = 0; k < 3; ++k) {
        loc.bit |= toggled[CP0 + 2 * k + 1] << k;
    }
    return loc;
}

TEST(HammingEcc, LocatesAndCorrectsEverySingleFlippedBit) {
    std::mt19937 rng(0xB17);
    const auto original = RandomSector(rng, 512);
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const Code stored = codec.run(original.data());
        for (std::size_t byte = 0; byte < kSector; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                auto read = original;
                read[byte] = static_cast<unsigned char>(read[byte] ^ (1 << bit));
                const Location loc = Locate(stored, codec.run(read.data()), *codec.layout);
                ASSERT_TRUE(loc.single) << "byte " << byte << " bit " << bit;
                ASSERT_LT(loc.byte, kSector);
                read[loc.byte] = static_cast<unsigned char>(read[loc.byte] ^ (1 << loc.bit));
                ASSERT_EQ(read, original) << "byte " << byte << " bit " << bit;
            }
        }
    }
}

TEST(HammingEcc, TwoFlippedBitsAreNotMistakenForOne) {
    std::mt19937 rng(0xD0B);
    const auto original = RandomSector(rng, 512);
    const Code stored = kCodecs[0].run(original.data());
    for (int trial = 0; trial < 500; ++trial) {
        const std::size_t first = rng() % (kSector * 8);
        std::size_t second = rng() % (kSector * 8 - 1);
        second += second >= first ? 1 : 0;
        auto read = original;
        for (std::size_t pos : {first, second}) {
            read[pos / 8] = static_cast<unsigned char>(read[pos / 8] ^ (1 << (pos % 8)));
        }
        EXPECT_FALSE(Locate(stored, kCodecs[0].run(read.data()), *kCodecs[0].layout).single)
            << "bits " << first << " and " << second;
    }
}

}  // namespace
