// One SLC NAND device in a socket: the 4-Gbit x8 part of the compiled-in tables, as its
// pins see it. Every cycle carries the simulated time at which it happens, so that a
// device driven by the CPU and one driven by the FPGA's state machine keep one timeline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace board {

constexpr uint32_t kNandBlocks = 4096;
constexpr uint32_t kNandPagesPerBlock = 64;
constexpr uint32_t kNandMainBytes = 2048;
constexpr uint32_t kNandSpareBytes = 64;
constexpr uint32_t kNandPageBytes = kNandMainBytes + kNandSpareBytes;
constexpr uint32_t kNandPages = kNandBlocks * kNandPagesPerBlock;

// Datasheet-class busy times of this device class, typical values.
struct NandTiming {
    uint64_t tR = 25'000;       // page read to register
    uint64_t tPROG = 200'000;   // page program
    uint64_t tBERS = 2'000'000; // block erase
    uint64_t tRST = 5'000;      // reset while idle
};

// The ID the compiled-in tables expect: maker, device, then three more bytes.
constexpr std::array<uint8_t, 5> kNandId = {0x01, 0xDC, 0x90, 0x95, 0x54};

// Status byte bits.
constexpr uint8_t kStatusFail = 0x01;
constexpr uint8_t kStatusCacheReady = 0x20;
constexpr uint8_t kStatusReady = 0x40;
constexpr uint8_t kStatusNotProtected = 0x80;

using NandPage = std::array<uint8_t, kNandPageBytes>;

// A stored page: kNandPageBytes bytes that never change while anyone refers to them.
using PageRef = std::shared_ptr<const uint8_t>;

// Pages with equal contents, stored once: the four sockets of a gang that received the
// same page hold one copy until one of them changes it. Given the host's image, pages
// equal to one of its pages refer to the image's bytes and are not copied at all.
class PagePool {
public:
    // The stored form of a page; null for an erased one, which is not stored.
    PageRef Intern(const uint8_t* page);
    // `medium` holds 2112-byte pages in order, as the host's image does; the pool keeps it
    // alive while any device refers to it. Null stops the sharing.
    void ShareWith(std::shared_ptr<const std::vector<uint8_t>> medium);
    // Pages the pool holds a copy of.
    std::size_t DistinctPages();

private:
    PageRef FromMedium(const uint8_t* page);
    PageRef FromMediumIndex(const uint8_t* page);

    std::unordered_multimap<uint64_t, std::weak_ptr<const uint8_t>> m_pages;
    std::weak_ptr<const uint8_t> m_last;  // the gang's other sockets ask for it next
    std::shared_ptr<const std::vector<uint8_t>> m_medium_p;
    std::size_t m_cursor = 0;  // the medium's page after the last one matched
    // The medium's pages by their first 16 bytes, built at the first page the cursor misses.
    std::vector<std::pair<std::array<uint64_t, 2>, uint32_t>> m_index;
    bool m_indexed = false;
};

enum class NandFaultKind {
    ProgramFail,  // program of `page` in `block` (any page: kAnyPage) reports fail
    EraseFail,    // erase of `block` reports fail
    BitFlip,      // reads of `block`/`page` return bit `bit` of byte `column` inverted
    RandomFlips,  // reads flip bits at `ratePpm` per million bits, from `seed`
    StuckBusy,    // from the `when`-th busy operation on, the device never becomes ready
    Absent,       // no device in the socket: nothing drives the bus
    WrongId,      // ID byte `column` reads `value`
    GoesBad,      // after `when` good programs or erases of `block`, both fail
};

constexpr uint32_t kAnyPage = 0xFFFFFFFFu;
constexpr uint32_t kAnyBlock = 0xFFFFFFFFu;

struct NandFault {
    NandFaultKind kind;
    uint32_t block = kAnyBlock;
    uint32_t page = kAnyPage;
    uint32_t column = 0;
    uint8_t bit = 0;
    uint8_t value = 0;
    uint32_t when = 0;     // matching operations that still succeed first
    uint32_t ratePpm = 0;
    uint32_t seed = 1;
};

// Commands counted by command byte, in a table rather than a map (every command counts);
// it answers as a map of the bytes seen would.
class CommandCounts {
public:
    uint64_t& operator[](uint8_t cmd) { return m_n[cmd]; }
    std::size_t count(uint8_t cmd) const { return m_n[cmd] != 0 ? 1 : 0; }
    uint64_t at(uint8_t cmd) const {
        if (m_n[cmd] == 0) throw std::out_of_range("CommandCounts::at: command not seen");
        return m_n[cmd];
    }
    bool empty() const {
        for (uint64_t n : m_n)
            if (n != 0) return false;
        return true;
    }

private:
    std::array<uint64_t, 256> m_n{};
};

struct NandCounters {
    CommandCounts commands;  // by command byte
    uint64_t addressCycles = 0;
    uint64_t dataIn = 0;
    uint64_t dataOut = 0;
    uint64_t programs = 0;
    uint64_t erases = 0;
    uint64_t reads = 0;
    // Programs and erases of a block that was factory-bad or that a fault has made bad:
    // the oracle of every scheme test, as programming only clears bits and the mark
    // byte alone cannot show image data laid over a bad block.
    uint64_t badBlockPrograms = 0;
    uint64_t badBlockErases = 0;
};

// The bus of an x16 device carries 16-bit words: column addresses count words and word k of
// a page is bytes 2k (low) and 2k+1 (high) of its 2112. Commands, addresses, status and ID
// use the low byte.
class NandDevice {
public:
    explicit NandDevice(PagePool* pool = nullptr, NandTiming timing = NandTiming{}, int busWidth = 8);
    NandDevice(const NandDevice&) = delete;  // data output may point into its own register
    NandDevice& operator=(const NandDevice&) = delete;
    int BusWidth() const { return m_x16 ? 16 : 8; }

    // --- pins: one cycle each at simulated time `t` (ns)
    void Command(uint8_t cmd, uint64_t t);
    void Address(uint8_t a, uint64_t t);
    void WriteData(uint16_t v, uint64_t t);
    // `count` data cycles, the i-th at t0 + i * cycleNs, as WriteData would take them: the
    // values are `words`, or `value` every time when that is null.
    void WriteDataRep(const uint16_t* words, uint16_t value, std::size_t count, uint64_t t0, uint64_t cycleNs);
    uint16_t ReadData(uint64_t t);
    // `count` data output cycles, the i-th at t0 + i * cycleNs, as ReadData would answer them.
    void ReadDataRep(uint16_t* out, std::size_t count, uint64_t t0, uint64_t cycleNs);
    // Data cycles change neither the state nor the busy time, so an x8 device ready at the
    // first of a run of them takes (or gives) every one up to the page's end at once: how
    // many of `count` cycles from t0 it does, and in `at` where their bytes are in the page
    // register. The rest, if any, go one by one.
    std::size_t DataInRun(std::size_t count, uint64_t t0, uint8_t** at);
    std::size_t DataOutRun(std::size_t count, uint64_t t0, const uint8_t** at);
    // How many cycles from t0 DataOutRun would give from the page register, and where, without
    // making them.
    std::size_t DataOutAvail(uint64_t t0, const uint8_t** at) const;
    bool Ready(uint64_t t) const { return !Present() || (!m_stuck && t >= m_busyUntil); }  // the R/B line
    // While the device gives its status (or is absent), what a data output cycle at `t`
    // gives, without counting it; and the first time after `t` at which that can change.
    bool OutputsStatus() const { return !Present() || m_state == State::Status; }
    // (Inline: a status poll asks every device on each try.)
    uint16_t StatusAt(uint64_t t) const {
        if (!Present()) return m_x16 ? 0xFFFF : 0xFF;  // nothing drives the bus; the pull-ups answer
        uint8_t s = static_cast<uint8_t>(m_status & kStatusFail);
        if (Ready(t)) s = static_cast<uint8_t>(s | kStatusReady | kStatusCacheReady);
        if (!m_writeProtect) s = static_cast<uint8_t>(s | kStatusNotProtected);
        return s;
    }
    uint64_t StatusChangeAfter(uint64_t t) const {
        if (!Present() || m_stuck || m_busyUntil <= t) return std::numeric_limits<uint64_t>::max();
        return m_busyUntil;
    }
    void CountDataOut(uint64_t n) {
        if (Present()) m_counters.dataOut += n;
    }
    uint64_t ReadyAt() const { return m_busyUntil; }
    bool Present() const { return !m_absent; }
    // Supply switched on: the device starts idle, as after its power-on reset.
    void PowerOn();

    // --- set-up a test or a job gives the socket
    void SetWriteProtect(bool on) { m_writeProtect = on; }
    void AddFault(const NandFault& f) {
        m_faults.push_back(FaultState{f, 0});
        if (f.kind == NandFaultKind::Absent) m_absent = true;
    }
    void ClearFaults() {
        m_faults.clear();
        m_absent = false;
    }
    // A factory bad block: mark 0x00 at spare offset 0 (the whole first spare word on x16)
    // of pages 0 and 1 and of the last two pages, as factories write them; the rest of the
    // block stays erased. The second form puts the mark at spare bus word `offset` of the
    // given pages (pages and offsets beyond the page are left out).
    void SetFactoryBad(uint32_t block);
    void SetFactoryBad(uint32_t block, uint32_t offset, const std::vector<uint32_t>& pages);
    void SetTiming(const NandTiming& t) { m_timing = t; }

    // --- contents, straight into the array (no bus cycles)
    NandPage PageGet(uint32_t block, uint32_t page) const;
    void PageSet(uint32_t block, uint32_t page, const NandPage& data);
    bool PageErased(uint32_t block, uint32_t page) const;
    std::size_t StoredPages() const { return m_storedPages; }
    // Raw image: 2112 bytes a page, pages in order, as a dump with the spare area writes it.
    std::vector<uint8_t> Export(uint32_t firstBlock = 0, uint32_t blocks = kNandBlocks) const;
    void Import(const std::vector<uint8_t>& raw, uint32_t firstBlock = 0);

    // --- what happened
    const NandCounters& Counters() const { return m_counters; }
    const std::vector<std::string>& ProtocolErrors() const { return m_protocolErrors; }
    void ClearProtocolErrors() { m_protocolErrors.clear(); }
    uint8_t StatusGet() const { return m_status; }

private:
    enum class State { Idle, ReadId, ReadAddr, ReadData, ProgAddr, ProgData, EraseAddr, Status, RandInAddr,
                       RandOutAddr };
    struct FaultState {
        NandFault f;
        uint32_t seen;
    };

    void Protocol(const std::string& what);
    void Busy(uint64_t t, uint64_t ns, bool stuckable);
    void ArrayOpDone(bool fail, uint64_t t, uint64_t busyNs);
    bool Matches(const NandFault& f, uint32_t block, uint32_t page) const;
    bool IsBad(uint32_t block) const { return block < m_bad.size() && m_bad[block]; }
    bool OpFails(NandFaultKind kind, uint32_t block, uint32_t page);
    void LoadPageRegister(uint32_t row);
    uint32_t RowBlock() const { return (m_row >> 6) & 0xFFF; }
    uint32_t RowPage() const { return m_row & 0x3F; }
    uint32_t RowFromBytes() const;
    uint32_t ColumnFromBytes() const;

    PagePool* m_pool_p;
    std::unique_ptr<PagePool> m_ownPool_p;
    NandTiming m_timing;
    bool m_x16;
    // The block's pages; null for a block with every page erased, and a null page is erased.
    using BlockPages = std::array<PageRef, kNandPagesPerBlock>;
    const uint8_t* Stored(uint32_t row) const;
    const PageRef* StoredRef(uint32_t row) const;
    void OutputFromRegister() {
        m_outRef.reset();
        m_out = m_reg.data();
    }
    void Put(uint32_t row, PageRef page);
    void EraseBlock(uint32_t block);
    std::vector<std::unique_ptr<BlockPages>> m_blocks;
    std::size_t m_storedPages = 0;
    NandPage m_reg{};
    // What data output reads: the page register, or the stored page a read loaded when no
    // read fault changes it (kept alive here in case the page is replaced meanwhile).
    const uint8_t* m_out = m_reg.data();
    PageRef m_outRef;
    State m_state = State::Idle;
    State m_resume = State::Idle;  // where a status read returns with the 00 command
    uint8_t m_addr[5] = {};
    int m_addrCount = 0;
    uint32_t m_column = 0;  // byte offset in the page register
    uint32_t m_row = 0;
    uint32_t m_idIndex = 0;
    uint8_t m_status = kStatusReady | kStatusCacheReady | kStatusNotProtected;
    uint64_t m_busyUntil = 0;
    bool m_stuck = false;
    uint32_t m_busyOps = 0;
    bool m_writeProtect = false;
    bool m_absent = false;
    std::vector<FaultState> m_faults;
    std::vector<bool> m_bad = std::vector<bool>(kNandBlocks, false);  // factory-bad or gone bad
    std::vector<std::string> m_protocolErrors;
    NandCounters m_counters;
    uint64_t m_rng = 0;
};

}  // namespace board
