#include "ecc/BootRomEcc.h"

#include <array>
#include <cstdint>

namespace {

constexpr int kM = 15;
constexpr uint32_t kFieldPoly = (1u << 15) | (1u << 1) | 1u;  // x^15 + x + 1
constexpr uint32_t kN = (1u << kM) - 1;                       // order of alpha
constexpr int kT = kBootRomEccStrength;
constexpr int kParityBits = kM * kT;
constexpr uint32_t kCodeBits = kBootRomEccDataBytes * 8 + kParityBits;
static_assert(kParityBits == 8 * kBootRomEccBytes, "parity must fill the ecc bytes exactly");
static_assert(kCodeBits <= kN, "the shortened code must fit the natural length");

// ---- GF(2^15)

using Gf = uint16_t;

// Shift-and-add multiplication; only the compile-time construction uses it.
constexpr Gf GfMulSlow(Gf a, Gf b) {
    uint32_t r = 0;
    uint32_t x = a;
    for (int i = 0; i < kM; ++i) {
        if ((b >> i) & 1u) {
            r ^= x;
        }
        x <<= 1;
        if ((x >> kM) & 1u) {
            x ^= kFieldPoly;
        }
    }
    return static_cast<Gf>(r);
}

struct Field {
    std::array<Gf, kN> exp{};            // alpha^i, i = 0..kN-1
    std::array<uint16_t, kN + 1> log{};  // log[0] is unused
    bool primitive = false;
};

constexpr Field MakeField() {
    Field f{};
    uint32_t x = 1;
    bool shortCycle = false;
    for (uint32_t i = 0; i < kN; ++i) {
        shortCycle = shortCycle || (i != 0 && x == 1);
        f.exp[i] = static_cast<Gf>(x);
        f.log[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if ((x >> kM) & 1u) {
            x ^= kFieldPoly;
        }
    }
    f.primitive = !shortCycle && x == 1;
    return f;
}

constexpr Field kField = MakeField();
static_assert(kField.primitive, "the field polynomial must be primitive");

Gf GfMul(Gf a, Gf b) {
    if (a == 0 || b == 0) {
        return 0;
    }
    uint32_t e = uint32_t{kField.log[a]} + kField.log[b];
    return kField.exp[e >= kN ? e - kN : e];
}

Gf GfDiv(Gf a, Gf b) {  // b != 0
    if (a == 0) {
        return 0;
    }
    uint32_t e = uint32_t{kField.log[a]} + kN - kField.log[b];
    return kField.exp[e >= kN ? e - kN : e];
}

// ---- Generator polynomial

// A binary polynomial of degree < 256, bit k of the whole being the coefficient of x^k.
struct Poly256 {
    uint64_t w[4];  // w[0] holds x^0..x^63
};

// Minimal polynomial of alpha^i as a bit mask, or 0 if its coefficients are not binary
// (which would mean a broken construction).
constexpr uint32_t MinimalPoly(uint32_t i) {
    Gf beta = 1;
    for (uint32_t k = 0; k < i; ++k) {
        beta = GfMulSlow(beta, 2);
    }
    Gf c[kM + 2] = {1};
    int deg = 0;
    Gf root = beta;
    do {
        if (deg > kM) {
            return 0;
        }
        for (int k = deg + 1; k > 0; --k) {
            c[k] = static_cast<Gf>(c[k - 1] ^ GfMulSlow(c[k], root));
        }
        c[0] = GfMulSlow(c[0], root);
        ++deg;
        root = GfMulSlow(root, root);
    } while (root != beta);
    uint32_t m = 0;
    for (int k = 0; k <= deg; ++k) {
        if (c[k] > 1) {
            return 0;
        }
        m |= uint32_t{c[k]} << k;
    }
    return m;
}

struct Generator {
    Poly256 g{};
    bool valid = false;  // 16 distinct binary factors of degree 15, product of degree 240
};

constexpr Generator MakeGenerator() {
    Generator gen{};
    gen.g.w[0] = 1;
    uint32_t factors[kT] = {};
    bool ok = true;
    for (int f = 0; f < kT; ++f) {
        const uint32_t m = MinimalPoly(static_cast<uint32_t>(2 * f + 1));
        ok = ok && m >> kM == 1;  // degree exactly 15
        for (int e = 0; e < f; ++e) {
            ok = ok && factors[e] != m;
        }
        factors[f] = m;
        Poly256 r{};
        for (int j = 0; j <= kM; ++j) {
            if ((m >> j) & 1u) {
                for (int w = 3; w >= 0; --w) {
                    r.w[w] ^= gen.g.w[w] << j;
                    if (j != 0 && w > 0) {
                        r.w[w] ^= gen.g.w[w - 1] >> (64 - j);
                    }
                }
            }
        }
        gen.g = r;
    }
    // Degree 240: bit 240 set, nothing above it.
    ok = ok && gen.g.w[3] >> (kParityBits - 192) == 1;
    gen.valid = ok;
    return gen;
}

constexpr Generator kGenerator = MakeGenerator();
static_assert(kGenerator.valid, "generator construction failed");

// ---- Encoder

// The division register: the remainder's coefficients x^239..x^0 at bits 255..16 of a
// 256-bit value, w[0] most significant, so the byte about to leave is w[0]'s top byte
// and the 30 ecc bytes are the value's first 30 big-endian bytes.
struct Reg {
    uint64_t w[4];
};
constexpr int kRegPad = 256 - kParityBits;

constexpr bool RegBit(const Reg& r, int k) {  // coefficient of x^k
    const int pos = k + kRegPad;
    return ((r.w[3 - pos / 64] >> (pos % 64)) & 1u) != 0;
}

// g(x) - x^240 in register form: what a bit leaving the top feeds back.
constexpr Reg MakeFeedback() {
    Reg r{};
    for (int k = 0; k < kParityBits; ++k) {
        if ((kGenerator.g.w[k / 64] >> (k % 64)) & 1u) {
            const int pos = k + kRegPad;
            r.w[3 - pos / 64] |= uint64_t{1} << (pos % 64);
        }
    }
    return r;
}

// kTable[0][v] = (v(x) * x^240) mod g(x) for the byte v (bit 7 the highest coefficient),
// built by the bit-serial division; kTable[k][v] = (v(x) * x^(240 + 8k)) mod g(x). With
// one table per byte of a 32-bit step, four lookups are independent of each other and
// the register waits on one step per four bytes instead of one per byte.
constexpr int kSlices = 4;
using Table = std::array<std::array<Reg, 256>, kSlices>;
static_assert(kBootRomEccDataBytes % kSlices == 0, "the message must be whole steps");

constexpr Table MakeTable() {
    constexpr Reg fb = MakeFeedback();
    Table t{};
    for (uint32_t v = 0; v < 256; ++v) {
        Reg r{};
        for (int bit = 7; bit >= 0; --bit) {
            const uint64_t out = ((r.w[0] >> 63) ^ (v >> bit)) & 1u;
            r.w[0] = (r.w[0] << 1) | (r.w[1] >> 63);
            r.w[1] = (r.w[1] << 1) | (r.w[2] >> 63);
            r.w[2] = (r.w[2] << 1) | (r.w[3] >> 63);
            r.w[3] <<= 1;
            if (out != 0) {
                for (int w = 0; w < 4; ++w) {
                    r.w[w] ^= fb.w[w];
                }
            }
        }
        t[0][v] = r;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (uint32_t v = 0; v < 256; ++v) {
            const Reg& r = t[k - 1][v];
            const Reg& f = t[0][r.w[0] >> 56];
            t[k][v] = Reg{{((r.w[0] << 8) | (r.w[1] >> 56)) ^ f.w[0],
                           ((r.w[1] << 8) | (r.w[2] >> 56)) ^ f.w[1],
                           ((r.w[2] << 8) | (r.w[3] >> 56)) ^ f.w[2],
                           (r.w[3] << 8) ^ f.w[3]}};
        }
    }
    return t;
}

constexpr Table kTable = MakeTable();

Reg Remainder(const unsigned char* data) {
    uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    for (std::size_t i = 0; i < kBootRomEccDataBytes; i += kSlices) {
        const uint32_t in = (uint32_t{data[i]} << 24) | (uint32_t{data[i + 1]} << 16) |
                            (uint32_t{data[i + 2]} << 8) | data[i + 3];
        const uint32_t top = static_cast<uint32_t>(r0 >> 32) ^ in;
        const Reg& a = kTable[3][top >> 24];
        const Reg& b = kTable[2][(top >> 16) & 0xFFu];
        const Reg& c = kTable[1][(top >> 8) & 0xFFu];
        const Reg& d = kTable[0][top & 0xFFu];
        r0 = ((r0 << 32) | (r1 >> 32)) ^ a.w[0] ^ b.w[0] ^ c.w[0] ^ d.w[0];
        r1 = ((r1 << 32) | (r2 >> 32)) ^ a.w[1] ^ b.w[1] ^ c.w[1] ^ d.w[1];
        r2 = ((r2 << 32) | (r3 >> 32)) ^ a.w[2] ^ b.w[2] ^ c.w[2] ^ d.w[2];
        r3 = (r3 << 32) ^ a.w[3] ^ b.w[3] ^ c.w[3] ^ d.w[3];
    }
    return Reg{{r0, r1, r2, r3}};
}

unsigned char RegByte(const Reg& r, std::size_t i) {
    return static_cast<unsigned char>(r.w[i / 8] >> (56 - 8 * (i % 8)));
}

Reg RegFromBytes(const unsigned char* ecc) {
    Reg r{};
    for (std::size_t i = 0; i < kBootRomEccBytes; ++i) {
        r.w[i / 8] |= uint64_t{ecc[i]} << (56 - 8 * (i % 8));
    }
    return r;
}

}  // namespace

void CalBootRomEcc(const unsigned char* data, unsigned char* ecc) {
    const Reg r = Remainder(data);
    for (std::size_t i = 0; i < kBootRomEccBytes; ++i) {
        ecc[i] = RegByte(r, i);
    }
}

int BootRomEccCorrect(unsigned char* data, unsigned char* ecc) {
    // The received word's remainder mod g: the recomputed parity against the stored one.
    Reg rem = Remainder(data);
    const Reg stored = RegFromBytes(ecc);
    bool clean = true;
    for (int w = 0; w < 4; ++w) {
        rem.w[w] ^= stored.w[w];
        clean = clean && rem.w[w] == 0;
    }
    if (clean) {
        return 0;
    }

    // Syndromes S_j = r(alpha^j) = rem(alpha^j), since g vanishes there. The odd ones are
    // summed; the even ones follow from S_2j = S_j^2 in characteristic 2.
    Gf s[2 * kT + 1] = {};
    for (int k = 0; k < kParityBits; ++k) {
        if (RegBit(rem, k)) {
            for (int j = 1; j < 2 * kT; j += 2) {
                s[j] ^= kField.exp[static_cast<uint32_t>(j * k)];  // j*k < kN
            }
        }
    }
    for (int j = 2; j <= 2 * kT; j += 2) {
        s[j] = GfMul(s[j / 2], s[j / 2]);
    }

    // Berlekamp-Massey: the shortest LFSR c(x) that generates S_1..S_2t is the error
    // locator, whose roots are the inverses of the error positions.
    Gf c[2 * kT + 1] = {1};
    Gf b[2 * kT + 1] = {1};
    int len = 0;
    int shift = 1;
    Gf lastDiscrepancy = 1;
    for (int n = 0; n < 2 * kT; ++n) {
        Gf d = s[n + 1];
        for (int i = 1; i <= len; ++i) {
            d ^= GfMul(c[i], s[n + 1 - i]);
        }
        if (d == 0) {
            ++shift;
            continue;
        }
        const Gf coef = GfDiv(d, lastDiscrepancy);
        Gf prev[2 * kT + 1];
        for (int i = 0; i <= 2 * kT; ++i) {
            prev[i] = c[i];
        }
        for (int i = 0; i + shift <= 2 * kT; ++i) {
            c[i + shift] ^= GfMul(coef, b[i]);
        }
        if (2 * len <= n) {
            len = n + 1 - len;
            for (int i = 0; i <= 2 * kT; ++i) {
                b[i] = prev[i];
            }
            lastDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (len > kT) {
        return -1;
    }

    // Chien search over the shortened positions only: at step p the terms hold
    // c_i * alpha^(-i*p), a root there means an error at x^p. A locator that does not
    // split into len distinct roots inside the codeword means more than 16 errors.
    uint32_t term[kT + 1] = {};
    for (int i = 1; i <= len; ++i) {
        term[i] = c[i] != 0 ? kField.log[c[i]] : 0;
    }
    uint32_t where[kT];
    int found = 0;
    for (uint32_t p = 0; p < kCodeBits && found < len; ++p) {
        Gf sum = 1;
        for (int i = 1; i <= len; ++i) {
            if (c[i] != 0) {
                sum ^= kField.exp[term[i]];
                const uint32_t step = static_cast<uint32_t>(i);
                term[i] = term[i] >= step ? term[i] - step : term[i] + kN - step;
            }
        }
        if (sum == 0) {
            where[found++] = p;
        }
    }
    if (found != len) {
        return -1;
    }

    for (int e = 0; e < found; ++e) {
        const uint32_t bit = kCodeBits - 1 - where[e];  // index in the MSB-first stream
        const std::size_t byte = bit / 8;
        const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        if (byte < kBootRomEccDataBytes) {
            data[byte] ^= mask;
        } else {
            ecc[byte - kBootRomEccDataBytes] ^= mask;
        }
    }
    return found;
}
