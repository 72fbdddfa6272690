// The codes of the FlashFX block-map pages: the software ECC word over a buffer and the
// parity bit that the page's counts carry in their top bit.
#pragma once

#include <cstdint>

// Line and column parities of data[0..count-1]. Bits 5-0 are the six column parities of
// the bytes XORed together (starting from all ones); bits 31-6 interleave the low 13 bits of
// two line-parity words, both starting at all ones, into which every byte of odd parity
// XORs its index (odd bit positions) and the complement of its index (even positions).
// An erased buffer gives 0xFFFFFFFF.
uint32_t DclEccGenerate(const unsigned char* data, unsigned int count);

// Replaces bit `bit` of `value` by a parity bit over every other bit of the value: with mode
// 1 the word then has odd parity, with any other mode even parity. False (value untouched)
// when the bit lies outside the word (0-31 here, 0-15 for the 16-bit form).
bool InsertParityBit(uint32_t& value, int mode, int bit);
bool InsertParityBit(uint16_t& value, int mode, int bit);
