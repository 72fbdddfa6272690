#include "ecc/MtkEcc.h"

#include "ecc/NandEcc.h"

namespace {

// HammingParities holds LP(2k) = RPe(k) and LP(2k+1) = RPo(k) in bits 0-17 and CP(2k) =
// CPe(k), CP(2k+1) = CPo(k) in bits 18-23.
struct Par {
    uint32_t p;
    uint32_t RPe(int k) const { return (p >> (2 * k)) & 1u; }
    uint32_t RPo(int k) const { return (p >> (2 * k + 1)) & 1u; }
    uint32_t CPe(int k) const { return (p >> (18 + 2 * k)) & 1u; }
    uint32_t CPo(int k) const { return (p >> (19 + 2 * k)) & 1u; }
};

// Even (e) or odd (o) row parities k = from..from+n-1 in bits 0..n-1.
uint32_t Rows(const Par& q, bool odd, int from, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v |= (odd ? q.RPo(from + k) : q.RPe(from + k)) << k;
    return v;
}
uint32_t Cols(const Par& q, bool odd) {
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k) v |= (odd ? q.CPo(k) : q.CPe(k)) << k;
    return v;
}

unsigned char B(uint32_t v) { return static_cast<unsigned char>(v & 0xFFu); }

}  // namespace

void GetECCVal(const unsigned char* data, unsigned char* ecc) {
    const Par q{HammingParities(data, 512)};
    ecc[0] = B(Cols(q, false) | (Rows(q, false, 0, 5) << 3));
    ecc[1] = B(Rows(q, false, 5, 4));
    ecc[2] = B(Cols(q, true) | (Rows(q, true, 0, 5) << 3));
    ecc[3] = B(Rows(q, true, 5, 4));
}

void make_ecc_256_ECC2(const unsigned char* data, unsigned char* ecc) {
    const Par q{HammingParities(data, 256)};
    const uint32_t e0 = Rows(q, false, 1, 7);                                           // bits 6-0
    const uint32_t e1 = (q.RPe(0) << 7) | (Cols(q, false) << 4) | Rows(q, true, 5, 3);  // bit 3 is 0
    const uint32_t e2 = (Rows(q, true, 0, 5) << 3) | Cols(q, true);
    ecc[0] = B(~e0 & 0x7Fu);
    ecc[1] = B(~e1 & 0xF7u);
    ecc[2] = B(~e2);
}

void make_ecc_8_ECC2(const unsigned char* data, unsigned char* ecc) {
    const Par q{HammingParities(data, 8)};
    const uint32_t all = q.CPe(0) ^ q.CPo(0);
    const uint32_t e0 = (all << 6) | (Rows(q, false, 0, 3) << 3) | Cols(q, false);
    const uint32_t e1 = (Rows(q, true, 0, 3) << 3) | Cols(q, true);  // bit 6: parity 0 of nothing
    ecc[0] = B(~e0 & 0x7Fu);
    ecc[1] = B(~e1 & 0x7Fu);
}

uint16_t MtkSpareChecksum(const unsigned char* spare, unsigned long bytes) {
    uint32_t sum = 0;
    for (unsigned long w = 0; w + 1 < bytes / 2; ++w)
        sum += static_cast<uint32_t>(spare[2 * w]) | (static_cast<uint32_t>(spare[2 * w + 1]) << 8);
    return static_cast<uint16_t>(sum);
}

uint32_t MtkWordSum32(const unsigned char* p, unsigned long words) {
    uint32_t sum = 0;
    for (unsigned long i = 0; i < words; ++i, p += 4)
        sum += static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    return sum;
}

void UpdateECCLargeBlk(unsigned char* page, unsigned long mainBytes, unsigned long spareBytes) {
    unsigned char* spare = page + mainBytes;
    for (unsigned long c = 0; c < 8 && (c + 1) * 256 <= mainBytes; ++c) {
        const unsigned long at = 16 * (c / 2) + 8 + 4 * (c % 2);
        if (at + 4 > spareBytes) break;
        const Par q{HammingParities(page + 256 * c, 256)};
        const uint32_t p1 = Cols(q, true) | (Rows(q, true, 0, 8) << 3);
        const uint32_t p0 = Cols(q, false) | (Rows(q, false, 0, 8) << 3);
        spare[at] = B(p1);
        spare[at + 1] = B(p1 >> 8);
        spare[at + 2] = B(p0);
        spare[at + 3] = B(p0 >> 8);
    }
}
