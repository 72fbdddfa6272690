// The sector codes that boot loaders, boot ROMs and flash drivers check on the relocation
// tables they read: Hamming-style parities over one 512-byte sector (or a 256-byte half),
// each target with its own choice of words, lanes, inversion and bit arrangement. Only
// generation is needed: the programmer writes the codes, the targets check them.
#pragma once

#include <cstdint>

// Two interleaved 22-bit Hamming codes over sector[0..511] read as 256 16-bit words (word
// size 1: little-endian pairs, as an x8 buffer holds them; 2: big-endian, as an x16 buffer
// holds the same device words). Data bit (w, p) is bit p of word w; its lane is p mod 2 and
// its eleven index bits are the three bits of p div 2, then the eight bits of w. For index
// bit i and lane L, P0(i, L) is the parity of the lane's bits whose index bit i is 0, P1 of
// those whose index bit is 1. ecc[0..5] is E little-endian: bit 2i + L = P0(i, L), bit
// 22 + 2i + L = P1(i, L), bits 44-47 zero. Nothing inverted.
void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char word_size);

// 3-byte code of data[0..255], every byte complemented (all-zero and erased data give FF FF
// FF). LPo/LPe: XOR of the index i / 255 - i of every byte of odd parity; CPo/CPe: XOR of
// k / 7 - k of every bit k set in the XOR of all bytes. From bit 7 down:
//   ecc[0] = ~(LPo7 LPe7 LPo6 LPe6 LPo5 LPe5 LPo4 LPe4)
//   ecc[1] = ~(LPo3 LPe3 LPo2 LPe2 LPo1 LPe1 LPo0 LPe0)
//   ecc[2] = ~(CPo2 CPe2 CPo1 CPe1 CPo0 CPe0 0 0)
void Compute256(const unsigned char* data, unsigned char* ecc);

// Compute256 of each 256-byte half of sector[0..511] with the bytes of every pair exchanged
// (the target reads its sectors as 16-bit words), half 0 into ecc[0..2], half 1 into
// ecc[3..5].
void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc);

// A 32-bit Hamming word and a CRC byte over sector[0..511], nothing inverted.
// crc: the low byte of CRC-16/MCRF4XX (reflected 0x8408, initial 0xFFFF, no final XOR).
// ecc, with x0..x7 the bits of the XOR of all bytes, T the parity of all bits and Le(k) the
// parity of the bytes whose index bit k is 0, Lo(k) = Le(k) ^ T:
//   bits 0-2   x1^x3^x5^x7, x2^x3^x6^x7, x4^x5^x6^x7     bits 3-11   Lo(0)..Lo(8)
//   bits 16-18 x0^x2^x4^x6, x0^x1^x4^x5, x0^x1^x2^x3     bits 19-27  Le(0)..Le(8)
//   bits 12-15 and 28-31 zero.
void GenerateECCandCRC_512(const unsigned char* sector, uint32_t* ecc, unsigned char* crc);

// 3-byte Hamming code of sector[0..511] read as 256 16-bit words (word size 1 little-endian,
// 2 big-endian pairs). LE(k)/LO(k): parity of the words whose index bit k (0-7) is 0/1;
// CE(k)/CO(k): parity of the bits at the positions 0-15 whose bit k (0-3) is 0/1. Nothing
// inverted. From bit 7 down:
//   ecc[0] = LE3 LE2 LE1 LE0 CE3 CE2 CE1 CE0
//   ecc[1] = LO3 LO2 LO1 LO0 CO3 CO2 CO1 CO0
//   ecc[2] = LO7 LO6 LO5 LO4 LE7 LE6 LE5 LE4
void ECC_Hamming_3BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char word_size);
