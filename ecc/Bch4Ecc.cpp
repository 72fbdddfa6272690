// The systematic encoder as a 56-bit shift register, stepped a byte at a time through a
// table of x^56 * b(x) mod g(x) for every byte value b.
#include "ecc/Bch4Ecc.h"

#include <cstdint>

namespace {

constexpr uint64_t kGenerator = 0x1B98B3A06375B75ull;  // degree 56
constexpr uint64_t kMask = (1ull << 56) - 1;

struct ByteTable {
    uint64_t t[256];
    ByteTable() : t() {
        for (unsigned b = 0; b < 256; ++b) {
            uint64_t r = static_cast<uint64_t>(b) << 48;
            for (int i = 0; i < 8; ++i) r = ((r >> 55) & 1u) != 0 ? ((r << 1) ^ kGenerator) & kMask : (r << 1) & kMask;
            t[b] = r;
        }
    }
};
const ByteTable kTable;

}  // namespace

void nand_calculate_ecc_BRCM_bch(const unsigned char* message, unsigned char* ecc) {
    uint64_t r = 0;
    for (std::size_t i = 0; i < kBch4MessageBytes; ++i)
        r = ((r << 8) & kMask) ^ kTable.t[((r >> 48) ^ message[i]) & 0xFFu];
    for (std::size_t b = 0; b < kBch4EccBytes; ++b) ecc[b] = static_cast<unsigned char>(r >> (48 - 8 * b));
}
