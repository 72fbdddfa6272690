// The MTK and WSP spare codes over a 2048-byte main area, beside the XOR fold and the
// Hamming codes of EccBench.cpp: each is an arrangement of the same parities.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/MtkEcc.h"

namespace {

// Times sector, page and spare-area codes over one pool of 64 pseudo-random pages, each 2048 main
// bytes followed by 64 spare bytes. Each benchmark walks the pool a page at a time, wrapping by
// modulo, and reports its rate from the bytes it counts per page. The pool is writable and shared,
// so a store made through one benchmark's pointer is seen by whatever runs after it.
constexpr std::size_t kMain = 2048;
constexpr std::size_t kPage = 2112;
constexpr std::size_t kPages = 64;

std::vector<unsigned char>& Pool() {
    static std::vector<unsigned char> pool = [] {
        std::vector<unsigned char> v(kPages * kPage);
        // The fixed seed gives the same bytes on every run, so timings from separate runs cover
        // equal data.
        std::mt19937 rng(0x3D7);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return pool;
}

void BM_GetECCVal(benchmark::State& state) {
    std::size_t page = 0;
    unsigned char e[4];
    for (auto _ : state) {
        const unsigned char* p = Pool().data() + (page++ % kPages) * kPage;
        for (std::size_t s = 0; s < kMain / 512; ++s) {
            GetECCVal(p + 512 * s, e);
            // The code buffer is overwritten by each call; passing it here makes every sector's
            // result count as used, not just the last one's.
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}
BENCHMARK(BM_GetECCVal);

void BM_make_ecc_256_ECC2(benchmark::State& state) {
    std::size_t page = 0;
    unsigned char e[3];
    for (auto _ : state) {
        const unsigned char* p = Pool().data() + (page++ % kPages) * kPage;
        // Eight pieces of 256 bytes cover the main area, twice as many calls as the 512-byte code
        // above makes for the same bytes.
        for (std::size_t s = 0; s < kMain / 256; ++s) {
            make_ecc_256_ECC2(p + 256 * s, e);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}
BENCHMARK(BM_make_ecc_256_ECC2);

void BM_UpdateECCLargeBlk(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        // The pointer is not const, so anything the call stores in the page stays in the pool for
        // later passes.
        unsigned char* p = Pool().data() + (page++ % kPages) * kPage;
        UpdateECCLargeBlk(p, kMain, kPage - kMain);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}
BENCHMARK(BM_UpdateECCLargeBlk);

void BM_MtkSpareChecksum(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        // Skips the main area: the sum runs over bytes 2048 to 2111, and the rate counts those 64.
        const unsigned char* p = Pool().data() + (page++ % kPages) * kPage + kMain;
        benchmark::DoNotOptimize(MtkSpareChecksum(p, kPage - kMain));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kPage - kMain)));
}
BENCHMARK(BM_MtkSpareChecksum);

}  // namespace

#include "ecc/MtkBch.h"

namespace {

// The V310 BCH over the four 528-byte sectors of a page.
void BM_make_ecc_512_4bit_v31(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        unsigned char* p = Pool().data() + (page++ % kPages) * kPage;
        for (std::size_t s = 0; s < 4; ++s) make_ecc_512_4bit_v31(p + 528 * s);
        benchmark::DoNotOptimize(p);
    }
    // The rate counts 520 bytes a sector, 2080 a page, although the sectors lie 528 apart.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * 520));
}
BENCHMARK(BM_make_ecc_512_4bit_v31);

}  // namespace
