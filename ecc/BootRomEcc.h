// The boot ROM's BCH code: 2080 data bytes (a table page's 2048 main bytes and its
// first 32 spare bytes) protected by 30 parity bytes that correct any 16 flipped bits.
//
// Code. Binary BCH over GF(2^15) with field polynomial x^15 + x + 1 (primitive), natural
// length 32767 bits, shortened here to 16640 data bits + 240 parity bits = 16880 bits.
// The generator g(x) is the product of the minimal polynomials of alpha^1, alpha^3, ...,
// alpha^31 (alpha a root of the field polynomial): 16 distinct polynomials of degree 15,
// so g has degree 240 and the code's designed distance is 33.
//
// Bit order. The codeword, read as data[0..2079] then ecc[0..29] with every byte most
// significant bit first, is the list of coefficients from the highest degree down:
// data[0] bit 7 is the coefficient of x^16879, ecc[29] bit 0 that of x^0. The code is
// systematic: the parity is (data(x) * x^240) mod g(x).
//
// Byte order. ecc[0] bit 7 is the coefficient of x^239 and ecc[29] bit 0 that of x^0,
// so the 30 bytes continue the data's bit stream. (The table-page writers store them in
// reverse order in the spare area; that belongs to them, not to the code.)
#pragma once

#include <cstddef>

constexpr std::size_t kBootRomEccDataBytes = 2080;
constexpr std::size_t kBootRomEccBytes = 30;
constexpr int kBootRomEccStrength = 16;  // bits corrected per codeword

// Parity of data[0..2079] into ecc[0..29].
void CalBootRomEcc(const unsigned char* data, unsigned char* ecc);

// Checks data[0..2079] against ecc[0..29] and corrects, in place and in either buffer,
// up to 16 flipped bits. Returns the number of bits corrected (0 for a clean codeword),
// or -1 when the word is not within 16 bits of any codeword; then neither buffer is
// touched. Beyond 16 flipped bits no decoder can tell a word that is within 16 bits of
// another codeword from a correctable one: such a word is corrected to that codeword.
int BootRomEccCorrect(unsigned char* data, unsigned char* ecc);
