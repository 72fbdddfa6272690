// The PocketMory 7-byte code over the four sectors of a 2048-byte main area; the baselines
// (XorFold/2048, HammingTableBytewise) run beside it from EccBench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/PocketMoryEcc.h"

namespace {

void BM_PocketMoryEncReg(benchmark::State& state) {
    static const std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(64 * 2112);
        std::mt19937 rng(0x111);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    std::size_t page = 0;
    unsigned char code[kPocketMoryCodeBytes];
    for (auto _ : state) {
        const unsigned char* p = pool.data() + (page++ % 64) * 2112;
        for (int s = 0; s < 4; ++s) {
            enc_reg(512, p + 512 * s, code);
            benchmark::DoNotOptimize(code);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048));
}
BENCHMARK(BM_PocketMoryEncReg);

}  // namespace
