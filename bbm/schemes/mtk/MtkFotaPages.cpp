#include "bbm/schemes/mtk/MtkFotaPages.h"

#include <cstring>

#include "os/ose.h"

#include "ecc/MtkEcc.h"

namespace mtk {

namespace {

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

void MakeListHeaderPage(unsigned char* page) { std::memcpy(page, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); }

void MakeListPage(unsigned char* page, const FotaPartitions& p) {
    const bool uimage = p.format == 1 && p.LastIsUImage() && !p.v306;
    const uint32_t first = p.format == 3 ? 1 : 2;
    uint32_t L = uimage ? p.C - 1 : p.C;
    int32_t N = static_cast<int32_t>(p.C) - (p.format == 3 ? 1 : uimage ? 3 : 2);
    const bool v306f1 = p.v306 && p.format == 1;
    if (v306f1) {
        L = p.LastIsBImage() ? p.C - 1 : p.C;
        N = static_cast<int32_t>(L) - 2 - (p.UBefore(L) ? 1 : 0);
    }
    for (uint32_t i = first; i < first + 10; ++i) {
        // V306: the U-Image's entry stays as the image has it.
        if (v306f1 && p.U >= 0 && i == static_cast<uint32_t>(p.U)) continue;
        unsigned char* e = page + 16 * (i - first);
        // In format 1 the first entry is the super block's own partition: always 0.
        const bool written = i < L && !(p.format == 1 && i == first);
        const uint32_t v = written ? p.Map(p.start[i]) : 0;
        Put32(e + 8, v);
        if ((p.Attr(i) & 0x01u) != 0)
            std::memcpy(e + 12, "ENFB", 4);
        else if ((p.Attr(i) & 0x02u) != 0)
            std::memcpy(e + 12, "RESB", 4);
        if (written && (p.Attr(i) & 0x08u) != 0) Put32(page + 8, v);
    }
    Put32(page + 160, static_cast<uint32_t>(N));
}

void MakeSpacePage(unsigned char* page, const FotaPartitions& p) {
    const bool uimage = p.format == 1 && p.LastIsUImage() && !p.v306;
    const uint32_t first = p.format == 2 ? 2 : 3;
    const uint32_t end = first + 14;
    uint32_t L = uimage ? p.C - 1 : p.C;
    int32_t N = static_cast<int32_t>(p.C) - (p.format == 2 ? 2 : uimage ? 4 : 3);
    if (p.v306 && p.format == 1) {
        L = p.LastIsBImage() ? p.C - 1 : p.C;
        N = static_cast<int32_t>(L) - 3 - (p.UBefore(L) ? 1 : 0);
    }
    Put32(page + 4, static_cast<uint32_t>(N));
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t k = i - first;
        unsigned char* e = page + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
        if (i >= L || i >= FotaPartitions::kParts || (p.v306 && p.U >= 0 && i == static_cast<uint32_t>(p.U))) {
            std::memset(e, 0, 12);
            continue;
        }
        const uint64_t s = p.start[i];
        const uint32_t last = p.Map(s + p.size[i] - 1);
        Put32(e, p.Map(s));
        Put32(e + 4, last);
        Put32(e + 8, p.maxBlocks[i] != 0 ? p.Map(s) + p.maxBlocks[i] - 1 : last);
    }
    // The slot is filled from the last code partition in both formats.
    std::memset(page + 128, 0xFF, 16);
    if (p.v306) {
        // V306: the U-Image before the limit in the first half, a B-Image in the second.
        if (p.UBefore(L)) {
            const uint64_t s = p.start[p.U];
            Put32(page + 128, p.Map(s));
            Put32(page + 132, p.Map(s + p.size[p.U] - 1));
        }
        if (p.LastIsBImage()) {
            const uint64_t s = p.start[p.C - 1];
            Put32(page + 136, p.Map(s));
            Put32(page + 140, p.Map(s + p.size[p.C - 1] - 1));
        }
    } else if (p.LastIsUImage()) {
        const uint64_t s = p.start[p.C - 1];
        Put32(page + 128, p.Map(s));
        Put32(page + 132, p.Map(s + p.size[p.C - 1] - 1));
    }
    std::memset(page + 192, 0, 268 - 192);
    Put32(page + 268, MtkWordSum32(page, 67));
}

void MakeExHeaderPage(unsigned char* hdr, const FotaPartitions& p, bool firstIsZero) {
    const uint64_t first = firstIsZero ? 0 : p.start[1];
    const uint64_t last = uint64_t(p.start[1]) + p.size[1] - 1;
    for (uint32_t k = 0; k < 10 && first + k <= last; ++k) Put32(hdr + 0x20 + 8 * k, p.Map(first + k));
    Put32(hdr + 0x6c, p.Map(last));
}

bool MakeMappingTablePage(unsigned char* page, uint32_t M, uint32_t pageNum, uint32_t T, uint32_t q,
                          const RemapRecord* records, uint32_t count, int dut, bool debug) {
    const uint64_t lo = uint64_t(pageNum) * M, hi = lo + M;
    bool any = false;
    auto put = [&](uint64_t at, uint32_t v) {
        for (uint64_t b = at; b < at + 2; ++b) {
            if (b < lo || b >= hi || b >= T) continue;
            page[b - lo] = static_cast<unsigned char>(v >> (8 * (b - at)));
            any = true;
        }
        if (debug && at + 1 >= lo && at < hi)
            dbgprintf("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", dut,
                      static_cast<int>(pageNum), static_cast<int>(at), (v >> 8) & 0xFFu, v & 0xFFu);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const RemapRecord& r = records[i];
        if (r.region != q) continue;
        put(2ull * r.t, r.row);
        if (T >= 16) put(uint64_t(T) - 16 + 2ull * r.g, r.nextRow);
    }
    return any;
}

}  // namespace mtk
