// The 32-bit CRCs that bad-block list pages carry over their main area.
#pragma once

#include <cstddef>
#include <cstdint>

// The list-page CRC of the PalmOne loaders: polynomial 0x04C11DB7 shifted left, the
// register loaded with the first four bytes (most significant first) and inverted, every
// further byte shifted in from the right, the result inverted. No zero bytes follow the
// data, so this is the CRC-32/BZIP2 of data[0..length-5] XORed with the last four bytes
// read most significant first; it is not the zlib CRC. Buffers shorter than four bytes
// load what there is.
uint32_t calc_crc(const unsigned char* data, std::size_t length);

// The EFFS bad-block page CRC: a right-shifting register, bits of each byte taken least
// significant first, polynomial 0x84088000, start value 1, no final XOR.
uint32_t EffsCrc32(const unsigned char* data, std::size_t length);

// The standard (zlib) CRC-32: reflected polynomial 0xEDB88320, register all ones at the
// start and inverted at the end; the FlashFX header carries it.
uint32_t Crc32(const unsigned char* data, std::size_t length);
