#include "ecc/PocketMoryEcc.h"

#include <array>

namespace {

constexpr int kDegree = 53;
constexpr uint64_t kMask = (uint64_t{1} << kDegree) - 1;
// The coefficients of x^52 down to x^0; x^53 is implied.
constexpr uint64_t kPoly = 0x1CF650C4FC8BFDull;

// Entry i: the register after feeding byte i into a register of zeros, bit by bit.
constexpr std::array<uint64_t, 256> FeedbackTable() {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t r = i << (kDegree - 8);
        for (int k = 0; k < 8; ++k) r = (r >> (kDegree - 1)) & 1u ? ((r << 1) & kMask) ^ kPoly : (r << 1) & kMask;
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint64_t, 256> kFeedback = FeedbackTable();

void Store(uint64_t reg, unsigned char* code) {
    const uint64_t v = reg << (8 * kPocketMoryCodeBytes - kDegree);
    for (unsigned int i = 0; i < kPocketMoryCodeBytes; ++i)
        code[i] = static_cast<unsigned char>(v >> (8 * (kPocketMoryCodeBytes - 1 - i)));
}

}  // namespace

void enc_mult(unsigned char feedback, unsigned char code[kPocketMoryCodeBytes]) { Store(kFeedback[feedback], code); }

void enc_reg(unsigned int length, const unsigned char* data, unsigned char code[kPocketMoryCodeBytes]) {
    uint64_t reg = 0;
    for (unsigned int i = 0; i < length; ++i)
        reg = ((reg << 8) & kMask) ^ kFeedback[((reg >> (kDegree - 8)) ^ data[i]) & 0xFFu];
    Store(reg, code);
}
