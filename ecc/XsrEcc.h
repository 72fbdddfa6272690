// The sector codes of the XSR and HiFFS control pages. Both are the 3-byte Hamming
// parities of ecc/NandEcc.h laid out in these targets' own orders:
//
// The ADI sector code: every bit the complement of one parity, in pairs (even bit: the data
// bits whose selector is 0, odd bit: selector 1). With the pairs named by their selector,
// row k = bit k of the byte index, column k = bit k of the bit number:
//   8-bit device:  E0 = rows 2,3,4,5   E1 = rows 6,7,8, column 0   E2 = columns 1,2, rows 0,1
//   16-bit device: E0 = rows 3,4,5,6   E1 = rows 7,8, columns 0,1  E2 = column 2, rows 0,1,2
// (each byte's pairs from bit 0 up). A target with a 16-bit bus numbers the pairs one
// further along, so the two layouts are one rotation apart.
//
// The PIA sector code: EccGen3(data, true) followed by one byte that carries the parity of
// the whole sector (0xF0 even, 0xA0 odd).
#pragma once

#include <cstdint>

// ADI code of the 512 bytes at `sector` into ecc[0..2]; `word_size` is the device's bytes
// per bus word (1 for an 8-bit device; any other value is taken as 16-bit). The sector is
// not changed.
void AdiSectorEcc(const unsigned char* sector, uint32_t word_size, unsigned char* ecc);

// PIA code of the 512 bytes at `sector` into ecc[0..3]; leaves ecc_gen as EccGen3 does.
void PiaSectorEcc(const unsigned char* sector, unsigned char* ecc);

// In place over `length` bytes: unit 2 exchanges the bytes of every 16-bit pair, unit 4
// reverses every group of four; any other unit leaves the buffer alone. A trailing part
// shorter than the unit stays as it is.
void SwapEndianBuff(unsigned char* buffer, uint32_t length, uint32_t unit);

// The spare-area code over six spare bytes into ecc[0..2]: ecc[0] and ecc[1] the
// complemented parities of the 48 bits (pairs for the byte-index bits 0, 1, 2 and the
// bit-number bits 0, 1, 2, from ecc[0] bit 0 up; ecc[1] bits 4-7 are 1), ecc[2] the
// number of 0 bits. Six bytes 0xFF give FF FF 00.
void ECC_SpareGen(const unsigned char* bytes6, unsigned char* ecc);
