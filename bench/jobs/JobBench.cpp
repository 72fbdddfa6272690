// A full-device job on four sockets in gang mode, erase, blank check, program, verify and
// read, on each path, set against what the work is worth: a memset/memcmp/memcpy of the same
// bytes (wall time), the devices' busy and transfer times at the configured bus cycle and at
// the device's own (simulated time), and the image (memory).
//
//   job_bench [blocks] [standard|accelerated|turbo-lane ...] [scheme=ID] [mpf-uboot|mtk|v310|nfc-bbt|voicemate2] [LABEL=VALUE ...]
//
// "nfc-bbt" runs the i.MX35 NFC table scheme (id 220): one partition up to the table area in
// the last four blocks, each socket's table page in the controller's sectors with their
// Reed-Solomon codes (a full-device job reaches the table blocks).
// "voicemate2" runs id 51 (65 with scheme=65) over an image whose free blocks are erased.
// "mpf-uboot", "mtk" and "v310" run a family's most expensive scheme in place of Skip with
// settings (and image tables) of their own: the multiple-partition U-Boot scheme (id 184)
// with its flash bad-block table; the MTK file-transfer scheme (id 99), a code area of four
// partitions and a file system of as many 256-block regions as the image leaves room for;
// the MTK V310 scheme (id 232), an image tool's header and tables with one boot entry and
// one code image over the image's blocks, every page converted to the target's sectors.
//
// Each path runs in a child process of its own so that its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board/Board.h"
#include "board/FpgaMap.h"
#include "board/NandDevice.h"
#include "board/SocketFpga.h"
#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

namespace {

constexpr uint32_t kPageBytes = board::kNandPageBytes;
constexpr uint32_t kPagesPerBlock = board::kNandPagesPerBlock;
constexpr int kSockets = 4;

struct Path {
    const char* name;
    uint16_t version;
    uint8_t revision;
    uint32_t imageKind;
};
const Path kPaths[] = {
    {"standard", 0x0008, 0, 1},     // CPU cycles
    {"accelerated", 0xF111, 6, 1},  // state machine
    {"turbo-lane", 0xF112, 2, 4},   // mass storage streamed to the FPGA
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double PeakRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

// What a programmer that only moved bytes would do, for `pages` pages on `sockets` sockets:
// fill each socket's page buffer (erase), compare it with an erased page (blank check),
// copy the image's page in (program), compare it with the image (verify), copy it out (read).
enum class Work { Fill, CompareErased, Copy, Compare, CopyOut };

double BaselineSeconds(Work work, const std::vector<uint8_t>& image, std::size_t pages, int sockets) {
    static uint8_t socketPage[kSockets][kPageBytes];
    static uint8_t erased[kPageBytes];
    std::memset(erased, 0xFF, sizeof erased);
    std::vector<uint8_t> out(work == Work::CopyOut ? kPageBytes : 0);
    // A compare runs over equal bytes to the end, as it does on a good device: the erased
    // page against erased buffers, the image against a copy of it.
    if (work == Work::CompareErased) std::memset(socketPage, 0xFF, sizeof socketPage);
    std::vector<uint8_t> copy(work == Work::Compare ? image : std::vector<uint8_t>{});
    const std::size_t imagePages = image.size() / kPageBytes;
    unsigned differ = 0;
    auto t0 = Clock::now();
    for (std::size_t p = 0; p < pages; ++p) {
        const uint8_t* page = imagePages != 0 ? &image[(p % imagePages) * kPageBytes] : erased;
        for (int s = 0; s < sockets; ++s) {
            uint8_t* buf = socketPage[s % kSockets];
            asm volatile("" : : "r"(buf) : "memory");
            switch (work) {
                case Work::Fill: std::memset(buf, 0xFF, kPageBytes); break;
                case Work::CompareErased: differ += std::memcmp(buf, erased, kPageBytes) != 0; break;
                case Work::Copy: std::memcpy(buf, page, kPageBytes); break;
                case Work::Compare:
                    differ += std::memcmp(&copy[(p % imagePages) * kPageBytes], page, kPageBytes) != 0;
                    break;
                case Work::CopyOut: std::memcpy(out.data(), page, kPageBytes); break;
            }
            asm volatile("" : : "r"(buf), "r"(out.data()) : "memory");
        }
    }
    auto t1 = Clock::now();
    asm volatile("" : : "r"(differ));  // keeps the compares
    return Seconds(t0, t1);
}

struct OpTimes {
    double wall = 0;
    uint64_t simNs = 0;
    uint64_t calls = 0;   // register-layer calls
    uint64_t cycles = 0;  // bus cycles
    uint64_t units = 0;   // blocks erased, pages programmed or read, on one socket
    bool seen = false;
};

constexpr host::JobOp kOps[] = {host::JobOp::Erase, host::JobOp::BlankCheck, host::JobOp::Program,
                                host::JobOp::Verify, host::JobOp::Read};

// Settings from the command line ("LABEL=VALUE"), over the job's own: another scheme
// with its settings runs on the same path as Skip.
std::map<std::string, unsigned long> g_settings;

// Named settings of the families' most expensive schemes.
// mpf-uboot: the multiple-partition U-Boot scheme, one partition up to the table area, the
// flash bad-block table in the last two blocks, its page check at power-up.
void UbootSettings(std::map<std::string, unsigned long>& v, uint32_t blocks) {
    v["Bad block handling type"] = 184;
    v["bad block detection"] = 1;
    const uint32_t end = blocks >= board::kNandBlocks ? board::kNandBlocks - 5 : blocks - 1;
    for (int p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        v[n + " Start"] = p == 0 ? 0 : 0xFFFFFFFFul;
        v[n + " End"] = p == 0 ? end : 0xFFFFFFFFul;
        v[n + " Length"] = p == 0 ? end + 1 - 80 : 0;
    }
}
bool g_uboot = false;

// nfc-bbt: the i.MX35 NFC table scheme, one partition with an 80-block reserve and the table
// area in the device's last four blocks (a shorter job leaves the area out).
void NfcBbtSettings(std::map<std::string, unsigned long>& v, uint32_t blocks) {
    v["Bad block handling type"] = 220;
    v["Debug Messages in Eventlog"] = 0;
    const bool area = blocks >= board::kNandBlocks;
    v["BBT Enabled"] = area ? 0 : 1;
    const uint32_t end = area ? board::kNandBlocks - 5 : blocks - 1;
    for (int p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        const bool table = area && p == 1;
        v[n + " Start"] = p == 0 ? 0 : table ? board::kNandBlocks - 4 : 0xFFFFFFFFul;
        v[n + " End"] = p == 0 ? end : table ? board::kNandBlocks - 1 : 0xFFFFFFFFul;
        v[n + " Length"] = p == 0 ? (end + 1 > 80 ? end + 1 - 80 : 1) : table ? 2 : 0;
    }
}
bool g_nfc = false;

// The MTK layout for an image of `blocks` blocks: partitions 1-4 over blocks 0-19, the file
// system from block 20 with 240 blocks a region (the regions' 12 unused blocks and one
// block each for the pattern images and the table), its position table in the last block.
void MtkLayout(host::JobSpec& job, std::vector<uint8_t>& image, uint32_t blocks) {
    const uint32_t regions = blocks > 40 ? (blocks - 22) / 256 : 0;
    const uint32_t fsBlocks = regions * 240;
    const uint32_t parts[5][4] = {{0, 3, 1, 0}, {3, 4, 1, 1}, {7, 5, 1, 1}, {12, 4, 1, 0}, {20, 256 * regions, 0, fsBlocks}};
    const char* const names[4] = {"Start", "Size", "CodeFlag", "MFlag"};
    for (uint32_t n = 1; n <= 16; ++n)
        for (int f = 0; f < 4; ++f) {
            unsigned long v = n <= 5 ? parts[n - 1][f] : (f == 0 ? 0xFFFFFFFFul : f == 2 ? 1 : 0);
            job.values["MTK Partition " + std::to_string(n) + " " + names[f]] = v;
        }
    const std::size_t table = static_cast<std::size_t>(20 + fsBlocks + regions) * kPagesPerBlock * kPageBytes;
    for (uint32_t j = 0; j < fsBlocks && table + 4 * j + 4 <= image.size(); ++j) {
        const uint32_t v = j / 240 * 244 + j % 240;  // 240 blocks into each region
        for (int i = 0; i < 4; ++i) image[table + 4 * j + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The V310 layout: IM header in block 0, boot entry 0 on blocks 1-2, code image 0 on the
// rest of the image (up to the blocks the scheme can be sure of), the control list naming
// every block in order.
void V310Layout(host::JobSpec& job, std::vector<uint8_t>& image, uint32_t blocks) {
    auto put16 = [&](std::size_t at, uint32_t v) {
        image[at] = static_cast<uint8_t>(v);
        image[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto mainAt = [](uint32_t x) { return static_cast<std::size_t>(x / 2048) * kPageBytes + x % 2048; };
    const uint32_t code = std::min<uint32_t>(blocks, board::kNandBlocks - 80) - 3;
    put16(0, 2048);
    put16(2, kPagesPerBlock * 2);
    image[8] = 8;
    image[9] = image[10] = image[11] = 0;
    put16(0x0c, 0x500);
    put16(0x0e, 3);
    put32(0x10, 1);
    put32(0x20, kPageBytes);
    put32(0x24, 2 * kPageBytes);
    put32(0x28, 3 * kPageBytes);
    put16(0x2c, 1);
    put16(0x2e, 1);
    const uint32_t entries[2][4] = {{1, 2, 0, 0}, {3, code, 0, 0}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k) put32(kPageBytes * (t + 1) + 4 * k, entries[t][k]);
    const uint32_t n = board::kNandBlocks - 80;
    for (uint32_t i = 0; i <= n; ++i) {
        const uint32_t x = 3 * 2048 + 4 * i;
        for (int k = 0; k < 4; ++k)
            image[mainAt(x + k)] = static_cast<uint8_t>((i == 0 ? n : i - 1) >> (8 * k));
    }
    job.values["Check BB Marker In DataFile"] = 0;
    job.values["bad block detection"] = 2;
}

// The Voicemate2 layout (id 51, or 65 with five languages when scheme=65 is given): the
// blocks the target keeps free, each region's last eight and those its rules lay onto one
// block, erased in the image, so that every socket keeps its blocks.
void Voicemate2Layout(host::JobSpec& job, std::vector<uint8_t>& image, unsigned long scheme) {
    const uint32_t D = board::kNandBlocks, L = 5;
    const bool v51 = scheme != 65;
    job.values["Bad block handling type"] = v51 ? 51 : 65;
    if (!v51) job.values["Voicemate2 - language cnt"] = L;
    const std::size_t blockBytes = static_cast<std::size_t>(kPagesPerBlock) * kPageBytes;
    auto erase = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b <= to && (b + 1) * blockBytes <= image.size(); ++b)
            std::fill(image.begin() + b * blockBytes, image.begin() + (b + 1) * blockBytes, 0xFF);
    };
    const uint32_t first = v51 ? D - 1524 : D - 398 * L, regions = v51 ? 3 : L;
    erase(57, 64);
    erase(441, 448);
    if (v51) {
        erase(82, 192);
        erase(505, 512);
        erase(D - 1532, D - 1525);
        erase(D - 8, D - 1);
    } else {
        erase(88, 128);
        erase(377, 384);
        erase(first - 8, first - 1);
    }
    for (uint32_t r = 0; r < regions; ++r) {
        erase(first + 398 * r + 60, first + 398 * r + 67);
        erase(first + 398 * r + 390, first + 398 * r + 397);
    }
}

bool g_mtk = false, g_v310 = false, g_vm2 = false;

int RunPath(const Path& path, uint32_t blocks, unsigned long scheme) {
    std::vector<uint8_t> image = tools::PatternImage("random", blocks, 7);
    const double imageBytes = static_cast<double>(image.size());

    host::JobSpec job;
    job.values["Bad block handling type"] = scheme;
    if (g_uboot) UbootSettings(job.values, blocks);
    if (g_nfc) NfcBbtSettings(job.values, blocks);
    if (g_mtk) {
        job.values["Bad block handling type"] = 99;
        MtkLayout(job, image, blocks);
    }
    if (g_v310) {
        job.values["Bad block handling type"] = 232;
        V310Layout(job, image, blocks);
    }
    if (g_vm2) Voicemate2Layout(job, image, scheme);
    for (const auto& [label, v] : g_settings) job.values[label] = v;
    scheme = job.values["Bad block handling type"];
    job.imageKind = path.imageKind;
    job.ops = {host::JobOp::PowerUp, host::JobOp::Erase, host::JobOp::BlankCheck, host::JobOp::Program,
               host::JobOp::Verify,  host::JobOp::Read,  host::JobOp::PowerDown};
    job.board.fpgaVersion = path.version;
    job.board.fpgaRevision = path.revision;
    job.firstBlock = 0;
    job.lastBlock = blocks - 1;
    host::JobRunner run(job);
    // The host is handed the one image; the job's own description stays without a copy.
    run.Host().SetImage(std::move(image));

    OpTimes times[8];
    Clock::time_point opStart{};
    uint64_t simStart = 0;
    board::BusStats busStart{};
    board::NandCounters devStart{};
    auto t0 = Clock::now();
    host::JobResult r = run.Run([&](host::JobOp op, double done) {
        OpTimes& t = times[static_cast<int>(op)];
        if (done == 0.0) {
            opStart = Clock::now();
            simStart = run.Board().Clock().NowNs();
            busStart = run.Board().Stats();
            devStart = run.Device(1).Counters();
        } else if (done == 1.0) {
            t.seen = true;
            t.wall = Seconds(opStart, Clock::now());
            t.simNs = run.Board().Clock().NowNs() - simStart;
            board::BusStats s = run.Board().Stats();
            t.calls = s.calls - busStart.calls;
            t.cycles = (s.reads + s.writes) - (busStart.reads + busStart.writes);
            const board::NandCounters& c = run.Device(1).Counters();
            t.units = op == host::JobOp::Erase     ? c.erases - devStart.erases
                      : op == host::JobOp::Program ? c.programs - devStart.programs
                                                   : c.reads - devStart.reads;
        }
    });
    double wall = Seconds(t0, Clock::now());
    double mem = PeakRssBytes();

    bool ok = r.allPassed();
    for (const host::OpResult& o : r.ops)
        if (o.result != 0) ok = false;

    // Two limits. The configured bus: the devices' busy times with every data byte at the
    // bus cycle the module set up (the processor's wait states for CPU cycles, the state
    // machine's own in its count register for its transfers). The device: the same at the
    // device's own 25 ns cycle.
    int cs = run.Board().FpgaChipSelect();
    const double cpuCycleNs = (2.0 + ((run.Board().OR(cs) & board::kOrScyMask) >> 4)) * board::kBusClockNs;
    const bool sm = path.version != 0x0008;
    const double smCycleNs = sm ? (2.0 + ((run.Fpga().Peek(board::fpga::SM_COUNT, 4) >> 12) & 7)) * board::kBusClockNs
                                : cpuCycleNs;
    constexpr double kDeviceCycleNs = 25.0;
    board::NandTiming timing;

    const std::vector<uint8_t>& img = run.Host().Image();
    std::printf("scheme %lu, %-12s %u-block image, 4 sockets: %s  (whole job %.3f s; peak memory %.1f MB, image %.1f MB, "
                "ratio %.3f)\n",
                scheme, path.name, blocks, ok ? "all passed" : "FAILED", wall, mem / 1e6, imageBytes / 1e6, mem / imageBytes);
    for (const std::string& e : r.errors) std::printf("  error: %s\n", e.c_str());
    std::printf("  %-11s %9s %9s %7s %12s %12s %7s %12s %7s %8s %9s\n", "operation", "wall s", "baseline", "ratio",
                "simulated ms", "bus limit", "ratio", "device limit", "ratio", "calls/u", "cycles/u");
    double pvWall = 0, pvBase = 0;
    for (host::JobOp op : kOps) {
        const OpTimes& t = times[static_cast<int>(op)];
        if (!t.seen) continue;
        const double units = static_cast<double>(t.units);
        double busy = 0, bytes = kPageBytes, cycleNs = cpuCycleNs, base = 0;
        switch (op) {
            case host::JobOp::Erase:
                busy = static_cast<double>(timing.tBERS);
                bytes = 0;
                base = BaselineSeconds(Work::Fill, img, t.units * kPagesPerBlock, kSockets);
                break;
            case host::JobOp::BlankCheck:
                busy = static_cast<double>(timing.tR);
                cycleNs = smCycleNs;
                base = BaselineSeconds(Work::CompareErased, img, t.units, kSockets);
                break;
            case host::JobOp::Program:
                busy = static_cast<double>(timing.tPROG);
                cycleNs = smCycleNs;
                base = BaselineSeconds(Work::Copy, img, t.units, kSockets);
                break;
            case host::JobOp::Verify:
                busy = static_cast<double>(timing.tR);
                cycleNs = smCycleNs;
                base = BaselineSeconds(Work::Compare, img, t.units, kSockets);
                break;
            default:  // read: every socket loads the page, one gives its data, by CPU cycles
                busy = static_cast<double>(timing.tR);
                base = BaselineSeconds(Work::CopyOut, img, t.units, 1);
                break;
        }
        const double serial = units;
        const double busLimit = serial * (busy + bytes * cycleNs);
        const double devLimit = serial * (busy + bytes * kDeviceCycleNs);
        if (op == host::JobOp::Program || op == host::JobOp::Verify) {
            pvWall += t.wall;
            pvBase += base;
        }
        std::printf("  %-11s %9.3f %9.4f %7.2f %12.1f %12.1f %7.4f %12.1f %7.4f %8.1f %9.0f\n",
                    host::JobOpName(op), t.wall, base, t.wall / base, t.simNs / 1e6, busLimit / 1e6,
                    static_cast<double>(t.simNs) / busLimit, devLimit / 1e6, static_cast<double>(t.simNs) / devLimit,
                    t.calls / serial, t.cycles / serial);
    }
    std::printf("  program + verify wall %.3f s, baseline %.4f s, ratio %.2f  (bus cycle: CPU %.0f ns, state machine "
                "%.0f ns; units: blocks for erase, pages otherwise, a socket)\n",
                pvWall, pvBase, pvWall / pvBase, cpuCycleNs, smCycleNs);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = board::kNandBlocks;
    unsigned long scheme = 1;
    std::vector<const Path*> paths;
    for (int i = 1; i < argc; ++i) {
        bool* preset = std::strcmp(argv[i], "mpf-uboot") == 0 ? &g_uboot
                       : std::strcmp(argv[i], "mtk") == 0    ? &g_mtk
                       : std::strcmp(argv[i], "v310") == 0   ? &g_v310
                       : std::strcmp(argv[i], "nfc-bbt") == 0 ? &g_nfc
                       : std::strcmp(argv[i], "voicemate2") == 0 ? &g_vm2
                                                             : nullptr;
        if (preset != nullptr) {
            *preset = true;
            continue;
        }
        if (std::strncmp(argv[i], "scheme=", 7) == 0) {
            scheme = std::strtoul(argv[i] + 7, nullptr, 10);
            continue;
        }
        bool named = false;
        for (const Path& p : kPaths)
            if (std::strcmp(argv[i], p.name) == 0) {
                paths.push_back(&p);
                named = true;
            }
        if (named) continue;
        if (const char* eq = std::strchr(argv[i], '='); eq != nullptr && eq != argv[i]) {
            g_settings[std::string(argv[i], static_cast<std::size_t>(eq - argv[i]))] = std::strtoul(eq + 1, nullptr, 0);
            continue;
        }
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || n == 0 || n > board::kNandBlocks) {
            std::fprintf(stderr, "usage: %s [blocks 1..%u] [standard|accelerated|turbo-lane ...] [scheme=ID] [mpf-uboot|mtk|v310|nfc-bbt|voicemate2] [LABEL=VALUE ...]\n", argv[0],
                         board::kNandBlocks);
            return 2;
        }
        blocks = static_cast<uint32_t>(n);
    }
    if (paths.empty())
        for (const Path& p : kPaths) paths.push_back(&p);

    int status = 0;
    for (const Path* p : paths) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) _exit(RunPath(*p, blocks, scheme));
        int st = 0;
        if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
    return status;
}
