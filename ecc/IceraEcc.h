// The two small codes of the ICERA boot layout: the header checksum and the 16-bit
// Hamming-type code per 528-byte sector.
#pragma once

#include <cstddef>
#include <cstdint>

// Checksum of p[0..n-1] in whole groups of four bytes b0 b1 b2 b3: the sum of
// (b1 << 16) | (b0 << 8) | b2 over the groups (b3 takes no part), folded to 16 bits by
// or-ing the high half into the low half while it exceeds 0xFFFF (the target folds with an
// or, not an add), and complemented as a 32-bit value.
uint32_t CalculateChecksumI4(const unsigned char* p, int n);

// The sector code over p[0..n-1]: the byte positions (from 0) of the bytes with an odd
// number of one bits exclusive-or'ed together, shifted up by 4, with four column parities
// of the exclusive-or of all bytes in the low nibble.
uint32_t mphalnand_ECCCalculate(const unsigned char* p, unsigned long n);
