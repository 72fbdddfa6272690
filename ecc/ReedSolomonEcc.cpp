// Field arithmetic through log and antilog tables built once; the encoder is the usual
// division shift register of the generator's eight low coefficients.
#include "ecc/ReedSolomonEcc.h"

namespace {

constexpr unsigned kFieldPoly = 0x409;
constexpr unsigned kOrder = 1023;

struct Field {
    uint16_t exp[2 * kOrder];
    uint16_t log[1024];
    // log of each generator coefficient, so a product is one addition and one look-up.
    uint16_t glog[8];
    Field() : exp(), log(), glog() {
        unsigned v = 1;
        for (unsigned i = 0; i < kOrder; ++i) {
            exp[i] = static_cast<uint16_t>(v);
            exp[i + kOrder] = static_cast<uint16_t>(v);
            log[v] = static_cast<uint16_t>(i);
            v <<= 1;
            if ((v & 0x400u) != 0) v ^= kFieldPoly;
        }
        for (unsigned j = 0; j < 8; ++j) glog[j] = log[kRsGenerator[j]];
    }
};
const Field kField;

}  // namespace

void RsGf10Calculate_ECC(const unsigned char* data, unsigned char* spare) {
    uint16_t p[8] = {};
    for (unsigned i = 0; i < 518; ++i) {
        const unsigned src = i ^ 1u;  // pairs exchanged
        const unsigned u = src < 512 ? data[src] : spare[src - 512];
        const unsigned fb = u ^ p[7];
        for (unsigned j = 7; j > 0; --j) p[j] = p[j - 1];
        p[0] = 0;
        if (fb == 0) continue;
        const unsigned lf = kField.log[fb];
        for (unsigned j = 0; j < 8; ++j) p[j] = static_cast<uint16_t>(p[j] ^ kField.exp[lf + kField.glog[j]]);
    }
    unsigned char q[10] = {};
    unsigned bit = 0;
    for (unsigned j = 8; j-- > 0;)
        for (unsigned b = 10; b-- > 0; ++bit)
            if (((p[j] >> b) & 1u) != 0) q[bit / 8] = static_cast<unsigned char>(q[bit / 8] | (0x80u >> (bit % 8)));
    for (unsigned k = 0; k < 5; ++k) {
        spare[6 + 2 * k] = q[2 * k + 1];
        spare[7 + 2 * k] = q[2 * k];
    }
}
