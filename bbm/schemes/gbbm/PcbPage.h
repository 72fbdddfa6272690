// The pages of the GBBM and XSR control blocks (PCB_PAGE): headers, block maps, partition
// and EPIA pages and the values of their spare areas. Every field is written a byte at a
// time, little-endian, into a buffer the caller filled first (0xFF, or 0x00 where a layout
// asks for it); the writers touch only the bytes their layout names.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace gbbm {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kQuarterBytes = 16;  // the spare bytes that go with one sector
constexpr uint32_t kMapEntriesPerSector = 127;
constexpr uint32_t kMaxPartitions = 31;

extern const char kUnlockedTag[8];  // "ULOCKPCH"
extern const char kLockedTag[8];    // "LOCKPCHD"
extern const char kXsrPartTag[8];   // "XSRPARTI"
extern const char kPartiTag[8];     // "PARTI" and three 0x00

// Header page: the 8-character tag, 16-bit 1, the low 16 bits of `block`, 8 bytes 0x00
// (the first 20 bytes; nothing else is written).
void PcbHeaderWrite(unsigned char* page, const char (&tag)[8], uint32_t block);

// One map entry: a bad block and the block that holds its data (both physical).
struct MapEntry {
    uint32_t bad;
    uint32_t replacement;
};

// The entries of a map: the listed bad blocks b with lo <= b < hi, in list order, with the
// replacement from the list's second word. Returns how many there are; at most `max` are
// stored in `out`.
uint32_t PcbMapSelect(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo, uint32_t hi,
                      MapEntry* out, uint32_t max);

// A map in `sectors` 512-byte sectors: each sector begins FE FC `third` 00 and holds up to
// 127 entries from its byte 4 (bad block and replacement - `rbaStart`, 16 bits each),
// sector 0 filled first. Returns the entries written (the rest do not fit).
uint32_t PcbMapWrite(unsigned char* page, uint32_t sectors, unsigned char third, const MapEntry* entries,
                     uint32_t n, uint32_t rbaStart);

// One partition entry as the partition page carries it.
struct PartEntry {
    uint32_t id;
    uint32_t attr;
    uint32_t start;
    uint32_t length;
};

// Partition page: tag, version word, the entry count, then `n` entries of 16 bytes (at most
// 31, which end at byte 511).
void PcbPartitionWrite(unsigned char* page, const char (&tag)[8], uint32_t version, uint32_t count,
                       const PartEntry* entries, uint32_t n);

// EPIA page: the two numbers, then the 504 bytes of `texts` (two texts of 252 bytes).
void PcbEpiaWrite(unsigned char* page, uint32_t id, uint32_t size, const unsigned char* texts);

// The spare of a 512-byte control page on an 8-bit device (also the first 16 spare bytes
// that a 16-bit 512-word page of some schemes takes): the ECC of the page's 512 main bytes
// first, then the kind's layout. Kind 0 names page R x P, kind 2 (D - 1) x P, kind 3
// R x P + 2; kind 1 is left alone; every other kind takes the locked-map layout.
void SetSpareAreaValues(const unsigned char* page, unsigned char* spare, unsigned char kind, uint32_t rbaStart,
                        uint32_t pagesPerBlock, uint32_t devBlocks);

// The spare of a 512-word page on a 16-bit device in the XSR and v2.2 schemes.
void PcbSpare16Write(unsigned char* spare);

// What a large control page (1024 or 2048 main words) carries after its marker bytes.
enum class LargeEcc {
    None,  // FF FF FF FF FF FE FF FF, nothing else
    Pia,   // and the 4-byte PIA code of the page's first sector, then FF FF FF FF
    Adi,   // and the 3-byte ADI code of the page's first sector, then FF FF FF FF (byte 15 kept)
};
void PcbSpareLargeWrite(const unsigned char* page, unsigned char* spare, LargeEcc ecc, uint32_t wordSize);

// One sector of a 2048-byte page and its spare quarter, from the first 512 and the first
// 16 spare bytes of their sources (either may be null: left as it is).
void PcbPackSector(unsigned char* page, uint32_t mainBytes, uint32_t sector, const unsigned char* srcSector,
                   const unsigned char* srcQuarter);

}  // namespace gbbm
