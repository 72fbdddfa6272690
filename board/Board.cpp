#include "board/Board.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace board {
namespace {

std::atomic<Board*> gCurrent{nullptr};

}  // namespace

void BusDevice::ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                        uint32_t cycleNs) {
    auto* d = static_cast<uint8_t*>(dst);
    for (std::size_t i = 0; i < count; ++i) {
        clock.AdvanceNs(cycleNs);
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
        clock.AdvanceNs(cycleNs);
        Write(offset, bytes, v);
    }
}

uint32_t RegisterFile::Read(uint32_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | m_bytes[offset + static_cast<uint32_t>(i)];
    return v;
}

void RegisterFile::Write(uint32_t offset, int bytes, uint32_t value) {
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
        if (bytes == 4 && McReg(offset, &cs, &isOr)) return isOr ? m_board.m_or[cs] : m_board.m_br[cs];
        return m_other.Read(offset, bytes);
    }
    void Write(uint32_t offset, int bytes, uint32_t value) override {
        int cs = 0;
        bool isOr = false;
        if (bytes == 4 && McReg(offset, &cs, &isOr)) {
            (isOr ? m_board.m_or : m_board.m_br)[cs] = value;
            return;
        }
        m_other.Write(offset, bytes, value);
    }

private:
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
        if (offset == (kTickCounterAddr & 0xFFFFF) && bytes == 2)
            return static_cast<uint16_t>(m_board.m_clock.NowNs() / 1000u);
        return m_other.Read(offset, bytes);
    }
    void Write(uint32_t offset, int bytes, uint32_t value) override {
        if (offset != (kTickCounterAddr & 0xFFFFF)) m_other.Write(offset, bytes, value);
    }
    // A run of counter reads (the module's pause) answers each cycle's own time at once.
    void ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                 uint32_t cycleNs) override {
        if (offset != (kTickCounterAddr & 0xFFFFF) || bytes != 2 || &clock != &m_board.m_clock) {
            BusDevice::ReadRep(offset, bytes, dst, count, clock, cycleNs);
            return;
        }
        auto* d = static_cast<uint8_t*>(dst);
        uint64_t t = clock.NowNs();
        for (std::size_t i = 0; i < count; ++i) {
            t += cycleNs;
            auto w = static_cast<uint16_t>(t / 1000u);
            std::memcpy(d + 2 * i, &w, 2);
        }
        clock.AdvanceNs(static_cast<uint64_t>(cycleNs) * count);
    }

private:
    Board& m_board;
    RegisterFile m_other;
};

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
    Board* expected = nullptr;
    if (!gCurrent.compare_exchange_strong(expected, this))
        throw std::logic_error("board: only one simulated board at a time");
    os::SetTimeSource(&m_clock);
}

Board::~Board() {
    os::SetTimeSource(nullptr);
    gCurrent.store(nullptr);
}

Board* Board::Current() { return gCurrent.load(); }

uint32_t Board::BR(int cs) const {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    return m_br[cs];
}
uint32_t Board::OR(int cs) const {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    return m_or[cs];
}
void Board::SetBR(int cs, uint32_t v) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_br[cs] = v;
}
void Board::SetOR(int cs, uint32_t v) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_or[cs] = v;
}
uint32_t Board::FpgaBase() const { return BR(m_fpgaCs) & 0xFFFF8000u; }

void Board::Attach(int cs, BusDevice* dev) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_dev[cs] = dev;
}

bool Board::DecodeLocked(uint32_t addr, int bytes, Decoded* out) {
    if ((addr & static_cast<uint32_t>(bytes - 1)) != 0) return false;
    if (addr - kImmrBase < kImmrBytes) {
        *out = Decoded{m_immr_p.get(), addr - kImmrBase, kBusClockNs};
        return true;
    }
    for (int cs = 0; cs < kChipSelects; ++cs) {
        if ((m_br[cs] & kBrValid) == 0 || m_dev[cs] == nullptr) continue;
        uint32_t mask = m_or[cs] & 0xFFFF8000u;
        uint32_t base = m_br[cs] & 0xFFFF8000u;
        if ((addr & mask) != (base & mask)) continue;
        uint32_t scy = (m_or[cs] & kOrScyMask) >> 4;
        *out = Decoded{m_dev[cs], addr - base, (2u + scy) * kBusClockNs};
        return true;
    }
    return false;
}

uint32_t Board::Access(uint32_t addr, int bytes, bool write, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    Decoded d{};
    if (!DecodeLocked(addr, bytes, &d)) {
        ++m_stats.busErrors;
        m_stats.lastBusError = addr;
        m_clock.AdvanceNs(kBusClockNs);
        return write ? 0 : 0xFFFFFFFFu >> (32 - 8 * bytes);
    }
    m_clock.AdvanceNs(d.cycleNs);
    if (write) {
        ++m_stats.writes;
        d.dev->Write(d.offset, bytes, value);
        return 0;
    }
    ++m_stats.reads;
    return d.dev->Read(d.offset, bytes);
}

void Board::ReadRep(uint32_t addr, int bytes, void* dst, std::size_t count) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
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
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    Decoded d{};
    if (!DecodeLocked(addr, bytes, &d)) {
        RepBusError(addr, count);
        return;
    }
    m_stats.writes += count;
    d.dev->WriteRep(d.offset, bytes, src, count, m_clock, d.cycleNs);
}

void Board::RepBusError(uint32_t addr, std::size_t count) {
    m_stats.busErrors += count;
    m_stats.lastBusError = addr;
    m_clock.AdvanceNs(kBusClockNs * count);
}

void Board::SetHostLines(HostLines* lines) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_lines_p = lines;
}

HostLines* Board::Lines() const {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    return m_lines_p;
}

void Board::HostPinLevel(int pin, int level) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    if (m_lines_p != nullptr) m_lines_p->PinLevel(pin, level);
}

void Board::HostSupply(int n, uint16_t level) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    if (m_lines_p != nullptr) m_lines_p->Supply(n, level);
}

void Board::HostDutPower(int on) {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    if (m_lines_p != nullptr) m_lines_p->DutPower(on);
}

BusStats Board::Stats() const {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    return m_stats;
}

void Board::ResetStats() {
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_stats = BusStats{};
}

}  // namespace board
