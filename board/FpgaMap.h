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

// State machine, pin routing and the accelerated FPGA's extras (32-bit each).
constexpr uint32_t SM_CTRL = 0x80;
constexpr uint32_t SM_COUNT = 0x84;
constexpr uint32_t SM_START_ADDR = 0x88;
constexpr uint32_t SM_COMP_Q = 0x8C;
constexpr uint32_t SM_SWITCH_MASK1 = 0x90;
constexpr uint32_t SM_SWITCH_MASK2 = 0x94;
constexpr uint32_t SM_SWITCH_MASK3 = 0x98;
constexpr uint32_t PIN_SELECT = 0xA0;
constexpr uint32_t SM_BITERR = 0xA4;
constexpr uint32_t EXT_PIN = 0xA8;
constexpr uint32_t SM_BUSYWAIT = 0xAC;
constexpr uint32_t BRAM_OFFSET = 0xB0;
constexpr uint32_t TL_MS_BRAM_ADDR = 0x250;

// Page RAM and the state machine's address words.
constexpr uint32_t BRAM1 = 0x10000;
constexpr uint32_t SM_ADDR = 0x12000;   // first address set; the second from SM_ADDR2
constexpr uint32_t SM_ADDR2 = 0x12020;
constexpr uint32_t BRAM3 = 0x14000;
constexpr uint32_t BANK_BYTES = 0x2000;  // each bank of the accelerated FPGA
constexpr uint32_t TL_BRAM1 = 0x18000;   // the Turbo-Lane FPGA's page RAM, both banks
constexpr uint32_t TL_BRAM3 = 0x1A400;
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
constexpr uint32_t kTurboLanePageRamBytes = 0x4800;  // both halves; the FPGA window shows it too

// The Turbo-Lane register block, offsets from kTurboLaneBase (docs/turbo-lane.md).
namespace tl {
constexpr uint32_t MS_CTRL = 0x218;
constexpr uint32_t MS_POS_LO = 0x224;
constexpr uint32_t MS_POS_HI = 0x228;
constexpr uint32_t MS_LEN = 0x230;
constexpr uint32_t MS_DONE_BYTES = 0x234;
constexpr uint32_t MS_SIZE_LO = 0x23C;
constexpr uint32_t MS_SIZE_HI = 0x240;
constexpr uint32_t MS_XFERS = 0x248;
constexpr uint32_t ID = 0x24C;
constexpr uint32_t PAGE_RAM = kTurboLanePageRam - kTurboLaneBase;
}  // namespace tl

}  // namespace board
