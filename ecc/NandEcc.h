// The 3-byte Hamming code that NAND targets keep in the spare area for every 512 data
// bytes: it corrects one flipped bit and detects two.
//
// The 24 parities. Byte a (a = 0..511) of the sector holds bits b = 0..7 (bit 0 least
// significant).
//   LP(2j)   XOR of every bit of the bytes whose address bit j is 0   (j = 0..8)
//   LP(2j+1) XOR of every bit of the bytes whose address bit j is 1
//   CP0/CP1  bits 0,2,4,6 / 1,3,5,7 of every byte
//   CP2/CP3  bits 0,1,4,5 / 2,3,6,7
//   CP4/CP5  bits 0,1,2,3 / 4,5,6,7
// A single flipped bit toggles exactly one parity of every pair; the odd members that
// toggled spell its byte address (LP) and bit number (CP).
//
// The targets disagree on how the 24 bits are laid out, so each entry point below keeps
// its own arrangement; they all share one computation of the parities.
#pragma once

#include <cstdint>

// The 24 parities of data[0..count-1] as one word: LP0..LP17 in bits 0-17, CP0..CP5 in
// bits 18-23, not complemented; only address bits 0..8 count, as for NANDCalcSwEcc. The
// codes of other targets (ecc/XsrEcc.h) lay these bits out in their own order.
uint32_t HammingParities(const unsigned char* data, unsigned long count);

// Result of EccGen3 and make_ecc_512; a caller copies it out before the next call.
extern unsigned char ecc_gen[3];

// Code of data[0..511] into ecc_gen, every bit complemented when `invert` is true (so an
// erased sector of 0xFF gives FF FF FF, as the flash reads back unprogrammed spare):
//   ecc_gen[0] = LP7  LP6  LP5  LP4  LP3  LP2  LP1  LP0    (bit 7 .. bit 0)
//   ecc_gen[1] = LP15 LP14 LP13 LP12 LP11 LP10 LP9  LP8
//   ecc_gen[2] = CP5  CP4  CP3  CP2  CP1  CP0  LP17 LP16
// The return value means nothing; callers read ecc_gen.
int EccGen3(const unsigned char* data, bool invert);

// Code of data[0..511] into ecc_gen, never complemented, bytes 1 and 2 as EccGen3 and
// byte 0 with the pairs LP0/LP1 and LP2/LP3 exchanged:
//   ecc_gen[0] = LP7  LP6  LP5  LP4  LP2  LP3  LP0  LP1
// The targets that use it read the sector as 32-bit big-endian words; the code depends
// on the bytes only, so any alignment of `data` is fine.
void make_ecc_512(const unsigned char* data);

// Code of data[0..count-1] (callers pass 512) as a 24-bit value, not complemented; only
// address bits 0..8 count, so a longer buffer folds onto one sector's parities. From bit
// 23 down to bit 0:
//   LP16 LP14 LP12 LP10 LP8 LP6 LP4 LP2 LP0 CP4 CP2 CP0    (even parities, bits 23-12)
//   LP17 LP15 LP13 LP11 LP9 LP7 LP5 LP3 LP1 CP5 CP3 CP1    (odd parities, bits 11-0)
// Bits 24-31 are 0.
uint32_t NANDCalcSwEcc(const unsigned char* data, unsigned long count);

// Code of the 512 bytes at `data` (taken byte by byte in memory order, whatever the
// host's word order) into ecc[0..2], every bit complemented, so that both an all-zero
// and an erased sector give FF FF FF:
//   ecc[0] = LP9  LP8  LP7  LP6  LP5  LP4  LP2  LP3    (bit 7 .. bit 0)
//   ecc[1] = LP17 LP16 LP15 LP14 LP13 LP12 LP11 LP10
//   ecc[2] = LP0  LP1  CP5  CP4  CP3  CP2  CP1  CP0
// Only flag 0 is defined: it returns 0. Any other flag leaves ecc untouched and returns -1.
int ECC_GenM(unsigned char* ecc, const unsigned int* data, unsigned char flag);
