// The 4-bit-correcting binary BCH code over GF(2^13): 52 parity bits in 8 bytes per
// sector, as target boot loaders check it on their table and header pages.
//
// Code. Field polynomial x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1 (primitive),
// natural length 8191 bits. The generator g(x) is the product of the minimal polynomials
// of alpha^1, alpha^3, alpha^5 and alpha^7: degree 52, designed distance 9, so at most
// 8139 message bits per codeword.
//
// Placement. How the message bits enter the register and how the remainder is stored
// differ between targets; the placement names one such arrangement, so that another
// target's arrangement of the same code can be added beside it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kBch4m13ParityBytes = 8;
constexpr std::size_t kBch4m13ParityBits = 52;
constexpr std::size_t kBch4m13MaxMessageBits = 8191 - kBch4m13ParityBits;  // 8139

enum Bch4m13Placement_E {
    // Bytes in order, each from its least significant bit; the first bit is the highest
    // coefficient of the message. A right-shifting register: remainder bit i is the
    // coefficient of x^(51-i), stored as 8 bytes least significant byte first (bits
    // 52-63 zero). The parity is (message(x) * x^52) mod g(x).
    BCH4M13_LSB_FIRST = 0,
};

// Parity of data[0..bytes-1] into parity[0..7]. A message of 8139 bits or more is cut to
// its first 8139 bits: beyond that the code has no room.
void BCH_4bits_m13(const unsigned char* data, std::size_t bytes, unsigned char* parity,
                   Bch4m13Placement_E placement = BCH4M13_LSB_FIRST);

// True when parity[0..7] is the parity of data[0..bytes-1]. Any 1 to 8 flipped bits in
// data and parity together are found (the code's distance is at least 9).
bool BCH_4bits_m13_Check(const unsigned char* data, std::size_t bytes,
                         const unsigned char* parity,
                         Bch4m13Placement_E placement = BCH4M13_LSB_FIRST);
