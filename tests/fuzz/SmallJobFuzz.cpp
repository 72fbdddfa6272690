// The small-job fuzzer: whole jobs of 1-4 image blocks through the reference host on the
// simulated board, with any registered scheme id (or one that is not registered), every
// setting the scheme and the engine read at and beyond its edges, per-socket factory bad
// blocks (marks where factories put them or elsewhere), injected faults, block lists with
// holes, the host's answers and aborts, on each FPGA path. A job must end in a result, never
// in a crash, a leak, a bad free or a pass beside a module error.
//
// The scheme ids come from the module's registry, so families added later are reached
// without a change here. NANDJOB_FUZZ_SCHEMES="1,26,0x74" restricts the fuzzer to those ids.
// NANDJOB_FUZZ_BASE="a.toml,b.toml" names job files whose settings are the base of their
// scheme id: a setting keeps the base's value unless the job fuzzes it or leaves it out,
// and half the jobs take the base's image size and blocks. Without a base, a scheme
// that needs several settings ends at its first missing one and its program path is never
// reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/Job.h"
#include "host/RefHost.h"
#include "tools/nandjob/JobFile.h"

namespace {

using host::JobOp;

std::vector<unsigned long> gIds;

struct Labels {
    std::vector<std::string> values;
    std::vector<std::string> strings;
};
std::map<unsigned long, Labels> gLabels;
std::map<unsigned long, host::JobSpec> gBase;

const char kSchemeLabel[] = "Bad block handling type";

// The labels a scheme and the engine ask for at Initialize and power-up: once with the
// defaults, once more with every label found set, for the labels that only those ask for.
const Labels& LabelsOf(unsigned long id) {
    auto it = gLabels.find(id);
    if (it != gLabels.end()) return it->second;
    std::set<std::string> values, strings;
    for (int round = 0; round < 2; ++round) {
        host::JobSpec j;
        j.values[kSchemeLabel] = id;
        for (const std::string& l : values) j.values[l] = 1;
        j.values[kSchemeLabel] = id;
        j.ops = {JobOp::PowerUp, JobOp::PowerDown};
        j.firstBlock = 0;
        j.lastBlock = 7;
        host::JobRunner run(j);
        run.Run();
        for (const std::string& l : run.Host().AskedValues()) values.insert(l);
        for (const std::string& l : run.Host().AskedStrings()) strings.insert(l);
    }
    values.erase(kSchemeLabel);
    Labels& l = gLabels[id];
    l.values.assign(values.begin(), values.end());
    l.strings.assign(strings.begin(), strings.end());
    return l;
}

const uint32_t kEdges[] = {0,    1,    2,    3,    4,    5,     7,      8,          15,         16,
                           17,   31,   32,   63,   64,   65,    100,    127,        128,        255,
                           256,  1023, 1024, 2047, 2048, 2112,  4095,   4096,       4097,       0xFFFF,
                           0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};

uint32_t Value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kEdges / sizeof kEdges[0] - 1)];
        case 1: return in.ConsumeIntegralInRange<uint32_t>(0, 300);
        default: return in.ConsumeIntegral<uint32_t>();
    }
}

const char* const kFaults[] = {"program-fail", "erase-fail", "bit-flip", "stuck-busy", "absent", "wrong-id", "goes-bad"};
const char* const kPatterns[] = {"counter", "random", "zero", "ff"};
const JobOp kDeviceOps[] = {JobOp::IdCheck, JobOp::Erase, JobOp::BlankCheck, JobOp::Program, JobOp::Verify, JobOp::Read};

std::vector<uint32_t> Blocks(FuzzedDataProvider& in, uint32_t span) {
    std::set<uint32_t> s;
    int n = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < n; ++i) s.insert(in.ConsumeIntegralInRange<uint32_t>(0, span));
    return std::vector<uint32_t>(s.begin(), s.end());
}

host::JobSpec MakeJob(FuzzedDataProvider& in) {
    host::JobSpec j;
    std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, gIds.size());
    unsigned long id = pick < gIds.size() ? gIds[pick] : in.ConsumeIntegral<uint32_t>();

    // Operations as a programmer runs them; now and then an order it cannot run.
    j.ops.push_back(JobOp::PowerUp);
    int n = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < n; ++i) j.ops.push_back(kDeviceOps[in.ConsumeIntegralInRange(0, 5)]);
    if (in.ConsumeBool()) j.ops.push_back(JobOp::PowerDown);
    if (in.ConsumeIntegralInRange(0, 15) == 0) j.ops.push_back(kDeviceOps[in.ConsumeIntegralInRange(0, 5)]);

    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: break;
        case 1:
            j.board.fpgaVersion = 0xF111;
            j.board.fpgaRevision = 6;
            break;
        default:
            j.board.fpgaVersion = 0xF112;
            j.board.fpgaRevision = 2;
            j.imageKind = 4;
            break;
    }
    auto base = gBase.find(id);
    const bool baseShape = base != gBase.end() && in.ConsumeBool();
    uint32_t imageBlocks = in.ConsumeIntegralInRange<uint32_t>(1, 4);
    if (baseShape) imageBlocks = std::max<uint32_t>(1, static_cast<uint32_t>(base->second.image.size() / (64 * 2112)));
    j.image = tools::PatternImage(kPatterns[in.ConsumeIntegralInRange(0, 3)], imageBlocks, in.ConsumeIntegral<uint8_t>());
    // Now and then a page whose spare area carries bytes other than 0xFF.
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        std::size_t page = in.ConsumeIntegralInRange<std::size_t>(0, imageBlocks * 64 - 1);
        j.image[page * 2112 + 2048 + in.ConsumeIntegralInRange(0, 63)] = in.ConsumeIntegral<uint8_t>();
    }
    if (in.ConsumeIntegralInRange(0, 7) == 0) j.imageFirstBlock = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    if (in.ConsumeIntegralInRange(0, 7) == 0) j.imageOperationBlocks = in.ConsumeIntegralInRange<long>(0, 6);

    // Blocks near the start of the device, or now and then at its end.
    uint32_t start = in.ConsumeIntegralInRange(0, 15) == 0 ? 4064 : 0;
    j.firstBlock = start + in.ConsumeIntegralInRange<uint32_t>(0, 4);
    j.lastBlock = std::min<uint32_t>(4095, j.firstBlock + in.ConsumeIntegralInRange<uint32_t>(0, 24));
    if (baseShape) {
        j.firstBlock = base->second.firstBlock;
        j.lastBlock = base->second.lastBlock;
    }
    if (in.ConsumeIntegralInRange(0, 5) == 0) {
        j.hasProgramList = true;
        j.programList = Blocks(in, 31);
    }
    if (in.ConsumeIntegralInRange(0, 5) == 0) {
        j.hasEraseList = true;
        j.eraseList = Blocks(in, 31);
    }

    uint8_t populated = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegral<uint8_t>() : 0x0F;
    for (int s = 0; s < 4; ++s) {
        host::SocketSpec& sk = j.board.sockets[s];
        sk.populated = ((populated >> s) & 1) != 0;
        int bad = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 6) : 0;
        for (int b = 0; b < bad; ++b) {
            uint32_t block = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 31)
                                              : in.ConsumeIntegralInRange<uint32_t>(4064, 4095);
            if (in.ConsumeIntegralInRange(0, 3) != 0) {
                sk.badBlocks.push_back(block);
            } else {
                host::FactoryMark m;
                m.block = block;
                m.offset = in.ConsumeIntegralInRange<uint32_t>(0, 63);
                m.pages = {in.ConsumeIntegralInRange<uint32_t>(0, 63)};
                if (in.ConsumeBool()) m.pages.push_back(in.ConsumeIntegralInRange<uint32_t>(0, 63));
                sk.badMarks.push_back(m);
            }
        }
        int faults = in.ConsumeIntegralInRange(0, 4) == 0 ? in.ConsumeIntegralInRange(1, 2) : 0;
        for (int f = 0; f < faults; ++f) {
            host::FaultSpec fs;
            fs.kind = kFaults[in.ConsumeIntegralInRange(0, 6)];
            fs.block = in.ConsumeIntegralInRange<uint32_t>(0, 31);
            fs.page = in.ConsumeIntegralInRange<uint32_t>(0, 63);
            fs.after = in.ConsumeIntegralInRange<uint32_t>(0, 6);
            fs.bits = in.ConsumeIntegralInRange<uint32_t>(1, 8);
            sk.faults.push_back(fs);
        }
    }


    j.stopOnFailure = in.ConsumeBool();
    int answers = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < answers; ++i) j.answers.push_back(in.ConsumeBool());
    if (in.ConsumeIntegralInRange(0, 7) == 0) j.abortAfterPolls = in.ConsumeIntegralInRange<long>(0, 300);

    // The settings last: the scheme's and the engine's, each now and then at or beyond an edge.
    // With a base, a setting keeps the base's value unless fuzzed or absent, at a rate the
    // job picks: a scheme reads a dozen settings or more, and a job that disturbs each with
    // a chance of 1 in 3 would almost never leave a layout that programs.
    const Labels& labels = LabelsOf(pick < gIds.size() ? id : gIds.front());
    std::set<std::string> values(labels.values.begin(), labels.values.end());
    std::set<std::string> strings(labels.strings.begin(), labels.strings.end());
    if (base != gBase.end()) {
        for (const auto& v : base->second.values) values.insert(v.first);
        for (const auto& v : base->second.strings) strings.insert(v.first);
        values.erase(kSchemeLabel);
    }
    const int rate = base == gBase.end() ? 6 : std::array<int, 3>{6, 24, 96}[in.ConsumeIntegralInRange(0, 2)];
    for (const std::string& l : values) {
        int how = in.ConsumeIntegralInRange(0, rate - 1);
        if (how == 0) {
            j.values[l] = Value(in);
        } else if (how > 1 && base != gBase.end() && base->second.values.count(l) != 0) {
            j.values[l] = base->second.values.at(l);
        }
    }
    for (const std::string& l : strings) {
        int how = in.ConsumeIntegralInRange(0, rate - 1);
        if (how == 0) {
            j.strings[l] = in.ConsumeRandomLengthString(24);
        } else if (how > 1 && base != gBase.end() && base->second.strings.count(l) != 0) {
            j.strings[l] = base->second.strings.at(l);
        }
    }
    j.values[kSchemeLabel] = id;
    return j;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<tools::SchemeEntry> listed = tools::RegisteredSchemes();
    const char* only = std::getenv("NANDJOB_FUZZ_SCHEMES");
    if (only != nullptr && *only != '\0') {
        for (const char* p = only; *p != '\0';) {
            char* end = nullptr;
            unsigned long id = std::strtoul(p, &end, 0);
            if (end == p) {
                std::fprintf(stderr, "NANDJOB_FUZZ_SCHEMES: not a list of ids: \"%s\"\n", only);
                std::exit(2);
            }
            gIds.push_back(id);
            p = end;
            while (*p == ',' || *p == ' ') ++p;
        }
    } else {
        for (const tools::SchemeEntry& e : listed) gIds.push_back(e.id);
    }
    const char* bases = std::getenv("NANDJOB_FUZZ_BASE");
    for (const char* p = bases; p != nullptr && *p != '\0';) {
        const char* end = std::strchr(p, ',');
        std::string path = end != nullptr ? std::string(p, end) : std::string(p);
        host::JobSpec b = tools::LoadJobFile(path);
        auto it = b.values.find(kSchemeLabel);
        if (it == b.values.end()) {
            std::fprintf(stderr, "NANDJOB_FUZZ_BASE: %s sets no \"%s\"\n", path.c_str(), kSchemeLabel);
            std::exit(2);
        }
        std::fprintf(stderr, "small-job fuzzer: base of id %lu from %s\n", it->second, path.c_str());
        gBase[it->second] = b;
        p = end != nullptr ? end + 1 : p + path.size();
    }
    if (gIds.empty()) {
        std::fprintf(stderr, "small-job fuzzer: no scheme ids\n");
        std::exit(2);
    }
    std::fprintf(stderr, "small-job fuzzer: %zu scheme ids:", gIds.size());
    for (unsigned long id : gIds) std::fprintf(stderr, " %lu", id);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    host::JobSpec j = MakeJob(in);
    host::JobRunner run(j);
    host::JobResult r = run.Run();
    // No socket passes a job that ended on an error or an abort, none passes that was never
    // there, and the module frees only what the host gave it.
    for (const host::SocketResult& s : r.sockets) {
        if (s.passed && (!s.populated || !r.errors.empty() || r.aborted)) std::abort();
    }
    if (run.Host().BadFrees() != 0) std::abort();
    return 0;
}
