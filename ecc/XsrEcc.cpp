#include "ecc/XsrEcc.h"

#include "ecc/NandEcc.h"

namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCodeBits = 24;

uint32_t Parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    return (0x6996u >> (v & 0xFu)) & 1u;
}

}  // namespace

void AdiSectorEcc(const unsigned char* sector, uint32_t word_size, unsigned char* ecc) {
    // HammingParities holds the pairs rows 0..8, columns 0..2 from bit 0 up; the ADI
    // layouts start at row 2 (8-bit) or row 3 (16-bit) and wrap round.
    const uint32_t p = HammingParities(sector, kSectorBytes);
    const uint32_t shift = word_size == 1 ? 4 : 6;
    const uint32_t code = ((p >> shift) | (p << (kCodeBits - shift))) & 0xFFFFFFu;
    ecc[0] = static_cast<unsigned char>(~code & 0xFFu);
    ecc[1] = static_cast<unsigned char>(~(code >> 8) & 0xFFu);
    ecc[2] = static_cast<unsigned char>(~(code >> 16) & 0xFFu);
}

void PiaSectorEcc(const unsigned char* sector, unsigned char* ecc) {
    EccGen3(sector, true);
    ecc[0] = ecc_gen[0];
    ecc[1] = ecc_gen[1];
    ecc[2] = ecc_gen[2];
    // A pair's two parities together cover every data bit once: their XOR is the
    // parity of the whole sector.
    const uint32_t whole = ((ecc_gen[0] ^ (ecc_gen[0] >> 1)) & 1u);
    ecc[3] = whole != 0 ? 0xA0 : 0xF0;
}

void SwapEndianBuff(unsigned char* buffer, uint32_t length, uint32_t unit) {
    if (buffer == nullptr || (unit != 2 && unit != 4)) return;
    for (uint32_t i = 0; i + unit <= length; i += unit) {
        for (uint32_t a = i, b = i + unit - 1; a < b; ++a, --b) {
            const unsigned char t = buffer[a];
            buffer[a] = buffer[b];
            buffer[b] = t;
        }
    }
}

void ECC_SpareGen(const unsigned char* bytes6, unsigned char* ecc) {
    uint32_t rows[3][2] = {};
    uint32_t column = 0;  // XOR of the six bytes
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t v = bytes6[i];
        const uint32_t par = Parity(v);
        for (uint32_t k = 0; k < 3; ++k) rows[k][(i >> k) & 1u] ^= par;
        column ^= v;
        zeros += 8 - static_cast<uint32_t>(__builtin_popcount(v));
    }
    constexpr uint32_t kColumn[3][2] = {{0x55, 0xAA}, {0x33, 0xCC}, {0x0F, 0xF0}};
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        bits |= rows[k][0] << (2 * k);
        bits |= rows[k][1] << (2 * k + 1);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        bits |= Parity(column & kColumn[k][0]) << (6 + 2 * k);
        bits |= Parity(column & kColumn[k][1]) << (7 + 2 * k);
    }
    ecc[0] = static_cast<unsigned char>(~bits & 0xFFu);
    ecc[1] = static_cast<unsigned char>(~(bits >> 8) & 0xFFu);
    ecc[2] = static_cast<unsigned char>(zeros);
}
