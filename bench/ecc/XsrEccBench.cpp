// The XSR and HiFFS sector codes over the four sectors of a 2048-byte page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/XsrEcc.h"

namespace {

// Times two sector codes over 64 pseudo-random pages of 2048 bytes, stored back to back with no
// spare area. Both benchmarks take the next page on each iteration, encode its four 512-byte
// sectors into a small reused buffer, and report 2048 bytes per iteration.
const std::vector<unsigned char>& Data() {
    static const std::vector<unsigned char> d = [] {
        std::vector<unsigned char> v(64 * 2048);
        std::mt19937 rng(0x5A5A);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return d;
}

void BM_AdiSectorEcc(benchmark::State& state) {
    // Taken before the loop, so building the pool on first use is not timed.
    const auto& d = Data();
    std::size_t page = 0;
    unsigned char e[3];
    for (auto _ : state) {
        // The modulo keeps the page index in 0 to 63: iteration 64 reads page 0 again.
        const unsigned char* p = d.data() + (page++ % 64) * 2048;
        for (int s = 0; s < 4; ++s) {
            AdiSectorEcc(p + 512 * s, 1, e);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_AdiSectorEcc);

void BM_PiaSectorEcc(benchmark::State& state) {
    const auto& d = Data();
    std::size_t page = 0;
    unsigned char e[4];
    for (auto _ : state) {
        const unsigned char* p = d.data() + (page++ % 64) * 2048;
        // The last sector starts at 1536 and ends at 2048, exactly where the next page begins.
        for (int s = 0; s < 4; ++s) {
            PiaSectorEcc(p + 512 * s, e);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_PiaSectorEcc);

}  // namespace
