#include "ecc/Bch4m13.h"

#include <array>

namespace {

// g(x) without its x^52 term, bit-reversed over 52 bits: the right-shifting register's
// feedback for the least-significant-bit-first placement.
constexpr uint64_t kFeedbackLsbFirst = 0x000974798D860000ull;

constexpr uint64_t StepBit(uint64_t r, unsigned bit) {
    const uint64_t f = (bit ^ static_cast<unsigned>(r)) & 1u;
    return (r >> 1) ^ (f != 0 ? kFeedbackLsbFirst : 0);
}

// Eight steps at once: the register is linear, so feeding a byte is XORing it into the
// low bits and running eight zero-bit steps, which a table of 256 results holds.
constexpr std::array<uint64_t, 256> MakeByteTable() {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        uint64_t r = v;
        for (int k = 0; k < 8; ++k) r = StepBit(r, 0);
        t[v] = r;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kByteTable = MakeByteTable();

uint64_t RemainderLsbFirst(const unsigned char* data, std::size_t bytes) {
    const std::size_t whole = kBch4m13MaxMessageBits / 8;
    const std::size_t n = bytes < whole ? bytes : whole;
    uint64_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        r = (r >> 8) ^ kByteTable[(r ^ data[i]) & 0xFFu];
    }
    if (bytes > whole) {  // the bits left of the cut byte
        for (std::size_t k = 0; k < kBch4m13MaxMessageBits % 8; ++k) {
            r = StepBit(r, (data[whole] >> k) & 1u);
        }
    }
    return r;
}

uint64_t Remainder(const unsigned char* data, std::size_t bytes, Bch4m13Placement_E placement) {
    switch (placement) {
    case BCH4M13_LSB_FIRST:
        break;
    }
    return RemainderLsbFirst(data, bytes);
}

}  // namespace

void BCH_4bits_m13(const unsigned char* data, std::size_t bytes, unsigned char* parity,
                   Bch4m13Placement_E placement) {
    const uint64_t r = Remainder(data, bytes, placement);
    for (std::size_t j = 0; j < kBch4m13ParityBytes; ++j) {
        parity[j] = static_cast<unsigned char>(r >> (8 * j));
    }
}

bool BCH_4bits_m13_Check(const unsigned char* data, std::size_t bytes,
                         const unsigned char* parity, Bch4m13Placement_E placement) {
    unsigned char computed[kBch4m13ParityBytes];
    BCH_4bits_m13(data, bytes, computed, placement);
    for (std::size_t j = 0; j < kBch4m13ParityBytes; ++j) {
        if (computed[j] != parity[j]) {
            return false;
        }
    }
    return true;
}
