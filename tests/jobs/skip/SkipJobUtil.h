// What the skip family's whole-job tests share: seeded per-socket bad-block maps, the k-th
// good block, and a device check page by page against an expected layout in which the
// scheme's own pages are handed to a reader the test writes from the page's layout.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "JobTestUtil.h"
#include "SkipReaders.h"
#include "host/RefHost.h"

namespace skipjob {

using namespace jobtest;
using namespace skipreaders;

constexpr int64_t kPageErased = -1;
constexpr int64_t kPageOwn = -3;  // the scheme's own data: for the reader

// Physical block -> what each of its pages holds: an image page index, erased or own.
using Expected = std::map<uint32_t, std::vector<int64_t>>;

inline std::vector<int64_t> ImageBlock(uint32_t k) {
    std::vector<int64_t> v(kPages);
    for (uint32_t p = 0; p < kPages; ++p) v[p] = int64_t{k} * kPages + p;
    return v;
}

inline uint32_t Good(const std::set<uint32_t>& bad, uint32_t k, uint32_t from = 0) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

// Up to `most` bad blocks in [1, span), some in runs, from the seed; block 0 only when asked.
inline std::vector<uint32_t> RandomBad(std::mt19937& rng, uint32_t span, uint32_t most, bool block0 = false) {
    std::set<uint32_t> s;
    if (block0) s.insert(0);
    const uint32_t n = rng() % (most + 1);
    while (s.size() < n + (block0 ? 1 : 0)) {
        uint32_t b = 1 + rng() % (span - 1);
        s.insert(b);
        if (rng() % 3 == 0 && b + 1 < span) s.insert(b + 1);  // a run
    }
    return std::vector<uint32_t>(s.begin(), s.end());
}

using OwnPage = std::function<void(uint32_t block, uint32_t page, const board::NandPage& got)>;

// Blocks [0, span) of the socket's device: bad blocks untouched with their mark, the
// expected blocks page by page, every other block erased.
// `image`: the job's image when the job itself no longer holds it (handed to the host).
inline void ExpectBlocks(host::JobRunner& run, const host::JobSpec& job, int socket, uint32_t from, uint32_t to,
                         const Expected& want, const OwnPage& own = {},
                         const std::vector<uint8_t>* imageOf = nullptr) {
    board::NandDevice& dev = run.Device(socket);
    const std::set<uint32_t> bad = BadSet(job, socket);
    const std::vector<uint8_t>& image = imageOf != nullptr ? *imageOf : job.image;
    for (uint32_t b = from; b < to; ++b) {
        if (bad.count(b) != 0) {
            EXPECT_EQ(want.count(b), 0u) << "socket " << socket << ": the layout puts data on bad block " << b;
            EXPECT_EQ(dev.PageGet(b, 0)[2048], 0x00) << "socket " << socket << " bad block " << b;
            continue;
        }
        auto it = want.find(b);
        for (uint32_t p = 0; p < kPages; ++p) {
            const int64_t w = it == want.end() ? kPageErased : it->second[p];
            const board::NandPage got = dev.PageGet(b, p);
            if (w == kPageOwn) {
                ASSERT_TRUE(own) << "no reader for block " << b;
                own(b, p, got);
            } else if (w == kPageErased) {
                ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; }))
                    << "socket " << socket << " block " << b << " page " << p << " should be erased";
            } else {
                const uint8_t* src = &image[static_cast<std::size_t>(w) * kPageBytes];
                ASSERT_TRUE(std::equal(got.begin(), got.end(), src))
                    << "socket " << socket << " block " << b << " page " << p << " should hold image page " << w;
            }
        }
    }
}

// Blocks [0, span), and no program or erase of a bad block anywhere.
inline void ExpectDevice(host::JobRunner& run, const host::JobSpec& job, int socket, uint32_t span,
                         const Expected& want, const OwnPage& own = {}) {
    ExpectBlocks(run, job, socket, 0, span, want, own);
    ExpectNoBadBlockWrites(run, socket);
}

}  // namespace skipjob
