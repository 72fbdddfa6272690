#include "ecc/MtkBch.h"

#include <array>

namespace {

// The register holds the remainder with the coefficient of x^(51 - i) in bit i, so that the
// message enters bit 0 first, byte by byte, as the sector stores it: a right shift is a
// multiplication by x, and the feedback is g(x) without x^52, bit-reversed over 52 bits.
constexpr uint64_t Reverse52(uint64_t v) {
    uint64_t r = 0;
    for (int k = 0; k < 52; ++k)
        if ((v >> k) & 1u) r |= 1ull << (51 - k);
    return r;
}
constexpr uint64_t kFeedback = Reverse52(kMtkBchGenerator & ((1ull << 52) - 1));
static_assert((kMtkBchGenerator >> 52) == 1, "the generator has degree 52");

constexpr uint64_t Step(uint64_t r) { return (r >> 1) ^ ((r & 1u) != 0 ? kFeedback : 0); }

// Eight steps of a byte at once: the register is linear, so XORing the byte into the low
// bits and running eight zero steps is what a table of 256 results holds.
struct ByteTable {
    std::array<uint64_t, 256> t{};
    constexpr ByteTable() {
        for (unsigned v = 0; v < 256; ++v) {
            uint64_t r = v;
            for (int k = 0; k < 8; ++k) r = Step(r);
            t[v] = r;
        }
    }
};
constexpr ByteTable kTable{};

}  // namespace

void make_ecc_512_4bit_v31(unsigned char* sector) {
    uint64_t r = 0;
    for (unsigned i = 0; i < kMtkBchMessageBytes; ++i) r = (r >> 8) ^ kTable.t[(r ^ sector[i]) & 0xFFu];
    for (unsigned b = 0; b < 6; ++b) sector[kMtkBchMessageBytes + b] = static_cast<unsigned char>(r >> (8 * b));
    unsigned char& last = sector[kMtkBchMessageBytes + 6];
    last = static_cast<unsigned char>((last & 0xF0u) | ((r >> 48) & 0x0Fu));
}
