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

    static constexpr uint32_t kParts = 16;
    uint32_t Map(uint64_t logical) const { return logical < mapBlocks ? map[logical] : 0xFFFFFFFFu; }
    uint32_t Attr(uint32_t i) const { return i < kParts ? attr[i] : 0; }
    // The last code partition is listed in the space page's U-Image slot.
    bool LastIsUImage() const { return C > 0 && C <= kParts && (attr[C - 1] & 0x10u) != 0; }
};

// Bytes 0-30: "MTK_FOTA_SUPER_BLOCK_HEADER_V01", no terminating zero.
void MakeListHeaderPage(unsigned char* page);
// The partition list: ten 16-byte entries (block number at +8, tag at +12) and the count at
// 160-163; the range and count follow the format.
void MakeListPage(unsigned char* page, const FotaPartitions& p);
// Formats 2 and 1: the count at 4-7, 12-byte entries (first, last and reservation end), the
// U-Image slot at 128-143, zeros to byte 267 and the 32-bit sum at 268-271.
void MakeSpacePage(unsigned char* page, const FotaPartitions& p);

}  // namespace mtk
