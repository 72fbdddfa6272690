// The Reed-Solomon code that a target's NAND driver keeps for every 528-byte unit of a
// page (512 data bytes, 16 spare bytes): 8 check symbols of GF(2^10) (field polynomial
// x^10 + x^3 + 1), correcting 4 symbol errors.
//
// Message: data[0..511] then spare[0..5], with the two bytes of every pair exchanged, each
// byte one symbol, the first the highest coefficient. Generator g(x) = prod (x + alpha^i),
// i = 1..8 (coefficients kRsGenerator, lowest degree first). The remainder x^8 M(x) mod g(x)
// is packed p7..p0, 10 bits each, most significant bit first, into ten bytes q[0..9], stored
// pair-exchanged: spare[6 + 2k] = q[2k + 1], spare[7 + 2k] = q[2k].
#pragma once

#include <cstdint>

constexpr uint16_t kRsGenerator[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};

// Reads data[0..511] and spare[0..5]; writes spare[6..15].
void RsGf10Calculate_ECC(const unsigned char* data, unsigned char* spare);
