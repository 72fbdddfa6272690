// A full-device job on four sockets in gang mode, program then verify, on each path, set
// against what the work is worth: a memcpy/memcmp of the same bytes for four sockets (wall
// time), the devices' own busy and transfer times (simulated time), and the image (memory).
//
//   job_bench [blocks] [standard|accelerated|turbo-lane ...] [mtk|v310]
//
// "mtk" runs the MTK file-transfer scheme (id 99) in place of Skip: a code area of four
// partitions and a file system of as many 256-block regions as the image leaves room for,
// its position table spreading the file-system blocks over the regions. "v310" runs the MTK
// V310 scheme (id 232): an image tool's header and tables with one boot entry and one code
// image over the image's blocks, every page converted to the target's sectors.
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

// What a programmer that only moved bytes would do: each page into each socket's page
// buffer, then each socket's page compared with the image.
double BaselineSeconds(const std::vector<uint8_t>& image, std::size_t pages) {
    static uint8_t socketPage[kSockets][kPageBytes];
    unsigned differ = 0;
    auto t0 = Clock::now();
    for (std::size_t p = 0; p < pages; ++p)
        for (int s = 0; s < kSockets; ++s) {
            std::memcpy(socketPage[s], &image[p * kPageBytes], kPageBytes);
            asm volatile("" : : "r"(socketPage[s]) : "memory");
        }
    for (std::size_t p = 0; p < pages; ++p)
        for (int s = 0; s < kSockets; ++s) {
            asm volatile("" : : "r"(socketPage[s]) : "memory");
            differ += std::memcmp(socketPage[s], &image[p * kPageBytes], kPageBytes) != 0;
        }
    auto t1 = Clock::now();
    if (differ == 0) std::printf("%s", "");  // keeps the compares
    return Seconds(t0, t1);
}

struct OpTimes {
    double wall = 0;
    uint64_t simNs = 0;
    uint64_t calls = 0;   // register-layer calls
    uint64_t cycles = 0;  // bus cycles
    uint64_t pages = 0;   // page programs or page reads on one socket
};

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

int RunPath(const Path& path, uint32_t blocks, bool mtk, bool v310) {
    std::vector<uint8_t> image = tools::PatternImage("random", blocks, 7);
    const double imageBytes = static_cast<double>(image.size());

    host::JobSpec job;
    job.values["Bad block handling type"] = 1;
    if (mtk) {
        job.values["Bad block handling type"] = 99;
        MtkLayout(job, image, blocks);
    }
    if (v310) {
        job.values["Bad block handling type"] = 232;
        V310Layout(job, image, blocks);
    }
    job.imageKind = path.imageKind;
    job.ops = {host::JobOp::PowerUp, host::JobOp::Program, host::JobOp::Verify, host::JobOp::PowerDown};
    job.board.fpgaVersion = path.version;
    job.board.fpgaRevision = path.revision;
    job.firstBlock = 0;
    job.lastBlock = blocks - 1;
    host::JobRunner run(job);
    // The host is handed the one image; the job's own description stays without a copy.
    run.Host().SetImage(std::move(image));

    OpTimes prog, ver;
    Clock::time_point opStart{};
    uint64_t simStart = 0;
    board::BusStats busStart{};
    board::NandCounters devStart{};
    auto t0 = Clock::now();
    host::JobResult r = run.Run([&](host::JobOp op, double done) {
        OpTimes* t = op == host::JobOp::Program ? &prog : op == host::JobOp::Verify ? &ver : nullptr;
        if (t == nullptr) return;
        if (done == 0.0) {
            opStart = Clock::now();
            simStart = run.Board().Clock().NowNs();
            busStart = run.Board().Stats();
            devStart = run.Device(1).Counters();
        } else if (done == 1.0) {
            t->wall = Seconds(opStart, Clock::now());
            t->simNs = run.Board().Clock().NowNs() - simStart;
            board::BusStats s = run.Board().Stats();
            t->calls = s.calls - busStart.calls;
            t->cycles = (s.reads + s.writes) - (busStart.reads + busStart.writes);
            const board::NandCounters& c = run.Device(1).Counters();
            t->pages = op == host::JobOp::Program ? c.programs - devStart.programs : c.reads - devStart.reads;
        }
    });
    double wall = Seconds(t0, Clock::now());
    double mem = PeakRssBytes();
    // The scheme lays the image onto the blocks it may use (the device less its reserve for
    // bad blocks): the limits and the baseline count the pages the sockets took.
    const double pages = static_cast<double>(prog.pages);
    double baseline = BaselineSeconds(run.Host().Image(), prog.pages);

    bool ok = r.allPassed();
    for (const host::OpResult& o : r.ops)
        if (o.result != 0) ok = false;

    // The data moves at the processor's bus cycle on the CPU path and at the state
    // machine's own cycle (its wait states in the count register) on the other two.
    int cs = run.Board().FpgaChipSelect();
    uint32_t waitStates = (run.Board().OR(cs) & board::kOrScyMask) >> 4;
    if (path.version != 0x0008) waitStates = (run.Fpga().Peek(board::fpga::SM_COUNT, 4) >> 12) & 7;
    double cycleNs = (2.0 + waitStates) * board::kBusClockNs;
    board::NandTiming timing;
    double progLimit = pages * (static_cast<double>(timing.tPROG) + kPageBytes * cycleNs);
    double verLimit = static_cast<double>(ver.pages) * (static_cast<double>(timing.tR) + kPageBytes * cycleNs);

    std::printf("%-12s %s %u-block image, 4 sockets, %llu pages programmed and %llu verified a socket: %s\n",
                path.name, mtk ? "MTK File Trans" : v310 ? "MTK V310" : "Skip", blocks, static_cast<unsigned long long>(prog.pages),
                static_cast<unsigned long long>(ver.pages), ok ? "all passed" : "FAILED");
    for (const std::string& e : r.errors) std::printf("  error: %s\n", e.c_str());
    double work = prog.wall + ver.wall;
    std::printf("  wall      program %.3f s + verify %.3f s = %.3f s, baseline %.4f s, ratio %.2f"
                "  (whole job %.3f s, ratio %.2f)\n",
                prog.wall, ver.wall, work, baseline, work / baseline, wall, wall / baseline);
    std::printf("  simulated program %10.3f ms, limit %10.3f ms, ratio %.4f\n", prog.simNs / 1e6, progLimit / 1e6,
                static_cast<double>(prog.simNs) / progLimit);
    std::printf("  simulated verify  %10.3f ms, limit %10.3f ms, ratio %.4f  (bus cycle %.0f ns)\n", ver.simNs / 1e6,
                verLimit / 1e6, static_cast<double>(ver.simNs) / verLimit, cycleNs);
    std::printf("  per page  program %.1f register-layer calls for %.0f bus cycles, verify %.1f for %.0f\n",
                prog.calls / pages, prog.cycles / pages, ver.calls / static_cast<double>(ver.pages),
                ver.cycles / static_cast<double>(ver.pages));
    std::printf("  peak memory %8.1f MB, image %8.1f MB, ratio %.3f\n", mem / 1e6, imageBytes / 1e6, mem / imageBytes);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = board::kNandBlocks;
    std::vector<const Path*> paths;
    bool mtk = false, v310 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "mtk") == 0) {
            mtk = true;
            continue;
        }
        if (std::strcmp(argv[i], "v310") == 0) {
            v310 = true;
            continue;
        }
        bool named = false;
        for (const Path& p : kPaths)
            if (std::strcmp(argv[i], p.name) == 0) {
                paths.push_back(&p);
                named = true;
            }
        if (named) continue;
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || n == 0 || n > board::kNandBlocks) {
            std::fprintf(stderr, "usage: %s [blocks 1..%u] [standard|accelerated|turbo-lane ...] [mtk|v310]\n", argv[0],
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
        if (child == 0) _exit(RunPath(*p, blocks, mtk, v310));
        int st = 0;
        if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
    return status;
}
