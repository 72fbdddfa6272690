/*
 * Answers a programming module's calls from settings stored beforehand, passes supplies, pin
 * levels and socket power on to a board object, and records what the module asked and reported.
 * Which sockets take part is held in two sets of flags, populated and switched on; the calls that
 * change them end in ApplySocketMask, which writes the combined mask into an FPGA register. The
 * board is lent a bare pointer to the image, set by the constructor, renewed by SetImage and
 * withdrawn by the destructor, so the board must outlive this object.
 */
#include "host/RefHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/FpgaMap.h"

namespace host {

namespace {
}  // namespace

HostError::HostError(uint32_t c, uint16_t l, std::string f, const char* t)
    : std::runtime_error("error " + std::to_string(c) + " at " + f + " line " + std::to_string(l) +
                         (t != nullptr ? std::string(": ") + t : std::string())),
      code(c),
      line(l),
      file(std::move(f)),
      hasText(t != nullptr),
      text(t != nullptr ? t : "") {}

RefHost::RefHost(board::Board& board) : m_board(board) {
    m_board.SetMassStorage(m_image_p.get());
    ApplySocketMask();
}

RefHost::~RefHost() {
    // An image that someone else has attached to the board since is left in place.
    if (m_board.MassStorage() == m_image_p.get()) m_board.SetMassStorage(nullptr);
    for (void* p : m_live) std::free(p);
}

void RefHost::SetImage(std::vector<uint8_t> image) {
    // Asked before the image is replaced, because afterwards the pointers could no longer match.
    // The old vector may be freed by the assignment, so a streaming board must be given the new
    // one at once.
    bool streamed = m_board.MassStorage() == m_image_p.get();
    m_image_p = std::make_shared<const std::vector<uint8_t>>(std::move(image));
    if (streamed) m_board.SetMassStorage(m_image_p.get());
}

void RefHost::Unset(const std::string& label) {
    m_values.erase(label);
    m_strings.erase(label);
}

int RefHost::PinLevel(int pin) const {
    auto it = m_pins.find(pin);
    return it == m_pins.end() ? -1 : it->second;
}

// Supplies, pins and socket power reach the board's sockets when a socket FPGA listens.
void RefHost::Supply1Set(uint16_t level, int) { SupplySet(1, level); }
void RefHost::Supply2Set(uint16_t level, int) { SupplySet(2, level); }
void RefHost::Supply3Set(uint16_t level, int) { SupplySet(3, level); }

void RefHost::SupplySet(int n, uint16_t level) {
    m_supply[n - 1] = level;
    m_board.HostSupply(n, level);
}

void RefHost::PinLevelSet(int pin, int level, int, int) {
    m_pins[pin] = level;
    m_board.HostPinLevel(pin, level);
}

int RefHost::SysEvtChk() {
    ++m_polls;
    // The callback runs before the decision, so an abort limit it sets already counts for this
    // poll. With a limit of 2, polls 1 and 2 answer 0 and poll 3 is the first to answer 1.
    if (onPoll) onPoll();
    return (m_pollsBeforeAbort >= 0 && m_polls > m_pollsBeforeAbort) ? 1 : 0;
}

void RefHost::PinConfigSet(int, int, int) {}
void RefHost::OTPDelaySet(uint32_t) {}
void RefHost::OTPModeSet(int) {}

uint32_t RefHost::AuxAddrGet() { return m_board.FpgaBase() + board::fpga::AUX; }
uint32_t RefHost::GangSktBaseAddrGet() { return m_board.FpgaBase() + board::fpga::GANG_SKT; }
uint32_t RefHost::Aux2AddrGet() { return m_board.FpgaBase() + board::fpga::COMPARE; }
uint32_t RefHost::Aux3AddrGet() { return m_board.FpgaBase() + board::fpga::COMPARE_MASK; }
uint32_t RefHost::SingleSktBaseAddrGet() { return m_board.FpgaBase() + board::fpga::SINGLE_SKT; }

uint32_t RefHost::ResourceAddrGet(int index) {
    int32_t off = board::FpgaResourceOffset(index);
    return off < 0 ? 0 : m_board.FpgaBase() + static_cast<uint32_t>(off);
}

const char* RefHost::JobStringGet(int index) {
    auto it = m_jobStrings.find(index);
    return it == m_jobStrings.end() ? "" : it->second.c_str();
}

bool RefHost::OptionQuery(int option) {
    auto it = m_options.find(option);
    return it != m_options.end() && it->second;
}

int RefHost::PinSetupQuery(int) { return 0; }

bool RefHost::SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask, uint32_t address, uint32_t data) {
    // Stored before the policy is asked, so the report survives a policy that throws.
    FailReport r{op, socketMask, address, data};
    m_failReports.push_back(r);
    bool goOn = failPolicy ? failPolicy(r) : true;
    if (goOn) {
        // Going on means going on without them: the failed sockets leave the gang for good.
        for (int d = 0; d < 4; ++d) {
            // Bit d stands for socket 4 - d, kept at index 3 - d: mask 0x1 drops socket 4 and mask
            // 0x8 drops socket 1.
            if ((socketMask & (1u << d)) == 0) continue;
            m_droppedDuts = static_cast<uint8_t>(m_droppedDuts | (1u << d));
            m_socketPopulated[3 - d] = false;
        }
        ApplySocketMask();
    }
    return goOn;
}

void RefHost::SetSocketPopulated(int socket, bool on) {
    m_socketPopulated[socket - 1] = on;
    ApplySocketMask();
}

void RefHost::ApplySocketMask() {
    uint16_t duts = 0;
    // Sockets 1 and 3 alone give bits 3 and 1, so duts is 0xA and the register's top nibble
    // becomes 0xA. The low twelve bits are read first and written back unchanged.
    for (int s = 1; s <= 4; ++s)
        if (m_socketPopulated[s - 1] && m_socketOn[s - 1]) duts = static_cast<uint16_t>(duts | (1u << (4 - s)));
    uint32_t reg = ResourceAddrGet(6);
    uint16_t v = static_cast<uint16_t>(m_board.Access(reg, 2, false, 0));
    m_board.Access(reg, 2, true, static_cast<uint16_t>((v & 0x0FFF) | (duts << 12)));
}

bool RefHost::BlockSelectedGet(int kind, uint32_t block) {
    // The lists count only once they are in use, and then narrow the range and the single
    // deselections further. Only the low bit of `kind` picks the list.
    bool selected = block >= m_selFirst && block <= m_selLast && m_deselected.count(block) == 0 &&
                    (!m_useLists || m_blockFlags[kind & 1].count(block) != 0);
    if (onBlockSelected) onBlockSelected(kind, block, selected);
    return selected;
}

void RefHost::SetBlockList(int list, const std::vector<uint32_t>& blocks) {
    // This turns list checking on for both kinds, so a list that was never filled selects no
    // block.
    m_useLists = true;
    m_blockFlags[list & 1] = std::set<uint32_t>(blocks.begin(), blocks.end());
}

void RefHost::UseBlockLists(uint32_t blocks) {
    m_useLists = true;
    for (auto& list : m_blockFlags) {
        list.clear();
        // The test against `blocks` also ends the loop when m_selLast is 0xFFFFFFFF, a limit b can
        // never exceed. The range is read now: widening it later adds nothing to the lists.
        for (uint32_t b = m_selFirst; b <= m_selLast && b < blocks; ++b) list.insert(b);
    }
}

void RefHost::BlockFlagSet(int list, uint32_t block, int on) {
    auto& s = m_blockFlags[list & 1];
    if (on != 0)
        s.insert(block);
    else
        s.erase(block);
}

void RefHost::BlockFlagsCommit() { ++m_commits; }
void RefHost::HwModeSet(int mode) { m_hwMode = mode; }

void* RefHost::MemAlloc(uint32_t bytes) {
    // A limit of 2 lets two requests through and refuses those after them; a negative limit is
    // never counted down.
    if (m_allocsBeforeFail == 0) return nullptr;
    if (m_allocsBeforeFail > 0) --m_allocsBeforeFail;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr) m_live.insert(p);
    return p;
}

void RefHost::MemFree(void* p) {
    if (p == nullptr) return;
    if (m_live.erase(p) == 0) {
        ++m_badFrees;  // not ours, or freed twice: keep it from the allocator
        return;
    }
    std::free(p);
}

bool RefHost::SFValueGet(const char* label, unsigned long* value) {
    if (label == nullptr) return false;
    if (m_askedValues.find(label) == m_askedValues.end()) m_askedValues.emplace(label);
    auto it = m_values.find(label);
    if (it == m_values.end()) return false;
    *value = it->second;
    return true;
}

bool RefHost::SFStringGet(const char* label, char** text) {
    if (label == nullptr) return false;
    if (m_askedStrings.find(label) == m_askedStrings.end()) m_askedStrings.emplace(label);
    auto it = m_strings.find(label);
    if (it == m_strings.end()) return false;
    // The caller gets a copy of its own and must return it through MemFree. It counts as a live
    // allocation and can be refused by the allocation limit.
    auto* p = static_cast<char*>(MemAlloc(static_cast<uint32_t>(it->second.size() + 1)));
    if (p == nullptr) return false;
    std::memcpy(p, it->second.c_str(), it->second.size() + 1);
    *text = p;
    return true;
}

void RefHost::Post2EvtLog(const char* line) { m_eventLog.emplace_back(line != nullptr ? line : ""); }

bool RefHost::PinAvailable(int pin) {
    auto it = m_pinsAvailable.find(pin);
    return it != m_pinsAvailable.end() && it->second;
}

void RefHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    HostError e(code, line, file != nullptr ? file : "", text);
    m_errors.push_back(e);
    throw e;
}

void RefHost::SocketStateSet(int state, int socket) {
    if (socket < 1 || socket > 4) return;
    m_socketOn[socket - 1] = state == 1;
    ApplySocketMask();
}

const CUR_OP_INFO* RefHost::CurOpGet() { return &m_curOp; }

int RefHost::SocketActiveGet(uint16_t socket) {
    if (socket < 1 || socket > 4) return 0;
    return (m_socketPopulated[socket - 1] && m_socketOn[socket - 1]) ? 1 : 0;
}

uint32_t RefHost::WorkBufSet(void** where) {
    // The buffer is made at the first request and kept, contents included, until SetWorkBufBytes
    // empties it.
    if (m_workBuf.empty()) m_workBuf.assign(m_workBufBytes, 0);
    *where = m_workBuf.data();
    return static_cast<uint32_t>(m_workBuf.size());
}

uint32_t RefHost::ImageBufGet(uint32_t offset, unsigned char** dest, uint32_t bytes) {
    // An offset before the image start is refused before the subtraction could wrap. With the
    // start at 0x1000 and 0x800 bytes held, a request for 0x200 bytes at 0x1700 yields the last
    // 0x100.
    if (dest == nullptr || *dest == nullptr || offset < m_imageOffset || offset - m_imageOffset >= Image().size())
        return 0;
    const uint64_t at = offset - m_imageOffset;
    uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(bytes, Image().size() - at));
    std::memcpy(*dest, Image().data() + at, n);
    return n;
}

void RefHost::ReadDataPost(int, ...) {}
void RefHost::ScanModeSet(int on) { m_scanMode = on; }
void RefHost::DutPowerSet(int on) {
    m_dutPower = on;
    m_board.HostDutPower(on);
}
int RefHost::JobTypeGet() { return m_jobType; }

// Mode 1 rewinds the stream, 2 reports where it stands, 3 moves it to the end; each answers
// the position (low, high word) and the bytes left in a, b and c.
int RefHost::MassStorageSeek(int mode, uint32_t* a, uint32_t* b, uint32_t* c) {
    if (mode == 1) m_msPosition = 0;
    if (mode == 3) m_msPosition = Image().size();
    if (mode < 1 || mode > 3) return -1;
    // The position may lie beyond the end after a shorter image was set; that counts as nothing
    // left instead of wrapping.
    uint64_t left = Image().size() > m_msPosition ? Image().size() - m_msPosition : 0;
    if (a != nullptr) *a = static_cast<uint32_t>(m_msPosition);
    if (b != nullptr) *b = static_cast<uint32_t>(m_msPosition >> 32);
    if (c != nullptr) *c = static_cast<uint32_t>(std::min<uint64_t>(left, 0xFFFFFFFFu));
    return 0;
}

}  // namespace host
