// The 32-bit parity word the EFFS bad-block page keeps in its spare area: for every bit
// set in the data, with i = byte index x 8 + bit number (bit 0 least significant), the
// value 0xFFFF x (i + 1) is XORed into a word that starts at 0. As i < 65536 that is i in
// the upper half and its 16-bit complement in the lower half, so the word holds the XOR
// of the positions of the set bits above and the XOR of their complements below.
#pragma once

#include <cstdint>

// Parity word of data[0..length-1], taken in whole 32-bit words (a tail of fewer than four
// bytes is left out), into out[0..3] least significant byte first; also returned.
uint32_t CalculateECC_SpareArea(unsigned char* out, const unsigned char* data, unsigned long length);
