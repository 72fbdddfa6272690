// The simulated controller board: the processor's memory controller with its chip
// selects, the devices behind them, and the clock every bus cycle advances. Module code
// reaches it only through platform/RegAccess.h; tests and the host use this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/FpgaMap.h"
#include "os/OsSim.h"
#include "platform/RegAccess.h"

namespace board {

class SimClock;

// An op of a sequence (hw::BusOp) the bus can make: a width of 1, 2 or 4 bytes, a kind it
// knows, and a write-back of an op before it.
inline bool ValidSeqOp(const hw::BusOp* ops, std::size_t i) {
    const hw::BusOp& op = ops[i];
    if (op.bytes != 1 && op.bytes != 2 && op.bytes != 4) return false;
    switch (op.kind) {
        case hw::BusOp::Write:
        case hw::BusOp::Read:
        case hw::BusOp::Set:
        case hw::BusOp::Clear: return true;
        case hw::BusOp::WriteBack: return op.from < i;
    }
    return false;
}

// The region of one device a sequence is handed to: bus address a is the device's offset
// a - base when (a & mask) == maskedBase; the region reaches nowhere into the internal
// memory map, which would decode first.
struct SeqRegion {
    uint32_t base, mask, maskedBase;
    // Whether op i is one the bus can make, aligned, in the region.
    bool Holds(const hw::BusOp* ops, std::size_t i) const {
        const uint32_t a = ops[i].addr;
        return ValidSeqOp(ops, i) && (a & static_cast<uint32_t>(ops[i].bytes - 1)) == 0 && (a & mask) == maskedBase;
    }
};

// Something on the bus behind a chip select, addressed by its offset in the region.
// Widths are 1, 2 or 4 bytes; the bus is big-endian.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual uint32_t Read(uint32_t offset, int bytes) = 0;
    virtual void Write(uint32_t offset, int bytes, uint32_t value) = 0;
    // `count` accesses of one register (a data port), each to take `cycleNs` on `clock`
    // as a single access does: the clock is advanced by one cycle before each access is
    // served, so every cycle sees its own time. A device that streams pages may serve the
    // run as one block, as long as what it does and the time it ends at are the same.
    virtual void ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                         uint32_t cycleNs);
    virtual void WriteRep(uint32_t offset, int bytes, const void* src, std::size_t count, SimClock& clock,
                          uint32_t cycleNs);
    // Reads of one register until (value & mask) == until, at most maxReads (at least
    // one), each a cycle as above, and after each read that does not satisfy it `gapNs`
    // in which the bus is busy elsewhere; the last value, and in `reads` how many there were.
    virtual uint32_t ReadPoll(uint32_t offset, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                              uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs);
    // Whether reading the register does nothing but give a value (a poll may then be paced
    // by its reads without making them).
    virtual bool PassiveRead(uint32_t /*offset*/, int /*bytes*/) const { return false; }
    // `count` pairs of cycles: 16-bit src[i] written at `wOffset`, then `rOffset` read into dst[i].
    virtual void WriteReadRep(uint32_t wOffset, const uint16_t* src, uint32_t rOffset, uint16_t* dst,
                              std::size_t count, SimClock& clock, uint32_t cycleNs);
    // A short sequence of single accesses (hw::BusOp), each access a cycle as above; reads
    // leave their values in the ops. The device makes the ops in order for as long as each
    // is one `region` holds, and returns how many it made, their reads and writes added to
    // *reads and *writes; the board makes the rest.
    virtual std::size_t AccessSeq(hw::BusOp* ops, std::size_t count, const SeqRegion& region, uint64_t* reads,
                                  uint64_t* writes, SimClock& clock, uint32_t cycleNs);
    // 16-bit reads of one register in bursts of `burst` words, each burst into dst[0 ..
    // burst), until a burst holds a word with a bit of `mask` set or `count` words are read
    // (count and burst at least one); each burst as ReadRep makes it. How many were read.
    virtual std::size_t ReadRepUntil16(uint32_t offset, uint16_t* dst, std::size_t count, std::size_t burst,
                                       uint16_t mask, SimClock& clock, uint32_t cycleNs);
    // `count` 32-bit writes to consecutive words from `offset`.
    virtual void WriteBlock(uint32_t offset, const uint32_t* src, std::size_t count, SimClock& clock,
                            uint32_t cycleNs);
};

// Plain storage: what is written reads back.
class RegisterFile : public BusDevice {
public:
    explicit RegisterFile(uint32_t bytes) : m_bytes(bytes, 0) {}
    uint32_t Read(uint32_t offset, int bytes) override;
    void Write(uint32_t offset, int bytes, uint32_t value) override;
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// Every bus cycle takes it: a flag, not a mutex, since the host and the module take turns
// and it is almost never contended.
class BusLock {
public:
    void lock() {
        while (m_held.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

class SimClock : public os::TimeSource {
public:
    // Inline: every bus cycle reads and advances it.
    uint64_t NowNs() const override { return m_ns.load(std::memory_order_relaxed); }
    // From beside the bus (the OS's delay, a test): in turn with the bus's cycles.
    void AdvanceNs(uint64_t ns) override {
        if (m_busLock_p == nullptr) {
            m_ns.fetch_add(ns, std::memory_order_relaxed);
            return;
        }
        std::lock_guard<BusLock> lk(*m_busLock_p);
        AdvanceOnBusNs(ns);
    }
    // From the bus, which holds its lock (every advance that does not holds it too): a
    // plain add, not an atomic one, on every cycle.
    void AdvanceOnBusNs(uint64_t ns) {
        m_ns.store(m_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
    }
    void SetBusLock(BusLock* lock) { m_busLock_p = lock; }

private:
    std::atomic<uint64_t> m_ns{0};
    BusLock* m_busLock_p = nullptr;
};

// What the host drives on the board beside the bus: socket pins, supplies and socket
// power. The socket FPGA listens when it is fitted.
class HostLines {
public:
    virtual ~HostLines() = default;
    virtual void PinLevel(int pin, int level) = 0;
    virtual void Supply(int n, uint16_t level) = 0;
    virtual void DutPower(int on) = 0;
};

// The controller-board variants the platform tells apart by the memory controller.
enum class BoardVariant {
    Type1,       // FPGA on chip select 3
    Type1Patch,  // as Type1, with the option-register bit the platform must clear
    Type2,       // FPGA on chip select 0
    Unknown,     // FPGA where neither chip select maps the expected window
};

struct BusStats {
    uint64_t calls = 0;  // register-layer calls, each a single cycle or a run of them
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t busErrors = 0;   // unmapped or misaligned cycles
    uint32_t lastBusError = 0;
};

constexpr uint32_t kImmrBase = 0xFF000000;
constexpr uint32_t kImmrBytes = 0x10000;
constexpr int kChipSelects = 8;
constexpr uint32_t kBusClockNs = 20;  // 50 MHz bus

// Memory-controller register offsets in the internal memory map.
constexpr uint32_t BrOffset(int cs) { return 0x100u + 8u * static_cast<uint32_t>(cs); }
constexpr uint32_t OrOffset(int cs) { return 0x104u + 8u * static_cast<uint32_t>(cs); }
constexpr uint32_t kOrScyMask = 0xF0;  // cycle length in wait states
constexpr uint32_t kBrValid = 0x1;

class Board {
public:
    explicit Board(BoardVariant variant = BoardVariant::Type1);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The board the register-access layer reaches; one at a time.
    static Board* Current();

    BoardVariant Variant() const { return m_variant; }
    SimClock& Clock() { return m_clock; }

    // Memory controller.
    uint32_t Immr() const { return kImmrBase; }
    uint32_t BR(int cs) const;
    uint32_t OR(int cs) const;
    void SetBR(int cs, uint32_t v);
    void SetOR(int cs, uint32_t v);
    int FpgaChipSelect() const { return m_fpgaCs; }
    uint32_t FpgaBase() const;

    // What answers a chip select's region; null detaches.
    void Attach(int cs, BusDevice* dev);
    // The FPGA register window; a plain register file until a socket FPGA is attached.
    void AttachFpga(BusDevice* dev) { Attach(m_fpgaCs, dev); }
    RegisterFile& DefaultFpga() { return m_defaultFpga; }

    // Bus cycles, as the register-access layer issues them.
    uint32_t Access(uint32_t addr, int bytes, bool write, uint32_t value);
    void ReadRep(uint32_t addr, int bytes, void* dst, std::size_t count);
    void WriteRep(uint32_t addr, int bytes, const void* src, std::size_t count);
    uint32_t ReadPoll(uint32_t addr, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                      std::size_t* reads);
    // As ReadPoll on a 16-bit register, each read that does not satisfy it followed by
    // `paceReads` 16-bit reads of `paceAddr`.
    uint16_t ReadPollPaced(uint32_t addr, uint16_t mask, uint16_t until, std::size_t maxReads, uint32_t paceAddr,
                           std::size_t paceReads, std::size_t* reads);
    void WriteReadRep(uint32_t wAddr, const uint16_t* src, uint32_t rAddr, uint16_t* dst, std::size_t count);
    void WriteBlock(uint32_t addr, const uint32_t* src, std::size_t count);
    // Bursts of 16-bit reads until one holds a flagged word (the register layer's RdRepUntil16).
    std::size_t ReadRepUntil16(uint32_t addr, uint16_t* dst, std::size_t count, std::size_t burst, uint16_t mask);
    // A short sequence of single accesses in one call (the register layer's AccessSeq).
    void AccessSeq(hw::BusOp* ops, std::size_t count);

    BusStats Stats() const;
    void ResetStats();

    // The host side: pins and supplies go to `lines` (null: nobody listens); the mass
    // storage is the byte stream the Turbo-Lane engine reads (the host's image).
    void SetHostLines(HostLines* lines);
    HostLines* Lines() const;
    // What the host drives, passed on under the bus lock (nothing happens without a listener).
    void HostPinLevel(int pin, int level);
    void HostSupply(int n, uint16_t level);
    void HostDutPower(int on);
    void SetMassStorage(const std::vector<uint8_t>* medium) { m_medium_p = medium; }
    const std::vector<uint8_t>* MassStorage() const { return m_medium_p; }

private:
    struct Decoded {
        BusDevice* dev;
        uint32_t offset;
        uint32_t cycleNs;
    };
    using Guard = std::lock_guard<BusLock>;

    bool DecodeLocked(uint32_t addr, int bytes, Decoded* out);
    uint32_t AccessLocked(uint32_t addr, int bytes, bool write, uint32_t value);
    void RepBusError(uint32_t addr, std::size_t count);
    void MapChanged() { m_recentCount = 0; }

    class ImmrSpace;
    class TickRegion;

    BoardVariant m_variant;
    SimClock m_clock;
    mutable BusLock m_lock;
    uint32_t m_br[kChipSelects] = {};
    uint32_t m_or[kChipSelects] = {};
    BusDevice* m_dev[kChipSelects] = {};
    int m_fpgaCs = 3;
    BusStats m_stats;
    RegisterFile m_defaultFpga{kFpgaWindowBytes};
    std::unique_ptr<BusDevice> m_immr_p;
    std::unique_ptr<BusDevice> m_tick_p;
    HostLines* m_lines_p = nullptr;
    const std::vector<uint8_t>* m_medium_p = nullptr;
    // The regions the last cycles decoded to, most recent first: a poll alternates between
    // the FPGA and the tick counter, a transfer stays in one.
    struct Recent {
        uint32_t mask = 0, base = 0;
        Decoded d{};  // its offset holds the region's base
    };
    Recent m_recent[2];
    int m_recentCount = 0;
};

}  // namespace board
