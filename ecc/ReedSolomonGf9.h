// The NAND flash controller's 4-symbol-correcting Reed-Solomon code over GF(2^9): 8
// parity symbols in 9 bytes after each 519-byte stretch of a 528-byte sector.
//
// Field GF(2^9) with primitive polynomial x^9 + x^4 + 1, alpha = x. Generator
// g(x) = (x - alpha^1) ... (x - alpha^8) = x^8 + 0x1FE x^7 + 0x1AD x^6 + 0x13A x^5 +
// 0x09E x^4 + 0x003 x^3 + 0x17D x^2 + 0x0A2 x + 0x0C5.
//
// Symbols. The bytes are inverted and read as one bit stream, byte 0 first, each byte
// from its least significant bit; symbol k is stream bits 9k .. 9k+8, least significant
// bit first. The message is the first 462 symbols (4158 bits), the first symbol the
// highest degree; bits past the given bytes are 0. So 519 bytes leave the last symbol
// 3 bits, and a 520th byte enters with its 6 low bits.
//
// Parity. The remainder R7 .. R0 (R7 the highest), each 9 bits least significant bit
// first, packed as one 72-bit stream into 9 bytes from byte 0's least significant bit,
// each byte inverted. Inverting both sides makes an erased sector a codeword: all 0xFF
// gives parity 0xFF.
#pragma once

#include <cstddef>

constexpr std::size_t kRsGf9ParityBytes = 9;
constexpr std::size_t kRsGf9MessageSymbols = 462;
constexpr std::size_t kRsGf9MessageBytes = 519;  // the whole bytes of the message

// Parity of data[0 .. bytes-1] (only the first 4158 bits are used) into parity[0..8].
void RsGf9Parity(const unsigned char* data, std::size_t bytes, unsigned char* parity);

// The i.MX35 controller's code of one 528-byte sector of a page: the parity of the sector
// at page + offset, into out[0..8]. The message's last symbol holds 6 bits of sector byte
// 519, which is also where the sector's first parity byte is kept; those bits are taken as
// erased (0xFF) whatever the byte holds, so the parity is the same before and after it is
// stored and a reader of the sector finds it sound.
void ComputeNFC_ECC_IMX35(const unsigned char* page, unsigned char* out, unsigned long offset);
