// The Voicemate2 24-bit code over a 2048-byte main area, as the management page takes it
// (128-byte halves) and as the address-table rewrite takes it (one code per 4-byte word);
// the baselines (XorFold/2048, HammingTableBytewise) run beside it from EccBench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Voicemate2Ecc.h"

namespace {

const std::vector<unsigned char>& Pool() {
    static const std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(64 * 2112);
        std::mt19937 rng(0x51);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return pool;
}

template <unsigned Length>
void BM_tools_calculate_ecc(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        const unsigned char* p = Pool().data() + (page++ % 64) * 2112;
        for (unsigned at = 0; at < 2048; at += Length) benchmark::DoNotOptimize(tools_calculate_ecc(p + at, Length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048));
}
BENCHMARK_TEMPLATE(BM_tools_calculate_ecc, 128)->Name("tools_calculate_ecc/128-byte halves");
BENCHMARK_TEMPLATE(BM_tools_calculate_ecc, 4)->Name("tools_calculate_ecc/4-byte words");

}  // namespace
