// The relocation-table sector codes over the four sectors of a 2048-byte main area; the
// baselines (XorFold/2048, HammingTableBytewise) run beside them from EccBench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/Bch4Ecc.h"
#include "ecc/ReedSolomonEcc.h"
#include "ecc/RelocationEcc.h"

namespace {

// Times several sector codes through one shared loop, so that they differ only in the codec
// called. Each benchmark passes Sectors a small lambda that owns its output buffer, calls the code
// on one 512-byte sector and marks the result as used. Sectors supplies the page walk and the byte
// count. The pool is built on first use and is read-only afterwards.
constexpr std::size_t kMainBytes = 2048;
constexpr std::size_t kSector = 512;
constexpr std::size_t kPages = 64;
constexpr std::size_t kStride = 2112;

const std::vector<unsigned char>& Pool() {
    static const std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(kPages * kStride + 16);
        std::mt19937 rng(0x7E10);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return pool;
}

// Codec is a template parameter, so the compiler can inline each lambda instead of calling it
// through a pointer. Nothing is returned to this loop: a codec has to pass its own output to
// DoNotOptimize, or its work may be removed.
template <typename Codec>
void Sectors(benchmark::State& state, Codec codec) {
    std::size_t page = 0;
    for (auto _ : state) {
        // Pages lie 2112 bytes apart but the sectors fill the first 2048, at offsets 0, 512, 1024
        // and 1536; the rate counts 2048.
        const unsigned char* p = Pool().data() + (page++ % kPages) * kStride;
        for (std::size_t s = 0; s < kMainBytes / kSector; ++s) codec(p + s * kSector);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMainBytes));
}

void BM_ECC_Monahans_6BYTE(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        unsigned char e[6];
        ECC_Monahans_6BYTE(s, e, 1);
        benchmark::DoNotOptimize(e);
    });
}
BENCHMARK(BM_ECC_Monahans_6BYTE);

void BM_ECC_Monahans_2_3BByte(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        unsigned char e[6];
        ECC_Monahans_2_3BByte(s, e);
        benchmark::DoNotOptimize(e);
    });
}
BENCHMARK(BM_ECC_Monahans_2_3BByte);

void BM_GenerateECCandCRC_512(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        uint32_t e;
        unsigned char c;
        GenerateECCandCRC_512(s, &e, &c);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(c);
    });
}
BENCHMARK(BM_GenerateECCandCRC_512);

void BM_ECC_Hamming_3BYTE(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        unsigned char e[3];
        ECC_Hamming_3BYTE(s, e, 1);
        benchmark::DoNotOptimize(e);
    });
}
BENCHMARK(BM_ECC_Hamming_3BYTE);

// The message of a part is its 512 bytes and nine spare bytes; the pool is contiguous, so
// the nine bytes after each sector stand in for them.
void BM_Bch4Gf14(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        unsigned char e[kBch4EccBytes];
        // For the sector at 0 the nine extra bytes are 512 to 520, the start of the next sector;
        // for the one at 1536 they are 2048 to 2056, still inside the same 2112-byte stride.
        nand_calculate_ecc_BRCM_bch(s, e);
        benchmark::DoNotOptimize(e);
    });
}
BENCHMARK(BM_Bch4Gf14);

void BM_ReedSolomonGf10(benchmark::State& state) {
    Sectors(state, [](const unsigned char* s) {
        // Set up afresh for each sector: the first six bytes are 0xFF and the ten without an
        // initializer are zero.
        unsigned char spare[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        RsGf10Calculate_ECC(s, spare);
        benchmark::DoNotOptimize(spare);
    });
}
BENCHMARK(BM_ReedSolomonGf10);

}  // namespace
