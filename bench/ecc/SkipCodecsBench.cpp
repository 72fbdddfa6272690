// The codecs of the skip-style bad-block pages over page-sized buffers; EccBench.cpp's XOR
// fold over the same bytes is the baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Crc32.h"
#include "ecc/NandEcc.h"
#include "ecc/ParityWord.h"

namespace {

// Times ECC and CRC routines over one fixed 2048-byte buffer. Run calls the given lambda on that
// buffer once per iteration and keeps its return value alive, so each lambda must fold its work
// into a single value. Every iteration reads the same bytes, so the figures reflect computation on
// data already in cache more than memory traffic.
constexpr std::size_t kMain = 2048;

const std::vector<unsigned char>& Main() {
    static const std::vector<unsigned char> d = [] {
        std::vector<unsigned char> v(kMain);
        std::mt19937 rng(0x5C1B);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return d;
}

template <typename F>
void Run(benchmark::State& state, F f) {
    for (auto _ : state) benchmark::DoNotOptimize(f(Main().data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

void BM_make_ecc_512byte(benchmark::State& s) {
    Run(s, [](const unsigned char* d) {
        uint32_t x = 0;
        // XOR folds the four 512-byte results into one value, so none of the calls can be
        // discarded as unused.
        for (std::size_t k = 0; k < kMain; k += 512) x ^= make_ecc_512byte(d + k);
        return x;
    });
}
BENCHMARK(BM_make_ecc_512byte);

void BM_make_ecc_256word(benchmark::State& s) {
    Run(s, [](const unsigned char* d) {
        uint16_t w[256];
        uint32_t x = 0;
        for (std::size_t k = 0; k < kMain; k += 512) {
            // Builds each word low byte first, whatever the host's byte order: bytes 0x34, 0x12
            // become 0x1234. This copy is inside the timed loop and is part of the reported rate.
            for (int i = 0; i < 256; ++i) w[i] = static_cast<uint16_t>(d[k + 2 * i] | (d[k + 2 * i + 1] << 8));
            x ^= make_ecc_256word(w);
        }
        return x;
    });
}
BENCHMARK(BM_make_ecc_256word);

void BM_NAND_m_Ecc1Calculate(benchmark::State& s) {
    Run(s, [](const unsigned char* d) {
        // One 16-bit entry for each 256 bytes, 2048 / 256 = 8, so index 7 returned below is the
        // last.
        uint16_t codes[kMain / 256];
        NAND_m_Ecc1Calculate(d, codes, kMain);
        return codes[7];
    });
}
BENCHMARK(BM_NAND_m_Ecc1Calculate);

void BM_calc_crc(benchmark::State& s) {
    Run(s, [](const unsigned char* d) { return calc_crc(d, kMain); });
}
BENCHMARK(BM_calc_crc);

void BM_EffsCrc32(benchmark::State& s) {
    Run(s, [](const unsigned char* d) { return EffsCrc32(d, kMain); });
}
BENCHMARK(BM_EffsCrc32);

void BM_Crc32(benchmark::State& s) {
    Run(s, [](const unsigned char* d) { return Crc32(d, kMain); });
}
BENCHMARK(BM_Crc32);

void BM_CalculateECC_SpareArea(benchmark::State& s) {
    Run(s, [](const unsigned char* d) {
        unsigned char out[4];
        return CalculateECC_SpareArea(out, d, kMain);
    });
}
BENCHMARK(BM_CalculateECC_SpareArea);

}  // namespace
