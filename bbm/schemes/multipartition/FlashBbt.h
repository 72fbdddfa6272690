// FLASH_BBT: the on-device bad-block table that target boot loaders and operating systems
// read instead of scanning factory marks. One page of two bits per physical block (block b
// in byte b >> 2, bits 2(b & 3) and 2(b & 3) + 1; 11 good, 00 bad), kept as a main copy
// signed "Bbt0" in the higher of two table blocks and a mirror signed "1tbB" in the lower,
// each followed by a version byte. What differs between writers (where the signature and
// the version go, the parity, the sector layout of the page) belongs to each writer.
#pragma once

#include <cstddef>
#include <cstdint>

struct FLASH_BBT {
    enum TABLE_E { MAIN = 0, MIRROR = 1 };

    static constexpr std::size_t kMagicBytes = 4;
    // AND masks that clear the pair of block b, indexed by b & 3.
    static const unsigned char m_saBBMark[4];
    // The signatures, index MAIN and MIRROR, written without their terminating zero.
    static const char m_sTableMagic[2][kMagicBytes + 1];

    // Whether a device of `blocks` blocks can be described in `table_bytes` bytes.
    static bool Fits(uint32_t blocks, uint32_t table_bytes) {
        return static_cast<uint64_t>(blocks) <= 4ull * table_bytes;
    }
    // A new table: every block good.
    static void Clear(unsigned char* table, std::size_t table_bytes);
    // Clears block b's pair; a block the table cannot hold is left out.
    static void MarkBad(unsigned char* table, std::size_t table_bytes, uint32_t block);
    static bool IsBad(const unsigned char* table, uint32_t block) {
        return ((table[block >> 2] >> (2 * (block & 3))) & 3) == 0;
    }
};
