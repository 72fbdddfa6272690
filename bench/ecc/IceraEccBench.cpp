// The ICERA sector code over the four 528-byte sectors of a page and the header checksum,
// beside the XOR fold of EccBench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/IceraEcc.h"

namespace {

// Times a sector code and a header checksum over pseudo-random pages that both benchmarks draw
// from one shared pool. Each iteration takes the next page and wraps after the 64th. The results
// go to DoNotOptimize, which keeps the compiler from dropping the calls.
constexpr std::size_t kPage = 2112;
constexpr std::size_t kPages = 64;

std::vector<unsigned char>& Pool() {
    static std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(kPages * kPage);
        std::mt19937 rng(0x1CE);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return pool;
}

void BM_mphalnand_ECCCalculate(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        const unsigned char* p = Pool().data() + (page++ % kPages) * kPage;
        // 2112 / 528 gives four calls a page, at offsets 0, 528, 1056 and 1584, with no bytes left
        // over.
        for (std::size_t s = 0; s < kPage / 528; ++s) benchmark::DoNotOptimize(mphalnand_ECCCalculate(p + 528 * s, 528));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}
BENCHMARK(BM_mphalnand_ECCCalculate);

void BM_CalculateChecksumI4(benchmark::State& state) {
    std::size_t page = 0;
    // Bytes 4 to 59 of each page go in, so the rate counts 56 bytes, not the 2112-byte step.
    for (auto _ : state) benchmark::DoNotOptimize(CalculateChecksumI4(Pool().data() + (page++ % kPages) * kPage + 4, 56));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 56));
}
BENCHMARK(BM_CalculateChecksumI4);

}  // namespace
