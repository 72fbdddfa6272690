// Bus accesses through the register-access layer into the simulated board, and what one
// programmed page costs on the bus, beside the protocol's minimum for a page: one command,
// five address cycles, 2112 data cycles, one confirm and one status read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "board/FpgaMap.h"
#include "board/SimProgrammer.h"
#include "host/RefHost.h"
#include "nand/NANDAPI.h"
#include "platform/LM_Phapi.h"
#include "platform/RegAccess.h"

namespace {

constexpr int kPageBytes = 2112;
// Comes to 2120 accesses, reported beside the measured count as a counter.
constexpr double kProtocolMinimum = 1 + 5 + kPageBytes + 1 + 1;

// A fresh simulated board for each benchmark run, brought up to the point where pages can be
// programmed. The host is registered and the supply set before the API object is created and
// initialised on it.
struct Rig {
    explicit Rig(uint16_t version, uint8_t revision) : sim(version, revision), host(sim.board) {
        LM_Phapi::LoadInit();
        LM_Phapi::LMRegisterAPI(&host);
        host.Supply1Set(330, 0);
        host.DutPowerSet(1);
        api = NANDHardwareAPI::CreateObj();
        api->Initialize(&host, true);
        // The state-machine parameters are set only when the board reports the speed-up;
        // ProgramPageSm depends on them, ProgramPageCpu does not use the state machine.
        if (api->SpeedUpInstalled()) {
            api->SetFPGADefaults();
            NAND_API_PARMS p{kPageBytes, 5, 8, 0, 1, 0};
            api->SM_InitNandParameters(&p);
        }
        api->InitPins(PIN_CE, PIN_FPGA_WE, PIN_FPGA_OE, PIN_FPGA_ALE, PIN_FPGA_CLE);
        // Chip enable is active low and stays low for the life of the rig, so the page routines
        // need not handle it.
        api->PinSet(PIN_CE, PIN_LOW);
        data.assign(kPageBytes, 0x5A);
    }
    ~Rig() {
        // Runs before the members are destroyed, so the API object goes while the host and board
        // it was initialised with still exist.
        api->DeleteObj();
        LM_Phapi::LoadInit();
    }
    // CLE is high for this one write only; left high, the address and data cycles that follow
    // would be latched as commands.
    void Cmd(uint8_t c) {
        api->SetCLE(true);
        hw::Wr16(host.GangSktBaseAddrGet(), c);
        api->SetCLE(false);
    }
    // One page on all four sockets through CPU cycles, its status collected by polling.
    void ProgramPageCpu(uint32_t row) {
        Cmd(0x80);
        for (int k = 0; k < 5; ++k) {
            // Two zero column cycles, then the row with its low byte first: row 0x2345A goes out
            // as 00 00 5A 34 02.
            ushort a = k < 2 ? 0 : static_cast<ushort>((row >> (8 * (k - 2))) & 0xFF);
            ushort addr[4] = {a, a, a, a};
            api->AddrWriteSet(addr);
        }
        api->DataWriteBuff8(data.data(), kPageBytes);
        Cmd(0x10);
        Cmd(0x70);
        // 0x40 is the ready bit of the NAND status byte. It and its 16-bit complement 0xFFBF have
        // to be in place before the first poll, which ends when the gang read returns 0.
        hw::Wr16(host.Aux2AddrGet(), 0x40);
        hw::Wr16(host.Aux3AddrGet(), static_cast<uint16_t>(~0x40));
        while (hw::Rd16(host.GangSktBaseAddrGet()) != 0) {
        }
    }
    void ProgramPageSm(uint32_t row, bool bank) {
        ulong addr[5] = {0, 0, row & 0xFF, (row >> 8) & 0xFF, (row >> 16) & 0xFF};
        // Copies the row byte into all four byte lanes, one per socket: 0x34 becomes 0x34343434.
        // The column cycles are 0 and need no copying.
        for (int k = 2; k < 5; ++k) addr[k] *= 0x01010101ul;
        // The data goes in first, because SM_DataWriteBuff8 is given only a length and a bank.
        // Address, data and write must name the same bank.
        api->CopyData2BRAM(data.data(), bank, kPageBytes);
        api->SM_SetSwitchMask(2, 1);
        api->SM_SetNandAddr(addr, bank);
        api->SM_DataWriteBuff8(kPageBytes, bank);
        api->SM_ProgData_GetResult();
        api->SM_ResetSwitchMask();
    }

    // Declared before host, which is constructed on sim.board and so must be destroyed before it.
    board::SimProgrammer sim;
    host::RefHost host;
    NANDHardwareAPI* api = nullptr;
    std::vector<uint8_t> data;
};

void BM_RegisterRead(benchmark::State& state) {
    Rig rig(0x0100, 0);
    // Looked up outside the loop, so the timing covers the register read alone.
    hw::BusAddr a = rig.host.Aux2AddrGet();
    for (auto _ : state) benchmark::DoNotOptimize(hw::Rd16(a));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterRead);

// One gang read cycle: four devices read and compared (status reads may repeat for ever).
void BM_GangCompareRead(benchmark::State& state) {
    Rig rig(0x0100, 0);
    // Puts the devices in status mode once; the loop then repeats only the read cycle.
    rig.Cmd(0x70);
    hw::BusAddr g = rig.host.GangSktBaseAddrGet();
    for (auto _ : state) benchmark::DoNotOptimize(hw::Rd16(g));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GangCompareRead);

void BM_ProgramPageCpu(benchmark::State& state) {
    Rig rig(0x0100, 0);
    uint32_t row = 0;
    uint64_t accesses = 0;
    for (auto _ : state) {
        // The difference of two snapshots counts this page's accesses and leaves out those of the
        // rig's setup.
        auto before = rig.sim.board.Stats();
        // The row wraps after 4096 x 64 = 262144 pages, which keeps it within 18 bits.
        rig.ProgramPageCpu(row++ % (4096 * 64));
        auto after = rig.sim.board.Stats();
        accesses += (after.reads + after.writes) - (before.reads + before.writes);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bus_accesses_per_page"] = static_cast<double>(accesses) / static_cast<double>(state.iterations());
    state.counters["protocol_minimum"] = kProtocolMinimum;
}
BENCHMARK(BM_ProgramPageCpu);

void BM_ProgramPageStateMachine(benchmark::State& state) {
    Rig rig(0xF111, 6);
    uint32_t row = 0;
    uint64_t accesses = 0;
    for (auto _ : state) {
        auto before = rig.sim.board.Stats();
        // Even rows use one bank and odd rows the other, so successive pages alternate between
        // them.
        rig.ProgramPageSm(row % (4096 * 64), (row & 1) != 0);
        ++row;
        auto after = rig.sim.board.Stats();
        accesses += (after.reads + after.writes) - (before.reads + before.writes);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bus_accesses_per_page"] = static_cast<double>(accesses) / static_cast<double>(state.iterations());
    state.counters["protocol_minimum"] = kProtocolMinimum;
}
BENCHMARK(BM_ProgramPageStateMachine);

}  // namespace

BENCHMARK_MAIN();
