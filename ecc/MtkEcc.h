// The spare-area codes of the MTK loaders and of the WSP training loader. All of them are
// arrangements of the Hamming parities of NandEcc.h over one chunk of data: for byte
// address bit k, RPe(k)/RPo(k) = the parity of the bytes whose address bit k is 0/1, and
// for bit-number bit k, CPe(k)/CPo(k) = the parity of the bits (of every byte) whose bit
// number has bit k = 0/1. Bits are numbered 7 (most significant) to 0.
#pragma once

#include <cstdint>

// Four bytes over data[0..511], parities as computed (all-zero and all-0xFF data give
// 00 00 00 00):
//   ecc[0] = RPe4 RPe3 RPe2 RPe1 RPe0 CPe2 CPe1 CPe0     (bit 7 .. bit 0)
//   ecc[1] = 0    0    0    0    RPe8 RPe7 RPe6 RPe5
//   ecc[2] = RPo4 RPo3 RPo2 RPo1 RPo0 CPo2 CPo1 CPo0
//   ecc[3] = 0    0    0    0    RPo8 RPo7 RPo6 RPo5
void GetECCVal(const unsigned char* data, unsigned char* ecc);

// Three bytes over data[0..255], every parity complemented (all-zero and all-0xFF data give
// 7F F7 FF):
//   ecc[0] = 0    RPe7 RPe6 RPe5 RPe4 RPe3 RPe2 RPe1
//   ecc[1] = RPe0 CPe2 CPe1 CPe0 0    RPo7 RPo6 RPo5
//   ecc[2] = RPo4 RPo3 RPo2 RPo1 RPo0 CPo2 CPo1 CPo0
void make_ecc_256_ECC2(const unsigned char* data, unsigned char* ecc);

// Two bytes over data[0..7], every parity complemented; P is the complemented parity of all
// 64 bits, and the 1 in ecc[1] the (empty, so complemented 0) odd side of address bit 3.
// All-zero and all-0xFF data give 7F 7F:
//   ecc[0] = 0 P RPe2 RPe1 RPe0 CPe2 CPe1 CPe0
//   ecc[1] = 0 1 RPo2 RPo1 RPo0 CPo2 CPo1 CPo0
void make_ecc_8_ECC2(const unsigned char* data, unsigned char* ecc);

// The loaders' spare checksum: the sum, truncated to 16 bits, of the little-endian 16-bit
// words of spare[0..bytes-1] except the last whole word (where the caller stores it).
uint16_t MtkSpareChecksum(const unsigned char* spare, unsigned long bytes);

// The sum, truncated to 32 bits, of `words` little-endian 32-bit words from p.
uint32_t MtkWordSum32(const unsigned char* p, unsigned long words);

// The WSP page code: for each 256-byte chunk c of the main area (the first eight at most,
// and only those whose slot lies in the spare area), over the chunk's 2048 bits numbered
// i = 8 x byte + bit, P1 bit k = the parity of the bits whose index has bit k set and P0
// bit k that of the others (k = 0..10: CP for k < 3, RP(k - 3) above). P1 and P0 go
// little-endian to spare bytes 16 (c / 2) + 8 + 4 (c mod 2) and 2 further on; the spare
// area starts at page[mainBytes]. Callers apply it to pages of more than 512 main words.
void UpdateECCLargeBlk(unsigned char* page, unsigned long mainBytes, unsigned long spareBytes);
