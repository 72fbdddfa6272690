// A whole simulated programmer for tests and tools: the board, the socket FPGA fitted to
// it, and a NAND device in each of the four sockets, sharing one page pool.
#pragma once

#include <array>
#include <memory>

#include "board/Board.h"
#include "board/NandDevice.h"
#include "board/SocketFpga.h"

namespace board {

struct SimProgrammer {
    explicit SimProgrammer(uint16_t version = 0x0100, uint8_t revision = 0,
                           BoardVariant variant = BoardVariant::Type1, int busWidth = 8)
        : board(variant), fpga(board, version, revision) {
        for (int d = 0; d < 4; ++d) {
            dut[static_cast<std::size_t>(d)] = std::make_unique<NandDevice>(&pool, NandTiming{}, busWidth);
            fpga.Insert(d, dut[static_cast<std::size_t>(d)].get());
        }
    }
    NandDevice& Dut(int d) { return *dut.at(static_cast<std::size_t>(d)); }

    Board board;
    PagePool pool;
    std::array<std::unique_ptr<NandDevice>, 4> dut;
    SocketFpga fpga;
};

}  // namespace board
