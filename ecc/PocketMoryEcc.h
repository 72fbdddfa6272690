// The 7-byte spare code of the PocketMory file system's own pages: one code per 512 bytes.
#pragma once

#include <cstdint>

// Bytes of one code.
constexpr unsigned int kPocketMoryCodeBytes = 7;

// The 7-byte contribution of one feedback byte to the code register (the register's next
// value is the old one shifted by a byte, XORed with this); linear in the byte's bits.
void enc_mult(unsigned char feedback, unsigned char code[kPocketMoryCodeBytes]);

// The remainder of M(x) * x^53 modulo x^53 + 0x1CF650C4FC8BFD over data[0..length-1], the
// first byte's most significant bit the highest term of M, the register starting at 0. The
// 53 remainder bits are stored left-aligned: the highest coefficient in bit 7 of code[0],
// the low three bits of code[6] zero. Zero bytes give a zero code.
void enc_reg(unsigned int length, const unsigned char* data, unsigned char code[kPocketMoryCodeBytes]);
