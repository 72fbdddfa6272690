// Each code below is reduced to a few running sums over the sector (the XOR of all data
// units, and per unit its parity folded into the index parities); every parity bit then
// follows from those sums, so each code costs one pass over the sector.
#include "ecc/RelocationEcc.h"

namespace {

inline unsigned Parity32(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

inline uint32_t Word16(const unsigned char* s, unsigned w, unsigned char word_size) {
    return word_size == 2 ? (static_cast<uint32_t>(s[2 * w]) << 8) | s[2 * w + 1]
                          : (static_cast<uint32_t>(s[2 * w + 1]) << 8) | s[2 * w];
}

}  // namespace

void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char word_size) {
    // Per lane: the XOR of the lane's bits of every word (the column sums) and, per word
    // index bit, the parity of the lane's bits over the words with that bit set.
    // (The XOR of the indices of the words whose lane bits have odd parity holds, in bit k,
    // the parity over the words with index bit k set.)
    uint32_t x = 0;
    unsigned rowOdd[2] = {0, 0};
    unsigned total[2] = {0, 0};
    for (unsigned w = 0; w < 256; ++w) {
        const uint32_t v = Word16(sector, w, word_size);
        x ^= v;
        for (unsigned lane = 0; lane < 2; ++lane) {
            const unsigned p = Parity32(v & (lane == 0 ? 0x5555u : 0xAAAAu));
            total[lane] ^= p;
            rowOdd[lane] ^= w & (0u - p);
        }
    }
    uint64_t e = 0;
    for (unsigned lane = 0; lane < 2; ++lane) {
        for (unsigned i = 0; i < 11; ++i) {
            unsigned p1 = 0;
            if (i < 3) {
                for (unsigned q = 0; q < 8; ++q)
                    if (((q >> i) & 1u) != 0) p1 ^= (x >> (2 * q + lane)) & 1u;
            } else {
                p1 = (rowOdd[lane] >> (i - 3)) & 1u;
            }
            const unsigned p0 = p1 ^ total[lane];
            e |= static_cast<uint64_t>(p0) << (2 * i + lane);
            e |= static_cast<uint64_t>(p1) << (22 + 2 * i + lane);
        }
    }
    for (unsigned b = 0; b < 6; ++b) ecc[b] = static_cast<unsigned char>(e >> (8 * b));
}

void Compute256(const unsigned char* data, unsigned char* ecc) {
    unsigned x = 0, lpo = 0, lpe = 0;
    for (unsigned i = 0; i < 256; ++i) {
        x ^= data[i];
        if (Parity32(data[i]) != 0) {
            lpo ^= i;
            lpe ^= 255u - i;
        }
    }
    unsigned cpo = 0, cpe = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (((x >> k) & 1u) != 0) {
            cpo ^= k;
            cpe ^= 7u - k;
        }
    // Odd and even members of each pair side by side, the odd one in the higher bit.
    auto pairs = [](unsigned o, unsigned e, unsigned top) {
        unsigned v = 0;
        for (unsigned b = top + 1; b-- > 0;) v = (v << 2) | (((o >> b) & 1u) << 1) | ((e >> b) & 1u);
        return v;
    };
    ecc[0] = static_cast<unsigned char>(~pairs(lpo >> 4, lpe >> 4, 3));
    ecc[1] = static_cast<unsigned char>(~pairs(lpo & 0xFu, lpe & 0xFu, 3));
    ecc[2] = static_cast<unsigned char>(~(pairs(cpo, cpe, 2) << 2));
}

void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc) {
    unsigned char half[256];
    for (unsigned h = 0; h < 2; ++h) {
        for (unsigned k = 0; k < 128; ++k) {
            half[2 * k] = sector[256 * h + 2 * k + 1];
            half[2 * k + 1] = sector[256 * h + 2 * k];
        }
        Compute256(half, ecc + 3 * h);
    }
}

namespace {

struct Crc8408Table {
    uint16_t t[256];
    Crc8408Table() : t() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 1u) != 0 ? (c >> 1) ^ 0x8408u : c >> 1);
            t[i] = c;
        }
    }
};
const Crc8408Table kCrctbl;

}  // namespace

void GenerateECCandCRC_512(const unsigned char* sector, uint32_t* ecc, unsigned char* crc) {
    uint16_t c = 0xFFFF;
    unsigned x = 0, t = 0;
    unsigned odd = 0;  // bit k: parity of the bytes whose index bit k is 1
    for (unsigned i = 0; i < 512; ++i) {
        const unsigned char v = sector[i];
        c = static_cast<uint16_t>((c >> 8) ^ kCrctbl.t[(c ^ v) & 0xFFu]);
        x ^= v;
        const unsigned p = Parity32(v);
        t ^= p;
        odd ^= i & (0u - p);
    }
    unsigned le[9];
    for (unsigned k = 0; k < 9; ++k) le[k] = ((odd >> k) & 1u) ^ t;
    auto xb = [x](unsigned b) { return (x >> b) & 1u; };
    uint32_t e = 0;
    e |= (xb(1) ^ xb(3) ^ xb(5) ^ xb(7)) << 0;
    e |= (xb(2) ^ xb(3) ^ xb(6) ^ xb(7)) << 1;
    e |= (xb(4) ^ xb(5) ^ xb(6) ^ xb(7)) << 2;
    e |= (xb(0) ^ xb(2) ^ xb(4) ^ xb(6)) << 16;
    e |= (xb(0) ^ xb(1) ^ xb(4) ^ xb(5)) << 17;
    e |= (xb(0) ^ xb(1) ^ xb(2) ^ xb(3)) << 18;
    for (unsigned k = 0; k < 9; ++k) {
        e |= static_cast<uint32_t>(le[k] ^ t) << (3 + k);
        e |= static_cast<uint32_t>(le[k]) << (19 + k);
    }
    *ecc = e;
    *crc = static_cast<unsigned char>(c & 0xFFu);
}

void ECC_Hamming_3BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char word_size) {
    uint32_t x = 0;
    unsigned odd = 0;
    unsigned total = 0;
    for (unsigned w = 0; w < 256; ++w) {
        const uint32_t v = Word16(sector, w, word_size);
        x ^= v;
        const unsigned p = Parity32(v);
        total ^= p;
        odd ^= w & (0u - p);
    }
    unsigned lo[8];
    for (unsigned k = 0; k < 8; ++k) lo[k] = (odd >> k) & 1u;
    unsigned co[4] = {};
    for (unsigned p = 0; p < 16; ++p)
        if (((x >> p) & 1u) != 0)
            for (unsigned k = 0; k < 4; ++k)
                if (((p >> k) & 1u) != 0) co[k] ^= 1u;
    const unsigned xt = Parity32(x);
    unsigned b0 = 0, b1 = 0, b2 = 0;
    for (unsigned k = 0; k < 4; ++k) {
        b0 |= ((lo[k] ^ total) << (4 + k)) | ((co[k] ^ xt) << k);
        b1 |= (lo[k] << (4 + k)) | (co[k] << k);
        b2 |= (lo[4 + k] << (4 + k)) | ((lo[4 + k] ^ total) << k);
    }
    ecc[0] = static_cast<unsigned char>(b0);
    ecc[1] = static_cast<unsigned char>(b1);
    ecc[2] = static_cast<unsigned char>(b2);
}
