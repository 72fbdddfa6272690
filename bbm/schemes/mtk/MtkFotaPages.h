// The FOTA super-block pages with which the MTK loaders learn where each code partition lies
// on this particular device: list header page, list page and space page. Each is built in a
// copy of the image page; bytes a page does not name keep the image's. Values are
// little-endian; block numbers come from the DUT's map. The callers write the spare areas.
#pragma once

#include <cstdint>

namespace mtk {

struct FotaPartitions {
    int format = 0;  // the two low bits of "Feature set": 1, 2 or 3
    uint32_t C = 0;  // code partitions
    // 16 entries each
    const uint32_t* start = nullptr;
    const uint32_t* size = nullptr;
    const uint32_t* attr = nullptr;  // 0x01 ENFB / block lists, 0x02 RESB, 0x08, 0x10 U-Image
    const uint32_t* maxBlocks = nullptr;
    // logical block -> block number of the DUT
    const uint32_t* map = nullptr;
    uint32_t mapBlocks = 0;

    // The V306 rules: a B-Image (0x80) as the last code partition and a U-Image index U that
    // may stand before it.
    bool v306 = false;
    int32_t U = -1;

    static constexpr uint32_t kParts = 16;
    uint32_t Map(uint64_t logical) const { return logical < mapBlocks ? map[logical] : 0xFFFFFFFFu; }
    uint32_t Attr(uint32_t i) const { return i < kParts ? attr[i] : 0; }
    // The last code partition is listed in the space page's U-Image slot.
    bool LastIsUImage() const { return C > 0 && C <= kParts && (attr[C - 1] & 0x10u) != 0; }
    bool LastIsBImage() const { return C > 0 && C <= kParts && (attr[C - 1] & 0x80u) != 0; }
    // V306: the U-Image when it stands before the limit L.
    bool UBefore(uint32_t L) const { return U > 0 && static_cast<uint32_t>(U) < L; }
};

// Bytes 0-30: "MTK_FOTA_SUPER_BLOCK_HEADER_V01", no terminating zero.
void MakeListHeaderPage(unsigned char* page);
// The partition list: ten 16-byte entries (block number at +8, tag at +12) and the count at
// 160-163; the range and count follow the format.
void MakeListPage(unsigned char* page, const FotaPartitions& p);
// Formats 2 and 1: the count at 4-7, 12-byte entries (first, last and reservation end), the
// U-Image slot at 128-143, zeros to byte 267 and the 32-bit sum at 268-271.
void MakeSpacePage(unsigned char* page, const FotaPartitions& p);

// One replacement of a bad file-system data block (FMD 5.x): the region (counted over all
// file-system partitions), the data index t, the group g, and the row values the target's
// mapping table gets.
struct RemapRecord {
    uint8_t region;
    uint16_t t;
    uint8_t g;
    uint16_t nextRow;
    uint16_t row;
};

// The ex-header's block numbers for one DUT in the 128 bytes at `hdr`: map[first + k] at
// 0x20 + 8k (k = 0..9, while first + k <= last) and map[last] at 0x6c, first and last being
// the first and last block of partition 2 (first 0 when `firstIsZero`).
void MakeExHeaderPage(unsigned char* hdr, const FotaPartitions& p, bool firstIsZero);

// Page `pageNum` of region q's mapping table (the first T bytes of its remap block's main
// areas, M bytes a page): for each record of region q, the row value at table byte 2t and
// the next-row value at T - 16 + 2g (its group entry). Each byte goes to the page that holds
// it, so a group entry across a page end is written half in each page. Returns whether the
// page holds any of them.
bool MakeMappingTablePage(unsigned char* page, uint32_t M, uint32_t pageNum, uint32_t T, uint32_t q,
                          const RemapRecord* records, uint32_t count, int dut, bool debug);

}  // namespace mtk
