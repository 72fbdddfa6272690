// Where the socket FPGA's registers sit in its chip-select window, and which host
// resource index names which register. The board decodes these; the reference host hands
// the addresses to the module.
#pragma once

#include <cstdint>

namespace board {

constexpr uint32_t kFpgaBase = 0xFA400000;    // the window chip select 3 (or 0) maps
constexpr uint32_t kFpgaWindowBytes = 0x20000; // registers, then the page-RAM banks

// Register offsets from the window base.
namespace fpga {
constexpr uint32_t DUT_DATA1 = 0x00;  // ..DUT_DATA4 = 0x06, 16-bit each
constexpr uint32_t NAND_CTRL = 0x08;  // 32-bit
constexpr uint32_t SCOPE_PIN = 0x0C;  // the socket-control register's page + 0xC
constexpr uint32_t MODE = 0x0E;       // mode and external pin capabilities
constexpr uint32_t SOCKET_CTRL = 0x10;
constexpr uint32_t DATA_ENABLE = 0x12;
constexpr uint32_t PIN_CFG = 0x14;    // 32-bit; oscillator control on the platform side
constexpr uint32_t PIN_CFG2 = 0x18;
constexpr uint32_t VERSION = 0x1C;    // 32-bit: version in bits 0-15, revision in 24-31
constexpr uint32_t DUT_READ1 = 0x20;  // ..DUT_READ4 = 0x26
constexpr uint32_t PIN_ROUTE = 0x28;  // 32-bit; oscillator frequency on the platform side
constexpr uint32_t PIN_MODE = 0x2C;   // pin mode; NAND control bits on the platform side
constexpr uint32_t SINGLE_SKT = 0x40;
constexpr uint32_t GANG_SKT = 0x42;
constexpr uint32_t COMPARE = 0x44;    // Aux2
constexpr uint32_t COMPARE_MASK = 0x46;  // Aux3
constexpr uint32_t AUX = 0x48;
}  // namespace fpga

// Host resource index -> register offset; -1 for an index the board does not have.
inline int32_t FpgaResourceOffset(int index) {
    switch (index) {
        case 0: case 1: case 2: case 3: return static_cast<int32_t>(fpga::DUT_DATA1 + 2u * static_cast<uint32_t>(index));
        case 4: return fpga::NAND_CTRL;
        case 5: return fpga::MODE;
        case 6: return fpga::SOCKET_CTRL;
        case 7: return fpga::DATA_ENABLE;
        case 8: return fpga::PIN_CFG;
        case 9: return fpga::PIN_CFG2;
        case 12: return fpga::VERSION;
        case 13: case 14: case 15: case 16: return static_cast<int32_t>(fpga::DUT_READ1 + 2u * static_cast<uint32_t>(index - 13));
        case 21: return fpga::PIN_ROUTE;
        case 26: return fpga::PIN_MODE;
        default: return -1;
    }
}

// Outside the FPGA window, at fixed addresses.
constexpr uint32_t kTickCounterAddr = 0xFA20099C;  // free-running 16-bit, 1 MHz
constexpr uint32_t kTurboLaneBase = 0xFA800000;
constexpr uint32_t kTurboLanePageRam = 0xFA824000;

}  // namespace board
