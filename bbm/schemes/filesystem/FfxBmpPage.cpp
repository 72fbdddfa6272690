#include "bbm/schemes/filesystem/FfxBmpPage.h"

#include <cstring>
#include <utility>

#include "ecc/DatalightEcc.h"

namespace ffx {

namespace {

void Put16(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

}  // namespace

uint32_t BlockSizeCode(uint32_t blockBytes) {
    for (uint32_t code = 15; code <= 21; ++code)
        if (blockBytes == (1u << code)) return code;
    return blockBytes;
}

void WriteBmpPage(unsigned char* page, uint32_t mainBytes, uint32_t spareBytes, uint32_t wordSize,
                  const BmpFields& f, const uint32_t* map) {
    static const unsigned char kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memset(page, 0xFF, mainBytes + spareBytes);
    if (mainBytes < 32) return;
    uint32_t usable = f.usable;
    InsertParityBit(usable, 1, 31);
    uint32_t size = BlockSizeCode(f.blockBytes);
    InsertParityBit(size, 1, 15);
    uint16_t reserve = static_cast<uint16_t>(f.reserve);
    InsertParityBit(reserve, 1, 15);
    std::memcpy(page, kSignature, 8);
    Put32(page + 8, usable);
    Put16(page + 12, size);
    Put16(page + 14, f.copy == 0 ? 0x0000 : 0xFFFF);
    Put32(page + 16, usable);
    Put16(page + 20, size);
    Put16(page + 22, mainBytes <= 512 ? 512 : 2048);
    Put16(page + 26, reserve);
    Put16(page + 28, reserve);
    for (uint32_t k = 0; k < MapEntries(mainBytes); ++k) Put32(page + 32 + 4 * k, map[k]);
    if (wordSize == 2)
        for (uint32_t i = 0; i + 1 < mainBytes + spareBytes; i += 2) std::swap(page[i], page[i + 1]);
}

}  // namespace ffx
