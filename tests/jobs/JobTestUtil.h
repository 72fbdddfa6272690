// What the whole-job tests share: the three FPGA paths, job building, and the device layout
// each scheme's rule gives, written here from the rule and never taken from the module.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/Job.h"
#include "tools/nandjob/JobFile.h"

namespace jobtest {

using host::JobOp;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPageBytes * kPages;

struct Fpga {
    const char* name;
    uint16_t version;
    uint8_t revision;
    uint32_t imageKind;
};
const Fpga kStandard{"standard", 0x0008, 0, 1};
const Fpga kAccelerated{"accelerated", 0xF111, 6, 1};
const Fpga kTurboLane{"turbolane", 0xF112, 2, 4};

const std::vector<JobOp> kProgramJob = {JobOp::PowerUp, JobOp::IdCheck, JobOp::Erase,  JobOp::BlankCheck,
                                        JobOp::Program, JobOp::Verify,  JobOp::PowerDown};

inline host::JobSpec BaseJob(unsigned long scheme, uint32_t imageBlocks, const Fpga& f) {
    host::JobSpec j;
    j.values["Bad block handling type"] = scheme;
    j.image = tools::PatternImage("random", imageBlocks, 11);
    j.imageKind = f.imageKind;
    j.ops = kProgramJob;
    j.board.fpgaVersion = f.version;
    j.board.fpgaRevision = f.revision;
    j.firstBlock = 0;
    j.lastBlock = imageBlocks + 15;  // the image and a margin for the blocks a skip passes
    return j;
}

// What a physical block should hold.
constexpr int64_t kErased = -1;
constexpr int64_t kFactoryBad = -2;  // untouched: the factory mark stays

struct Part {
    uint32_t start, end, length;
};

// Physical block -> contents, for the first `span` blocks of one socket's device.
// None: image block b on physical block b, bad or not.
inline std::vector<int64_t> NoneLayout(uint32_t span, uint32_t imageBlocks) {
    std::vector<int64_t> l(span, kErased);
    for (uint32_t b = 0; b < imageBlocks && b < span; ++b) l[b] = b;
    return l;
}

// Skip: image block k on the k-th good block.
inline std::vector<int64_t> SkipLayout(uint32_t span, uint32_t imageBlocks, const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(span, kErased);
    uint32_t phys = 0;
    for (uint32_t k = 0; k < imageBlocks; ++k, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        if (phys < span) l[phys] = k;
    }
    for (uint32_t b : bad)
        if (b < span) l[b] = kFactoryBad;
    return l;
}

// Partitions: within each, the k-th block from its start that is not bad holds the
// partition's k-th block; only the first `length` carry image data (image block = logical
// block), the rest is reserve and stays erased, as do the blocks between partitions.
inline std::vector<uint32_t> PartitionMap(const std::vector<Part>& parts, const std::set<uint32_t>& bad,
                                          uint32_t logicalBlocks) {
    std::vector<uint32_t> map(logicalBlocks, 0xFFFFFFFFu);
    for (const Part& p : parts) {
        uint32_t phys = p.start;
        for (uint32_t l = p.start; l <= p.end; ++l, ++phys) {
            while (bad.count(phys) != 0) ++phys;
            if (l < logicalBlocks) map[l] = phys;
        }
    }
    return map;
}

inline std::vector<int64_t> PartitionLayout(uint32_t span, const std::vector<Part>& parts,
                                            const std::set<uint32_t>& bad) {
    std::vector<int64_t> l(span, kErased);
    std::vector<uint32_t> map = PartitionMap(parts, bad, span);
    for (const Part& p : parts)
        for (uint32_t b = p.start; b < p.start + p.length; ++b)
            if (map[b] < span) l[map[b]] = b;
    for (uint32_t b : bad)
        if (b < span) l[b] = kFactoryBad;
    return l;
}

inline std::set<uint32_t> BadSet(const host::JobSpec& j, int socket) {
    const auto& v = j.board.sockets[socket - 1].badBlocks;
    return std::set<uint32_t>(v.begin(), v.end());
}

// Every page of layout.size() blocks of `socket`'s device from block `first` on against the
// layout.
inline void ExpectLayout(host::JobRunner& run, int socket, const std::vector<uint8_t>& image,
                         const std::vector<int64_t>& layout, uint32_t first = 0) {
    board::NandDevice& dev = run.Device(socket);
    for (uint32_t i = 0; i < layout.size(); ++i) {
        const uint32_t b = first + i;
        if (layout[i] == kFactoryBad) {
            EXPECT_EQ(dev.PageGet(b, 0)[2048], 0x00) << "socket " << socket << " bad block " << b << " lost its mark";
            continue;
        }
        for (uint32_t p = 0; p < kPages; ++p) {
            board::NandPage got = dev.PageGet(b, p);
            if (layout[i] == kErased) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "socket " << socket << " block " << b << " page " << p << " should be erased";
                continue;
            }
            const uint8_t* want = &image[(static_cast<std::size_t>(layout[i]) * kPages + p) * kPageBytes];
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want)) << "socket " << socket << " block " << b << " page "
                                                                  << p << " should hold image block " << layout[i];
        }
    }
}

// The programs and erases that reached a block while it was bad: programming only clears
// bits, so a layout check of the mark byte alone cannot see image data laid over a bad block.
inline void ExpectBadBlockWrites(host::JobRunner& run, int socket, uint64_t programs, uint64_t erases) {
    const board::NandCounters& c = run.Device(socket).Counters();
    EXPECT_EQ(c.badBlockPrograms, programs) << "socket " << socket << " programs of bad blocks";
    EXPECT_EQ(c.badBlockErases, erases) << "socket " << socket << " erases of bad blocks";
}

inline void ExpectNoBadBlockWrites(host::JobRunner& run, int socket) { ExpectBadBlockWrites(run, socket, 0, 0); }

inline bool Logged(const host::JobResult& r, const std::string& text) {
    return std::any_of(r.eventLog.begin(), r.eventLog.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

inline const host::OpResult* OpOf(const host::JobResult& r, JobOp op) {
    for (const host::OpResult& o : r.ops)
        if (o.op == op) return &o;
    return nullptr;
}

inline std::string PathName(const ::testing::TestParamInfo<Fpga>& i) { return i.param.name; }

}  // namespace jobtest
