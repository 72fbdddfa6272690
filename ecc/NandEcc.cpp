#include "ecc/NandEcc.h"

#include <cstddef>
#include <cstring>

unsigned char ecc_gen[3];

namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kSectorWords = kSectorBytes / sizeof(uint64_t);
constexpr int kWordIndexBits = 6;  // address bits 3..8 number the 64 words

// The parities in one word: LP0..LP17 in bits 0-17 and CP0..CP5 in bits 18-23. This is
// the little-endian reading of the EccGen3 bytes, which keeps that arrangement free.
using Parities = uint32_t;
constexpr int kCpShift = 18;

uint32_t Parity8(uint32_t v) {
    v ^= v >> 4;
    return (0x6996u >> (v & 0xFu)) & 1u;
}

uint32_t Parity64(uint64_t v) {
    v ^= v >> 32;
    v ^= v >> 16;
    v ^= v >> 8;
    return Parity8(static_cast<uint32_t>(v & 0xFFu));
}

// Every parity is the XOR of the data bits of some set of bytes, so the sector can be
// folded word-wise: a pairwise tree over the 64 words yields, per word-index bit, the
// XOR of the words with that bit set, and the root is the XOR of all words, whose eight
// byte lanes carry address bits 0..2 and the column parities. About two XORs per word.
Parities SectorParities(const unsigned char* data) {
    uint64_t w[kSectorWords / 2];
    uint64_t odd[kWordIndexBits];
    uint64_t acc = 0;
    for (std::size_t i = 0; i < kSectorWords / 2; ++i) {  // the first level as it loads
        uint64_t pair[2];
        std::memcpy(pair, data + i * sizeof pair, sizeof pair);
        acc ^= pair[1];
        w[i] = pair[0] ^ pair[1];
    }
    odd[0] = acc;
    std::size_t n = kSectorWords / 2;
    for (int level = 1; level < kWordIndexBits; ++level) {
        acc = 0;
        for (std::size_t i = 0; i < n / 2; ++i) {
            acc ^= w[2 * i + 1];
            w[i] = w[2 * i] ^ w[2 * i + 1];
        }
        odd[level] = acc;
        n /= 2;
    }

    // Copied back through memory, the lanes come out in address order on either host
    // byte order.
    unsigned char lane[sizeof(uint64_t)];
    std::memcpy(lane, &w[0], sizeof lane);

    uint32_t x = 0;     // XOR of all bytes: the column parities
    uint32_t lpOdd = 0; // LP(2j+1) in bit j
    for (uint32_t i = 0; i < sizeof lane; ++i) {
        x ^= lane[i];
        if (Parity8(lane[i]) != 0) {
            lpOdd ^= i;
        }
    }
    for (int j = 0; j < kWordIndexBits; ++j) {
        lpOdd |= Parity64(odd[j]) << (3 + j);
    }

    // A pair's two halves together cover every bit once.
    const uint32_t all = Parity8(x) != 0 ? 0x1FFu : 0u;
    const uint32_t lpEven = lpOdd ^ all;
    Parities p = 0;
    for (int j = 0; j < 9; ++j) {
        p |= ((lpEven >> j) & 1u) << (2 * j);
        p |= ((lpOdd >> j) & 1u) << (2 * j + 1);
    }
    constexpr uint32_t kCpMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int k = 0; k < 6; ++k) {
        p |= Parity8(x & kCpMasks[k]) << (kCpShift + k);
    }
    return p;
}

// Bytes whose addresses agree in bits 0..8 enter every parity alike, so any length folds
// onto one zero-padded sector first.
Parities BufferParities(const unsigned char* data, std::size_t count) {
    if (count == kSectorBytes) {
        return SectorParities(data);
    }
    unsigned char sector[kSectorBytes] = {};
    if (count < kSectorBytes) {
        std::memcpy(sector, data, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            sector[i % kSectorBytes] ^= data[i];
        }
    }
    return SectorParities(sector);
}

uint32_t Lp(Parities p, int n) { return (p >> n) & 1u; }
uint32_t Cp(Parities p, int n) { return (p >> (kCpShift + n)) & 1u; }

}  // namespace

uint32_t HammingParities(const unsigned char* data, unsigned long count) { return BufferParities(data, count); }

int EccGen3(const unsigned char* data, bool invert) {
    const Parities p = BufferParities(data, kSectorBytes);
    const unsigned char mask = invert ? 0xFF : 0x00;
    ecc_gen[0] = static_cast<unsigned char>((p & 0xFFu) ^ mask);
    ecc_gen[1] = static_cast<unsigned char>(((p >> 8) & 0xFFu) ^ mask);
    ecc_gen[2] = static_cast<unsigned char>(((p >> 16) & 0xFFu) ^ mask);
    return 0;
}

void make_ecc_512(const unsigned char* data) {
    const Parities p = BufferParities(data, kSectorBytes);
    const uint32_t b0 = p & 0xFFu;
    ecc_gen[0] = static_cast<unsigned char>((b0 & 0xF0u) | ((b0 & 0x05u) << 1) | ((b0 >> 1) & 0x05u));
    ecc_gen[1] = static_cast<unsigned char>((p >> 8) & 0xFFu);
    ecc_gen[2] = static_cast<unsigned char>((p >> 16) & 0xFFu);
}

uint32_t NANDCalcSwEcc(const unsigned char* data, unsigned long count) {
    const Parities p = BufferParities(data, count);
    uint32_t v = 0;
    for (int j = 0; j < 9; ++j) {
        v |= Lp(p, 2 * j) << (15 + j);
        v |= Lp(p, 2 * j + 1) << (3 + j);
    }
    for (int k = 0; k < 3; ++k) {
        v |= Cp(p, 2 * k) << (12 + k);
        v |= Cp(p, 2 * k + 1) << k;
    }
    return v;
}

int ECC_GenM(unsigned char* ecc, const unsigned int* data, unsigned char flag) {
    if (flag != 0) {
        return -1;
    }
    const Parities p = BufferParities(reinterpret_cast<const unsigned char*>(data), kSectorBytes);
    const uint32_t e0 = Lp(p, 3) | (Lp(p, 2) << 1) | (((p >> 4) & 0x3Fu) << 2);
    const uint32_t e1 = (p >> 10) & 0xFFu;
    const uint32_t e2 = ((p >> kCpShift) & 0x3Fu) | (Lp(p, 1) << 6) | (Lp(p, 0) << 7);
    ecc[0] = static_cast<unsigned char>(~e0);
    ecc[1] = static_cast<unsigned char>(~e1);
    ecc[2] = static_cast<unsigned char>(~e2);
    return 0;
}

namespace {
// LP2..LP17, CP0..CP5, LP0, LP1 from bit 0 up, complemented over `bits` bits.
uint32_t ImxArrangement(Parities p, int bits) {
    const uint32_t v = ((p >> 2) & 0xFFFFu) | (((p >> kCpShift) & 0x3Fu) << 16) | ((p & 0x3u) << 22);
    return ~v & ((1u << bits) - 1u);
}
}  // namespace

uint32_t make_ecc_512byte(const unsigned char* data) { return ImxArrangement(BufferParities(data, kSectorBytes), 24); }

uint32_t make_ecc_256word(const uint16_t* words) {
    unsigned char sector[kSectorBytes];
    for (std::size_t i = 0; i < kSectorBytes / 2; ++i) {
        sector[2 * i] = static_cast<unsigned char>(words[i] & 0xFFu);
        sector[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
    return ImxArrangement(SectorParities(sector), 24);
}

uint32_t make_ecc_3byte(const unsigned char* data) {
    const Parities p = BufferParities(data, 3);
    // Same places as the sector code, with the address bits 2..8 (always 0 here) left out.
    const uint32_t v = Lp(p, 2) | (Lp(p, 3) << 1) | (((p >> kCpShift) & 0x3Fu) << 2) | (Lp(p, 0) << 8) |
                       (Lp(p, 1) << 9);
    return ~v & 0x3FFu;
}

void NAND_m_Ecc1Calculate(const unsigned char* data, uint16_t* out, unsigned long bytes) {
    constexpr unsigned long kChunk = 256;
    for (unsigned long c = 0; c + kChunk <= bytes; c += kChunk) {
        const Parities p = BufferParities(data + c, kChunk);
        uint32_t v = Cp(p, 1) | (Cp(p, 3) << 1) | (Cp(p, 5) << 2);
        for (int j = 0; j < 8; ++j) {
            v |= Lp(p, 2 * j + 1) << (3 + j);
        }
        v |= (Cp(p, 0) << 12) | (Cp(p, 2) << 13);
        // The check bit lets the target tell a single flipped bit from a flipped code.
        v |= Parity64(v & ((0x3FFu << 1) | (1u << 13))) << 15;
        out[c / kChunk] = static_cast<uint16_t>(v);
    }
}
