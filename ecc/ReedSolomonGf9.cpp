#include "ecc/ReedSolomonGf9.h"

#include <array>
#include <cstdint>

namespace {

constexpr unsigned kFieldPoly = 0x211;  // x^9 + x^4 + 1
constexpr unsigned kOrder = 511;

// Generator coefficients g0 .. g7 as logarithms: alpha^36, alpha^427, alpha^227,
// alpha^130, alpha^112, alpha^121, alpha^209, alpha^400.
constexpr unsigned kGenLog[8] = {36, 427, 227, 130, 112, 121, 209, 400};

// For each feedback symbol f, the eight products g_k * f: one lookup per register step.
using Products = std::array<std::array<uint16_t, 8>, 512>;
constexpr Products MakeProducts() {
    std::array<uint16_t, 2 * kOrder> exp{};
    std::array<uint16_t, 512> log{};
    unsigned x = 1;
    for (unsigned i = 0; i < kOrder; ++i) {
        exp[i] = static_cast<uint16_t>(x);
        log[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if (x & 0x200u) x ^= kFieldPoly;
    }
    for (unsigned i = kOrder; i < 2 * kOrder; ++i) exp[i] = exp[i - kOrder];
    Products times{};
    for (unsigned f = 1; f < 512; ++f)
        for (unsigned k = 0; k < 8; ++k) times[f][k] = exp[log[f] + kGenLog[k]];
    return times;
}
constexpr Products kTimes = MakeProducts();

}  // namespace

void RsGf9Parity(const unsigned char* data, std::size_t bytes, unsigned char* parity) {
    unsigned r[8] = {};  // r[7] the highest
    uint32_t acc = 0;    // inverted stream bits not yet taken, from bit 0
    unsigned have = 0;
    std::size_t next = 0;
    for (std::size_t k = 0; k < kRsGf9MessageSymbols; ++k) {  // 4158 bits
        while (have < 9) {
            const unsigned b = next < bytes ? (~data[next] & 0xFFu) : 0u;
            acc |= static_cast<uint32_t>(b) << have;
            have += 8;
            ++next;
        }
        const unsigned s = acc & 0x1FFu;
        acc >>= 9;
        have -= 9;
        const unsigned f = r[7] ^ s;
        const auto& g = kTimes[f];  // all zero for f = 0: a plain shift
        for (unsigned j = 7; j > 0; --j) {
            r[j] = r[j - 1] ^ g[j];
        }
        r[0] = g[0];
    }
    uint64_t lo = 0;  // the 72-bit stream: R7 first
    unsigned hi = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned v = r[7 - i];
        const unsigned pos = 9 * i;
        lo |= static_cast<uint64_t>(v) << pos;  // R0 at 63 keeps only its low bit here
        if (pos + 9 > 64) {
            hi = v >> (64 - pos);
        }
    }
    for (std::size_t j = 0; j < 8; ++j) {
        parity[j] = static_cast<unsigned char>(~(lo >> (8 * j)));
    }
    parity[8] = static_cast<unsigned char>(~hi);
}

void ComputeNFC_ECC_IMX35(const unsigned char* page, unsigned char* out, unsigned long offset) {
    RsGf9Parity(page + offset, kRsGf9MessageBytes, out);  // byte 519's bits past the data read as erased
}
