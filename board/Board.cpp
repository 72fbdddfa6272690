/*
 * Decodes simulated bus addresses to devices and charges simulated time for each cycle. A public
 * bus call on Board takes the bus lock, decodes the address through the internal memory map or the
 * chip-select registers, and hands the offset and cycle time to a BusDevice, which advances the
 * shared clock before serving an access. The BusDevice methods here are the one-access-at-a-time
 * defaults that a device may override with a faster equivalent. Decoding remembers up to two
 * recent regions, so a change to the chip-select registers or the attached devices must clear that
 * memory. BusLock is not recursive: code running under it has to use the Locked helpers and the
 * clock's on-bus advance.
 */
#include "board/Board.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace board {
namespace {

// Claimed by the constructor and cleared by the destructor, so it is non-null exactly while a
// fully constructed board exists, apart from the last steps of construction and destruction.
std::atomic<Board*> gCurrent{nullptr};

}  // namespace

// Values land in dst packed in host byte order, through memcpy, so dst needs no particular
// alignment for 16-bit or 32-bit runs.
void BusDevice::ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                        uint32_t cycleNs) {
    auto* d = static_cast<uint8_t*>(dst);
    for (std::size_t i = 0; i < count; ++i) {
        clock.AdvanceOnBusNs(cycleNs);
        uint32_t v = Read(offset, bytes);
        if (bytes == 1) {
            d[i] = static_cast<uint8_t>(v);
        } else if (bytes == 2) {
            uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(d + 2 * i, &w, 2);
        } else {
            std::memcpy(d + 4 * i, &v, 4);
        }
    }
}

void BusDevice::WriteRep(uint32_t offset, int bytes, const void* src, std::size_t count, SimClock& clock,
                         uint32_t cycleNs) {
    const auto* s = static_cast<const uint8_t*>(src);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (bytes == 1) {
            v = s[i];
        } else if (bytes == 2) {
            uint16_t w;
            std::memcpy(&w, s + 2 * i, 2);
            v = w;
        } else {
            std::memcpy(&v, s + 4 * i, 4);
        }
        clock.AdvanceOnBusNs(cycleNs);
        Write(offset, bytes, v);
    }
}

// The limit is tested after the read and its gap, so one read is made even for maxReads 0, and a
// poll that gives up has paid the gap after its last read too. With cycleNs 120, gapNs 600 and
// maxReads 3, a failed poll takes 3 * 720 = 2160 ns; success on the third read takes 1560 ns.
uint32_t BusDevice::ReadPoll(uint32_t offset, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                             uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs) {
    uint32_t v = 0;
    std::size_t n = 0;
    while (true) {
        clock.AdvanceOnBusNs(cycleNs);
        v = Read(offset, bytes);
        ++n;
        if ((v & mask) == until) break;
        clock.AdvanceOnBusNs(gapNs);
        if (n >= maxReads) break;
    }
    if (reads != nullptr) *reads = n;
    return v;
}

void BusDevice::WriteReadRep(uint32_t wOffset, const uint16_t* src, uint32_t rOffset, uint16_t* dst,
                             std::size_t count, SimClock& clock, uint32_t cycleNs) {
    for (std::size_t i = 0; i < count; ++i) {
        clock.AdvanceOnBusNs(cycleNs);
        Write(wOffset, 2, src[i]);
        clock.AdvanceOnBusNs(cycleNs);
        dst[i] = static_cast<uint16_t>(Read(rOffset, 2));
    }
}

std::size_t BusDevice::AccessSeq(hw::BusOp* ops, std::size_t count, const SeqRegion& region, uint64_t* reads,
                                 uint64_t* writes, SimClock& clock, uint32_t cycleNs) {
    for (std::size_t i = 0; i < count; ++i) {
        // The returned index is where the board resumes, so an op that is refused must not have
        // been started or charged any time.
        if (!region.Holds(ops, i)) return i;
        hw::BusOp& op = ops[i];
        const int bytes = op.bytes;
        // Mask for the access width: 1 byte shifts by 24 and gives 0xFF, 2 bytes give 0xFFFF, 4
        // bytes shift by 0. Holds has already ruled out other widths; a width of 0 would shift by
        // 32, which is undefined.
        const uint32_t width = 0xFFFFFFFFu >> (32 - 8 * bytes);
        const uint32_t offset = op.addr - region.base;
        clock.AdvanceOnBusNs(cycleNs);
        switch (op.kind) {
            case hw::BusOp::Write: Write(offset, bytes, op.value & width); break;
            // The source op comes earlier in the sequence, so if it was a read its value has
            // already been filled in.
            case hw::BusOp::WriteBack: Write(offset, bytes, ops[op.from].value & width); break;
            case hw::BusOp::Read: op.value = Read(offset, bytes); break;
            case hw::BusOp::Set:
            case hw::BusOp::Clear: {
                // Set and Clear cost two cycles, a read and then a write, and count as one of
                // each. The op keeps its bit mask in value; the word read is not handed back.
                const uint32_t v = Read(offset, bytes);
                clock.AdvanceOnBusNs(cycleNs);
                Write(offset, bytes, (op.kind == hw::BusOp::Set ? v | op.value : v & ~op.value) & width);
                break;
            }
        }
        const hw::BusOp::Kind k = op.kind;
        *reads += k == hw::BusOp::Read || k == hw::BusOp::Set || k == hw::BusOp::Clear ? 1 : 0;
        *writes += k == hw::BusOp::Read ? 0 : 1;
    }
    return count;
}

// Each burst overwrites the start of dst, while the result counts the reads of all bursts. With
// count 10 and burst 4 and no flagged word, the bursts are 4, 4 and 2: the result is 10, dst[0..1]
// hold the last burst and dst[2..3] still hold words of the second. A burst of 0 would make no
// progress, so the caller must pass at least 1.
std::size_t BusDevice::ReadRepUntil16(uint32_t offset, uint16_t* dst, std::size_t count, std::size_t burst,
                                      uint16_t mask, SimClock& clock, uint32_t cycleNs) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(burst, count - done);
        ReadRep(offset, 2, dst, n, clock, cycleNs);
        done += n;
        uint16_t any = 0;
        for (std::size_t i = 0; i < n; ++i) any = static_cast<uint16_t>(any | dst[i]);
        if ((any & mask) != 0) break;
    }
    return done;
}

void BusDevice::WriteBlock(uint32_t offset, const uint32_t* src, std::size_t count, SimClock& clock,
                           uint32_t cycleNs) {
    for (std::size_t i = 0; i < count; ++i) {
        clock.AdvanceOnBusNs(cycleNs);
        Write(offset + 4 * static_cast<uint32_t>(i), 4, src[i]);
    }
}

// Big-endian assembly: bytes 0x12, 0x34 at the offset read as 0x1234 whatever the host's byte
// order.
uint32_t RegisterFile::Read(uint32_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | m_bytes[offset + static_cast<uint32_t>(i)];
    return v;
}

void RegisterFile::Write(uint32_t offset, int bytes, uint32_t value) {
    // Walks from the last byte back, taking the low byte of value each time, so Read gives the
    // same number back. Bits of value above the width are dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        m_bytes[offset + static_cast<uint32_t>(i)] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}



// The internal memory map: the memory controller's registers; the rest reads as zero.
class Board::ImmrSpace : public BusDevice {
public:
    explicit ImmrSpace(Board& b) : m_board(b), m_other(kImmrBytes) {}
    uint32_t Read(uint32_t offset, int bytes) override {
        int cs = 0;
        bool isOr = false;
        // The controller's registers answer 32-bit accesses only. A narrower access to the same
        // offsets goes to the plain storage and does not see m_br or m_or.
        if (bytes == 4 && McReg(offset, &cs, &isOr)) return isOr ? m_board.m_or[cs] : m_board.m_br[cs];
        return m_other.Read(offset, bytes);
    }
    void Write(uint32_t offset, int bytes, uint32_t value) override {
        int cs = 0;
        bool isOr = false;
        if (bytes == 4 && McReg(offset, &cs, &isOr)) {
            (isOr ? m_board.m_or : m_board.m_br)[cs] = value;
            // Without this, DecodeLocked would go on answering from regions of the old mapping.
            // The arrays are written directly because the bus lock is already held here; SetBR or
            // SetOR would wait for it forever.
            m_board.MapChanged();
            return;
        }
        m_other.Write(offset, bytes, value);
    }

private:
    // Registers come in pairs of 8 bytes per chip select, BR first and OR 4 bytes after it, from
    // 0x100 up to but not including 0x140. Offset 0x11C is 0x1C into the block: 0x1C / 8 = 3 and
    // bit 2 is set, so it is OR of chip select 3.
    static bool McReg(uint32_t offset, int* cs, bool* isOr) {
        if (offset < BrOffset(0) || offset >= BrOffset(kChipSelects) || (offset & 3) != 0) return false;
        *cs = static_cast<int>((offset - BrOffset(0)) / 8);
        *isOr = ((offset - BrOffset(0)) & 4) != 0;
        return true;
    }
    Board& m_board;
    RegisterFile m_other;
};

// The free-running 16-bit tick counter: one tick per microsecond of simulated time.
class Board::TickRegion : public BusDevice {
public:
    explicit TickRegion(Board& b) : m_board(b), m_other(0x100000) {}
    uint32_t Read(uint32_t offset, int bytes) override {
        // The cast to 16 bits makes the counter wrap every 65,536 microseconds: at 70,000,000 ns
        // the tick is 70,000 and the register reads 4,464.
        if (offset == (kTickCounterAddr & 0xFFFFF) && bytes == 2)
            return static_cast<uint16_t>(m_board.m_clock.NowNs() / 1000u);
        return m_other.Read(offset, bytes);
    }
    void Write(uint32_t offset, int bytes, uint32_t value) override {
        // Writes to the counter's address are dropped, so time cannot be set from the bus.
        if (offset != (kTickCounterAddr & 0xFFFFF)) m_other.Write(offset, bytes, value);
    }
    // Reading the counter changes nothing, which lets ReadPollPaced charge the time of its pacing
    // reads without making them.
    bool PassiveRead(uint32_t offset, int bytes) const override {
        return offset == (kTickCounterAddr & 0xFFFFF) && bytes == 2;
    }
    // A run of counter reads (the module's pause) answers each cycle's own time at once.
    void ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                 uint32_t cycleNs) override {
        // The shortcut computes values from this board's clock, so a run on another clock,
        // register or width takes the ordinary loop.
        if (offset != (kTickCounterAddr & 0xFFFFF) || bytes != 2 || &clock != &m_board.m_clock) {
            BusDevice::ReadRep(offset, bytes, dst, count, clock, cycleNs);
            return;
        }
        auto* d = static_cast<uint8_t*>(dst);
        uint64_t t = clock.NowNs();
        for (std::size_t i = 0; i < count; ++i) {
            // Time is added before the value is taken, as in the base loop, so the first word
            // already includes its own cycle.
            t += cycleNs;
            auto w = static_cast<uint16_t>(t / 1000u);
            std::memcpy(d + 2 * i, &w, 2);
        }
        clock.AdvanceOnBusNs(static_cast<uint64_t>(cycleNs) * count);
    }

private:
    Board& m_board;
    RegisterFile m_other;
};

// The chip selects for the flash and the Turbo-Lane block get register values but no device, and
// DecodeLocked skips a chip select without one. Accesses there are bus errors until Attach
// supplies a device.
Board::Board(BoardVariant variant) : m_variant(variant) {
    m_immr_p = std::make_unique<ImmrSpace>(*this);
    m_tick_p = std::make_unique<TickRegion>(*this);
    // Boot flash on chip select 0 or 1, the tick counter's region on chip select 2, the
    // Turbo-Lane block on chip select 4; the FPGA where the variant has it.
    const uint32_t fpgaOr = 0xFFF00000;
    switch (variant) {
        case BoardVariant::Type1:
        case BoardVariant::Type1Patch:
            m_br[0] = 0xFE000000 | kBrValid;
            m_or[0] = 0xFF800000 | 0x20;
            m_fpgaCs = 3;
            m_br[3] = kFpgaBase | kBrValid;
            // DecodeLocked takes bit 0x8000 of OR into the address mask. With it set, the window
            // answers only addresses whose bit 15 matches that of the base. The 4 in the
            // wait-state field gives (2 + 4) * 20 = 120 ns per cycle.
            m_or[3] = fpgaOr | (4u << 4) | (variant == BoardVariant::Type1Patch ? 0x8000u : 0u);
            break;
        case BoardVariant::Type2:
            m_br[1] = 0xFE000000 | kBrValid;
            m_or[1] = 0xFF800000 | 0x20;
            m_fpgaCs = 0;
            m_br[0] = kFpgaBase | kBrValid;
            m_or[0] = fpgaOr | (3u << 4);
            break;
        case BoardVariant::Unknown:
            m_br[0] = 0xFE000000 | kBrValid;
            m_or[0] = 0xFF800000 | 0x20;
            m_fpgaCs = 3;
            m_br[3] = 0xFB400000 | kBrValid;
            m_or[3] = fpgaOr | (4u << 4);
            break;
    }
    m_br[2] = (kTickCounterAddr & 0xFFF00000) | kBrValid;
    m_or[2] = 0xFFF00000 | (1u << 4);
    m_br[4] = kTurboLaneBase | kBrValid;
    m_or[4] = 0xFFF00000 | (2u << 4);
    m_dev[m_fpgaCs] = &m_defaultFpga;
    m_dev[2] = m_tick_p.get();
    // The claim comes before the OS is given the clock. If it fails, the throw leaves the existing
    // board registered and its time source in place, since the destructor does not run for an
    // object whose constructor threw.
    Board* expected = nullptr;
    if (!gCurrent.compare_exchange_strong(expected, this))
        throw std::logic_error("board: only one simulated board at a time");
    // From here on AdvanceNs takes the bus lock, so it must be set before the OS can advance the
    // clock from another thread.
    m_clock.SetBusLock(&m_lock);
    os::SetTimeSource(&m_clock);
}

Board::~Board() {
    // Withdrawn first, because m_clock is destroyed right after this body and the OS must not be
    // left pointing at it.
    os::SetTimeSource(nullptr);
    gCurrent.store(nullptr);
}

Board* Board::Current() { return gCurrent.load(); }

uint32_t Board::BR(int cs) const {
    Guard lk(m_lock);
    return m_br[cs];
}
uint32_t Board::OR(int cs) const {
    Guard lk(m_lock);
    return m_or[cs];
}
void Board::SetBR(int cs, uint32_t v) {
    Guard lk(m_lock);
    m_br[cs] = v;
    // Both setters must forget the remembered regions, which hold copies of the mask, base and
    // cycle time taken from these registers.
    MapChanged();
}
void Board::SetOR(int cs, uint32_t v) {
    Guard lk(m_lock);
    m_or[cs] = v;
    MapChanged();
}
// Strips the low 15 bits, the valid flag among them, leaving the address part of BR. It takes the
// bus lock through BR, so it cannot be called with the lock held.
uint32_t Board::FpgaBase() const { return BR(m_fpgaCs) & 0xFFFF8000u; }

// The board keeps the bare pointer and does not delete it, so the device must outlive its
// attachment. The remembered regions hold device pointers as well, and would still lead to the old
// device if they were not cleared.
void Board::Attach(int cs, BusDevice* dev) {
    Guard lk(m_lock);
    m_dev[cs] = dev;
    MapChanged();
}

// The caller holds m_lock, since even a decode for a read reorders the remembered regions. The
// internal map is tried first, then those regions, then the chip selects from 0 up, where the
// lowest match wins.
bool Board::DecodeLocked(uint32_t addr, int bytes, Decoded* out) {
    // For power-of-two widths, bytes - 1 is the mask of address bits that must be zero: a 4-byte
    // access at an address ending in 2 fails and ends as a bus error.
    if ((addr & static_cast<uint32_t>(bytes - 1)) != 0) return false;
    // Unsigned subtraction wraps addresses below the base to large values, so one comparison
    // checks both ends of the range.
    if (addr - kImmrBase < kImmrBytes) {
        *out = Decoded{m_immr_p.get(), addr - kImmrBase, kBusClockNs};
        return true;
    }
    for (int i = 0; i < m_recentCount; ++i) {
        const Recent& r = m_recent[i];
        if ((addr & r.mask) != r.base) continue;
        *out = Decoded{r.d.dev, addr - r.d.offset, r.d.cycleNs};
        // Moves the region just hit to slot 0, which AccessSeq relies on when it reads m_recent[0]
        // after decoding. The result has to be filled in before the swap, because r refers to the
        // slot and not to its old contents.
        if (i != 0) std::swap(m_recent[0], m_recent[1]);
        return true;
    }
    for (int cs = 0; cs < kChipSelects; ++cs) {
        if ((m_br[cs] & kBrValid) == 0 || m_dev[cs] == nullptr) continue;
        uint32_t mask = m_or[cs] & 0xFFFF8000u;
        uint32_t base = m_br[cs] & 0xFFFF8000u;
        if ((addr & mask) != (base & mask)) continue;
        // The field counts wait states on top of two fixed clocks: an OR of 0xFFF00010 gives 1, so
        // (2 + 1) * 20 = 60 ns.
        uint32_t scy = (m_or[cs] & kOrScyMask) >> 4;
        *out = Decoded{m_dev[cs], addr - base, (2u + scy) * kBusClockNs};
        // The region is remembered only when no lower chip select, which would win, maps
        // any part of it.
        bool alone = true;
        for (int other = 0; other < cs; ++other)
            if ((m_br[other] & kBrValid) != 0 && m_dev[other] != nullptr) {
                // Two regions overlap when their bases agree in the bits both masks compare. A
                // lower region at 0xFE000000 with mask 0xFF800000 and this one at 0xFE100000 with
                // mask 0xFFF00000 both give 0xFE000000 under the common mask, so this one is not
                // remembered and later accesses rescan the chip selects.
                uint32_t m2 = mask & m_or[other] & 0xFFFF8000u;
                if ((base & m2) == (m_br[other] & m2)) alone = false;
            }
        if (alone) {
            // The older entry drops out. The region cannot already be in the list, or the loop
            // above would have matched it.
            m_recent[1] = m_recent[0];
            m_recent[0] = Recent{mask, base & mask, Decoded{m_dev[cs], base, out->cycleNs}};
            if (m_recentCount < 2) ++m_recentCount;
        }
        return true;
    }
    return false;
}

uint32_t Board::Access(uint32_t addr, int bytes, bool write, uint32_t value) {
    Guard lk(m_lock);
    ++m_stats.calls;
    return AccessLocked(addr, bytes, write, value);
}

void Board::AccessSeq(hw::BusOp* ops, std::size_t count) {
    Guard lk(m_lock);
    ++m_stats.calls;
    // One device answering the ops at one cycle time (the FPGA's registers, as a rule): the
    // device takes the sequence as one operation for as long as its ops fall in its region,
    // the first op's region as decoding remembered it.
    std::size_t done = 0;
    // An op sequence starting in the internal map skips the block path: the single accesses decode
    // each op afresh, so a BR or OR write takes effect for the op after it. The check on
    // m_recent[0] covers a first region that was not remembered because a lower chip select
    // overlaps it.
    Decoded first{};
    if (count > 0 && DecodeLocked(ops[0].addr, ops[0].bytes, &first) && first.dev != m_immr_p.get() &&
        m_recentCount > 0 && m_recent[0].d.dev == first.dev) {
        // The test below needs both halves: one asks whether the region contains the map's first
        // address, the other whether the region's own base lies inside the map.
        const Recent r = m_recent[0];
        // The internal memory map decodes before any chip select: a region reaching into it
        // is left to the single accesses.
        if ((kImmrBase & r.mask) != r.base && r.base - kImmrBase >= kImmrBytes) {
            uint64_t reads = 0, writes = 0;
            done = first.dev->AccessSeq(ops, count, SeqRegion{r.d.offset, r.mask, r.base}, &reads, &writes, m_clock,
                                        first.cycleNs);
            m_stats.reads += reads;
            m_stats.writes += writes;
        }
    }
    // Picks up at the first op the device did not make, or at 0 if the block path was not taken.
    for (std::size_t i = done; i < count; ++i) {
        hw::BusOp& op = ops[i];
        if (!ValidSeqOp(ops, i)) {
            // No such access: a fault in the caller, which the bus answers as a bus error.
            ++m_stats.busErrors;
            m_stats.lastBusError = op.addr;
            m_clock.AdvanceOnBusNs(kBusClockNs);
            // The width itself may be the invalid part, so the value is all 32 ones instead of
            // being cut to a width.
            if (op.kind == hw::BusOp::Read) op.value = 0xFFFFFFFFu;
            continue;
        }
        const int bytes = op.bytes;
        const uint32_t width = 0xFFFFFFFFu >> (32 - 8 * bytes);
        switch (op.kind) {
            case hw::BusOp::Write: AccessLocked(op.addr, bytes, true, op.value & width); break;
            case hw::BusOp::WriteBack: AccessLocked(op.addr, bytes, true, ops[op.from].value & width); break;
            case hw::BusOp::Read: op.value = AccessLocked(op.addr, bytes, false, 0); break;
            case hw::BusOp::Set:
            case hw::BusOp::Clear: {
                // On an unmapped address this reads all ones and the write fails as well, so one
                // Set or Clear counts two bus errors.
                const uint32_t v = AccessLocked(op.addr, bytes, false, 0);
                AccessLocked(op.addr, bytes, true, (op.kind == hw::BusOp::Set ? v | op.value : v & ~op.value) & width);
                break;
            }
        }
    }
}

// The caller holds m_lock and counts the call. An unmapped or misaligned cycle costs one bus
// clock, 20 ns, and a read then gives all ones at its width, 0xFFFF for 2 bytes.
uint32_t Board::AccessLocked(uint32_t addr, int bytes, bool write, uint32_t value) {
    Decoded d{};
    if (!DecodeLocked(addr, bytes, &d)) {
        ++m_stats.busErrors;
        m_stats.lastBusError = addr;
        m_clock.AdvanceOnBusNs(kBusClockNs);
        return write ? 0 : 0xFFFFFFFFu >> (32 - 8 * bytes);
    }
    // Advancing before the device is served lets it see the time at the end of this cycle.
    m_clock.AdvanceOnBusNs(d.cycleNs);
    if (write) {
        ++m_stats.writes;
        d.dev->Write(d.offset, bytes, value);
        return 0;
    }
    ++m_stats.reads;
    return d.dev->Read(d.offset, bytes);
}

// The address stays the same for the whole run, so it is decoded once and the device gets the run
// as a block.
void Board::ReadRep(uint32_t addr, int bytes, void* dst, std::size_t count) {
    Guard lk(m_lock);
    ++m_stats.calls;
    Decoded d{};
    if (!DecodeLocked(addr, bytes, &d)) {
        RepBusError(addr, count);
        std::memset(dst, 0xFF, static_cast<std::size_t>(bytes) * count);
        return;
    }
    m_stats.reads += count;
    d.dev->ReadRep(d.offset, bytes, dst, count, m_clock, d.cycleNs);
}

void Board::WriteRep(uint32_t addr, int bytes, const void* src, std::size_t count) {
    Guard lk(m_lock);
    ++m_stats.calls;
    Decoded d{};
    if (!DecodeLocked(addr, bytes, &d)) {
        RepBusError(addr, count);
        return;
    }
    m_stats.writes += count;
    d.dev->WriteRep(d.offset, bytes, src, count, m_clock, d.cycleNs);
}

uint32_t Board::ReadPoll(uint32_t addr, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                         std::size_t* reads) {
    // Keeps the promise to devices that maxReads is at least one.
    if (maxReads == 0) maxReads = 1;
    {
        // This scope releases the lock before the fallback, where Access takes it again; holding
        // it across would hang.
        Guard lk(m_lock);
        Decoded d{};
        if (DecodeLocked(addr, bytes, &d)) {
            std::size_t n = 0;
            ++m_stats.calls;
            uint32_t v = d.dev->ReadPoll(d.offset, bytes, mask, until, maxReads, 0, &n, m_clock, d.cycleNs);
            m_stats.reads += n;
            if (reads != nullptr) *reads = n;
            return v;
        }
    }
    // Unmapped: each read is its own bus error.
    uint32_t v = 0;
    std::size_t n = 0;
    // An unmapped read gives all ones, so a poll waiting for all bits of its mask to be set ends
    // after one read, while one waiting for a clear bit runs to maxReads.
    do {
        v = Access(addr, bytes, false, 0);
        ++n;
    } while (n < maxReads && (v & mask) != until);
    if (reads != nullptr) *reads = n;
    return v;
}

uint16_t Board::ReadPollPaced(uint32_t addr, uint16_t mask, uint16_t until, std::size_t maxReads, uint32_t paceAddr,
                              std::size_t paceReads, std::size_t* reads) {
    if (maxReads == 0) maxReads = 1;
    {
        Guard lk(m_lock);
        Decoded d{}, p{};
        if (DecodeLocked(addr, 2, &d) && DecodeLocked(paceAddr, 2, &p) && p.dev->PassiveRead(p.offset, 2)) {
            std::size_t n = 0;
            ++m_stats.calls;
            // The pacing reads become plain time: 10 reads of a 60 ns register are a gap of 600
            // ns.
            uint64_t gap = static_cast<uint64_t>(p.cycleNs) * paceReads;
            auto v = static_cast<uint16_t>(d.dev->ReadPoll(d.offset, 2, mask, until, maxReads, gap, &n, m_clock,
                                                           d.cycleNs));
            // A read that satisfies the poll is not followed by pacing. With n = 3 and paceReads =
            // 10, success counts 3 + 2 * 10 = 23 reads and giving up counts 33.
            std::size_t paces = (v & mask) == until ? n - 1 : n;
            m_stats.reads += n + paces * paceReads;
            if (reads != nullptr) *reads = n;
            return v;
        }
    }
    // The pacing values are thrown away, so they are read in pieces of at most 256 words into a
    // small stack buffer.
    uint16_t scratch[256];
    uint16_t v = 0;
    std::size_t n = 0;
    while (true) {
        v = static_cast<uint16_t>(Access(addr, 2, false, 0));
        ++n;
        if ((v & mask) == until) break;
        for (std::size_t left = paceReads; left > 0;) {
            std::size_t k = std::min<std::size_t>(left, sizeof scratch / sizeof scratch[0]);
            ReadRep(paceAddr, 2, scratch, k);
            left -= k;
        }
        // Tested after the pacing reads, so that a poll that gives up takes the same course as on
        // the path above.
        if (n >= maxReads) break;
    }
    if (reads != nullptr) *reads = n;
    return v;
}

void Board::WriteReadRep(uint32_t wAddr, const uint16_t* src, uint32_t rAddr, uint16_t* dst, std::size_t count) {
    {
        Guard lk(m_lock);
        Decoded w{}, r{};
        // The device is handed a single cycle time and serves both registers, so the block path
        // needs the same device and timing for the two. Otherwise the pairs are made one access at
        // a time, each taking the lock and counting as a call of its own.
        if (DecodeLocked(wAddr, 2, &w) && DecodeLocked(rAddr, 2, &r) && w.dev == r.dev && w.cycleNs == r.cycleNs) {
            ++m_stats.calls;
            m_stats.writes += count;
            m_stats.reads += count;
            w.dev->WriteReadRep(w.offset, src, r.offset, dst, count, m_clock, w.cycleNs);
            return;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        Access(wAddr, 2, true, src[i]);
        dst[i] = static_cast<uint16_t>(Access(rAddr, 2, false, 0));
    }
}

void Board::WriteBlock(uint32_t addr, const uint32_t* src, std::size_t count) {
    if (count == 0) return;
    // Address of the last word, computed in 32 bits: three words from 0x1000 end at 0x1008. A
    // result below addr means the block wraps past the top of the bus.
    const uint32_t last = addr + 4 * static_cast<uint32_t>(count - 1);
    {
        Guard lk(m_lock);
        // Comparing offsets as well as devices catches one device mapped by two chip selects,
        // where the words would not be consecutive inside it.
        Decoded a{}, b{};
        // One device's region from the first word to the last, with no wrap of the bus.
        if (last >= addr && DecodeLocked(addr, 4, &a) && DecodeLocked(last, 4, &b) && a.dev == b.dev &&
            b.offset - a.offset == last - addr) {
            ++m_stats.calls;
            m_stats.writes += count;
            a.dev->WriteBlock(a.offset, src, count, m_clock, a.cycleNs);
            return;
        }
    }
    // Each word is decoded by itself, so a block that crosses a region boundary reaches the right
    // devices and its unmapped words become separate bus errors.
    for (std::size_t i = 0; i < count; ++i) Access(addr + 4 * static_cast<uint32_t>(i), 4, true, src[i]);
}

std::size_t Board::ReadRepUntil16(uint32_t addr, uint16_t* dst, std::size_t count, std::size_t burst,
                                  uint16_t mask) {
    if (count == 0) return 0;
    // A burst of 0 would leave the burst loops without progress; it is taken to mean one burst of
    // the full count.
    if (burst == 0 || burst > count) burst = count;
    Guard lk(m_lock);
    ++m_stats.calls;
    Decoded d{};
    if (!DecodeLocked(addr, 2, &d)) {
        // Every read a bus error, each burst as ReadRep answers it.
        std::size_t done = 0;
        // All ones has a bit in common with any non-zero mask, so the first burst ends the run;
        // with mask 0 the loop goes on to count.
        while (done < count) {
            const std::size_t n = std::min(burst, count - done);
            RepBusError(addr, n);
            std::fill(dst, dst + n, static_cast<uint16_t>(0xFFFF));
            done += n;
            if (mask != 0) break;
        }
        return done;
    }
    const std::size_t n = d.dev->ReadRepUntil16(d.offset, dst, count, burst, mask, m_clock, d.cycleNs);
    m_stats.reads += n;
    return n;
}

// Accounts for count failed cycles at once, as the same number of single accesses would: 3 reads
// add 3 errors and 60 ns.
void Board::RepBusError(uint32_t addr, std::size_t count) {
    m_stats.busErrors += count;
    m_stats.lastBusError = addr;
    m_clock.AdvanceOnBusNs(kBusClockNs * count);
}

void Board::SetHostLines(HostLines* lines) {
    Guard lk(m_lock);
    m_lines_p = lines;
}

HostLines* Board::Lines() const {
    Guard lk(m_lock);
    return m_lines_p;
}

// The listener runs with the bus lock held. It must not call back into Board methods that take the
// lock, nor AdvanceNs on the clock, or it would wait forever.
void Board::HostPinLevel(int pin, int level) {
    Guard lk(m_lock);
    if (m_lines_p != nullptr) m_lines_p->PinLevel(pin, level);
}

void Board::HostSupply(int n, uint16_t level) {
    Guard lk(m_lock);
    if (m_lines_p != nullptr) m_lines_p->Supply(n, level);
}

void Board::HostDutPower(int on) {
    Guard lk(m_lock);
    if (m_lines_p != nullptr) m_lines_p->DutPower(on);
}

// Copied under the lock, so the counters belong to one moment and not to the middle of a bus call.
BusStats Board::Stats() const {
    Guard lk(m_lock);
    return m_stats;
}

void Board::ResetStats() {
    Guard lk(m_lock);
    m_stats = BusStats{};
}

}  // namespace board
