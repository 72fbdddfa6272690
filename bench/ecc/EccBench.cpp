// Throughput of the spare-area codecs over page-sized buffers. Beside them: a plain XOR
// fold over the same bytes (the memory-bound ceiling any of them could reach) and a
// table-driven byte-at-a-time Hamming code (the usual way of computing these parities).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ecc/BootRomEcc.h"
#include "ecc/NandEcc.h"

namespace {

constexpr std::size_t kMainBytes = 2048;
constexpr std::size_t kPageBytes = 2112;  // main + spare
constexpr std::size_t kSector = 512;
constexpr std::size_t kPages = 64;        // a working set that stays out of L1

// Word storage, so that the word-taking codec sees its data as its callers give it.
struct Pool {
    std::vector<unsigned int> words;
    Pool() : words(kPages * kPageBytes / sizeof(unsigned int)) {
        std::mt19937 rng(0xBE7C);
        for (auto& w : words) {
            w = static_cast<unsigned int>(rng());
        }
    }
    const unsigned char* Page(std::size_t i) const {
        return reinterpret_cast<const unsigned char*>(words.data()) + (i % kPages) * kPageBytes;
    }
    const unsigned int* PageWords(std::size_t i) const {
        return words.data() + (i % kPages) * (kPageBytes / sizeof(unsigned int));
    }
};

const Pool& Pages() {
    static const Pool pool;
    return pool;
}

uint64_t XorFold(const unsigned char* p, std::size_t n) {
    uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc ^= w;
    }
    for (; i < n; ++i) {
        acc ^= p[i];
    }
    return acc;
}

template <std::size_t Bytes>
void BM_XorFold(benchmark::State& state) {
    std::size_t page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XorFold(Pages().Page(page++), Bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes));
}
BENCHMARK_TEMPLATE(BM_XorFold, kMainBytes)->Name("XorFold/2048");
BENCHMARK_TEMPLATE(BM_XorFold, kBootRomEccDataBytes)->Name("XorFold/2080");

// The four sectors of a page's main area, one code each.
template <typename Codec>
void RunSectors(benchmark::State& state, Codec codec) {
    std::size_t page = 0;
    for (auto _ : state) {
        const std::size_t p = page++;
        for (std::size_t s = 0; s < kMainBytes / kSector; ++s) {
            codec(p, s);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMainBytes));
}

void BM_EccGen3(benchmark::State& state) {
    RunSectors(state, [](std::size_t p, std::size_t s) {
        EccGen3(Pages().Page(p) + s * kSector, true);
        benchmark::DoNotOptimize(ecc_gen);
    });
}
BENCHMARK(BM_EccGen3);

void BM_make_ecc_512(benchmark::State& state) {
    RunSectors(state, [](std::size_t p, std::size_t s) {
        make_ecc_512(Pages().Page(p) + s * kSector);
        benchmark::DoNotOptimize(ecc_gen);
    });
}
BENCHMARK(BM_make_ecc_512);

void BM_NANDCalcSwEcc(benchmark::State& state) {
    RunSectors(state, [](std::size_t p, std::size_t s) {
        benchmark::DoNotOptimize(NANDCalcSwEcc(Pages().Page(p) + s * kSector, kSector));
    });
}
BENCHMARK(BM_NANDCalcSwEcc);

void BM_ECC_GenM(benchmark::State& state) {
    RunSectors(state, [](std::size_t p, std::size_t s) {
        unsigned char ecc[3];
        ECC_GenM(ecc, Pages().PageWords(p) + s * kSector / sizeof(unsigned int), 0);
        benchmark::DoNotOptimize(ecc);
    });
}
BENCHMARK(BM_ECC_GenM);

// The comparison point: one table lookup per byte gives its column parities and its
// parity; a byte of odd parity XORs its address into the line-parity accumulator.
struct ByteTable {
    std::array<unsigned char, 256> cp{};  // CP0..CP5 in bits 0-5, byte parity in bit 6
    ByteTable() {
        const unsigned masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
        for (unsigned v = 0; v < 256; ++v) {
            unsigned e = 0;
            for (unsigned k = 0; k < 6; ++k) {
                unsigned x = v & masks[k];
                unsigned par = 0;
                for (; x != 0; x &= x - 1) {
                    par ^= 1;
                }
                e |= par << k;
            }
            e |= (((e >> 4) ^ (e >> 5)) & 1u) << 6;  // CP4 ^ CP5 covers all 8 bits
            cp[v] = static_cast<unsigned char>(e);
        }
    }
};

uint32_t TableHamming(const unsigned char* d) {
    static const ByteTable t;
    unsigned col = 0;
    unsigned line = 0;
    for (unsigned a = 0; a < kSector; ++a) {
        const unsigned e = t.cp[d[a]];
        col ^= e;
        if (e & 0x40u) {
            line ^= a;
        }
    }
    return (line << 8) | col;  // enough to keep the work; arrangement is not the point
}

void BM_HammingTableBytewise(benchmark::State& state) {
    RunSectors(state, [](std::size_t p, std::size_t s) {
        benchmark::DoNotOptimize(TableHamming(Pages().Page(p) + s * kSector));
    });
}
BENCHMARK(BM_HammingTableBytewise);

void BM_CalBootRomEcc(benchmark::State& state) {
    std::size_t page = 0;
    unsigned char ecc[kBootRomEccBytes];
    for (auto _ : state) {
        CalBootRomEcc(Pages().Page(page++), ecc);
        benchmark::DoNotOptimize(ecc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBootRomEccDataBytes));
}
BENCHMARK(BM_CalBootRomEcc);

// Decoding a page with `errors` flipped bits; the copy that restores the page each time
// is part of the figure and small beside the decode.
void BM_BootRomEccCorrect(benchmark::State& state) {
    const auto errors = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> sent(Pages().Page(0), Pages().Page(0) + kBootRomEccDataBytes);
    unsigned char sentEcc[kBootRomEccBytes];
    CalBootRomEcc(sent.data(), sentEcc);
    std::mt19937 rng(0xDEC0);
    std::vector<unsigned char> data(kBootRomEccDataBytes);
    unsigned char ecc[kBootRomEccBytes];
    for (auto _ : state) {
        std::memcpy(data.data(), sent.data(), kBootRomEccDataBytes);
        std::memcpy(ecc, sentEcc, kBootRomEccBytes);
        for (std::size_t e = 0; e < errors; ++e) {  // distinct bytes, so distinct bits
            const std::size_t byte = e * 130 + rng() % 130;
            data[byte] ^= static_cast<unsigned char>(1u << (rng() % 8));
        }
        benchmark::DoNotOptimize(BootRomEccCorrect(data.data(), ecc));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBootRomEccDataBytes));
}
BENCHMARK(BM_BootRomEccCorrect)->Arg(0)->Arg(1)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
