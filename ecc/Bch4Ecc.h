// The BCH code that a target's NAND driver keeps for every 512-byte part of a page: a
// binary BCH code over GF(2^14) (field polynomial x^14 + x^12 + x^11 + x + 1) that corrects
// 4 bit errors, shortened to 4224 bits (512 data bytes and a 16-byte spare chunk).
//
// The message is 521 bytes (the part's data and the chunk's first nine bytes), read most
// significant bit first as the polynomial M(x), message[0] bit 7 the coefficient of x^4167.
// The generator g(x) = 0x1B98B3A06375B75 (bit i the coefficient of x^i) is the product of
// the minimal polynomials of alpha, alpha^3, alpha^5 and alpha^7. The 7 check bytes are
// R(x) = x^56 M(x) mod g(x), from x^55 down, most significant bit first.
#pragma once

#include <cstddef>

constexpr std::size_t kBch4MessageBytes = 521;
constexpr std::size_t kBch4EccBytes = 7;

void nand_calculate_ecc_BRCM_bch(const unsigned char* message, unsigned char* ecc);
