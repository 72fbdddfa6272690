// Whole jobs of the MTK WCT/SE2/CS5 scheme on four sockets with their own bad blocks: the
// FMD 4.x formats 3 and 2 and the FMD 5.x format 1, every page of the touched blocks against
// the page the layout's rules give, and the super-block, block-list, ex-header and
// mapping-table pages read back as the target's loader reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../JobTestUtil.h"
#include "MtkRule.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using mtktest::Ecc256;
using mtktest::Ecc8;
using mtktest::EccVal;
using mtktest::KthGood;
using mtktest::Le16;
using mtktest::Le32;
using mtktest::Put16;
using mtktest::Put32;
using mtktest::SpareSum;

// Marks a logical block that got no physical one, and a region whose search for a remap block came
// up empty. Written into a page it reads as four FF bytes, just like erased flash.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMain = 2048;

// Start and size count logical blocks, and a nonzero maxb is the room kept for the partition,
// counted from its first mapped block. Attribute bits the rules below act on: 0x01 block list and
// ENFB tag, 0x02 RESB tag, 0x08 start repeated in the first list entry, 0x20 block list from page
// 1, 0x40 rotated with a block list (scheme 185), 0x80 B-Image when on the last code partition.
struct WPart {
    uint32_t start, size, attr, maxb;
};
// A region takes L + 1 + D image blocks: L leading blocks that are not programmed, one
// mapping-table block and D data blocks. The table is read as rows of G entries, one per group;
// the first D entries are the data blocks' own and the reserves start at entry rvd. T is the
// mapping table's size in bytes, and its last 16 bytes hold the next free row of each group.
struct WRegion {  // FMD 5.x
    uint32_t L, G, D, rvd, T;
    std::vector<uint32_t> table;  // block x 256 + group
};
struct Wct {
    int F = 3;
    uint32_t ecc = 1;
    std::vector<WPart> parts;
    uint32_t C = 0;
    // FMD 4.x
    uint32_t fsL = 20, fsP = 30, fsBlocks = 4;
    std::vector<uint32_t> table = {0, 1, 2, 3};
    // FMD 5.x
    std::vector<WRegion> regions;
    // 0x7F0 is 2032, so the 128-byte ex-header has 16 bytes at the end of page 0 and 112 at the
    // start of page 1. Both halves of the page split are exercised.
    uint32_t exBlock = 4, exAddr = 0x7F0;
    uint32_t imageBlocks = 32;
    bool v306 = false;  // scheme 185's rules
    // Index of the U-Image partition in parts, or -1 for none. Comparisons cast the partition
    // index to int so that -1 matches nothing.
    int U = -1;
    bool fmd5() const { return F == 1; }
    bool BImage() const { return (parts[C - 1].attr & 0x80) != 0; }
    // The 4.x offset is page 1 of image block 25; page 0 of that block is the pattern page that
    // ExpectedPage takes for the remap block.
    uint32_t MapOffset() const {  // FMD 4.x: image offset; FMD 5.x: main-area offset
        return fmd5() ? 19 * kPages * kMain : (25 * kPages + 1) * kPageBytes;
    }
};

// Format 3: boot 2-4, the list partition at 5, partition 3 with block lists, partition 4.
Wct Format3() {
    Wct w;
    w.F = 3;
    w.parts = {{2, 3, 0, 0}, {5, 2, 0x08, 0}, {7, 3, 0x01, 0}, {10, 2, 0x02, 0}};
    w.C = 4;
    return w;
}
// Format 2: the super block at 5, partition 3 reserving 5 blocks (RESB), partition 4 after
// a gap with block lists.
Wct Format2() {
    Wct w = Format3();
    w.F = 2;
    w.ecc = 2;
    // With no bad blocks partition 3 sits on 5-7 and keeps 5-9, so partition 4 starts at 10
    // although 8 and 9 stay erased.
    w.parts = {{2, 3, 0, 0}, {5, 2, 0, 0}, {7, 3, 0x02, 5}, {12, 2, 0x01, 0}};
    return w;
}
// Format 1 with FMD 5.x: boot 2-3, partition 2 at 4-5 (the ex-header's), the super block
// at 6, partition 4 at 7-8, partition 5 with block lists from page 1, two regions of 4 data
// blocks from block 20, the second with an odd mapping-table size.
Wct Format1(uint32_t ecc) {
    Wct w;
    w.F = 1;
    w.ecc = ecc;
    // The last entry is the file-system area: C = 5 leaves it out of the code partitions, but its
    // start still tells ExpectedPage where the code ends.
    w.parts = {{2, 2, 0, 0}, {4, 2, 0, 0}, {6, 1, 0, 0}, {7, 2, 0, 0}, {9, 3, 0x21, 0}, {20, 12, 0x04, 0}};
    w.C = 5;
    for (uint32_t q = 0; q < 2; ++q) {
        WRegion r{1, 2, 4, 4, q == 0 ? 2100u : 2063u, {}};
        const uint32_t b = 40 + 10 * q;
        // Even entries are group 0, odd ones group 1. In region 0, entries 0-3 are data blocks
        // 40-43 and entries 4-7 the reserves 44-47, so each group has two reserves.
        for (uint32_t i = 0; i < 8; ++i) r.table.push_back((b + i) * 256 + i % 2);
        w.regions.push_back(r);
    }
    w.imageBlocks = 32;
    return w;
}

// Scheme 185: a U-Image at index 3, a rotated partition 5 with block lists, a B-Image last.
Wct Format1V306() {
    Wct w = Format1(1);
    w.v306 = true;
    w.parts = {{2, 2, 0, 0}, {4, 2, 0, 0}, {6, 1, 0, 0}, {7, 2, 0x10, 0}, {9, 3, 0x40, 0}, {12, 2, 0x80, 0}, {20, 12, 0x04, 0}};
    w.C = 6;
    w.U = 3;
    return w;
}

// Sets up the job's values and writes the tables the scheme reads into the image, at the same
// places where Expected and ExpectedPage look for them. A change to a position here has to be made
// there too.
host::JobSpec MakeWctJob(const Wct& w, const Fpga& f) {
    host::JobSpec j = BaseJob(w.v306 ? 185 : 178, w.imageBlocks, f);
    j.values["FMD Version"] = w.fmd5() ? 0x500 : 0x400;
    j.values["ECC Version"] = w.ecc;
    j.values["Feature set"] = static_cast<unsigned long>(w.F);
    j.values["Map Table Offset"] = w.MapOffset();
    // In FMD 5.x the count includes the file-system partition behind the C code partitions.
    j.values["Max Partitions"] = w.fmd5() ? w.parts.size() : w.C;
    for (std::size_t i = 0; i < w.parts.size(); ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        j.values[n + "Start"] = w.parts[i].start;
        j.values[n + "Size"] = w.parts[i].size;
        j.values[n + "Attribute"] = w.parts[i].attr;
        j.values[n + "Max Blks"] = w.parts[i].maxb;
    }
    uint8_t* img = j.image.data();
    if (!w.fmd5()) {
        j.values["FielSystem Start Block"] = w.fsL;
        j.values["FielSystem Start Physical Block"] = w.fsP;
        j.values["FileSystem Physical number of Blocks"] = 256;
        Put32(img + w.MapOffset(), w.fsBlocks);
        for (uint32_t i = 0; i < w.table.size(); ++i) Put32(img + w.MapOffset() + 4 + 4 * i, w.table[i]);
    } else {
        // Two block numbers in one value: the low half is the first ex-header block, the high half
        // the next one. ExpectedPage wants the same header in both.
        j.values["Ex-Header Block"] = w.exBlock | (w.exBlock + 1) << 16;
        j.values["Ex-Header Addr"] = w.exAddr;
        // Because the table is the identity, Expected can use one running number as both table
        // index and physical block. It covers blocks 0-99; a layout reaching further would need
        // more entries.
        for (uint32_t i = 0; i < 100; ++i) Put32(img + 19 * kBlockBytes + 4 + 4 * i, i);  // entry i: block i
        uint32_t u = 0;
        for (const WRegion& r : w.regions) {
            uint8_t* h = img + static_cast<std::size_t>(20 + u) * kBlockBytes;
            const uint32_t words[8] = {r.L, r.G, static_cast<uint32_t>(r.table.size()), r.D, 0, r.rvd, 77, r.T};
            for (int k = 0; k < 8; ++k) Put32(h + 4 * k, words[k]);
            for (uint32_t k = 0; k < r.table.size(); ++k) Put32(h + 48 + 4 * k, r.table[k]);
            // Both regions take 1 + 1 + 4 = 6 blocks, so they fill image blocks 20-25 and 26-31,
            // up to the end of the 32-block image.
            u += r.L + 1 + r.D;
        }
    }
    j.lastBlock = w.imageBlocks - 1;
    return j;
}

// ---- the layout's rules

struct Layout {
    // The two differ in meaning, not in value here: reads of the device go through map, while FMD
    // 5.x pages carry index. Partition 1 is placed without the table, so its index entries stay
    // kNone.
    std::vector<uint32_t> map, index;  // logical -> physical, logical -> code block table index
    std::vector<std::vector<uint8_t>> tables;  // per region: the mapping table's bytes as patched
    std::vector<uint32_t> remap;               // per region: its remap block
    // Set when a region finds no remap block; the socket is then expected to fail and its pages
    // are not compared.
    bool fails = false;
};

// Works out, from the bad blocks alone, where each logical block must land on one socket and how
// the FMD 5.x mapping tables must be patched. It does not look at the device, so it serves as the
// independent side of the comparison.
Layout Expected(const Wct& w, const std::set<uint32_t>& bad, const std::vector<uint8_t>& image) {
    Layout l;
    l.map.assign(4096, kNone);
    l.index.assign(4096, kNone);
    const uint32_t s = w.parts[0].start;
    if (!w.fmd5()) {
        uint32_t P = w.C;
        for (uint32_t i = 2; i < w.C && w.F == 2; ++i)
            if (w.parts[i].maxb != 0) {
                P = i;
                break;
            }
        // Blocks below the limit are placed by plain skipping, gaps between partitions included.
        // Format 3 goes this way up to the file system; format 2 stops at the first partition with
        // reserved room, from which on each partition has its own base.
        const uint32_t limit = w.F == 3 || P == w.C ? w.fsL : w.parts[P].start;
        for (uint32_t b = s; b < limit; ++b) l.map[b] = KthGood(bad, 0, b - s);
        for (uint32_t i = P; i < w.C; ++i) {
            const WPart& q = w.parts[i - 1];
            // After a partition with reserved room the base is its first block plus maxb, however
            // many blocks it really used; otherwise it is the block after its last one. Format 2
            // without bad blocks: logical 7 is on 5, so logical 12 starts at 5 + 5 = 10.
            const uint32_t base = q.maxb != 0 ? l.map[q.start] + q.maxb : l.map[q.start + q.size - 1] + 1;
            for (uint32_t k = 0; k < w.parts[i].size; ++k) l.map[w.parts[i].start + k] = KthGood(bad, base, k);
        }
        int badIn = 0;
        for (uint32_t b : bad) badIn += b >= w.fsP && b < w.fsP + 256;
        (void)badIn;
        uint32_t k = 0;
        // The pre-increment leaves good block 0 of the area to the remap block, which is the
        // logical block after the data. Without bad blocks logical 20-23 go to 31-34 and logical
        // 24 to 30.
        for (uint32_t j = 0; j < w.fsBlocks; ++j) l.map[w.fsL + j] = KthGood(bad, w.fsP, ++k);
        l.map[w.fsL + w.fsBlocks] = KthGood(bad, w.fsP, 0);
        return l;
    }
    // FMD 5.x: partition 1 by skip, then the code block table (entry i = block i here).
    for (uint32_t k = 0; k < w.parts[0].size; ++k) l.map[s + k] = KthGood(bad, 0, k);
    // x runs on across the partitions. For Format1 without bad blocks: partition 1 on 0-1, then
    // 2-3, the super block on 4, five positions left out, then 10-11 and 12-14.
    uint32_t x = l.map[s + w.parts[0].size - 1] + 1;
    for (uint32_t i = 1; i < w.C; ++i) {
        const WPart& q = w.parts[i - 1];
        // The test for i >= 2 is needed because partition 1 has no index entries to count from.
        if (i >= 2 && q.maxb != 0) x = l.index[q.start] + q.maxb;
        // True once the super block's partition has been placed, since it ends where parts[3]
        // starts. The gap is five positions, bad ones included, not five good blocks.
        if (q.start + q.size == w.parts[3].start) x += 5;
        for (uint32_t k = 0; k < w.parts[i].size; ++k) {
            while (bad.count(x) != 0) ++x;
            l.map[w.parts[i].start + k] = x;
            l.index[w.parts[i].start + k] = x;
            ++x;
        }
        // A rotated partition of blocks p0 .. p(n-1): its first block on p(n-1), block k on p(k-1).
        const WPart& c = w.parts[i];
        if (w.v306 && (c.attr & 0x40) && c.size >= 2) {
            for (auto* m : {&l.map, &l.index}) {
                // The copy keeps the old order while the entries are overwritten. Blocks 12, 13,
                // 14 for logical 9, 10, 11 become 14, 12, 13; x is not touched, so the next
                // partition still starts at 15.
                std::vector<uint32_t> run(m->begin() + c.start, m->begin() + c.start + c.size);
                (*m)[c.start] = run.back();
                for (uint32_t k = 1; k < c.size; ++k) (*m)[c.start + k] = run[k - 1];
            }
        }
    }
    uint32_t u = 0;
    for (const WRegion& r : w.regions) {
        const uint32_t base = 20 + u + r.L;
        // Next reserve entry to try for each group. It only moves forward, so no reserve is handed
        // out twice.
        std::vector<uint32_t> R(r.G, r.rvd);
        std::vector<uint8_t> t(image.begin() + static_cast<std::ptrdiff_t>(base) * kBlockBytes,
                               image.begin() + static_cast<std::ptrdiff_t>(base) * kBlockBytes + 2 * kPageBytes);
        // Table offsets count main-area bytes only, while t holds whole pages with their spare
        // areas. Byte 2048 is therefore the first byte of the second page.
        auto tableByte = [&](uint32_t b) -> uint8_t& { return t[(b / kMain) * kPageBytes + b % kMain]; };
        for (uint32_t d = 0; d < r.D; ++d) {
            uint32_t blk = r.table[d] >> 8;
            const uint32_t g = r.table[d] & 0xFF;
            // Loops because a reserve can be bad as well. With 40 bad, entry 4 gives block 44, row
            // 4 / 2 = 2 and next row 3; if 44 is bad too, entry 6 gives block 46 and row 3, and
            // these overwrite the earlier values.
            while (bad.count(blk) != 0) {
                while ((r.table[R[g]] & 0xFF) != g) ++R[g];
                blk = r.table[R[g]] >> 8;
                const uint32_t row = R[g] / r.G;
                tableByte(2 * d) = static_cast<uint8_t>(row);
                tableByte(2 * d + 1) = static_cast<uint8_t>(row >> 8);
                tableByte(r.T - 16 + 2 * g) = static_cast<uint8_t>(row + 1);
                // With 16 bytes at the table's end, the bound holds for groups 0-7.
                if (r.T - 15 + 2 * g < r.T) tableByte(r.T - 15 + 2 * g) = static_cast<uint8_t>((row + 1) >> 8);
                ++R[g];
            }
            l.map[base + 1 + d] = blk;
        }
        uint32_t pick = kNone;
        // The remap block is the last good group 0 entry, searched downwards and stopping at R[0]
        // + 1. With no replacements that is entry 6, block 46 in region 0. Once group 0 has used
        // entry 6, R[0] is 7, the loop body does not run and the region has no remap block.
        for (uint32_t i = static_cast<uint32_t>(r.table.size()); i-- > R[0] + 1;)
            if ((r.table[i] & 0xFF) == 0 && bad.count(r.table[i] >> 8) == 0) {
                pick = r.table[i] >> 8;
                break;
            }
        if (pick == kNone) l.fails = true;
        l.map[base] = pick;
        l.remap.push_back(pick);
        l.tables.push_back(t);
        u += r.L + 1 + r.D;
    }
    return l;
}

// The logical blocks the scheme programs.
std::vector<uint32_t> Programmed(const Wct& w) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < w.C; ++i)
        for (uint32_t b = w.parts[i].start; b < w.parts[i].start + w.parts[i].size; ++b) v.push_back(b);
    if (!w.fmd5()) {
        // The bound is inclusive: the block after the file system's data is the remap block.
        for (uint32_t b = w.fsL; b <= w.fsL + w.fsBlocks; ++b) v.push_back(b);
        return v;
    }
    uint32_t u = 0;
    for (const WRegion& r : w.regions) {
        for (uint32_t b = 20 + u + r.L; b < 20 + u + r.L + 1 + r.D; ++b) v.push_back(b);
        u += r.L + 1 + r.D;
    }
    return v;
}

// The ex-header of a socket (format 1): the image's 128 bytes with partition 2's blocks.
std::vector<uint8_t> ExHeader(const Wct& w, const std::vector<uint8_t>& image, const Layout& l) {
    std::vector<uint8_t> h(128);
    const std::size_t at = static_cast<std::size_t>(w.exBlock) * kBlockBytes;
    for (uint32_t i = 0; i < 128; ++i) {
        // x is a main-area offset, so the read steps over page 0's spare area when it passes 2048.
        const uint32_t x = w.exAddr + i;
        h[i] = image[at + (x / kMain) * kPageBytes + x % kMain];
    }
    const uint32_t first = w.parts[1].start, last = first + w.parts[1].size - 1;
    // At most ten blocks fit, eight bytes apart, but the last block is also stored at 0x6c.
    // Partition 2 on blocks 2 and 3 gives 2 at 0x20, 3 at 0x28 and 3 at 0x6c.
    for (uint32_t k = 0; k < 10 && first + k <= last; ++k) Put32(&h[0x20 + 8 * k], l.index[first + k]);
    Put32(&h[0x6c], l.index[last]);
    return h;
}

// Recomputes the spare bytes that depend on the page's data, so it has to run after the last
// change to the main area. The remaining spare bytes keep the image's content. The value argument
// is used only for FMD 4.x file-system pages with an ECC version other than 2.
void Spare(const Wct& w, uint8_t* page, bool fs, uint32_t value) {
    uint8_t* sp = page + kMain;
    if (w.ecc == 2) {
        for (int s = 0; s < 4; ++s) {
            auto a = Ecc256(page + 512 * s), b = Ecc256(page + 512 * s + 256);
            std::copy(a.begin(), a.end(), sp + 16 * s + 8);
            std::copy(b.begin(), b.end(), sp + 16 * s + 11);
            if (fs) {
                auto c = Ecc8(sp + 16 * s);
                std::copy(c.begin(), c.end(), sp + 16 * s + 14);
            }
        }
        return;
    }
    for (int s = 0; s < 4; ++s) {
        auto e = EccVal(page + 512 * s);
        // File-system pages keep each sector's code in that sector's own 16 spare bytes; code
        // pages pack the four codes together from spare byte 44.
        std::copy(e.begin(), e.end(), sp + (fs ? 16 * s + 8 : 44 + 4 * s));
    }
    if (fs && !w.fmd5()) Put32(sp + 4, value);
    // Taken last, once the sector codes are in the spare area.
    if (!fs) Put16(sp + 62, SpareSum(sp));
}

// The super-block list and space pages by the format tables.
void ListPage(const Wct& w, uint8_t* page, const std::vector<uint32_t>& map) {
    const uint32_t first = w.F == 3 ? 1 : 2;
    const bool v1 = w.v306 && w.F == 1;
    const uint32_t L = v1 && w.BImage() ? w.C - 1 : w.C;
    for (uint32_t i = first; i < first + 10; ++i) {
        if (v1 && static_cast<int>(i) == w.U) continue;  // the U-Image's entry as the image has it
        uint8_t* e = page + 16 * (i - first);
        const uint32_t attr = i < w.parts.size() ? w.parts[i].attr : 0;
        // In format 1 the first entry belongs to the super block itself and gets 0. Entries past
        // the last listed partition are also set to 0 rather than left as the image has them.
        const bool written = i < L && !(w.F == 1 && i == first);
        Put32(e + 8, written ? map[w.parts[i].start] : 0);
        if (attr & 1) std::memcpy(e + 12, "ENFB", 4);
        else if (attr & 2) std::memcpy(e + 12, "RESB", 4);
        // This goes to the first entry's block field whatever i is. In Format3 the flagged
        // partition is the first entry, so the same value is written twice.
        if (written && (attr & 8)) Put32(page + 8, map[w.parts[i].start]);
    }
    // Format1V306 has C = 6; without the B-Image L is 5, and taking off 2 and the U-Image leaves
    // 2. Format1 gives 5 - 2 = 3.
    Put32(page + 160, v1 ? L - 2 - (w.U > 0 && static_cast<uint32_t>(w.U) < L ? 1 : 0) : w.C - (w.F == 3 ? 1 : 2));
}
void SpacePage(const Wct& w, uint8_t* page, const std::vector<uint32_t>& map) {
    const uint32_t first = w.F == 2 ? 2 : 3;
    const bool v1 = w.v306 && w.F == 1;
    const uint32_t L = v1 && w.BImage() ? w.C - 1 : w.C;
    const bool uBefore = w.U > 0 && static_cast<uint32_t>(w.U) < L;
    Put32(page + 4, v1 ? L - 3 - (uBefore ? 1 : 0) : w.C - first);
    for (uint32_t i = first; i < first + 14; ++i) {
        const uint32_t k = i - first;
        // Fourteen entries of 12 bytes in two runs: ten at bytes 8-127 and four at 144-191. Bytes
        // 128-143 between them are for the U-Image and B-Image ranges.
        uint8_t* e = page + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
        std::fill(e, e + 12, 0);
        if (i >= L || (w.v306 && static_cast<int>(i) == w.U)) continue;
        const WPart& q = w.parts[i];
        Put32(e, map[q.start]);
        Put32(e + 4, map[q.start + q.size - 1]);
        // The third word is the end of the reserved room. Format 2's partition 3 without bad
        // blocks gives 5, 7 and 5 + 5 - 1 = 9.
        Put32(e + 8, q.maxb ? map[q.start] + q.maxb - 1 : map[q.start + q.size - 1]);
    }
    std::fill(page + 128, page + 144, 0xFF);
    if (w.v306 && uBefore) {
        Put32(page + 128, map[w.parts[w.U].start]);
        Put32(page + 132, map[w.parts[w.U].start + w.parts[w.U].size - 1]);
    }
    if (w.v306 && w.BImage()) {
        Put32(page + 136, map[w.parts[w.C - 1].start]);
        Put32(page + 140, map[w.parts[w.C - 1].start + w.parts[w.C - 1].size - 1]);
    }
    std::fill(page + 192, page + 268, 0);
    uint32_t sum = 0;
    // The sum covers the 67 words in front of it, bytes 0-267, and wraps at 32 bits. Each of those
    // words must be final by now.
    for (int i = 0; i < 67; ++i) sum += Le32(page + 4 * i);
    Put32(page + 268, sum);
}

// Starts from the image's page and applies the change that belongs to this block and page, if
// there is one. Pages without a change are expected exactly as in the image, spare area included.
std::vector<uint8_t> ExpectedPage(const Wct& w, const std::vector<uint8_t>& image, const Layout& l,
                                  const std::set<uint32_t>& bad, uint32_t b, uint32_t p) {
    const uint8_t* src = &image[(static_cast<std::size_t>(b) * kPages + p) * kPageBytes];
    std::vector<uint8_t> page(src, src + kPageBytes);
    const std::vector<uint32_t>& lmap = w.fmd5() ? l.index : l.map;
    const uint32_t sb = w.F == 1 ? w.parts[2].start : w.parts[1].start;
    const uint32_t fsStart = w.fmd5() ? w.parts[w.C].start : w.fsL;
    if (b == w.parts[0].start && p == 0) {
        uint32_t x = 0;
        if (w.F == 1) {
            const std::vector<uint8_t> h = ExHeader(w, image, l);
            // The ex-header's 32 words are folded into one, which goes into all eight 64-byte
            // pieces of the boot page. For formats 2 and 3 x stays 0 and the word keeps its image
            // value.
            for (int i = 0; i < 32; ++i) x ^= Le32(&h[4 * i]);
        }
        for (uint32_t c = 0; c < 8; ++c) {
            uint8_t* ch = &page[64 * c];
            Put32(ch + 24, Le32(ch + 24) ^ x);
            for (uint32_t k = 1; k <= 6; ++k) {
                const uint32_t lb = w.parts[0].start + k;
                // Lists the physical blocks of partition 1 after its first, padded with 0 to six.
                // Format 3 without bad blocks gives 1, 2, 0, 0, 0, 0. These are physical numbers
                // even in FMD 5.x.
                Put16(ch + 50 + 2 * (k - 1), lb < w.parts[1].start ? l.map[lb] : 0);
            }
        }
        Spare(w, page.data(), false, 0);
        return page;
    }
    if (b < fsStart) {
        if (w.F == 1 && (b == w.exBlock || b == w.exBlock + 1)) {
            const std::vector<uint8_t> h = ExHeader(w, image, l);
            const uint32_t p0 = w.exAddr / kMain, off = w.exAddr % kMain, first = std::min(128u, kMain - off);
            if (p == p0) std::copy(h.begin(), h.begin() + first, page.begin() + off);
            else if (p == p0 + 1 && first < 128) std::copy(h.begin() + first, h.end(), page.begin());
            else return page;
            Spare(w, page.data(), false, 0);
            return page;
        }
        if (b == sb && ((w.F == 3 && p == kPages - 1) || (w.F != 3 && p <= 2))) {
            if (w.F != 3 && p == 0) {
                // Copies 31 characters without the terminating zero and leaves the spare area as
                // the image has it, unlike the two pages after it.
                std::memcpy(page.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
                return page;
            }
            if (w.F != 3 && p == 1)
                SpacePage(w, page.data(), lmap);
            else
                ListPage(w, page.data(), lmap);
            Spare(w, page.data(), false, 0);
            return page;
        }
        for (uint32_t q = w.F == 3 ? 2 : w.F == 2 ? 3 : 4; q < w.C; ++q) {
            if (w.parts[q].start != b || !(w.parts[q].attr & (w.v306 && w.F == 1 ? 0x41 : 0x01))) continue;
            const bool fromOne = w.F == 1 && (w.parts[q].attr & 0x20);
            if (fromOne && p == 0) break;
            // A page holds 512 entries, and lo is the index of its first one. With the list
            // starting at page 1, page 1 begins at entry 0.
            const uint32_t lo = (fromOne ? p - 1 : p) * (kMain / 4), S = w.parts[q].size;
            if (lo > S) break;
            // There are as many entries as blocks, but they start at the second block, so the last
            // one names the block after the partition. In Format1, partition 5 lists logical 10,
            // 11 and 12; 12 belongs to no partition and comes out as FFFFFFFF.
            for (uint32_t i = 0; i < std::min(kMain / 4, S - lo); ++i) Put32(&page[4 * i], lmap[b + 1 + lo + i]);
            Spare(w, page.data(), false, 0);
            break;
        }
        return page;
    }
    if (!w.fmd5()) {
        if (b == w.fsL + w.fsBlocks && p == 0) {
            const uint8_t* pat = &image[w.MapOffset() - kPageBytes];
            page.assign(pat, pat + kPageBytes);
            uint32_t n = 0;
            // Counts bad blocks within the 256 physical blocks of the file-system area only. With
            // 30 and 31 bad the page and its spare value carry 2 + 12 = 14.
            for (uint32_t x : bad) n += x >= w.fsP && x < w.fsP + 256;
            Put32(&page[0x40], n + 12);
            Put32(&page[0x140], n + 12);
            Spare(w, page.data(), true, n + 12);
        }
        return page;
    }
    uint32_t u = 0;
    for (std::size_t q = 0; q < w.regions.size(); ++q) {
        const WRegion& r = w.regions[q];
        // Both table sizes, 2100 and 2063, need two pages. Their spare codes are recomputed even
        // when no data block was replaced.
        if (b == 20 + u + r.L && p * kMain < r.T) {
            page.assign(l.tables[q].begin() + p * kPageBytes, l.tables[q].begin() + (p + 1) * kPageBytes);
            Spare(w, page.data(), true, 0);
        }
        u += r.L + 1 + r.D;
    }
    return page;
}

// Page 5 serves as the block's fingerprint: none of the layout's rewritten pages is a page 5, so
// it still equals the image. The range check also turns away kNone.
bool Holds(board::NandDevice& dev, const std::vector<uint8_t>& image, uint32_t phys, uint32_t logical) {
    if (phys >= board::kNandBlocks) return false;
    board::NandPage got = dev.PageGet(phys, 5);
    return std::equal(got.begin(), got.end(), &image[(static_cast<std::size_t>(logical) * kPages + 5) * kPageBytes]);
}

// The loader's reading: the super block's entries, the block lists and, in FMD 5.x, the
// replacements of each region's data blocks from its mapping table.
void ReadAsLoader(board::NandDevice& dev, const Wct& w, const std::vector<uint8_t>& image, const Layout& l) {
    // FMD 5.x pages carry code block table indexes; the table here lists block i at entry i.
    const uint32_t sb = l.map[w.F == 1 ? w.parts[2].start : w.parts[1].start];
    board::NandPage list = dev.PageGet(sb, w.F == 3 ? kPages - 1 : 2);
    const uint32_t first = w.F == 3 ? 1 : 2;
    const uint32_t L = w.v306 && w.BImage() ? w.C - 1 : w.C;
    for (uint32_t i = first; i < L && i < first + 10; ++i) {
        // Skips the entries that name no block of their own here: the super block's zero in format
        // 1, and the U-Image's, which the image supplies.
        if ((w.F == 1 && i == first) || static_cast<int>(i) == w.U) continue;
        EXPECT_TRUE(Holds(dev, image, Le32(&list[16 * (i - first) + 8]), w.parts[i].start)) << "list entry " << i;
    }
    if (w.F != 3) {
        board::NandPage space = dev.PageGet(sb, 1);
        for (uint32_t i = w.F == 2 ? 2 : 3; i < L; ++i) {
            if (static_cast<int>(i) == w.U) continue;
            const uint8_t* e = &space[8 + 12 * (i - (w.F == 2 ? 2 : 3))];
            EXPECT_TRUE(Holds(dev, image, Le32(e), w.parts[i].start)) << "space entry " << i;
            EXPECT_TRUE(Holds(dev, image, Le32(e + 4), w.parts[i].start + w.parts[i].size - 1)) << "space entry " << i;
        }
    }
    if (!w.fmd5()) return;
    uint32_t u = 0;
    for (std::size_t q = 0; q < w.regions.size(); ++q) {
        const WRegion& r = w.regions[q];
        const uint32_t base = 20 + u + r.L;
        std::vector<uint8_t> t;
        // Joins the main areas of the table's pages, so that an entry crossing a page end can be
        // read in one piece.
        for (uint32_t p = 0; p * kMain < r.T; ++p) {
            board::NandPage pg = dev.PageGet(l.remap[q], p);
            t.insert(t.end(), pg.begin(), pg.begin() + kMain);
        }
        const uint8_t* img = &image[static_cast<std::size_t>(base) * kBlockBytes];
        for (uint32_t d = 0; d < r.D; ++d) {
            const uint16_t row = Le16(&t[2 * d]);
            // A data block counts as replaced when its row differs from the image's. Row 2 of
            // group 0 then leads to entry 2 * 2 + 0 = 4.
            const bool moved = row != Le16(img + 2 * d);
            const uint32_t g = r.table[d] & 0xFF;
            const uint32_t blk = moved ? r.table[row * r.G + g] >> 8 : r.table[d] >> 8;
            EXPECT_TRUE(Holds(dev, image, blk, base + 1 + d)) << "region " << q << " data block " << d;
        }
        u += r.L + 1 + r.D;
    }
}

void ExpectSocket(host::JobRunner& run, const Wct& w, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const Layout l = Expected(w, bad, j.image);
    board::NandDevice& dev = run.Device(socket);
    std::map<uint32_t, uint32_t> holder;
    for (uint32_t b : Programmed(w)) {
        EXPECT_EQ(bad.count(l.map[b]), 0u) << "logical " << b << " on a bad block";
        // Two logical blocks on one physical block would make the page comparison meaningless, and
        // an unassigned one shows up here as well once it occurs twice.
        EXPECT_TRUE(holder.emplace(l.map[b], b).second) << "physical " << l.map[b] << " used twice";
    }
    // The highest block the layouts can use is 57, a reserve of the second region. Good blocks
    // that hold nothing must still be fully erased.
    for (uint32_t phys = 0; phys < 64; ++phys) {
        if (bad.count(phys) != 0) continue;
        auto it = holder.find(phys);
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage got = dev.PageGet(phys, p);
            std::vector<uint8_t> want(kPageBytes, 0xFF);
            if (it != holder.end()) want = ExpectedPage(w, j.image, l, bad, it->second, p);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
                << "block " << phys << " page " << p << (it != holder.end() ? " logical " + std::to_string(it->second) : "")
                << " first difference at " << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        }
    }
    ReadAsLoader(dev, w, j.image, l);
    ExpectNoBadBlockWrites(run, socket);
}

// Formats 1 to 3 pick the builder of that name; 0 stands for scheme 185's Format1V306.
struct WCase {
    const char* name;
    int format;
    uint32_t ecc, seed;
    Fpga fpga;
};

class WctJob : public ::testing::TestWithParam<WCase> {};

TEST_P(WctJob, EachSocketHoldsTheLayoutOfItsOwnBadBlocks) {
    const WCase& c = GetParam();
    Wct w = c.format == 3 ? Format3() : c.format == 2 ? Format2() : c.format == 1 ? Format1(c.ecc) : Format1V306();
    w.ecc = c.ecc;
    host::JobSpec j = MakeWctJob(w, c.fpga);
    std::mt19937 rng(c.seed);
    // The pools hold blocks the layouts really use: code blocks, and data or reserve blocks of the
    // file system. The fixed seed makes each case repeatable.
    const std::vector<uint32_t> pool = c.format <= 1 ? std::vector<uint32_t>{1, 3, 5, 8, 10, 13, 40, 41, 42, 50, 53, 44}
                                                     : std::vector<uint32_t>{1, 2, 4, 6, 8, 9, 12, 30, 31, 33};
    for (int s = 0; s < 4; ++s) {
        std::set<uint32_t> bad;
        // Draws up to three blocks; a block drawn twice counts once.
        for (uint32_t n = rng() % 4; n > 0; --n) bad.insert(pool[rng() % pool.size()]);
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    // Each case keeps one socket without bad blocks, next to sockets that must remap.
    j.board.sockets[c.seed % 4].badBlocks.clear();
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    for (int socket = 1; socket <= 4; ++socket) {
        const Layout l = Expected(w, BadSet(j, socket), j.image);
        // Some draws, such as 40 together with 42, use up group 0's reserves. The socket must then
        // fail, while the others in the same job are still compared in full.
        EXPECT_EQ(r.sockets[socket - 1].passed, !l.fails) << "socket " << socket;
        if (!l.fails) ExpectSocket(run, w, j, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, WctJob,
                         ::testing::Values(WCase{"fmd4_format3", 3, 1, 1, kAccelerated}, WCase{"fmd4_format2", 2, 2, 2, kAccelerated},
                                           WCase{"fmd4_format2_standard", 2, 1, 3, kStandard},
                                           WCase{"fmd5_format1", 1, 1, 4, kAccelerated},
                                           WCase{"fmd5_format1_ecc2", 1, 2, 5, kTurboLane},
                                           WCase{"fmd5_format1_b", 1, 1, 6, kAccelerated},
                                           WCase{"v306_format1", 0, 1, 7, kAccelerated},
                                           WCase{"v306_format1_ecc2", 0, 2, 8, kStandard}),
                         [](const ::testing::TestParamInfo<WCase>& i) { return std::string(i.param.name); });

// Data blocks of one group bad on one socket: consecutive reserve entries, the group entry
// with the later row; a group entry across the table's page end written in both pages.
TEST(WctJob, ReplacementsOfOneGroupAndAGroupEntryAcrossAPage) {
    Wct w = Format1(1);
    host::JobSpec j = MakeWctJob(w, kAccelerated);
    j.board.sockets[0].badBlocks = {40};      // region 0 data block 0 (group 0): reserve entry 4
    j.board.sockets[1].badBlocks = {50, 52};  // region 1 data blocks 0 and 2 (group 0): entries 4 and 6 -> no remap block
    j.board.sockets[2].badBlocks = {50};      // region 1 data block 0 (group 0): entry 4, group entry at 2047-2048
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    // A socket without a remap block fails alone; the job itself reports no error.
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Found too many bad blocks on DUT2, Can not allocate FS remap block \n"));
    EXPECT_FALSE(r.sockets[1].passed);
    for (int socket : {1, 3, 4}) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
        ExpectSocket(run, w, j, socket);
    }
    // Socket 3's region 1 table: T = 2063, group 0's entry at table bytes 2047-2048 crosses
    // the page end: next-row 3 is 03 in page 0's last byte and 00 in page 1's first.
    const Layout l = Expected(w, BadSet(j, 3), j.image);
    board::NandPage p0 = run.Device(3).PageGet(l.remap[1], 0);
    board::NandPage p1 = run.Device(3).PageGet(l.remap[1], 1);
    EXPECT_EQ(Le16(&p0[0]), 2);  // row of data block 0: reserve entry 4 / 2 groups
    EXPECT_EQ(p0[2047], 3);
    EXPECT_EQ(p1[0], 0);
}

}  // namespace
