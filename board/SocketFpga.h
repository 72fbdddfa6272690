// The socket FPGA: its register window behind the FPGA chip select, the four sockets it
// drives, the NAND state machine and, on the Turbo-Lane FPGA, the page-streaming block
// behind chip select 4. Constructing one fits it to the board; destroying it removes it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/FpgaMap.h"
#include "board/NandDevice.h"

namespace board {

struct FpgaCounters {
    uint64_t commandCycles = 0;
    uint64_t addressCycles = 0;
    uint64_t dataWrites = 0;
    uint64_t dataReads = 0;   // gang and single-socket read cycles
    uint64_t strobeOnly = 0;  // data-pin strobes that reach no device
    uint64_t smPrograms = 0;
    uint64_t smCompares = 0;
    uint64_t streams = 0;
};

// The state machine gives up on a device that stays busy this long: well above the
// device's worst page program and page read, well below the module's result polls.
constexpr uint64_t kSmProgTimeoutNs = 10'000'000;
constexpr uint64_t kSmReadTimeoutNs = 1'000'000;
// The stream from mass storage into the page RAM.
constexpr uint64_t kStreamSetupNs = 2'000;
constexpr uint64_t kStreamByteNs = 40;

class SocketFpga : public BusDevice, public HostLines {
public:
    // Version word and revision byte as the version register shows them.
    SocketFpga(Board& board, uint16_t version = 0x0100, uint8_t revision = 0);
    ~SocketFpga() override;
    SocketFpga(const SocketFpga&) = delete;
    SocketFpga& operator=(const SocketFpga&) = delete;

    void SetVersion(uint16_t version, uint8_t revision);
    bool Accelerated() const;
    bool TurboLane() const { return m_version == 0xF112 && m_revision >= 2; }
    bool PerDutCe() const { return (m_version == 0xF110 || m_version == 0xF111) && m_revision >= 5; }
    // The external pin groups the adapter has (capability bits 2-6 and 15).
    void SetExtPinCaps(uint16_t caps) { m_extCaps = static_cast<uint16_t>(caps & 0x807C); }

    // Sockets: DUT index 0-3; null leaves the socket empty.
    void Insert(int dut, NandDevice* dev) { m_dut.at(static_cast<std::size_t>(dut)) = dev; }
    NandDevice* Device(int dut) const { return m_dut.at(static_cast<std::size_t>(dut)); }

    // How the adapter wires the control pins in CPU pin mode (pin codes).
    void SetCpuPinWiring(int we, int oe, int ale, int cle);

    // --- fault knobs: bit `bit` of the `width`-byte register or page-RAM word at window
    // offset `offset` reads as `value` whatever was written
    void StickBit(uint32_t offset, int bit, bool value, int width = 4);
    void ClearStuckBits() { m_stuck.clear(); }

    // --- what happened
    const FpgaCounters& Counters() const { return m_counters; }
    const std::vector<std::string>& ProtocolErrors() const { return m_protocolErrors; }
    void ClearProtocolErrors() { m_protocolErrors.clear(); }
    int HostPin(int pin) const;
    uint32_t Peek(uint32_t offset, int bytes);  // as the bus would read it, without side effects
    bool FpgaPinMode() const;

    // BusDevice: the register window
    uint32_t Read(uint32_t offset, int bytes) override;
    void Write(uint32_t offset, int bytes, uint32_t value) override;
    // A run of data writes to the gang port goes to each device as one block, and so does
    // a run of reads of the gang port or of the single-socket port.
    void ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                 uint32_t cycleNs) override;
    void WriteRep(uint32_t offset, int bytes, const void* src, std::size_t count, SimClock& clock,
                  uint32_t cycleNs) override;
    // A poll of the state machine's control word or of the sockets' status, a compare-register feed beside gang reads,
    // and a copy into the page RAM are served as one block each.
    uint32_t ReadPoll(uint32_t offset, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                      uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs) override;
    void WriteReadRep(uint32_t wOffset, const uint16_t* src, uint32_t rOffset, uint16_t* dst, std::size_t count,
                      SimClock& clock, uint32_t cycleNs) override;
    void WriteBlock(uint32_t offset, const uint32_t* src, std::size_t count, SimClock& clock,
                    uint32_t cycleNs) override;
    // Bursts of gang reads up to the first that flags a socket of the mask, as one block.
    std::size_t ReadRepUntil16(uint32_t offset, uint16_t* dst, std::size_t count, std::size_t burst, uint16_t mask,
                               SimClock& clock, uint32_t cycleNs) override;
    // A sequence of register accesses: the per-socket address cycles and the command cycles
    // in it as one operation each, plain registers read and stored directly, the rest as
    // single cycles.
    std::size_t AccessSeq(hw::BusOp* ops, std::size_t count, const SeqRegion& region, uint64_t* reads,
                          uint64_t* writes, SimClock& clock, uint32_t cycleNs) override;

    // HostLines
    void PinLevel(int pin, int level) override {
        m_hostPins[pin] = level;
        if (pin == kCePin) {
            m_ceLevel = level;
            PinsChanged();
        }
    }
    void Supply(int n, uint16_t level) override;
    bool Powered() const { return m_powered; }
    void DutPower(int on) override;

private:
    class TurboLaneBlock;
    enum class Kind { Refused, Standard, Accelerated, TurboLane };

    Kind KindOf() const;
    static Kind KindFor(uint16_t version);
    bool Exists(uint32_t offset, int bytes) const;
    uint32_t Raw(uint32_t offset, int bytes) const;
    void Store(uint32_t offset, int bytes, uint32_t value);
    // What DUT d returned in the last gang read (a read-back register, which decides nothing
    // about the pins), stored directly.
    void StoreReadBack(int d, uint16_t value) {
        static_assert(fpga::DUT_READ1 >= fpga::PIN_CFG + 4 && fpga::DUT_READ1 + 8 <= fpga::PIN_ROUTE, "the pins' registers");
        uint8_t* p = &m_regs[fpga::DUT_READ1 + 2 * static_cast<uint32_t>(d)];
        p[0] = static_cast<uint8_t>(value >> 8);
        p[1] = static_cast<uint8_t>(value);
    }
    uint32_t ApplyStuck(uint32_t offset, int bytes, uint32_t v) const;
    uint8_t RamByte(uint32_t windowOffset) const;
    uint16_t RamWord(uint32_t windowOffset, uint32_t bytesPerWord) const;
    uint8_t* TlRam(uint32_t windowOffset);
    // Where `len` bytes from window offset `o` are kept, when they are kept in one piece.
    uint8_t* Span(uint32_t o, uint32_t len);
    // The page-RAM words a state-machine transfer moves (erased when not connected); and the
    // bytes themselves where nothing stands between (x8, connected, no stuck bits), else null.
    void RamWords(uint32_t ramBase, uint32_t words, uint32_t bpw, std::vector<uint16_t>& out);
    const uint8_t* RamBytes(uint32_t ramBase, uint32_t words, uint32_t bpw);
    uint64_t Now() const { return m_board.Clock().NowNs(); }
    void Protocol(const std::string& what);

    void PowerChange(bool dutPower, uint16_t vcc);

    // CPU-driven cycles
    // What decides where a CPU cycle goes, kept from one register write to the next: every
    // write of a register it depends on (and of the host's CE pin, the wiring or the
    // version) drops it, the next cycle works it out again.
    // The NAND control register, which every command and address cycle writes twice, drops
    // only what is worked out from it.
    struct PinState {
        bool valid = false;      // all of it
        bool ctrlValid = false;  // what comes from the NAND control register
        bool strobeOnly = false;  // data-pin strobes that reach no device
        bool fpgaPinMode = false;
        uint8_t active = 0;    // the active DUT mask
        uint8_t cpuCeLow = 0;  // the sockets whose chip enable is low in CPU pin mode
        bool cle = false, ale = false;
        uint8_t sel = 0;
        const char* blocked = nullptr;  // PinsBlocked() but for a running state machine
    };
    const PinState& Pins() const {
        if (!m_pins.ctrlValid) ComputePins();
        return m_pins;
    }
    void ComputePins() const;
    void PinsChanged() { m_pins.valid = m_pins.ctrlValid = false; }
    // 0: the write leaves the pin state as it is; 1: it drops what comes from the NAND
    // control register; 2: all of it.
    static int AffectsPins(uint32_t offset, int bytes);
    uint8_t Selected() const { return Pins().sel; }
    uint8_t ComputeSelected() const;
    const char* PinsBlockedBySetUp() const;
    bool LineActive(int code, uint32_t ctrl) const;
    bool Cle(uint32_t ctrl) const;
    bool Ale(uint32_t ctrl) const;
    bool PinsDriven();
    const char* PinsBlocked() const;  // why the strobes do not reach the sockets, or null
    bool GangDataRun(const uint8_t* src, std::size_t count, uint64_t t0, uint64_t cycleNs);
    bool GangReadsPlain() const;
    bool GangReadRun(uint16_t* dst, std::size_t count, uint64_t cycleNs);
    bool GangReadBursts(uint16_t* dst, std::size_t count, std::size_t burst, uint16_t mask, uint64_t cycleNs,
                        std::size_t* read);
    // Whether the ops of a sequence from `at` on begin with a command cycle (a per-socket
    // address cycle), which is then served.
    static constexpr std::size_t kCommandCycleOps = 3, kAddressCycleOps = 14;
    // (`base`: the window's bus address.)
    bool CommandCycle(hw::BusOp* ops, uint32_t base, std::size_t at, std::size_t count, uint64_t cycleNs);
    bool PerSocketAddressCycle(hw::BusOp* ops, uint32_t base, std::size_t at, std::size_t count, uint64_t cycleNs);
    bool SingleReadRun(uint16_t* dst, std::size_t count, uint64_t cycleNs);
    bool GangCompareRun(const uint16_t* src, uint16_t* dst, std::size_t count, uint64_t cycleNs);
    bool GangStatusPoll(uint32_t mask, uint32_t until, std::size_t maxReads, uint64_t gapNs, std::size_t* reads,
                        uint64_t cycleNs, uint32_t* value);
    void GangWrite(uint16_t v);
    uint16_t GangRead();
    void SingleWrite(uint16_t v);
    uint16_t SingleRead();
    int SingleDut();
    void Cycle(int dut, bool cle, bool ale, uint16_t v);

    // state machine
    void SmWriteCtrl(uint32_t v);
    void SmRun(uint32_t startBits);
    void SmProgram(uint64_t& t, uint8_t duts, uint32_t ramBase, uint32_t words, int set);
    void SmCompare(uint64_t& t, uint8_t duts, uint32_t ramBase, uint32_t words, int set, bool command);
    uint64_t SmWaitReady(uint64_t t, uint8_t duts, uint8_t* timedOut, uint64_t limitNs);
    bool SmBusy() const { return Now() < m_smDoneAt; }
    // Whether the running state-machine transfer works from part of [offset, offset + len).
    bool SmUses(uint32_t offset, uint32_t len) const {
        return SmBusy() && offset < m_smRamHi && m_smRamLo < offset + len;
    }

    Board& m_board;
    uint16_t m_version;
    uint8_t m_revision;
    Kind m_kind = Kind::Standard;
    uint16_t m_extCaps = 0x807C;
    std::array<NandDevice*, 4> m_dut{};
    std::vector<uint8_t> m_regs;
    std::vector<uint8_t> m_tlRam;
    std::map<uint32_t, std::pair<uint8_t, uint8_t>> m_stuck;  // byte -> (mask, value)
    std::map<int, int> m_hostPins;
    static constexpr int kCePin = 8;  // the sockets' chip enable in CPU pin mode
    int m_ceLevel = -1;               // looked at by every CPU cycle
    int m_pinWE = 6, m_pinOE = 5, m_pinALE = 165, m_pinCLE = 164;
    bool m_dutPower = false;
    uint16_t m_vcc = 0;
    bool m_powered = false;
    FpgaCounters m_counters;
    std::vector<std::string> m_protocolErrors;
    // state machine
    uint64_t m_smDoneAt = 0;
    uint8_t m_smTimeouts = 0;
    uint32_t m_smCompQ = 0;
    uint32_t m_smBitErr = 0;
    uint32_t m_smRamLo = 0, m_smRamHi = 0;  // the page-RAM range of the last transfer
    std::unique_ptr<TurboLaneBlock> m_tl_p;
    std::vector<uint16_t> m_runA;  // scratch of the block-served runs
    mutable PinState m_pins;
};

}  // namespace board
