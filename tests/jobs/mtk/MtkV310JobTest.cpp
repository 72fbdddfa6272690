// Whole jobs of the MTK WCT V310 scheme: an image tool's image (IM header, boot and image
// tables, control list, file-system regions) on four sockets with their own bad blocks;
// every page of the touched blocks against the page the layout's rules give (the target's
// 528-byte sectors, BCH parity on the pages the scheme changes), the control pages read
// back as the target reads them, and the dummy block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../JobTestUtil.h"
#include "MtkRule.h"
#include "ecc/MtkBch.h"
#include "host/RefHost.h"

namespace {

using namespace jobtest;
using mtktest::Le16;
using mtktest::Le32;
using mtktest::Put16;
using mtktest::Put32;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMain = 2048;
constexpr uint32_t P = kPages;

struct Entry {
    uint32_t first, count, attr, reserved;
};
struct Region {
    uint32_t L, G, D, rvd, T;
    std::vector<uint32_t> table;  // block x 256 + group
};
struct V310 {
    std::vector<Entry> boot = {{1, 2, 0, 0}, {3, 1, 0, 2}};
    std::vector<Entry> images = {{4, 3, 0, 0},    {7, 2, 0x01, 4}, {9, 3, 0x40, 0},
                                 {12, 1, 0x10, 0}, {13, 1, 0x80, 0}, {16, 10, 0x04, 0}};
    std::vector<uint32_t> ctrl;  // control list: positions -> physical blocks
    std::vector<Region> regions;
    uint32_t codeImages = 5;
    V310() {
        for (uint32_t b = 0; b < 40; ++b) ctrl.push_back(b);
        // Region 0: mapping table of 2100 bytes in one block; region 1: exactly one block.
        for (uint32_t q = 0; q < 2; ++q) {
            Region r{1, 2, 3, 3, q == 0 ? 2100u : P * kMain, {}};
            for (uint32_t i = 0; i < 8; ++i) r.table.push_back((50 + 10 * q + i) * 256 + (i % 2 == 0 ? 0 : 1));
            regions.push_back(r);
        }
    }
};

// Image offset of main-area byte x of the image (spare areas skipped).
std::size_t MainAt(uint32_t x) { return (x / kMain) * kPageBytes + x % kMain; }

host::JobSpec V310Job(const V310& v, const Fpga& f, unsigned long detection) {
    host::JobSpec j = BaseJob(232, 26, f);
    j.values["bad block detection"] = detection;
    // The target's sectors put data where the device's own mark is read (spare byte 0 is
    // page byte 2048, inside sector 3): the engine's check of that byte in the data is off.
    j.values["Check BB Marker In DataFile"] = 0;
    uint8_t* img = j.image.data();
    // Spare byte 0 of every page (the target's indicator after the sector conversion) erased.
    for (std::size_t p = 0; p < j.image.size() / kPageBytes; ++p) img[p * kPageBytes + kMain] = 0xFF;
    auto mainPut32 = [&](uint32_t x, uint32_t v32) {
        for (int i = 0; i < 4; ++i) img[MainAt(x + i)] = static_cast<uint8_t>(v32 >> (8 * i));
    };
    // IM header at 0; tables in block 0's pages 1-3 (image offsets count every byte).
    const uint32_t bootAt = kPageBytes, imgAt = 2 * kPageBytes, ctrlAt = 3 * kPageBytes;
    Put16(img + 0, kMain);
    Put16(img + 2, P * kMain / 1024);
    img[8] = 8;
    img[9] = img[10] = img[11] = 0;
    Put16(img + 0x0c, 0x500);
    Put16(img + 0x0e, 3);
    Put32(img + 0x10, 1);
    Put32(img + 0x20, bootAt);
    Put32(img + 0x24, imgAt);
    Put32(img + 0x28, ctrlAt);
    Put16(img + 0x2c, static_cast<uint32_t>(v.boot.size()));
    Put16(img + 0x2e, static_cast<uint32_t>(v.images.size()));
    auto putEntries = [&](uint32_t at, const std::vector<Entry>& es) {
        for (std::size_t i = 0; i < es.size(); ++i) {
            const uint32_t x = at / kPageBytes * kMain + 16 * static_cast<uint32_t>(i);
            mainPut32(x, es[i].first);
            mainPut32(x + 4, es[i].count);
            mainPut32(x + 8, es[i].attr);
            mainPut32(x + 12, es[i].reserved);
        }
    };
    putEntries(bootAt, v.boot);
    putEntries(imgAt, v.images);
    mainPut32(3 * kMain, static_cast<uint32_t>(v.ctrl.size()));
    for (std::size_t i = 0; i < v.ctrl.size(); ++i) mainPut32(3 * kMain + 4 + 4 * static_cast<uint32_t>(i), v.ctrl[i]);
    uint32_t c = 16;
    for (const Region& r : v.regions) {
        uint8_t* h = img + static_cast<std::size_t>(c) * kBlockBytes;
        const uint32_t w[8] = {r.L, r.G, static_cast<uint32_t>(r.table.size()), r.D, 0, r.rvd, 0, r.T};
        for (int k = 0; k < 8; ++k) Put32(h + 4 * k, w[k]);
        for (std::size_t k = 0; k < r.table.size(); ++k) Put32(h + 48 + 4 * k, r.table[k]);
        c += r.L + 1 + r.D;
    }
    j.lastBlock = 25;
    return j;
}

// ---- the layout's rules

struct Rec {
    uint32_t first, end, used;
};
struct Layout {
    std::vector<uint32_t> map = std::vector<uint32_t>(4096, kNone), pos = std::vector<uint32_t>(4096, kNone);
    std::vector<Rec> boot, code;
    uint32_t bootStart = 0, bootEnd = 0, X0 = 0, lastFirst = 0;
    std::map<uint32_t, std::vector<uint8_t>> tables;  // map block -> its pages of the patched table (R bytes each)
    std::set<uint32_t> patchedBlocks;
};

Layout Expected(const V310& v, const std::set<uint32_t>& bad, const std::vector<uint8_t>& image) {
    Layout l;
    std::set<uint32_t> used = bad;
    uint32_t top = 4095;
    while (used.count(top)) --top;
    used.insert(top);
    l.map[0] = top;  // the dummy block
    auto U = [&](uint32_t b) { return used.count(b) != 0; };
    uint32_t x = 0;
    for (std::size_t j = 0; j < v.boot.size(); ++j) {
        const Entry& e = v.boot[j];
        for (uint32_t k = e.first; k < e.first + e.count; ++k) {
            if (j == 0) {
                while (U(x)) ++x;
                l.map[k] = x;
            } else {
                while (U(v.ctrl[x])) ++x;
                l.map[k] = v.ctrl[x];
            }
            l.pos[k] = x++;
        }
        if (j == 0) {
            auto it = std::find(v.ctrl.begin(), v.ctrl.end(), l.map[e.first + e.count - 1]);
            if (it != v.ctrl.end()) x = static_cast<uint32_t>(it - v.ctrl.begin()) + 1;
        }
        Rec r;
        r.first = (j == 0 ? e.first : l.pos[e.first]) * P;
        r.used = x * P - 1;
        r.end = e.reserved == 0 ? x * P : r.first + e.reserved * P;
        x = r.end / P;
        l.boot.push_back(r);
    }
    l.bootStart = l.boot[1].first;
    l.bootEnd = l.boot.back().end;
    l.X0 = l.bootEnd / P;
    x = l.X0;
    for (uint32_t j = 0; j < v.codeImages; ++j) {
        const Entry& e = v.images[j];
        uint32_t y = l.X0 + e.count;
        for (uint32_t k = e.first; k < e.first + e.count; ++k) {
            if (j == 0) {
                if (!U(v.ctrl[x])) {
                    l.map[k] = v.ctrl[x];
                } else {
                    while (U(v.ctrl[y])) ++y;
                    l.map[k] = v.ctrl[y++];
                }
            } else {
                while (U(v.ctrl[x])) ++x;
                l.map[k] = v.ctrl[x];
            }
            l.pos[k] = x++;
        }
        // Rotated: the first logical block on the run's last block, block k on block k - 1.
        if (e.attr & 0x40) {
            std::vector<uint32_t> m(l.map.begin() + e.first, l.map.begin() + e.first + e.count);
            std::vector<uint32_t> p(l.pos.begin() + e.first, l.pos.begin() + e.first + e.count);
            l.map[e.first] = m.back();
            l.pos[e.first] = p.back();
            for (uint32_t k = 1; k < e.count; ++k) {
                l.map[e.first + k] = m[k - 1];
                l.pos[e.first + k] = p[k - 1];
            }
        }
        Rec r;
        r.first = j == 0 ? l.X0 * P : l.code[j - 1].end + 1;
        if (j == 0) x = y;
        r.used = x * P - 1;
        r.end = (e.reserved == 0 ? x * P : r.first + e.reserved * P) - 1;
        x = (r.end + 1) / P;
        l.code.push_back(r);
    }
    l.lastFirst = v.images[0].reserved == 0 ? l.code[0].end / P : l.X0 + v.images[0].reserved - 1;
    uint32_t c = 16;
    for (const Region& r : v.regions) {
        const uint32_t m = c + r.L, d = m + 1;  // one map block each here
        std::vector<uint8_t> t(image.begin() + static_cast<std::ptrdiff_t>(m) * kBlockBytes,
                               image.begin() + static_cast<std::ptrdiff_t>(m) * kBlockBytes +
                                   static_cast<std::ptrdiff_t>((r.T + kMain - 1) / kMain) * kPageBytes);
        auto at = [&](uint32_t b) -> uint8_t& { return t[(b / kMain) * kPageBytes + b % kMain]; };
        std::vector<uint32_t> R(r.G, r.rvd);
        bool replaced = false;
        for (uint32_t i = 0; i < r.D; ++i) {
            const uint32_t blk = r.table[i] >> 8, g = r.table[i] & 0xFF;
            if (!U(blk)) {
                l.map[d + i] = blk;
                continue;
            }
            uint32_t k = R[g];
            while ((r.table[k] & 0xFF) != g || U(r.table[k] >> 8)) ++k;
            l.map[d + i] = r.table[k] >> 8;
            at(2 * i) = static_cast<uint8_t>(k / r.G);
            at(2 * i + 1) = static_cast<uint8_t>((k / r.G) >> 8);
            at(r.T - 16 + 2 * g) = static_cast<uint8_t>(k / r.G + 1);
            at(r.T - 15 + 2 * g) = static_cast<uint8_t>((k / r.G + 1) >> 8);
            R[g] = k + 1;
            replaced = true;
        }
        uint32_t k = static_cast<uint32_t>(r.table.size());
        while ((r.table[k - 1] & 0xFF) != 0 || U(r.table[k - 1] >> 8)) --k;
        l.map[m] = r.table[k - 1] >> 8;
        if (replaced) {
            l.tables[m] = t;
            l.patchedBlocks.insert(m);
        }
        c = d + r.D;
    }
    return l;
}

void Sectors(const uint8_t* src, uint8_t* dst) {
    for (int k = 0; k < 4; ++k) {
        std::memcpy(dst + 528 * k, src + 512 * k, 512);
        std::memcpy(dst + 528 * k + 512, src + kMain + 16 * k, 16);
    }
}

std::vector<uint8_t> ExpectedPage(const V310& v, const std::vector<uint8_t>& image, const Layout& l, uint32_t b, uint32_t p) {
    std::vector<uint8_t> out(kPageBytes, 0xFF);
    if (b == 0) {
        if (p == 0) {
            std::memcpy(out.data(), "REMARKED BLOCK", 14);
            out[0x200] = 0x34;
            out[0x201] = 0x12;
        }
        return out;
    }
    std::vector<uint8_t> page(&image[(static_cast<std::size_t>(b) * P + p) * kPageBytes],
                              &image[(static_cast<std::size_t>(b) * P + p) * kPageBytes] + kPageBytes);
    bool special = false;
    if (b == v.boot[0].first && p == 1) {
        Put32(&page[0x0c], l.bootStart);
        Put32(&page[0x10], l.bootEnd);
        for (std::size_t i = 1; i < v.boot.size(); ++i) {
            Put32(&page[0x14 + 20 * (i - 1) + 8], l.boot[i].first);
            Put32(&page[0x14 + 20 * (i - 1) + 0x0c], l.boot[i].end);
        }
        special = true;
    } else if (b == v.images[0].first && (p == 0 || p == 2 || p == 3)) {
        if (p == 0) Put32(&page[0x40], l.X0);
        if (p == 2) {
            Put32(&page[0x14], l.bootEnd / P - 1);
            Put32(&page[0x18], l.X0);
            Put32(&page[0x1c], l.lastFirst);
            for (uint32_t i = 1; i < v.codeImages - 1; ++i) {  // the B-Image last is left out
                if (v.images[i].attr & 0x10) continue;
                Put32(&page[0x24 + 16 * i], l.code[i].first);
                Put32(&page[0x28 + 16 * i], l.code[i].end);
            }
        }
        if (p == 3) {
            for (int k = 32; k < 36; ++k) Put32(&page[4 * k], 0xFFFFFFFF);
            Put32(&page[4 * 32], l.code[3].first / P);  // the U-Image
            Put32(&page[4 * 33], l.code[3].used / P);
            Put32(&page[4 * 34], l.code[4].first / P);  // the B-Image
            Put32(&page[4 * 35], l.code[4].used / P);
            for (uint32_t j = 0; j + 1 < v.codeImages; ++j) {
                const Entry& e = v.images[j + 1];
                if (e.attr & 0x90) continue;
                const Rec& r = l.code[j + 1];
                Put32(&page[4 * (2 + 3 * j)], r.first / P);
                Put32(&page[4 * (3 + 3 * j)], r.used / P);
                Put32(&page[4 * (4 + 3 * j)], e.reserved ? r.first / P + e.reserved - 1 : r.used / P);
            }
            uint32_t sum = 0;
            for (int k = 0; k < 67; ++k) sum += Le32(&page[4 * k]);
            Put32(&page[4 * 67], sum);
        }
        special = true;
    } else {
        for (uint32_t i = 1; i < v.codeImages; ++i) {
            const Entry& e = v.images[i];
            if (!(e.attr & 0x41) || e.first != b) continue;
            if (p * (kMain / 4) < e.count) {  // count entries: the last one is the next block's
                for (uint32_t k = p * 512; k < std::min(e.count, (p + 1) * 512); ++k)
                    Put32(&page[4 * (k - p * 512)], l.pos[e.first + 1 + k]);
                special = true;
            }
        }
        auto t = l.tables.find(b);
        if (t != l.tables.end() && p < t->second.size() / kPageBytes) {
            page.assign(t->second.begin() + p * kPageBytes, t->second.begin() + (p + 1) * kPageBytes);
            special = true;
        }
    }
    Sectors(page.data(), out.data());
    if (special)
        for (int k = 0; k < 4; ++k) make_ecc_512_4bit_v31(out.data() + 528 * k);
    return out;
}

std::vector<uint32_t> Programmed(const V310& v) {
    std::vector<uint32_t> p = {0};
    for (const Entry& e : v.boot)
        for (uint32_t b = e.first; b < e.first + e.count; ++b) p.push_back(b);
    for (uint32_t i = 0; i < v.codeImages; ++i)
        for (uint32_t b = v.images[i].first; b < v.images[i].first + v.images[i].count; ++b) p.push_back(b);
    uint32_t c = 16;
    for (const Region& r : v.regions) {
        for (uint32_t b = c + r.L; b < c + r.L + 1 + r.D; ++b) p.push_back(b);
        c += r.L + 1 + r.D;
    }
    return p;
}

void ExpectSocket(host::JobRunner& run, const V310& v, const host::JobSpec& j, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::set<uint32_t> bad = BadSet(j, socket);
    const Layout l = Expected(v, bad, j.image);
    board::NandDevice& dev = run.Device(socket);
    std::map<uint32_t, uint32_t> holder;
    for (uint32_t b : Programmed(v)) {
        EXPECT_EQ(bad.count(l.map[b]), 0u) << "logical " << b;
        EXPECT_TRUE(holder.emplace(l.map[b], b).second) << "physical " << l.map[b] << " used twice";
    }
    std::vector<uint32_t> span;
    for (uint32_t b = 0; b < 70; ++b) span.push_back(b);
    for (uint32_t b = 4090; b < 4096; ++b) span.push_back(b);
    for (uint32_t phys : span) {
        if (bad.count(phys)) continue;
        auto it = holder.find(phys);
        for (uint32_t p = 0; p < P; ++p) {
            board::NandPage got = dev.PageGet(phys, p);
            std::vector<uint8_t> want(kPageBytes, 0xFF);
            if (it != holder.end()) want = ExpectedPage(v, j.image, l, it->second, p);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
                << "block " << phys << " page " << p << (it != holder.end() ? " logical " + std::to_string(it->second) : "")
                << " at " << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        }
    }
    // The target's reading: the BRLYT names the boot pages, the CBR the first code position;
    // the dummy block is the highest good block.
    board::NandPage brlyt = dev.PageGet(l.map[v.boot[0].first], 1);
    EXPECT_EQ(Le32(&brlyt[0x0c]), l.bootStart);
    const uint32_t posOfBoot1 = Le32(&brlyt[0x14 + 8]) / P;
    EXPECT_EQ(v.ctrl[posOfBoot1], l.map[v.boot[1].first]);
    board::NandPage cbr = dev.PageGet(l.map[v.images[0].first], 0);
    // Code image 0 starts at that position, or, with that block bad, on a replacement after
    // the image's own positions.
    const uint32_t x0 = Le32(&cbr[0x40]);
    if (bad.count(v.ctrl[x0]) == 0)
        EXPECT_EQ(v.ctrl[x0], l.map[v.images[0].first]);
    else
        EXPECT_GE(l.map[v.images[0].first], v.ctrl[x0 + v.images[0].count]);
    uint32_t top = 4095;
    while (bad.count(top)) --top;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dev.PageGet(top, 0).data()), 14), "REMARKED BLOCK");
    ExpectNoBadBlockWrites(run, socket);
}

class V310Jobs : public ::testing::TestWithParam<std::tuple<Fpga, uint32_t>> {};

TEST_P(V310Jobs, EachSocketHoldsTheLayoutOfItsOwnBadBlocks) {
    const V310 v;
    host::JobSpec j = V310Job(v, std::get<0>(GetParam()), 2);  // blank devices: the engine's own scan
    std::mt19937 rng(std::get<1>(GetParam()));
    const std::vector<uint32_t> pool = {0, 1, 2, 3, 5, 6, 8, 10, 12, 50, 52, 61, 4095, 4094};
    for (int s = 0; s < 4; ++s) {
        std::set<uint32_t> bad;
        for (uint32_t n = rng() % 5; n > 0; --n) bad.insert(pool[rng() % pool.size()]);
        bad.erase(0);  // block 0 fails the socket by the framework's rule
        j.board.sockets[s].badBlocks.assign(bad.begin(), bad.end());
    }
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met"));
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
        ExpectSocket(run, v, j, socket);
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, V310Jobs,
                         ::testing::Values(std::make_tuple(kAccelerated, 1u), std::make_tuple(kStandard, 3u),
                                           std::make_tuple(kTurboLane, 4u)));

// On blank devices the scheme's own detection finds no dummy block: with "bad block
// detection" 1 power-up fails every socket.
TEST(V310Jobs, DetectionOneOnBlankDevicesFailsPowerUp) {
    const V310 v;
    host::JobSpec j = V310Job(v, kAccelerated, 1);
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_FALSE(r.sockets[socket - 1].passed) << socket;
        EXPECT_EQ(r.sockets[socket - 1].failedOp, "power up") << socket;
    }
    EXPECT_TRUE(Logged(r, "BB mark style As error met"));
}

// A second job on devices the first one programmed: the scheme's own detection finds each
// socket's dummy block (its re-mark indicator) and the job verifies with "bad block
// detection" 1. (The device model marks factory-bad blocks where the target's indicator is
// not, so these devices have none.)
TEST(V310Jobs, ASecondJobFindsTheDummyBlockAndVerifies) {
    const V310 v;
    host::JobSpec j = V310Job(v, kAccelerated, 2);
    std::vector<uint8_t> low[4], high[4];  // the blocks the layout uses, and the dummy's end
    {
        host::JobRunner run(j);
        host::JobResult r = run.Run();
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        for (int socket = 1; socket <= 4; ++socket) {
            ASSERT_TRUE(r.sockets[socket - 1].passed) << socket;
            low[socket - 1] = run.Device(socket).Export(0, 70);
            high[socket - 1] = run.Device(socket).Export(4090, 6);
        }
    }
    host::JobSpec again = V310Job(v, kAccelerated, 1);
    again.ops = {JobOp::PowerUp, JobOp::Verify, JobOp::PowerDown};
    host::JobRunner run(again);
    for (int socket = 1; socket <= 4; ++socket) {
        run.Device(socket).Import(low[socket - 1], 0);
        run.Device(socket).Import(high[socket - 1], 4090);
    }
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_FALSE(Logged(r, "As error met"));
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(r.sockets[socket - 1].passed) << socket;
    EXPECT_EQ(OpOf(r, JobOp::Verify)->result, 0);
}

}  // namespace
