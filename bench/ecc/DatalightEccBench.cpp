// The FlashFX block-map ECC word over the four sectors of a 2048-byte main area; the
// baselines (XorFold/2048, HammingTableBytewise) run beside it from EccBench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/DatalightEcc.h"

namespace {

void BM_DclEccGenerate(benchmark::State& state) {
    static const std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(64 * 2112);
        std::mt19937 rng(0xDC1);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    std::size_t page = 0;
    for (auto _ : state) {
        const unsigned char* p = pool.data() + (page++ % 64) * 2112;
        for (int s = 0; s < 4; ++s) benchmark::DoNotOptimize(DclEccGenerate(p + 512 * s, 512));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048));
}
BENCHMARK(BM_DclEccGenerate);

}  // namespace
