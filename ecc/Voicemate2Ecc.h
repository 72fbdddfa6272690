// The 24-bit code of the Voicemate2 management page and of its address tables: line and
// column parities over a 128-byte half page or over one 4-byte address.
#pragma once

#include <cstdint>

// ECC of data[0..length-1] (the callers pass 128 or 4 bytes; at most 128 are covered by the
// line parities). Linear, 0 for all-zero and for all-0xFF data. For every set bit j of byte i:
// bits 2k and 2k + 1 (k below the number of index bits of `length`: 7 for 128 bytes, 2 for 4)
// are the parities of the bytes whose index has bit k clear and set; bits 16-21 are the
// column parities over data bits {0,2,4,6}, {1,3,5,7}, {0,1,4,5}, {2,3,6,7}, {0-3}, {4-7};
// bits 14, 15, 22 and 23 stay 0.
uint32_t tools_calculate_ecc(const unsigned char* data, unsigned int length);
