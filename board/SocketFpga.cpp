#include "board/SocketFpga.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace board {

using namespace fpga;

namespace {

constexpr uint16_t MODE_SINGLE = 0x0200;
constexpr uint16_t MODE_EXT_PIN_ON = 0x4000;
constexpr uint16_t CAPS_MASK = 0x807C;
constexpr uint16_t NAND_LEGACY = 0x0010;
constexpr uint16_t PIN_MODE_FPGA = 0x0100;
constexpr uint16_t PIN_MODE_OWN_COMPARE = 0x0008;  // a gang read compares each DUT with its own data register
constexpr uint32_t PIN_CFG_DRIVE = 0x3F;
constexpr uint32_t PIN_CFG_STROBE = 0x40;
constexpr uint32_t CTRL_RESET = 0x10000;
constexpr uint32_t CTRL_INPUT_SEL = 0x20000;
constexpr uint32_t COUNT_TWO_BYTE_READ = 0x10;
constexpr uint32_t COUNT_INTERLEAVED = 0x20;
constexpr uint32_t XFER_SECOND_BANK = 0x20000000;
constexpr uint32_t TL_START = 0x1, TL_RESET = 0x2, TL_BUSY = 0x100, TL_DONE = 0x200, TL_SHORT = 0x400,
                   TL_ERROR = 0x800, TL_MUX = 0xC0000000u, TL_MUX_SM = 0x80000000u;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

std::string Fmt(const char* fmt, unsigned v) {
    char buf[120];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

int PopCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// A poll of a register that reads `busyV` while the simulated time is before `doneAt` and
// `doneV` from then on: the reads are counted rather than made, the i-th (from 1) after
// i cycles and i - 1 gaps from now, as the bus would make them.
uint32_t PollTimed(uint32_t busyV, uint32_t doneV, uint64_t doneAt, uint32_t mask, uint32_t until,
                   std::size_t maxReads, uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs) {
    const uint64_t now = clock.NowNs();
    const uint64_t period = cycleNs + gapNs;
    const uint64_t first = now + cycleNs;
    const uint64_t busyReads = doneAt > first ? (doneAt - first - 1) / period + 1 : 0;
    std::size_t n;
    uint32_t v;
    if (busyReads > 0 && (busyV & mask) == until) {
        n = 1;
        v = busyV;
    } else if (busyReads >= maxReads) {
        n = maxReads;
        v = busyV;
    } else {
        v = doneV;
        n = (doneV & mask) == until ? static_cast<std::size_t>(busyReads) + 1 : maxReads;
    }
    const std::size_t gaps = (v & mask) == until ? n - 1 : n;
    clock.AdvanceOnBusNs(static_cast<uint64_t>(cycleNs) * n + gapNs * gaps);
    if (reads != nullptr) *reads = n;
    return v;
}

}  // namespace

// The Turbo-Lane block behind chip select 4: the stream registers and the page RAM that
// the FPGA window also shows at TL_BRAM1.
class SocketFpga::TurboLaneBlock : public BusDevice {
public:
    explicit TurboLaneBlock(SocketFpga& f) : m_fpga(f) {}

    uint32_t Read(uint32_t offset, int bytes) override {
        // The multiplexer bits answer on every accelerated FPGA; the rest only on Turbo-Lane.
        if (offset == tl::MS_CTRL && bytes == 4 && !m_fpga.TurboLane()) return m_mux;
        if (!m_fpga.TurboLane()) {
            m_fpga.Protocol(Fmt("Turbo-Lane block access at 0x%X on an FPGA without it", offset));
            return 0;
        }
        if (offset >= tl::PAGE_RAM && offset + static_cast<uint32_t>(bytes) <= tl::PAGE_RAM + kTurboLanePageRamBytes)
            return m_fpga.Read(TL_BRAM1 + offset - tl::PAGE_RAM, bytes);
        if (bytes != 4) {
            m_fpga.Protocol(Fmt("Turbo-Lane register 0x%X read with a narrow access", offset));
            return 0;
        }
        uint64_t now = m_fpga.Now();
        const std::vector<uint8_t>* medium = m_fpga.m_board.MassStorage();
        uint64_t size = medium != nullptr ? medium->size() : 0;
        switch (offset) {
            case tl::MS_CTRL: {
                uint32_t v = m_mux | m_status;
                if (now < m_doneAt) v = (v & ~TL_DONE) | TL_BUSY;
                return v;
            }
            case tl::MS_POS_LO: return static_cast<uint32_t>(m_pos);
            case tl::MS_POS_HI: return static_cast<uint32_t>(m_pos >> 32);
            case tl::MS_LEN: return m_len;
            case tl::MS_DONE_BYTES: return m_doneBytes;
            case tl::MS_SIZE_LO: return static_cast<uint32_t>(size);
            case tl::MS_SIZE_HI: return static_cast<uint32_t>(size >> 32);
            case tl::MS_XFERS: return m_xfers;
            case tl::ID: return 0x544C0000u | m_fpga.m_revision;
            default:
                m_fpga.Protocol(Fmt("read of unknown Turbo-Lane register 0x%X", offset));
                return 0;
        }
    }

    void Write(uint32_t offset, int bytes, uint32_t value) override {
        if (offset == tl::MS_CTRL && bytes == 4 && !m_fpga.TurboLane() && (value & ~TL_MUX) == 0) {
            m_mux = value & TL_MUX;
            return;
        }
        if (!m_fpga.TurboLane()) {
            m_fpga.Protocol(Fmt("Turbo-Lane block access at 0x%X on an FPGA without it", offset));
            return;
        }
        if (offset >= tl::PAGE_RAM && offset + static_cast<uint32_t>(bytes) <= tl::PAGE_RAM + kTurboLanePageRamBytes) {
            m_fpga.Write(TL_BRAM1 + offset - tl::PAGE_RAM, bytes, value);
            return;
        }
        if (bytes != 4) {
            m_fpga.Protocol(Fmt("Turbo-Lane register 0x%X written with a narrow access", offset));
            return;
        }
        bool busy = m_fpga.Now() < m_doneAt;
        switch (offset) {
            case tl::MS_CTRL:
                m_mux = value & TL_MUX;
                if ((value & TL_RESET) != 0) {
                    m_pos = 0;
                    m_len = 0;
                    m_doneBytes = 0;
                    m_xfers = 0;
                    m_status = 0;
                    m_doneAt = 0;
                } else if ((value & TL_START) != 0) {
                    Start(busy);
                }
                return;
            case tl::MS_POS_LO:
            case tl::MS_POS_HI:
            case tl::MS_LEN:
                if (busy) m_fpga.Protocol("Turbo-Lane stream register written while a transfer runs");
                if (offset == tl::MS_POS_LO) m_pos = (m_pos & 0xFFFFFFFF00000000ull) | value;
                if (offset == tl::MS_POS_HI) m_pos = (m_pos & 0xFFFFFFFFull) | (static_cast<uint64_t>(value) << 32);
                if (offset == tl::MS_LEN) m_len = value;
                return;
            default:
                m_fpga.Protocol(Fmt("write of read-only or unknown Turbo-Lane register 0x%X", offset));
                return;
        }
    }

    uint32_t ReadPoll(uint32_t offset, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                      uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs) override {
        if (offset != tl::MS_CTRL || bytes != 4 || !m_fpga.TurboLane() || &clock != &m_fpga.m_board.Clock())
            return BusDevice::ReadPoll(offset, bytes, mask, until, maxReads, gapNs, reads, clock, cycleNs);
        uint32_t v = m_mux | m_status;
        return PollTimed((v & ~TL_DONE) | TL_BUSY, v, m_doneAt, mask, until, maxReads, gapNs, reads, clock,
                         cycleNs);
    }

    uint32_t Mux() const { return m_mux; }

private:
    void Start(bool busy) {
        const std::vector<uint8_t>* medium = m_fpga.m_board.MassStorage();
        uint32_t dst = m_fpga.Raw(TL_MS_BRAM_ADDR, 4);
        m_status = 0;
        if (busy || medium == nullptr || m_len == 0 || dst >= kTurboLanePageRamBytes ||
            m_len > kTurboLanePageRamBytes - dst || m_fpga.SmUses(TL_BRAM1 + dst, m_len)) {
            m_status = TL_ERROR;
            m_fpga.Protocol("Turbo-Lane stream start refused (busy, range in use by the running state machine, "
                            "no medium, or length/address outside the page RAM)");
            return;
        }
        uint64_t avail = m_pos < medium->size() ? medium->size() - m_pos : 0;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(avail, m_len));
        if (n > 0) std::memcpy(&m_fpga.m_tlRam[dst], medium->data() + m_pos, n);
        std::memset(&m_fpga.m_tlRam[dst + n], 0xFF, m_len - n);
        m_pos += n;
        m_doneBytes = n;
        ++m_xfers;
        ++m_fpga.m_counters.streams;
        m_status = TL_DONE | (n < m_len ? TL_SHORT : 0u);
        m_doneAt = m_fpga.Now() + kStreamSetupNs + kStreamByteNs * m_len;
    }

    SocketFpga& m_fpga;
    uint32_t m_mux = 0;
    uint32_t m_status = 0;
    uint64_t m_pos = 0;
    uint32_t m_len = 0;
    uint32_t m_doneBytes = 0;
    uint32_t m_xfers = 0;
    uint64_t m_doneAt = 0;
};

SocketFpga::SocketFpga(Board& board, uint16_t version, uint8_t revision)
    : m_board(board), m_version(version), m_revision(revision), m_regs(kFpgaWindowBytes, 0),
      m_tlRam(kTurboLanePageRamBytes, 0) {
    m_kind = KindFor(version);
    m_tl_p = std::make_unique<TurboLaneBlock>(*this);
    m_board.AttachFpga(this);
    m_board.Attach(4, m_tl_p.get());
    m_board.SetHostLines(this);
}

SocketFpga::~SocketFpga() {
    m_board.SetHostLines(nullptr);
    m_board.Attach(4, nullptr);
    m_board.AttachFpga(&m_board.DefaultFpga());
}

void SocketFpga::SetVersion(uint16_t version, uint8_t revision) {
    PinsChanged();
    m_version = version;
    m_revision = revision;
    m_kind = KindFor(version);
}

SocketFpga::Kind SocketFpga::KindOf() const { return m_kind; }

SocketFpga::Kind SocketFpga::KindFor(uint16_t version) {
    if (version <= 0x0007) return Kind::Refused;
    if (version == 0xF110 || version == 0xF111) return Kind::Accelerated;
    if (version == 0xF112) return Kind::TurboLane;
    return Kind::Standard;
}

bool SocketFpga::Accelerated() const { return KindOf() == Kind::Accelerated || KindOf() == Kind::TurboLane; }

void SocketFpga::SetCpuPinWiring(int we, int oe, int ale, int cle) {
    PinsChanged();
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
}

void SocketFpga::StickBit(uint32_t offset, int bit, bool value, int width) {
    // Bit n of a big-endian register lives in byte width-1-n/8 of it.
    uint32_t byte = offset + static_cast<uint32_t>(width - 1 - bit / 8);
    auto& e = m_stuck[byte];
    uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
    e.first = static_cast<uint8_t>(e.first | m);
    e.second = static_cast<uint8_t>(value ? (e.second | m) : (e.second & ~m));
}

void SocketFpga::Protocol(const std::string& what) { m_protocolErrors.push_back(what); }

int SocketFpga::HostPin(int pin) const {
    auto it = m_hostPins.find(pin);
    return it == m_hostPins.end() ? -1 : it->second;
}

// The sockets are powered while the socket power is on and the first supply (the devices'
// core supply) is up. Unpowered sockets answer nothing; powering them up resets the
// devices' bus state.
void SocketFpga::PowerChange(bool dutPower, uint16_t vcc) {
    bool was = m_powered;
    m_dutPower = dutPower;
    m_vcc = vcc;
    m_powered = m_dutPower && m_vcc != 0;
    if (m_powered && !was)
        for (NandDevice* d : m_dut)
            if (d != nullptr) d->PowerOn();
}

void SocketFpga::Supply(int n, uint16_t level) {
    if (n == 1) PowerChange(m_dutPower, level);
}

void SocketFpga::DutPower(int on) { PowerChange(on != 0, m_vcc); }

bool SocketFpga::Exists(uint32_t offset, int bytes) const {
    uint32_t end = offset + static_cast<uint32_t>(bytes);
    if (end <= 0x80) return true;
    if (offset >= PIN_SELECT && end <= PIN_SELECT + 4) return true;  // cleared by every pin set-up
    bool acc = Accelerated();
    if (offset >= SM_CTRL && end <= BRAM_OFFSET + 4) return acc;
    if (offset >= TL_MS_BRAM_ADDR && end <= TL_MS_BRAM_ADDR + 4) return KindOf() == Kind::TurboLane;
    if (offset >= BRAM1 && end <= kFpgaWindowBytes) return acc;
    return false;
}

uint8_t* SocketFpga::TlRam(uint32_t o) {
    if (KindOf() == Kind::TurboLane && o >= TL_BRAM1 && o < TL_BRAM1 + kTurboLanePageRamBytes)
        return &m_tlRam[o - TL_BRAM1];
    return &m_regs[o];
}

uint8_t* SocketFpga::Span(uint32_t o, uint32_t len) {
    const uint32_t end = o + len;
    if (end > kFpgaWindowBytes || end < o) return nullptr;
    if (KindOf() == Kind::TurboLane && end > TL_BRAM1 && o < TL_BRAM1 + kTurboLanePageRamBytes) {
        if (o < TL_BRAM1 || end > TL_BRAM1 + kTurboLanePageRamBytes) return nullptr;
        return &m_tlRam[o - TL_BRAM1];
    }
    return &m_regs[o];
}

uint32_t SocketFpga::Raw(uint32_t offset, int bytes) const {
    const uint32_t end = offset + static_cast<uint32_t>(bytes);
    const uint8_t* p;
    if (m_kind == Kind::TurboLane && end > TL_BRAM1 && offset < TL_BRAM1 + kTurboLanePageRamBytes) {
        if (offset < TL_BRAM1 || end > TL_BRAM1 + kTurboLanePageRamBytes) {  // straddles the RAM's edge
            uint32_t v = 0;
            for (uint32_t o = offset; o < end; ++o)
                v = (v << 8) | (o >= TL_BRAM1 && o < TL_BRAM1 + kTurboLanePageRamBytes ? m_tlRam[o - TL_BRAM1] : m_regs[o]);
            return v;
        }
        p = &m_tlRam[offset - TL_BRAM1];
    } else {
        p = &m_regs[offset];
    }
    switch (bytes) {
        case 1: return p[0];
        case 2: return (static_cast<uint32_t>(p[0]) << 8) | p[1];
        default:
            return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                   (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
}

void SocketFpga::Store(uint32_t offset, int bytes, uint32_t value) {
    if (const int pins = AffectsPins(offset, bytes); pins == 2)
        PinsChanged();
    else if (pins == 1)
        m_pins.ctrlValid = false;
    if (offset + static_cast<uint32_t>(bytes) <= TL_BRAM1) {
        uint8_t* p = &m_regs[offset];
        switch (bytes) {
            case 1: p[0] = static_cast<uint8_t>(value); return;
            case 2:
                p[0] = static_cast<uint8_t>(value >> 8);
                p[1] = static_cast<uint8_t>(value);
                return;
            case 4:
                p[0] = static_cast<uint8_t>(value >> 24);
                p[1] = static_cast<uint8_t>(value >> 16);
                p[2] = static_cast<uint8_t>(value >> 8);
                p[3] = static_cast<uint8_t>(value);
                return;
            default: break;
        }
    }
    for (int i = bytes - 1; i >= 0; --i) {
        *TlRam(offset + static_cast<uint32_t>(i)) = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

uint32_t SocketFpga::ApplyStuck(uint32_t offset, int bytes, uint32_t v) const {
    if (m_stuck.empty()) return v;
    for (int i = 0; i < bytes; ++i) {
        auto it = m_stuck.find(offset + static_cast<uint32_t>(i));
        if (it == m_stuck.end()) continue;
        int shift = 8 * (bytes - 1 - i);
        uint32_t m = static_cast<uint32_t>(it->second.first) << shift;
        v = (v & ~m) | (static_cast<uint32_t>(it->second.second) << shift);
    }
    return v;
}

uint8_t SocketFpga::RamByte(uint32_t o) const { return static_cast<uint8_t>(ApplyStuck(o, 1, Raw(o, 1))); }

// Bus word i of a transfer from the page RAM: a byte, or a big-endian 16-bit word.
uint16_t SocketFpga::RamWord(uint32_t o, uint32_t bytesPerWord) const {
    if (bytesPerWord == 1) return RamByte(o);
    return static_cast<uint16_t>((RamByte(o) << 8) | RamByte(o + 1));
}

bool SocketFpga::FpgaPinMode() const { return (Raw(PIN_MODE, 2) & PIN_MODE_FPGA) != 0; }

uint32_t SocketFpga::Peek(uint32_t offset, int bytes) {
    if (offset == GANG_SKT || offset == SINGLE_SKT) return 0;
    return Read(offset, bytes);
}

uint32_t SocketFpga::Read(uint32_t offset, int bytes) {
    if (!Exists(offset, bytes)) {
        Protocol(Fmt("read at window offset 0x%X: no such register on this FPGA", offset));
        return 0;
    }
    uint32_t v;
    if (offset >= VERSION && offset < VERSION + 4) {
        uint32_t word = m_version | (static_cast<uint32_t>(m_revision) << 24);
        int shift = 8 * static_cast<int>(VERSION + 4 - offset - static_cast<uint32_t>(bytes));
        v = (word >> shift) & (bytes == 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1));
    } else if (offset == MODE && bytes == 2) {
        v = (Raw(MODE, 2) & ~static_cast<uint32_t>(CAPS_MASK)) | m_extCaps;
        if (!PerDutCe()) v &= ~static_cast<uint32_t>(MODE_EXT_PIN_ON);
    } else if (offset == GANG_SKT && bytes == 2) {
        v = GangRead();
    } else if (offset == SINGLE_SKT && bytes == 2) {
        v = SingleRead();
    } else if (offset == SM_CTRL && bytes == 4) {
        v = Raw(SM_CTRL, 4) & (CTRL_RESET | CTRL_INPUT_SEL);
        if (SmBusy())
            v |= 1;
        else
            v |= static_cast<uint32_t>(m_smTimeouts) << 4;
    } else if (offset == SM_COMP_Q && bytes == 4) {
        v = m_smCompQ;
    } else if (offset == SM_BITERR && bytes == 4) {
        v = m_smBitErr;
    } else {
        v = Raw(offset, bytes);
    }
    return ApplyStuck(offset, bytes, v);
}

void SocketFpga::Write(uint32_t offset, int bytes, uint32_t value) {
    if (!Exists(offset, bytes)) {
        Protocol(Fmt("write at window offset 0x%X: no such register on this FPGA", offset));
        return;
    }
    if ((offset >= VERSION && offset < VERSION + 4) || (offset >= DUT_READ1 && offset < DUT_READ1 + 8) ||
        (offset == SM_COMP_Q) || (offset == SM_BITERR))
        return;  // read-only
    if (offset == GANG_SKT && bytes == 2) {
        GangWrite(static_cast<uint16_t>(value));
        return;
    }
    if (offset == SINGLE_SKT && bytes == 2) {
        SingleWrite(static_cast<uint16_t>(value));
        return;
    }
    if (offset == SM_CTRL && bytes == 4) {
        SmWriteCtrl(value);
        return;
    }
    if (offset == MODE && bytes == 2) value &= ~static_cast<uint32_t>(CAPS_MASK);
    Store(offset, bytes, value);
}

// ------------------------------------------------------------------ CPU-driven cycles

// The registers the pin state is worked out from: NAND control, mode, socket control, pin
// configuration, pin routing, pin mode, the switch masks, pin select and the external pins.
int SocketFpga::AffectsPins(uint32_t offset, int bytes) {
    const uint32_t end = offset + static_cast<uint32_t>(bytes);
    if (end <= NAND_CTRL || (offset >= PIN_MODE + 2 && end <= SM_SWITCH_MASK1) || offset >= EXT_PIN + 4)
        return 0;  // the data registers, the ports, the page RAM
    auto overlaps = [&](uint32_t lo, uint32_t hi) { return offset < hi && lo < end; };
    if (overlaps(NAND_CTRL + 4, DATA_ENABLE) || overlaps(PIN_CFG, PIN_CFG + 4) || overlaps(PIN_ROUTE, PIN_MODE + 2) ||
        overlaps(SM_SWITCH_MASK1, EXT_PIN + 4))
        return 2;
    return overlaps(NAND_CTRL, NAND_CTRL + 4) ? 1 : 0;
}

void SocketFpga::ComputePins() const {
    PinState& p = m_pins;
    if (!p.valid) {
        p.fpgaPinMode = FpgaPinMode();
        p.strobeOnly = p.fpgaPinMode && (Raw(PIN_CFG, 4) & PIN_CFG_STROBE) != 0;
        p.blocked = PinsBlockedBySetUp();
        p.active = static_cast<uint8_t>((Raw(SOCKET_CTRL, 2) >> 12) & 0xF);
        uint8_t ceLow = m_ceLevel == 0 ? 0xF : 0;
        if (PerDutCe() && (Raw(MODE, 2) & MODE_EXT_PIN_ON) != 0)
            ceLow = static_cast<uint8_t>(ceLow & ~(Raw(EXT_PIN, 4) >> 16) & 0xF);
        p.cpuCeLow = ceLow;
        p.valid = true;
    }
    const uint32_t ctrl = Raw(NAND_CTRL, 4);
    p.cle = Cle(ctrl);
    p.ale = Ale(ctrl);
    p.sel = ComputeSelected();
    p.ctrlValid = true;
}

// A cycle reaches the active sockets whose chip enable is low: in FPGA pin mode the NAND
// control register's bits, in CPU pin mode the host's CE pin and the external pins.
uint8_t SocketFpga::ComputeSelected() const {
    const uint8_t ceLow =
        m_pins.fpgaPinMode ? static_cast<uint8_t>(~Raw(NAND_CTRL, 4) & 0xF) : m_pins.cpuCeLow;
    return static_cast<uint8_t>(m_pins.active & ceLow);
}

bool SocketFpga::LineActive(int code, uint32_t ctrl) const {
    if (code < 160 || code > 191) return false;
    if ((ctrl & (1u << (code - 160))) == 0) return false;
    bool routed = code == 177 || code == 178 || code == 188 || code == 189 || code == 190;
    if (routed && !Accelerated()) return false;
    uint32_t sel = Raw(PIN_SELECT, 4);
    if (code == 188) return (sel & 0x2000000) != 0;
    if (code == 190) return (sel & 0x20000000) != 0;
    if (code == 189) return (sel & 0xC000000) == 0xC000000;
    return true;
}

bool SocketFpga::Cle(uint32_t ctrl) const { return m_pins.fpgaPinMode ? (ctrl & 0x10) != 0 : LineActive(m_pinCLE, ctrl); }
bool SocketFpga::Ale(uint32_t ctrl) const { return m_pins.fpgaPinMode ? (ctrl & 0x20) != 0 : LineActive(m_pinALE, ctrl); }

// Whether the strobes of a CPU cycle reach the sockets at all.
const char* SocketFpga::PinsBlocked() const {
    if (SmBusy()) return "CPU cycle while the state machine runs";
    return Pins().blocked;
}

const char* SocketFpga::PinsBlockedBySetUp() const {
    if (Accelerated() && (Raw(SM_SWITCH_MASK1, 4) | Raw(SM_SWITCH_MASK2, 4) | Raw(SM_SWITCH_MASK3, 4)) != 0)
        return "CPU cycle while the pins are switched to the state machine";
    if (FpgaPinMode()) {
        if ((Raw(PIN_CFG, 4) & PIN_CFG_DRIVE) != PIN_CFG_DRIVE || (Raw(PIN_MODE, 2) & NAND_LEGACY) == 0)
            return "FPGA pin mode without the pin configuration or legacy NAND mode";
        return nullptr;
    }
    if (m_pinWE == 186 && (Raw(PIN_ROUTE, 2) & 0x100) == 0)
        return "WE routed through the FPGA but not enabled in the pin routing register";
    if (m_pinOE == 187 && ((Raw(PIN_ROUTE, 2) & 0x800) == 0 || (Raw(PIN_SELECT, 4) & 0x400000) == 0))
        return "OE routed through the FPGA but not enabled in the pin routing and select registers";
    return nullptr;
}

bool SocketFpga::PinsDriven() {
    if (const char* why = PinsBlocked()) {
        Protocol(why);
        return false;
    }
    return true;
}

void SocketFpga::Cycle(int dut, bool cle, bool ale, uint16_t v) {
    NandDevice* dev = m_dut[static_cast<std::size_t>(dut)];
    if (dev == nullptr || !m_powered) return;
    uint64_t t = Now();
    if (cle)
        dev->Command(static_cast<uint8_t>(v), t);
    else if (ale)
        dev->Address(static_cast<uint8_t>(v), t);
    else
        dev->WriteData(dev->BusWidth() == 16 ? v : static_cast<uint8_t>(v), t);
}

void SocketFpga::GangWrite(uint16_t v) {
    if (Pins().strobeOnly) {
        ++m_counters.strobeOnly;
        return;
    }
    if (!PinsDriven()) return;
    const PinState& pins = Pins();
    const bool cle = pins.cle, ale = pins.ale;
    if (cle && ale) {
        Protocol("write cycle with CLE and ALE both active");
        return;
    }
    (cle ? m_counters.commandCycles : ale ? m_counters.addressCycles : m_counters.dataWrites)++;
    if (!m_powered) return;
    const uint16_t enable = static_cast<uint16_t>(Raw(DATA_ENABLE, 2));
    const uint8_t sel = pins.sel;
    const uint64_t t = Now();
    for (int d = 0; d < 4; ++d) {
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        if ((sel & (1u << d)) == 0 || dev == nullptr) continue;
        const uint16_t val =
            (enable & (1u << d)) != 0 ? static_cast<uint16_t>(Raw(DUT_DATA1 + 2u * static_cast<uint32_t>(d), 2)) : v;
        if (cle)
            dev->Command(static_cast<uint8_t>(val), t);
        else if (ale)
            dev->Address(static_cast<uint8_t>(val), t);
        else
            dev->WriteData(dev->BusWidth() == 16 ? val : static_cast<uint8_t>(val), t);
    }
}

// The run's cycles as GangWrite would take them one by one, the i-th at t0 + i * cycleNs.
// Nothing a data cycle does changes the registers, the selection or whether the pins are
// driven, so they are looked at once; runs of command or address cycles, and runs that
// would record protocol errors, are left to the cycle-by-cycle path (false).
bool SocketFpga::GangDataRun(const uint8_t* src, std::size_t count, uint64_t t0, uint64_t cycleNs) {
    if (Pins().strobeOnly) {
        m_counters.strobeOnly += count;
        return true;
    }
    if (PinsBlocked() != nullptr) return false;
    if (Pins().cle || Pins().ale) return false;
    m_counters.dataWrites += count;
    uint16_t enable = static_cast<uint16_t>(Raw(DATA_ENABLE, 2));
    uint8_t sel = Selected();
    for (int d = 0; d < 4; ++d) {
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        if ((sel & (1u << d)) == 0 || dev == nullptr || !m_powered) continue;
        if ((enable & (1u << d)) != 0) {
            auto own = static_cast<uint16_t>(Raw(DUT_DATA1 + 2u * static_cast<uint32_t>(d), 2));
            dev->WriteDataRep(nullptr, own, count, t0, cycleNs);
        } else {
            dev->WriteDataRep(reinterpret_cast<const uint16_t*>(src), 0, count, t0, cycleNs);
        }
    }
    return true;
}

void SocketFpga::WriteRep(uint32_t offset, int bytes, const void* src, std::size_t count, SimClock& clock,
                          uint32_t cycleNs) {
    if (offset != GANG_SKT || bytes != 2 || count == 0) {
        BusDevice::WriteRep(offset, bytes, src, count, clock, cycleNs);
        return;
    }
    clock.AdvanceOnBusNs(cycleNs);
    const auto* s = static_cast<const uint8_t*>(src);
    if (GangDataRun(s, count, Now(), cycleNs)) {
        clock.AdvanceOnBusNs(static_cast<uint64_t>(cycleNs) * (count - 1));
        return;
    }
    uint16_t first;
    std::memcpy(&first, s, 2);
    GangWrite(first);
    BusDevice::WriteRep(offset, bytes, s + 2, count - 1, clock, cycleNs);
}

// Whether gang reads reach the sockets as plain data cycles, with nothing for the FPGA to
// record: the condition for serving a run of them as one block.
bool SocketFpga::GangReadsPlain() const {
    if (Pins().strobeOnly) return false;
    if ((Raw(PIN_MODE, 2) & PIN_MODE_OWN_COMPARE) != 0) return false;
    if (PinsBlocked() != nullptr) return false;
    return !Pins().cle && !Pins().ale;
}

void SocketFpga::ReadRep(uint32_t offset, int bytes, void* dst, std::size_t count, SimClock& clock,
                         uint32_t cycleNs) {
    if (bytes == 2 && count > 0 && reinterpret_cast<std::uintptr_t>(dst) % alignof(uint16_t) == 0 &&
        m_stuck.empty() && &clock == &m_board.Clock()) {
        auto* out = static_cast<uint16_t*>(dst);
        if (offset == GANG_SKT && GangReadRun(out, count, cycleNs)) return;
        if (offset == SINGLE_SKT && SingleReadRun(out, count, cycleNs)) return;
    }
    BusDevice::ReadRep(offset, bytes, dst, count, clock, cycleNs);
}

// Read i of the run reaches every selected socket at t0 + (i + 1) cycles. As for a compare
// run, nothing in it changes what the cycles see, so each device gives its data as one run;
// sockets whose runs are the same stored bytes (a gang holding one image, erased pages) are
// compared once.
bool SocketFpga::GangReadRun(uint16_t* dst, std::size_t count, uint64_t cycleNs) {
    if (!GangReadsPlain()) return false;
    const uint64_t t0 = Now();
    const auto care = static_cast<uint16_t>(~Raw(COMPARE_MASK, 2));
    const auto cmp = static_cast<uint16_t>(Raw(COMPARE, 2));
    const uint8_t sel = Selected();
    std::fill(dst, dst + count, static_cast<uint16_t>(0));
    // A byte-wide device drives no high byte: whether a run differs at all is a pass over
    // its bytes.
    const auto cmpLo = static_cast<uint8_t>(cmp), careLo = static_cast<uint8_t>(care);
    const bool highDiffers = ((cmp & care) >> 8) != 0;
    const uint8_t* seenRun = nullptr;
    std::size_t seenN = 0;
    unsigned seenDiffer = 0;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        const auto bit = static_cast<uint16_t>(1u << d);
        const uint8_t* run = nullptr;
        std::size_t n = dev != nullptr && m_powered ? dev->DataOutRun(count, t0 + cycleNs, &run) : 0;
        unsigned differ = 0;
        if (n > 0 && run == seenRun && n == seenN) {
            differ = seenDiffer;
        } else {
            uint8_t acc = 0;
            for (std::size_t i = 0; i < n; ++i) acc = static_cast<uint8_t>(acc | (run[i] ^ cmpLo));
            differ = (acc & careLo) | (highDiffers && n > 0 ? 1u : 0u);
            seenRun = run;
            seenN = n;
            seenDiffer = differ;
        }
        for (std::size_t i = 0; differ != 0 && i < n; ++i)
            if (((run[i] ^ cmp) & care) != 0) dst[i] = static_cast<uint16_t>(dst[i] | bit);
        uint16_t last = n > 0 ? run[n - 1] : 0;
        for (std::size_t i = n; i < count; ++i) {
            last = dev != nullptr && m_powered ? dev->ReadData(t0 + cycleNs * (i + 1)) : 0xFF;
            if (((last ^ cmp) & care) != 0) dst[i] = static_cast<uint16_t>(dst[i] | bit);
        }
        Store(DUT_READ1 + 2u * static_cast<uint32_t>(d), 2, last);
    }
    m_counters.dataReads += count;
    m_board.Clock().AdvanceOnBusNs(cycleNs * count);
    return true;
}

std::size_t SocketFpga::ReadRepUntil16(uint32_t offset, uint16_t* dst, std::size_t count, std::size_t burst,
                                       uint16_t mask, SimClock& clock, uint32_t cycleNs) {
    std::size_t n = 0;
    if (offset == GANG_SKT && count > 0 && burst > 0 && reinterpret_cast<std::uintptr_t>(dst) % alignof(uint16_t) == 0 &&
        m_stuck.empty() && &clock == &m_board.Clock() && GangReadBursts(dst, count, burst, mask, cycleNs, &n))
        return n;
    return BusDevice::ReadRepUntil16(offset, dst, count, burst, mask, clock, cycleNs);
}

// Bursts of gang reads (a blank check's page) up to the first that flags a socket of `mask`.
// When every selected device gives the whole run from its page register, what each read
// answers is known before it is made, and so is the burst the reads stop after; only the
// reads up to there are made, each device's as one run. Otherwise the bursts go one by one.
bool SocketFpga::GangReadBursts(uint16_t* dst, std::size_t count, std::size_t burst, uint16_t mask,
                                uint64_t cycleNs, std::size_t* read) {
    if (!GangReadsPlain()) return false;
    const uint64_t t0 = Now();
    const auto care = static_cast<uint16_t>(~Raw(COMPARE_MASK, 2));
    const auto cmp = static_cast<uint16_t>(Raw(COMPARE, 2));
    const uint8_t sel = Selected();
    const auto cmpLo = static_cast<uint8_t>(cmp), careLo = static_cast<uint8_t>(care);
    // A byte-wide device drives no high byte; an empty socket answers 0xFF.
    const bool highDiffers = ((cmp & care) >> 8) != 0;
    const bool emptyDiffers = ((0xFFu ^ cmp) & care) != 0;
    const std::size_t bursts = (count + burst - 1) / burst;
    // The first burst in which a run differs; one pass that only ORs when none does (blank
    // pages are the rule).
    auto firstFlagged = [&](const uint8_t* run) {
        if (highDiffers) return std::size_t{0};
        uint8_t all = 0;
        for (std::size_t i = 0; i < count; ++i) all = static_cast<uint8_t>(all | (run[i] ^ cmpLo));
        if ((all & careLo) == 0) return bursts;
        for (std::size_t b = 0; b < bursts; ++b) {
            const std::size_t end = std::min(count, (b + 1) * burst);
            uint8_t acc = 0;
            for (std::size_t i = b * burst; i < end; ++i) acc = static_cast<uint8_t>(acc | (run[i] ^ cmpLo));
            if ((acc & careLo) != 0) return b;
        }
        return bursts;
    };
    const uint8_t* runs[4] = {};
    std::size_t stopBurst = bursts;
    const uint8_t* seenRun = nullptr;  // sockets holding the same stored page are looked at once
    std::size_t seenFirst = bursts;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        const bool watched = (mask & (1u << d)) != 0;
        if (dev == nullptr || !m_powered) {
            if (watched && emptyDiffers) stopBurst = 0;
            continue;
        }
        if (dev->DataOutAvail(t0 + cycleNs, &runs[d]) < count) return false;
        if (!watched) continue;
        if (runs[d] != seenRun) {
            seenRun = runs[d];
            seenFirst = firstFlagged(runs[d]);
        }
        stopBurst = std::min(stopBurst, seenFirst);
    }
    const std::size_t words = stopBurst < bursts ? std::min(count, (stopBurst + 1) * burst) : count;
    const std::size_t lastStart = (words - 1) / burst * burst;
    std::fill(dst, dst + (words - lastStart), static_cast<uint16_t>(0));
    // The last burst's flags: a pass that only ORs tells whether a socket has any (sockets
    // holding the same stored page are looked at once).
    seenRun = nullptr;
    bool seenDiffers = false;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        const auto bit = static_cast<uint16_t>(1u << d);
        uint16_t last = 0xFF;
        if (runs[d] != nullptr) {
            const uint8_t* run = nullptr;
            m_dut[static_cast<std::size_t>(d)]->DataOutRun(words, t0 + cycleNs, &run);
            if (run != seenRun) {
                uint8_t acc = 0;
                for (std::size_t i = lastStart; i < words; ++i) acc = static_cast<uint8_t>(acc | (run[i] ^ cmpLo));
                seenRun = run;
                seenDiffers = highDiffers || (acc & careLo) != 0;
            }
            for (std::size_t i = lastStart; seenDiffers && i < words; ++i)
                if (((run[i] ^ cmp) & care) != 0) dst[i - lastStart] = static_cast<uint16_t>(dst[i - lastStart] | bit);
            last = run[words - 1];
        } else if (emptyDiffers) {
            for (std::size_t i = lastStart; i < words; ++i) dst[i - lastStart] = static_cast<uint16_t>(dst[i - lastStart] | bit);
        }
        StoreReadBack(d, last);
    }
    m_counters.dataReads += words;
    m_board.Clock().AdvanceOnBusNs(cycleNs * words);
    *read = words;
    return true;
}

// The single-socket port reads one device; which one, and whether the pins are driven, does
// not change during the run.
bool SocketFpga::SingleReadRun(uint16_t* dst, std::size_t count, uint64_t cycleNs) {
    if (PinsBlocked() != nullptr) return false;
    const int d = SingleDut();
    NandDevice* dev = d < 0 ? nullptr : m_dut[static_cast<std::size_t>(d)];
    m_counters.dataReads += count;
    if (dev != nullptr && m_powered)
        dev->ReadDataRep(dst, count, Now() + cycleNs, cycleNs);
    else
        std::fill(dst, dst + count, static_cast<uint16_t>(0xFF));
    m_board.Clock().AdvanceOnBusNs(cycleNs * count);
    return true;
}

uint32_t SocketFpga::ReadPoll(uint32_t offset, int bytes, uint32_t mask, uint32_t until, std::size_t maxReads,
                              uint64_t gapNs, std::size_t* reads, SimClock& clock, uint32_t cycleNs) {
    if (&clock == &m_board.Clock()) {
        // The control word changes only when the state machine's run ends.
        if (offset == SM_CTRL && bytes == 4 && Accelerated()) {
            uint32_t fixed = Raw(SM_CTRL, 4) & (CTRL_RESET | CTRL_INPUT_SEL);
            return PollTimed(ApplyStuck(SM_CTRL, 4, fixed | 1),
                             ApplyStuck(SM_CTRL, 4, fixed | (static_cast<uint32_t>(m_smTimeouts) << 4)),
                             m_smDoneAt, mask, until, maxReads, gapNs, reads, clock, cycleNs);
        }
        uint32_t v = 0;
        if (offset == GANG_SKT && bytes == 2 && m_stuck.empty() &&
            GangStatusPoll(mask, until, maxReads, gapNs, reads, cycleNs, &v))
            return v;
    }
    return BusDevice::ReadPoll(offset, bytes, mask, until, maxReads, gapNs, reads, clock, cycleNs);
}

// Gang reads while every selected device gives its status: the flags change only when a
// device becomes ready, so the reads between are counted, not made.
bool SocketFpga::GangStatusPoll(uint32_t mask, uint32_t until, std::size_t maxReads, uint64_t gapNs,
                                std::size_t* reads, uint64_t cycleNs, uint32_t* value) {
    if (!GangReadsPlain()) return false;
    const uint8_t sel = Selected();
    NandDevice* devs[4] = {};
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0 || !m_powered) continue;
        devs[d] = m_dut[static_cast<std::size_t>(d)];
        if (devs[d] != nullptr && !devs[d]->OutputsStatus()) return false;
    }
    const uint16_t cmp = static_cast<uint16_t>(Raw(COMPARE, 2));
    const uint16_t cmask = static_cast<uint16_t>(Raw(COMPARE_MASK, 2));
    // What each device gave at the last time looked at: the same as at every read counted
    // after it, so it is what the read-back registers keep.
    uint16_t vals[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    auto flagsAt = [&](uint64_t t) {
        uint16_t f = 0;
        for (int d = 0; d < 4; ++d) {
            if ((sel & (1u << d)) == 0) continue;
            vals[d] = devs[d] != nullptr ? devs[d]->StatusAt(t) : 0xFF;
            if (((vals[d] ^ cmp) & ~cmask & 0xFFFF) != 0) f = static_cast<uint16_t>(f | (1u << d));
        }
        return f;
    };
    const uint64_t period = cycleNs + gapNs;
    uint64_t t = Now() + cycleNs;  // the next read
    uint64_t last = t;
    std::size_t n = 0;
    uint16_t v = 0;
    while (true) {
        v = flagsAt(t);
        last = t;
        if ((v & mask) == until) {
            ++n;
            break;
        }
        // This read and those after it see the same until a device becomes ready.
        uint64_t change = std::numeric_limits<uint64_t>::max();
        for (NandDevice* dev : devs)
            if (dev != nullptr) change = std::min(change, dev->StatusChangeAfter(t));
        uint64_t same = change == std::numeric_limits<uint64_t>::max() ? maxReads - n : (change - t - 1) / period + 1;
        std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(same, maxReads - n));
        n += k;
        last = t + (k - 1) * period;
        t += k * period;
        if (n >= maxReads) break;
    }
    const bool done = (v & mask) == until;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        StoreReadBack(d, vals[d]);
        if (devs[d] != nullptr) devs[d]->CountDataOut(n);
    }
    m_counters.dataReads += n;
    const uint64_t end = last + (done ? 0 : gapNs);
    m_board.Clock().AdvanceOnBusNs(end - Now());
    if (reads != nullptr) *reads = n;
    *value = v;
    return true;
}

void SocketFpga::WriteReadRep(uint32_t wOffset, const uint16_t* src, uint32_t rOffset, uint16_t* dst,
                              std::size_t count, SimClock& clock, uint32_t cycleNs) {
    if (wOffset == COMPARE && rOffset == GANG_SKT && count > 0 && m_stuck.empty() && &clock == &m_board.Clock() &&
        GangCompareRun(src, dst, count, cycleNs))
        return;
    BusDevice::WriteReadRep(wOffset, src, rOffset, dst, count, clock, cycleNs);
}

// Round i writes the compare register at t0 + (2i + 1) cycles and reads every socket at
// t0 + (2i + 2); as for a write run, nothing in it changes what the cycles see, so the
// registers are looked at once and each device gives its data as one run.
bool SocketFpga::GangCompareRun(const uint16_t* src, uint16_t* dst, std::size_t count, uint64_t cycleNs) {
    if (!GangReadsPlain()) return false;
    const uint64_t t0 = Now();
    const uint16_t mask = static_cast<uint16_t>(Raw(COMPARE_MASK, 2));
    const uint8_t sel = Selected();
    std::fill(dst, dst + count, static_cast<uint16_t>(0));
    const auto care = static_cast<uint16_t>(~mask);
    // Sockets whose runs are the same stored bytes (a gang holding one image) are compared once.
    const uint8_t* seenRun = nullptr;
    std::size_t seenN = 0;
    unsigned seenDiffer = 0;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        const auto bit = static_cast<uint16_t>(1u << d);
        const uint8_t* run = nullptr;
        std::size_t n = dev != nullptr && m_powered ? dev->DataOutRun(count, t0 + 2 * cycleNs, &run) : 0;
        // Pages mostly match: one pass that only reads finds out whether to flag at all.
        unsigned differ = 0;
        if (n > 0 && run == seenRun && n == seenN) {
            differ = seenDiffer;
        } else {
            for (std::size_t i = 0; i < n; ++i) differ |= (run[i] ^ src[i]) & care;
            seenRun = run;
            seenN = n;
            seenDiffer = differ;
        }
        for (std::size_t i = 0; differ != 0 && i < n; ++i)
            if (((run[i] ^ src[i]) & care) != 0) dst[i] = static_cast<uint16_t>(dst[i] | bit);
        uint16_t last = n > 0 ? run[n - 1] : 0;
        for (std::size_t i = n; i < count; ++i) {
            last = dev != nullptr && m_powered ? dev->ReadData(t0 + 2 * cycleNs * (i + 1)) : 0xFF;
            if (((last ^ src[i]) & care) != 0) dst[i] = static_cast<uint16_t>(dst[i] | bit);
        }
        Store(DUT_READ1 + 2u * static_cast<uint32_t>(d), 2, last);
    }
    Store(COMPARE, 2, src[count - 1]);
    m_counters.dataReads += count;
    m_board.Clock().AdvanceOnBusNs(2 * cycleNs * count);
    return true;
}

void SocketFpga::WriteBlock(uint32_t offset, const uint32_t* src, std::size_t count, SimClock& clock,
                            uint32_t cycleNs) {
    // The page RAM and the address words: plain storage, as single writes find it.
    uint8_t* p = offset >= BRAM1 && Accelerated() && count <= kFpgaWindowBytes / 4
                     ? Span(offset, static_cast<uint32_t>(4 * count))
                     : nullptr;
    if (p == nullptr || &clock != &m_board.Clock()) {
        BusDevice::WriteBlock(offset, src, count, clock, cycleNs);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t v = src[i];
        const uint8_t be[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        std::memcpy(p + 4 * i, be, 4);
    }
    clock.AdvanceOnBusNs(static_cast<uint64_t>(cycleNs) * count);
}

std::size_t SocketFpga::AccessSeq(hw::BusOp* ops, std::size_t count, const SeqRegion& region, uint64_t* reads,
                                  uint64_t* writes, SimClock& clock, uint32_t cycleNs) {
    if (&clock != &m_board.Clock() || !m_stuck.empty())
        return BusDevice::AccessSeq(ops, count, region, reads, writes, clock, cycleNs);
    // What Read and Write do with a register that is only storage (every one below the
    // single-socket port but the version, the read-back registers and the 16-bit mode word;
    // the compare value and mask).
    auto plain = [](uint32_t o, int bytes) {
        const uint32_t end = o + static_cast<uint32_t>(bytes);
        return (end <= SINGLE_SKT && (end <= VERSION || o >= DUT_READ1 + 8) && !(o == MODE && bytes == 2)) ||
               (o >= COMPARE && end <= COMPARE_MASK + 2);
    };
    auto read = [&](uint32_t o, int bytes) {
        clock.AdvanceOnBusNs(cycleNs);
        return plain(o, bytes) ? Raw(o, bytes) : SocketFpga::Read(o, bytes);
    };
    auto write = [&](uint32_t o, int bytes, uint32_t v) {
        clock.AdvanceOnBusNs(cycleNs);
        if (plain(o, bytes))
            Store(o, bytes, v);
        else if (o == GANG_SKT && bytes == 2)
            GangWrite(static_cast<uint16_t>(v));
        else
            SocketFpga::Write(o, bytes, v);
    };
    // The per-socket address cycles and the command cycles in it (a page address is a run of
    // address cycles) are each served as one operation; their registers are the window's own,
    // so the region holds them. Any other op as a single access.
    const uint32_t base = region.base;
    for (std::size_t i = 0; i < count; ++i) {
        if (PerSocketAddressCycle(ops, base, i, count, cycleNs)) {
            i += kAddressCycleOps - 1;
            *reads += 3;  // the enable read, the set and the clear
            *writes += kAddressCycleOps - 1;
            continue;
        }
        if (CommandCycle(ops, base, i, count, cycleNs)) {
            i += kCommandCycleOps - 1;
            *reads += 2;
            *writes += 3;
            continue;
        }
        if (!region.Holds(ops, i)) return i;
        hw::BusOp& op = ops[i];
        const int bytes = op.bytes;
        const uint32_t width = 0xFFFFFFFFu >> (32 - 8 * bytes);
        const uint32_t o = op.addr - base;
        switch (op.kind) {
            case hw::BusOp::Write: write(o, bytes, op.value & width); break;
            case hw::BusOp::WriteBack: write(o, bytes, ops[op.from].value & width); break;
            case hw::BusOp::Read: op.value = read(o, bytes); break;
            case hw::BusOp::Set:
            case hw::BusOp::Clear: {
                const uint32_t v = read(o, bytes);
                write(o, bytes, (op.kind == hw::BusOp::Set ? v | op.value : v & ~op.value) & width);
                break;
            }
        }
        const hw::BusOp::Kind k = op.kind;
        *reads += k == hw::BusOp::Read || k == hw::BusOp::Set || k == hw::BusOp::Clear ? 1 : 0;
        *writes += k == hw::BusOp::Read ? 0 : 1;
    }
    return count;
}

// The FPGA interface's per-socket address cycle, exactly: each DUT's byte into its data
// register, the data enable saved and set, ALE set, the gang write, ALE cleared, the enable
// restored, the data registers written. Every access but the gang write only stores, so
// they are made as stores and the clock stands where each would leave it at the gang
// write and at the end.
bool SocketFpga::PerSocketAddressCycle(hw::BusOp* all, uint32_t base, std::size_t at, std::size_t count,
                                       uint64_t cycleNs) {
    using K = hw::BusOp;
    if (count - at < kAddressCycleOps) return false;
    hw::BusOp* ops = all + at;
    auto o = [&](int k) { return ops[k].addr - base; };
    if (ops[0].kind != K::Write || o(0) != DUT_DATA1) return false;
    for (uint32_t d = 0; d < 4; ++d) {
        const int k = static_cast<int>(d);
        if (ops[k].kind != K::Write || ops[k].bytes != 2 || o(k) != DUT_DATA1 + 2 * d || ops[10 + k].kind != K::Write ||
            ops[10 + k].bytes != 2 || o(10 + k) != DUT_DATA1 + 2 * d)
            return false;
    }
    if (ops[4].kind != K::Read || ops[4].bytes != 2 || o(4) != DATA_ENABLE || ops[5].kind != K::Write ||
        ops[5].bytes != 2 || o(5) != DATA_ENABLE || ops[6].kind != K::Set || ops[6].bytes != 4 || o(6) != NAND_CTRL ||
        ops[7].kind != K::Write || ops[7].bytes != 2 || o(7) != GANG_SKT || ops[8].kind != K::Clear ||
        ops[8].bytes != 4 || o(8) != NAND_CTRL || ops[9].kind != K::WriteBack || ops[9].bytes != 2 ||
        o(9) != DATA_ENABLE || ops[9].from != at + 4)
        return false;
    // The data registers and the enable decide nothing about the pins (AffectsPins): stored
    // as they are.
    static_assert(DUT_DATA1 + 8 <= NAND_CTRL && DATA_ENABLE + 2 <= PIN_CFG, "the pins' registers");
    auto store16 = [this](uint32_t offset, uint32_t v) {
        m_regs[offset] = static_cast<uint8_t>(v >> 8);
        m_regs[offset + 1] = static_cast<uint8_t>(v);
    };
    for (uint32_t d = 0; d < 4; ++d) store16(DUT_DATA1 + 2 * d, ops[d].value);
    ops[4].value = Raw(DATA_ENABLE, 2);
    store16(DATA_ENABLE, ops[5].value);
    const uint32_t ctrl = Raw(NAND_CTRL, 4);
    const PinState before = Pins();
    Store(NAND_CTRL, 4, ctrl | ops[6].value);
    m_board.Clock().AdvanceOnBusNs(9 * cycleNs);  // the gang write is the ninth access
    GangWrite(static_cast<uint16_t>(ops[7].value));
    const uint32_t after = (ctrl | ops[6].value) & ~ops[8].value;
    Store(NAND_CTRL, 4, after);
    if (after == ctrl) m_pins = before;  // as for a command cycle
    store16(DATA_ENABLE, ops[4].value);
    for (uint32_t d = 0; d < 4; ++d) store16(DUT_DATA1 + 2 * d, ops[10 + d].value);
    m_board.Clock().AdvanceOnBusNs(7 * cycleNs);
    return true;
}

// A command or address cycle through the gang port: the line set in the NAND control
// register, the gang write (the third access), the line cleared.
bool SocketFpga::CommandCycle(hw::BusOp* all, uint32_t base, std::size_t at, std::size_t count, uint64_t cycleNs) {
    using K = hw::BusOp;
    if (count - at < kCommandCycleOps) return false;
    const hw::BusOp* ops = all + at;
    if (ops[0].kind != K::Set || ops[0].bytes != 4 || ops[0].addr - base != NAND_CTRL || ops[1].kind != K::Write ||
        ops[1].bytes != 2 || ops[1].addr - base != GANG_SKT || ops[2].kind != K::Clear || ops[2].bytes != 4 ||
        ops[2].addr - base != NAND_CTRL)
        return false;
    const uint32_t ctrl = Raw(NAND_CTRL, 4);
    const PinState before = Pins();
    Store(NAND_CTRL, 4, ctrl | ops[0].value);
    m_board.Clock().AdvanceOnBusNs(3 * cycleNs);
    GangWrite(static_cast<uint16_t>(ops[1].value));
    const uint32_t after = (ctrl | ops[0].value) & ~ops[2].value;
    Store(NAND_CTRL, 4, after);
    // The register back as it was, and so is what is worked out from it.
    if (after == ctrl) m_pins = before;
    m_board.Clock().AdvanceOnBusNs(2 * cycleNs);
    return true;
}

uint16_t SocketFpga::GangRead() {
    if (Pins().strobeOnly) {
        ++m_counters.strobeOnly;
        return 0;
    }
    if (!PinsDriven()) return 0;
    if (Pins().cle || Pins().ale) Protocol("read cycle with CLE or ALE active");
    ++m_counters.dataReads;
    uint16_t cmp = static_cast<uint16_t>(Raw(COMPARE, 2));
    uint16_t mask = static_cast<uint16_t>(Raw(COMPARE_MASK, 2));
    const bool own = (Raw(PIN_MODE, 2) & PIN_MODE_OWN_COMPARE) != 0;
    uint8_t sel = Selected();
    uint16_t flags = 0;
    for (int d = 0; d < 4; ++d) {
        if ((sel & (1u << d)) == 0) continue;
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        uint16_t val = (dev != nullptr && m_powered) ? dev->ReadData(Now()) : 0xFF;
        Store(DUT_READ1 + 2u * static_cast<uint32_t>(d), 2, val);
        const uint16_t want = own ? static_cast<uint16_t>(Raw(DUT_DATA1 + 2u * static_cast<uint32_t>(d), 2)) : cmp;
        if (((val ^ want) & ~mask) != 0) flags = static_cast<uint16_t>(flags | (1u << d));
    }
    return flags;
}

int SocketFpga::SingleDut() {
    uint16_t skt = static_cast<uint16_t>(Raw(SOCKET_CTRL, 2));
    int dut = -1;
    if ((Raw(MODE, 2) & MODE_SINGLE) != 0) {
        dut = (skt >> 8) & 3;
    } else {
        for (int d = 0; d < 4 && dut < 0; ++d)
            if ((skt >> 12) & (1u << d)) dut = d;
    }
    if (dut < 0 || (Selected() & (1u << dut)) == 0) return -1;
    return dut;
}

void SocketFpga::SingleWrite(uint16_t v) {
    if (!PinsDriven()) return;
    int d = SingleDut();
    if (d < 0) return;
    const bool cle = Pins().cle, ale = Pins().ale;
    (cle ? m_counters.commandCycles : ale ? m_counters.addressCycles : m_counters.dataWrites)++;
    Cycle(d, cle, ale, v);
}

uint16_t SocketFpga::SingleRead() {
    if (!PinsDriven()) return 0xFF;
    int d = SingleDut();
    ++m_counters.dataReads;
    NandDevice* dev = d < 0 ? nullptr : m_dut[static_cast<std::size_t>(d)];
    return (dev != nullptr && m_powered) ? dev->ReadData(Now()) : 0xFF;
}

// ------------------------------------------------------------------ state machine

void SocketFpga::SmWriteCtrl(uint32_t v) {
    Store(SM_CTRL, 4, v & (CTRL_RESET | CTRL_INPUT_SEL));
    if ((v & CTRL_RESET) != 0) {
        m_smDoneAt = 0;
        m_smTimeouts = 0;
        m_smCompQ = 0;
        m_smBitErr = 0;
        return;
    }
    uint32_t start = v & 0x700;
    if (start == 0) return;
    if (PopCount(start) > 1) {
        Protocol("state machine: more than one start bit");
        return;
    }
    if (SmBusy()) {
        Protocol("state machine started while busy");
        return;
    }
    SmRun(start);
}

uint64_t SocketFpga::SmWaitReady(uint64_t t, uint8_t duts, uint8_t* timedOut, uint64_t limitNs) {
    uint32_t clocks = Raw(SM_BUSYWAIT, 4);
    t += static_cast<uint64_t>(clocks) * 1000u / 48u;
    uint64_t finish = t;
    for (int d = 0; d < 4; ++d) {
        if ((duts & (1u << d)) == 0) continue;
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        if (dev == nullptr || !m_powered) continue;
        if (!dev->Ready(t + limitNs)) {
            *timedOut = static_cast<uint8_t>(*timedOut | (1u << d));
            finish = std::max(finish, t + limitNs);
            continue;
        }
        finish = std::max(finish, std::max(t, dev->ReadyAt()));
    }
    return finish;
}

void SocketFpga::SmRun(uint32_t start) {
    uint32_t count = Raw(SM_COUNT, 4);
    uint32_t xfer = Raw(SM_START_ADDR, 4);
    uint32_t code = (count >> 8) & 7;
    uint32_t bytesPerWord = code == 3 ? 1 : code == 4 ? 2 : 0;
    uint32_t words = xfer & 0xFFFF;
    bool tlKind = KindOf() == Kind::TurboLane;
    bool second;
    uint32_t ramBase, ramEnd;
    if (tlKind) {
        uint32_t off = Raw(BRAM_OFFSET, 4);
        second = off != 0;
        ramBase = TL_BRAM1 + off * bytesPerWord;
        ramEnd = TL_BRAM1 + kTurboLanePageRamBytes;
    } else {
        second = (xfer & XFER_SECOND_BANK) != 0;
        // The bank flag is bit 13 of the start field; the starts never use that bit.
        ramBase = BRAM1 + (second ? ((xfer >> 16) & ~0x2000u) * bytesPerWord : 0);
        ramEnd = kFpgaWindowBytes;
    }
    m_smTimeouts = 0;
    if (bytesPerWord == 0 || words == 0 || ramBase + words * bytesPerWord > ramEnd) {
        Protocol("state machine started with a bad width, length or page-RAM range");
        m_smDoneAt = kNever;  // it never finishes: the module sees the state machine's time-out
        return;
    }
    uint32_t mask1 = Raw(SM_SWITCH_MASK1, 4);
    uint32_t widthMask = bytesPerWord == 1 ? 0xFFu : 0xFFFFu;
    bool connected = (Raw(SM_CTRL, 4) & CTRL_INPUT_SEL) != 0 && (mask1 & widthMask) == widthMask &&
                     (!tlKind || m_tl_p->Mux() == TL_MUX_SM);
    if (!connected)
        Protocol("state machine started without its data path (switch mask, data input select or page-RAM mux)");
    m_smRamLo = ramBase;
    m_smRamHi = ramBase + words * bytesPerWord;
    uint64_t t = Now();
    uint8_t duts = Selected();
    int set = second ? 1 : 0;
    if (start == 0x100) {
        ++m_counters.smPrograms;
        SmProgram(t, duts, connected ? ramBase : 0, words, set);
        if ((count & COUNT_INTERLEAVED) != 0) SmCompare(t, static_cast<uint8_t>(duts & ~m_smTimeouts), connected ? ramBase : 0, words, set, true);
    } else {
        ++m_counters.smCompares;
        SmCompare(t, duts, connected ? ramBase : 0, words, set, start == 0x200);
    }
    m_smDoneAt = t;
}

const uint8_t* SocketFpga::RamBytes(uint32_t ramBase, uint32_t words, uint32_t bpw) {
    return bpw == 1 && ramBase != 0 && m_stuck.empty() ? Span(ramBase, words) : nullptr;
}

void SocketFpga::RamWords(uint32_t ramBase, uint32_t words, uint32_t bpw, std::vector<uint16_t>& out) {
    out.resize(words);
    if (ramBase == 0) {
        std::fill(out.begin(), out.end(), static_cast<uint16_t>(bpw == 2 ? 0xFFFF : 0xFF));
        return;
    }
    const uint8_t* ram = m_stuck.empty() ? Span(ramBase, words * bpw) : nullptr;
    if (ram == nullptr) {
        for (uint32_t i = 0; i < words; ++i) out[i] = RamWord(ramBase + bpw * i, bpw);
    } else if (bpw == 2) {
        for (uint32_t i = 0; i < words; ++i) out[i] = static_cast<uint16_t>((ram[2 * i] << 8) | ram[2 * i + 1]);
    } else {
        for (uint32_t i = 0; i < words; ++i) out[i] = ram[i];
    }
}

void SocketFpga::SmProgram(uint64_t& t, uint8_t duts, uint32_t ramBase, uint32_t words, int set) {
    uint32_t count = Raw(SM_COUNT, 4);
    uint64_t cyc = (2u + ((count >> 12) & 7)) * kBusClockNs;
    uint32_t naddr = count & 7;
    uint32_t addrBase = set != 0 ? SM_ADDR2 : SM_ADDR;
    auto each = [&](auto fn) {
        for (int d = 0; d < 4; ++d) {
            NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
            if ((duts & (1u << d)) != 0 && dev != nullptr && m_powered) fn(d, *dev);
        }
        t += cyc;
    };
    each([&](int, NandDevice& dev) { dev.Command(0x80, t); });
    for (uint32_t k = 0; k < naddr; ++k) {
        uint32_t w = ApplyStuck(addrBase + 4 * k, 4, Raw(addrBase + 4 * k, 4));
        each([&](int d, NandDevice& dev) { dev.Address(static_cast<uint8_t>(w >> (8 * d)), t); });
    }
    uint32_t bpw = ((count >> 8) & 7) == 4 ? 2 : 1;
    // Word i reaches every device at t + i * cyc; the devices take the run one after another.
    const uint8_t* bytes = RamBytes(ramBase, words, bpw);
    std::vector<uint16_t>& data = m_runA;
    if (bytes == nullptr) RamWords(ramBase, words, bpw, data);
    for (int d = 0; d < 4; ++d) {
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        if ((duts & (1u << d)) == 0 || dev == nullptr || !m_powered) continue;
        if (bytes == nullptr) {
            dev->WriteDataRep(data.data(), 0, words, t, cyc);
            continue;
        }
        uint8_t* reg = nullptr;
        std::size_t n = dev->DataInRun(words, t, &reg);
        if (n > 0) std::memcpy(reg, bytes, n);
        for (std::size_t i = n; i < words; ++i) dev->WriteData(bytes[i], t + i * cyc);
    }
    t += cyc * words;
    each([&](int, NandDevice& dev) { dev.Command(0x10, t); });
    uint8_t timedOut = 0;
    t = SmWaitReady(t, duts, &timedOut, kSmProgTimeoutNs);
    // A device that did not pass counts as the DUT's failure, as one that never got ready.
    each([&](int d, NandDevice& dev) {
        if ((timedOut & (1u << d)) != 0) return;
        dev.Command(0x70, t);
        if ((dev.ReadData(t + cyc) & kStatusFail) != 0) timedOut = static_cast<uint8_t>(timedOut | (1u << d));
    });
    t += cyc;
    m_smTimeouts = timedOut;
}

void SocketFpga::SmCompare(uint64_t& t, uint8_t duts, uint32_t ramBase, uint32_t words, int set, bool command) {
    uint32_t count = Raw(SM_COUNT, 4);
    uint64_t cyc = (2u + ((count >> 12) & 7)) * kBusClockNs;
    uint32_t naddr = count & 7;
    uint32_t addrBase = set != 0 ? SM_ADDR2 : SM_ADDR;
    uint32_t bpw = ((count >> 8) & 7) == 4 ? 2 : 1;
    uint32_t mask1 = Raw(SM_SWITCH_MASK1, 4) & (bpw == 2 ? 0xFFFFu : 0xFFu);
    m_smCompQ = 0;
    m_smBitErr = 0;
    auto each = [&](auto fn) {
        for (int d = 0; d < 4; ++d) {
            NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
            if ((duts & (1u << d)) != 0 && dev != nullptr && m_powered) fn(d, *dev);
        }
        t += cyc;
    };
    uint8_t timedOut = 0;
    if (command) {
        each([&](int, NandDevice& dev) { dev.Command(0x00, t); });
        for (uint32_t k = 0; k < naddr; ++k) {
            uint32_t w = ApplyStuck(addrBase + 4 * k, 4, Raw(addrBase + 4 * k, 4));
            each([&](int d, NandDevice& dev) { dev.Address(static_cast<uint8_t>(w >> (8 * d)), t); });
        }
        if ((count & COUNT_TWO_BYTE_READ) != 0) each([&](int, NandDevice& dev) { dev.Command(0x30, t); });
        t = SmWaitReady(t, duts, &timedOut, kSmReadTimeoutNs);
    }
    int errs[4] = {};
    // Word i is read from every device at t + i * cyc; the devices give their runs one after another.
    // What each word is compared with: the page-RAM bytes themselves where it can, else the
    // words a transfer would take.
    const uint8_t* bytes = RamBytes(ramBase, words, bpw);
    std::vector<uint16_t>& expect = m_runA;
    if (bytes == nullptr) RamWords(ramBase, words, bpw, expect);
    // Sockets whose runs are the same stored bytes are compared with the page RAM once.
    const uint8_t* sameRun = nullptr;
    std::size_t sameN = 0;
    for (int d = 0; d < 4; ++d) {
        NandDevice* dev = m_dut[static_cast<std::size_t>(d)];
        if ((duts & (1u << d)) == 0 || dev == nullptr || !m_powered || (timedOut & (1u << d)) != 0) continue;
        auto compare = [&](uint32_t i, uint32_t value) {
            uint32_t diff = (value ^ (bytes != nullptr ? bytes[i] : expect[i])) & mask1;
            if (diff != 0) {
                m_smCompQ |= 1u << d;
                errs[d] += PopCount(diff);
            }
        };
        const uint8_t* run = nullptr;
        std::size_t n = dev->DataOutRun(words, t, &run);
        // Pages mostly match: a plain comparison of the bytes decides whether to count bits.
        bool same = n > 0 && bytes != nullptr && mask1 == 0xFF &&
                    ((run == sameRun && n == sameN) || std::memcmp(run, bytes, n) == 0);
        if (same) {
            sameRun = run;
            sameN = n;
        }
        for (uint32_t i = 0; !same && i < n; ++i) compare(i, run[i]);
        for (uint32_t i = static_cast<uint32_t>(n); i < words; ++i) compare(i, dev->ReadData(t + i * cyc));
    }
    t += cyc * words;
    for (int d = 0; d < 4; ++d) m_smBitErr |= static_cast<uint32_t>(std::min(errs[d], 15)) << (4 * d);
    m_smTimeouts = static_cast<uint8_t>(m_smTimeouts | timedOut);
}

}  // namespace board
