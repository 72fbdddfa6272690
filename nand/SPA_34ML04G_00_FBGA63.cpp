// The module's one device: a 4-Gbit x8 NAND in a 63-ball BGA, 4096 blocks of 64 pages of
// 2048 + 64 bytes. The three host records are big-endian byte layouts, built here byte by
// byte; the engine's own record is a plain struct.
#include <array>
#include <cstdint>

#include "frame/AlgoCreate.h"
#include "nand/stdnand.h"
#include "os/lm_init.h"

namespace {

template <std::size_t N>
constexpr void Put16(std::array<uint8_t, N>& a, std::size_t off, uint16_t v) {
    a[off] = static_cast<uint8_t>(v >> 8);
    a[off + 1] = static_cast<uint8_t>(v);
}
template <std::size_t N>
constexpr void Put32(std::array<uint8_t, N>& a, std::size_t off, uint32_t v) {
    a[off] = static_cast<uint8_t>(v >> 24);
    a[off + 1] = static_cast<uint8_t>(v >> 16);
    a[off + 2] = static_cast<uint8_t>(v >> 8);
    a[off + 3] = static_cast<uint8_t>(v);
}

constexpr std::array<uint8_t, DEVPARMS::kBytes> MakeParms() {
    std::array<uint8_t, DEVPARMS::kBytes> a{};
    Put32(a, 0, 1);
    Put32(a, 4, 761);          // socket adapter
    Put16(a, 8, 0x6400);
    Put16(a, 10, 0x0001);      // maker ID
    Put16(a, 12, 0x00DC);      // device ID
    a[14] = 8;                 // bus width
    a[15] = 0;
    Put32(a, 16, 0x21000000);  // bytes, spare areas included
    Put32(a, 20, 4096);        // blocks
    Put16(a, 24, 63);          // pin entries
    Put16(a, 26, 330);         // supplies 1, 2, 3
    Put16(a, 28, 800);
    Put16(a, 30, 300);
    Put32(a, 32, 0);
    Put32(a, 36, 30000);       // erase busy-wait count
    Put32(a, 40, 750);         // program-status poll count
    Put32(a, 44, 3);
    Put32(a, 48, 0x8000);      // mark offset override: offset 0
    Put32(a, 52, 0x00000001);  // option word A
    Put32(a, 56, 0x00000000);  // option word C
    Put32(a, 60, 0x00000000);  // option word B
    return a;
}

constexpr std::size_t kPinEntries = 63;

constexpr std::array<uint8_t, kPinEntries * 8> MakePins() {
    std::array<uint8_t, kPinEntries * 8> a{};
    for (std::size_t i = 0; i < kPinEntries; ++i) {
        Put32(a, i * 8, 31);
        Put32(a, i * 8 + 4, 0);
    }
    // {entry counted from 1, pin function, pin kind}
    constexpr uint32_t kUsed[][3] = {
        {1, 12, 1},   {2, 165, 1},  {4, 0x100A0, 1}, {5, 166, 4},  {6, 15, 1},   {8, 167, 4},  {9, 164, 1},
        {32, 32, 4},  {36, 1, 10},  {38, 33, 4},     {40, 1, 10},  {41, 37, 4},  {42, 39, 4},  {43, 3, 11},
        {44, 34, 4},  {45, 35, 4},  {46, 36, 4},     {47, 38, 4},  {48, 3, 11},
    };
    for (const auto& e : kUsed) {
        Put32(a, (e[0] - 1) * 8, e[1]);
        Put32(a, (e[0] - 1) * 8 + 4, e[2]);
    }
    return a;
}

constexpr std::array<uint8_t, 16> MakeSects() {
    std::array<uint8_t, 16> a{};
    Put32(a, 0, 0x00000000);  // block 0
    Put32(a, 4, 0x00020FFF);
    Put32(a, 8, 0x20FDF000);  // the last block
    Put32(a, 12, 0x20FFFFFF);
    return a;
}

constexpr auto kPinBytes = MakePins();
constexpr auto kSectBytes = MakeSects();

DEVPARMS MakeParmsRecord() {
    DEVPARMS d{};
    constexpr auto bytes = MakeParms();
    for (std::size_t i = 0; i < bytes.size(); ++i) d.bytes[i] = bytes[i];
    return d;
}

}  // namespace

// Writable: selecting a die writes its device ID into the record, so every load starts
// from the table again.
DEVPARMS _parms = MakeParmsRecord();

namespace {
void ResetParms() { _parms = MakeParmsRecord(); }
os::LmStaticInit s_parmsInit(os::LM_STAGE_FRAMEWORK, "SPA_34ML04G_00_FBGA63", &ResetParms);
}  // namespace
DEVPINS _pins = {kPinBytes.data(), kPinEntries};
DEVSECTORS _sects = {kSectBytes.data(), 2};

StdNandParamsPins alg_params = {
    4096,     // device blocks
    4096,     // image blocks
    64,       // pages per block
    80,       // bad blocks allowed per device
    2048,     // main words
    64,       // spare words
    5,        // address style: five address bytes
    30,       // read busy-wait count
    500,      // program busy-wait count
    0xA6,     // WE
    0xA7,     // OE
    0xA5,     // ALE
    0xA4,     // CLE
    8,        // CE
    0xA9,     // SE
    nullptr,  // scheme label: the framework's default
    0,        // host block offset
    {0, 0, 0, 0},
};

VKAlgorithm* AlgoCreate() {
    StdNand* alg = StdNand::CreateObj(&_parms, &_pins, &_sects, &alg_params, 0, 0, 0, 0, 0, false);
    if (alg == nullptr) return nullptr;
    return static_cast<FlashAlg*>(alg);
}
