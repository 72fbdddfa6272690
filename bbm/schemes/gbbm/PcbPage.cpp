#include "bbm/schemes/gbbm/PcbPage.h"

#include <cstring>

#include "ecc/NandEcc.h"
#include "ecc/XsrEcc.h"

namespace gbbm {

const char kUnlockedTag[8] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'};
const char kLockedTag[8] = {'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D'};
const char kXsrPartTag[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
const char kPartiTag[8] = {'P', 'A', 'R', 'T', 'I', 0, 0, 0};

namespace {

void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFFu);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFFu);
}
void Put24(unsigned char* p, uint32_t v) {
    Put16(p, v);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xFFu);
}
void Put32(unsigned char* p, uint32_t v) {
    Put24(p, v);
    p[3] = static_cast<unsigned char>((v >> 24) & 0xFFu);
}
void PutTag(unsigned char* p, const char (&tag)[8]) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(tag[i]);
}

}  // namespace

void PcbHeaderWrite(unsigned char* page, const char (&tag)[8], uint32_t block) {
    PutTag(page, tag);
    Put16(page + 8, 1);
    Put16(page + 10, block);
    for (int i = 12; i < 20; ++i) page[i] = 0x00;
}

uint32_t PcbMapSelect(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo, uint32_t hi,
                      MapEntry* out, uint32_t max) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < listed; ++i) {
        const uint32_t b = list[i].block;
        if (b < lo || b >= hi) continue;
        if (n < max) out[n] = MapEntry{b, list[i].second};
        ++n;
    }
    return n;
}

uint32_t PcbMapWrite(unsigned char* page, uint32_t sectors, unsigned char third, const MapEntry* entries,
                     uint32_t n, uint32_t rbaStart) {
    uint32_t written = 0;
    for (uint32_t s = 0; s < sectors; ++s) {
        unsigned char* sec = page + s * kSectorBytes;
        sec[0] = 0xFE;
        sec[1] = 0xFC;
        sec[2] = third;
        sec[3] = 0x00;
        for (uint32_t k = 0; k < kMapEntriesPerSector && written < n; ++k, ++written) {
            Put16(sec + 4 + 4 * k, entries[written].bad);
            Put16(sec + 6 + 4 * k, entries[written].replacement - rbaStart);
        }
    }
    return written;
}

void PcbPartitionWrite(unsigned char* page, const char (&tag)[8], uint32_t version, uint32_t count,
                       const PartEntry* entries, uint32_t n) {
    PutTag(page, tag);
    Put32(page + 8, version);
    Put32(page + 12, count);
    for (uint32_t i = 0; i < n && i < kMaxPartitions; ++i) {
        unsigned char* e = page + 16 + 16 * i;
        Put32(e, entries[i].id);
        Put32(e + 4, entries[i].attr);
        Put32(e + 8, entries[i].start);
        Put32(e + 12, entries[i].length);
    }
}

void PcbEpiaWrite(unsigned char* page, uint32_t id, uint32_t size, const unsigned char* texts) {
    Put32(page, id);
    Put32(page + 4, size);
    for (uint32_t i = 0; i < 504; ++i) page[8 + i] = texts[i];
}

void SetSpareAreaValues(const unsigned char* page, unsigned char* spare, unsigned char kind, uint32_t rbaStart,
                        uint32_t pagesPerBlock, uint32_t devBlocks) {
    EccGen3(page, false);
    if (kind == 1) return;
    if (kind == 0 || kind == 2 || kind == 3) {
        const uint32_t value = kind == 0   ? rbaStart * pagesPerBlock
                               : kind == 2 ? (devBlocks - 1) * pagesPerBlock
                                           : rbaStart * pagesPerBlock + 2;
        Put24(spare, value);
        spare[3] = 0xFE;
        spare[4] = 0xFF;
        spare[5] = 0xFF;
        spare[6] = ecc_gen[0];
        spare[7] = ecc_gen[1];
        spare[8] = ecc_gen[2];
        spare[9] = 0x00;
        spare[10] = 0x00;
        for (int i = 11; i < 16; ++i) spare[i] = 0xFF;
        return;
    }
    // The locked map names no page: its marker moves to byte 0 and its ECC three bytes up.
    spare[0] = 0xFE;
    spare[1] = 0xFF;
    spare[2] = 0xFF;
    spare[3] = ecc_gen[0];
    spare[4] = ecc_gen[1];
    spare[5] = ecc_gen[2];
    spare[6] = 0x00;
    spare[7] = 0x00;
    for (int i = 8; i < 13; ++i) spare[i] = 0xFF;
}

void PcbSpare16Write(unsigned char* spare) {
    for (int i = 0; i < 22; ++i) spare[i] = 0xFF;
    spare[5] = 0xFE;
    spare[21] = 0xFE;
}

void PcbSpareLargeWrite(const unsigned char* page, unsigned char* spare, LargeEcc ecc, uint32_t wordSize) {
    static const unsigned char kMarker[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kMarker, sizeof kMarker);
    switch (ecc) {
        case LargeEcc::None: return;
        case LargeEcc::Pia:
            PiaSectorEcc(page, spare + 8);
            for (int i = 12; i < 16; ++i) spare[i] = 0xFF;
            return;
        case LargeEcc::Adi:
            AdiSectorEcc(page, wordSize, spare + 8);
            for (int i = 11; i < 15; ++i) spare[i] = 0xFF;
            return;
    }
}

void PcbPackSector(unsigned char* page, uint32_t mainBytes, uint32_t sector, const unsigned char* srcSector,
                   const unsigned char* srcQuarter) {
    if (srcSector != nullptr) std::memmove(page + sector * kSectorBytes, srcSector, kSectorBytes);
    if (srcQuarter != nullptr) std::memmove(page + mainBytes + sector * kQuarterBytes, srcQuarter, kQuarterBytes);
}

}  // namespace gbbm
