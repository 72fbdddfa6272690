#include "bbm/schemes/filesystem/DbbmSpare.h"

#include "ecc/NandEcc.h"

namespace dbbm {

bool WriteSignature(unsigned char* spare, uint32_t mainBytes, bool fillFF) {
    static const unsigned char kSig[4] = {0x42, 0x64, 0xD9, 0x12};
    uint32_t sig, status, ff;
    if (mainBytes == 512) {
        sig = 0, status = 4, ff = 5;
    } else if (mainBytes == 2048) {
        sig = 2, status = 1, ff = 0;
    } else {
        return false;
    }
    for (int i = 0; i < 4; ++i) spare[sig + i] = kSig[i];
    spare[status] = 0x0F;
    if (fillFF) spare[ff] = 0xFF;
    return true;
}

void WriteSectorCodes(unsigned char* page, uint32_t mainBytes, uint32_t spareBytes, uint32_t offset) {
    unsigned char* spare = page + mainBytes;
    for (uint32_t s = 0; s < mainBytes / 512; ++s) {
        const uint32_t e = ~NANDCalcSwEcc(page + 512 * s, 512);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint64_t at = static_cast<uint64_t>(offset) + 3 * s + k;
            if (at < spareBytes) spare[at] = static_cast<unsigned char>(e >> (8 * k));
        }
    }
}

}  // namespace dbbm
