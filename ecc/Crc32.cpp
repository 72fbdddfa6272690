#include "ecc/Crc32.h"

#include <array>

namespace {

constexpr uint32_t kBzip2Poly = 0x04C11DB7u;
constexpr uint32_t kEffsPoly = 0x84088000u;

// Entry i: i shifted in at the top and divided through eight bit steps.
constexpr std::array<uint32_t, 256> LeftTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ kBzip2Poly : r << 1;
        t[i] = r;
    }
    return t;
}

// The same for a register that shifts right, fed least significant bit first.
constexpr std::array<uint32_t, 256> RightTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1u) != 0 ? (r >> 1) ^ kEffsPoly : r >> 1;
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> ReflectedTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1u) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kLeft = LeftTable();
constexpr std::array<uint32_t, 256> rgulCrc32Table = ReflectedTable();
constexpr std::array<uint32_t, 256> kRight = RightTable();

}  // namespace

uint32_t calc_crc(const unsigned char* data, std::size_t length) {
    uint32_t reg = 0;
    const std::size_t head = length < 4 ? length : 4;
    for (std::size_t i = 0; i < head; ++i) reg = (reg << 8) | data[i];
    reg = ~reg;
    for (std::size_t i = head; i < length; ++i) reg = ((reg << 8) | data[i]) ^ kLeft[reg >> 24];
    return ~reg;
}

uint32_t EffsCrc32(const unsigned char* data, std::size_t length) {
    uint32_t reg = 1;
    for (std::size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ kRight[(reg ^ data[i]) & 0xFFu];
    return reg;
}

uint32_t Crc32(const unsigned char* data, std::size_t length) {
    uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ rgulCrc32Table[(reg ^ data[i]) & 0xFFu];
    return ~reg;
}
