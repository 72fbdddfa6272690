// The device records the host reads from an algorithm. They are host layouts (big-endian
// words at fixed offsets), so they are byte arrays with accessors, never structs copied
// out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rec {

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace rec

// The host's device record.
struct DEVPARMS {
    static constexpr std::size_t kBytes = 84;
    static constexpr std::size_t kSupply1 = 26;  // u16 levels of the three host supplies
    static constexpr std::size_t kSupply2 = 28;
    static constexpr std::size_t kSupply3 = 30;
    uint8_t bytes[kBytes];

    uint16_t U16(std::size_t off) const { return rec::Be16(bytes + off); }
    uint32_t U32(std::size_t off) const { return rec::Be32(bytes + off); }
    uint8_t U8(std::size_t off) const { return bytes[off]; }
};

// Pin table: entries of two u32 {pin function, pin kind}.
struct DEVPINS {
    const uint8_t* bytes;
    std::size_t entries;
};

// Sector table: pairs of u32 {first byte, last byte}.
struct DEVSECTORS {
    const uint8_t* bytes;
    std::size_t entries;
};

struct DEVSECTORGROUPS;
struct DEVPARMS_64;
