// The Reed-Solomon code over GF(2^9) over a page's four 528-byte sectors (519 bytes of
// message each), beside the XOR fold of EccBench.cpp over 2048 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/ReedSolomonGf9.h"

namespace {

void BM_RsGf9Parity(benchmark::State& state) {
    constexpr std::size_t kSector = 528;
    constexpr std::size_t kPage = 2112;
    constexpr std::size_t kPages = 64;
    std::vector<unsigned char> pool(kPages * kPage);
    std::mt19937 rng(0x9F);
    for (auto& b : pool) {
        b = static_cast<unsigned char>(rng());
    }
    std::size_t page = 0;
    unsigned char parity[kRsGf9ParityBytes];
    for (auto _ : state) {
        const unsigned char* p = pool.data() + (page++ % kPages) * kPage;
        for (std::size_t s = 0; s < 4; ++s) {
            RsGf9Parity(p + s * kSector, kRsGf9MessageBytes, parity);
            benchmark::DoNotOptimize(parity);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * kRsGf9MessageBytes));
}
BENCHMARK(BM_RsGf9Parity);

}  // namespace
