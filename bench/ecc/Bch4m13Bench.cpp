// The 4-bit BCH over GF(2^13) over a page's four 512-byte sectors, beside the XOR fold of
// EccBench.cpp over the same 2048 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Bch4m13.h"

namespace {

void BM_BCH_4bits_m13(benchmark::State& state) {
    constexpr std::size_t kSector = 512;
    constexpr std::size_t kMain = 2048;
    constexpr std::size_t kPages = 64;
    std::vector<unsigned char> pool(kPages * kMain);
    std::mt19937 rng(0xB4);
    for (auto& b : pool) {
        b = static_cast<unsigned char>(rng());
    }
    std::size_t page = 0;
    unsigned char parity[kBch4m13ParityBytes];
    for (auto _ : state) {
        const unsigned char* p = pool.data() + (page++ % kPages) * kMain;
        for (std::size_t s = 0; s < kMain / kSector; ++s) {
            BCH_4bits_m13(p + s * kSector, kSector, parity);
            benchmark::DoNotOptimize(parity);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}
BENCHMARK(BM_BCH_4bits_m13);

}  // namespace
