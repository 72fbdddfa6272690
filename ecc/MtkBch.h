// The 4-bit BCH code of the MTK V310 loaders' 528-byte sectors: binary, narrow-sense, over
// GF(2^13) with field polynomial x^13 + x^4 + x^3 + x + 1, t = 4. Its generator is the
// product of the minimal polynomials of alpha, alpha^3, alpha^5 and alpha^7:
// g(x) = 0x14523043AB86AB (bit k the coefficient of x^k), 52 parity bits.
//
// A sector holds 512 data bytes, 8 FDM bytes (512-519), the parity (520-526) and a byte of
// its own (527). The message is bytes 0-519: byte i bit j (bit 0 least significant) is the
// coefficient of x^(4211 - 8i - j). The parity r(x) = m(x) x^52 mod g(x); its coefficient of
// x^k goes to byte i bit j with 8i + j = 4211 - k: bytes 520-525 and the low four bits of
// byte 526. The high four bits of byte 526 and byte 527 keep their values.
//
// (A field of its own: the 4-bit BCH of the boot-table codes uses another field polynomial,
// so the two codes share no generator.)
#pragma once

#include <cstdint>

constexpr unsigned kMtkBchSectorBytes = 528;
constexpr unsigned kMtkBchMessageBytes = 520;
constexpr uint64_t kMtkBchGenerator = 0x14523043AB86ABull;

// The parity of sector[0..519] into sector[520..526] as above.
void make_ecc_512_4bit_v31(unsigned char* sector);
