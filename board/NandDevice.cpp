/*
 * Emulates a NAND flash chip one bus cycle at a time, and keeps page contents shared so that
 * several devices holding the same data cost little memory. Command sets a state, Address collects
 * the bytes that state expects, and WriteData and ReadData move bytes through the page register or
 * the stored page at the current column. Confirm commands then do the array work: they load the
 * output, program or erase, consult the fault list and set the busy time. The caller passes in the
 * time of a cycle, and a cycle the state or busy time does not allow is recorded by Protocol.
 * Contents go through PagePool::Intern, where a null PageRef stands for an erased page, in the
 * pool and in the device alike.
 */
#include "board/NandDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace board {

namespace {

// Equal hashes only nominate a page; Intern still compares the bytes, so a collision costs time
// but never merges two different pages.
uint64_t PageHash(const uint8_t* p) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < kNandPageBytes; i += 8) {
        uint64_t w;
        // Copied rather than cast because p may point anywhere in an image and need not be aligned
        // for 8-byte loads.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        // Multiplication carries only towards the high bits, so the shift brings them back down
        // before the next word is mixed in.
        h ^= h >> 29;
    }
    return h;
}

// Built once and never destroyed before program end in normal use, so LoadPageRegister can point
// the data output straight at it for a page with nothing stored.
const NandPage& ErasedPage() {
    static const NandPage erased = [] {
        NandPage p;
        p.fill(0xFF);
        return p;
    }();
    return erased;
}

bool AllErased(const uint8_t* p) { return std::memcmp(p, ErasedPage().data(), kNandPageBytes) == 0; }

// The low bytes of x8 bus words into the page register (a loop the compiler can widen).
void Narrow(uint8_t* __restrict out, const uint16_t* __restrict in, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(in[k]);
}

bool SamePage(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kNandPageBytes) == 0; }

// The key of the image's page index: a page's first 16 bytes.
std::array<uint64_t, 2> PageHead(const uint8_t* p) {
    std::array<uint64_t, 2> head;
    std::memcpy(head.data(), p, sizeof head);
    return head;
}

std::string Hex(const char* what, unsigned v) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s 0x%02X", what, v);
    return buf;
}

}  // namespace

// With a remainder, the last 8-byte load in PageHash would run past the end of the page.
static_assert(kNandPageBytes % 8 == 0, "the page hash takes 8 bytes at a time");

// Turns page bytes into a shared reference, trying the cheapest source first: the page interned
// last, the erased page (null), the attached image, the pool's own copies, and finally a new copy.
// The caller's buffer is never kept, so it may be reused at once; the 0x10 command relies on this
// when it passes the page register.
PageRef PagePool::Intern(const uint8_t* page) {
    if (PageRef last = m_last.lock(); last && SamePage(last.get(), page)) return last;
    if (AllErased(page)) return nullptr;
    PageRef ref = FromMedium(page);
    if (!ref) {
        uint64_t h = PageHash(page);
        auto range = m_pages.equal_range(h);
        // The map holds weak references, so it does not keep a page alive once the last device
        // drops it. Dead entries under this hash are removed on the way; erase returns the next
        // entry, which is why that branch skips the increment.
        for (auto it = range.first; it != range.second && !ref;) {
            PageRef live = it->second.lock();
            if (!live) {
                it = m_pages.erase(it);
                continue;
            }
            if (SamePage(live.get(), page)) ref = live;
            ++it;
        }
        if (!ref) {
            auto copy = std::make_shared<NandPage>();
            std::memcpy(copy->data(), page, kNandPageBytes);
            // The reference points at the bytes but shares ownership of the whole NandPage, the
            // same form as a reference into the image, so holders need not know which of the two
            // they have.
            ref = PageRef(copy, copy->data());
            m_pages.emplace(h, ref);
        }
    }
    m_last = ref;
    return ref;
}

// The cursor and the index are positions in one particular image, so both start again with a new
// one. References handed out earlier own a share of the old image and stay valid.
void PagePool::ShareWith(std::shared_ptr<const std::vector<uint8_t>> medium) {
    m_medium_p = std::move(medium);
    m_cursor = 0;
    m_index.clear();
    m_indexed = false;
}

// Images are programmed in order, so the page wanted is almost always the one after the
// last match; pages the layout leaves out (free pages, a scheme's own pages) are looked
// for up to a block ahead.
PageRef PagePool::FromMedium(const uint8_t* page) {
    if (!m_medium_p) return nullptr;
    const std::size_t pages = m_medium_p->size() / kNandPageBytes;
    const uint8_t* base = m_medium_p->data();
    // A match moves the cursor just past it, while a miss leaves it in place, so a page that is
    // not in the image does not lose the position. With the cursor at 10 and the match at page 12,
    // the next search starts at 13.
    for (std::size_t k = m_cursor; k < pages && k <= m_cursor + kNandPagesPerBlock; ++k) {
        const uint8_t* candidate = base + k * kNandPageBytes;
        if (SamePage(candidate, page)) {
            m_cursor = k + 1;
            // No bytes are copied: the reference points into the image and keeps the whole image
            // alive for as long as a device holds the page.
            return PageRef(m_medium_p, candidate);
        }
    }
    return FromMediumIndex(page);
}

// A layout that jumps over part of the image (padding, blocks left out, the image laid from
// a later block) leaves the cursor behind for good; without this every later page would be
// copied once per socket. The index is keyed by the page's first bytes only, so building it
// costs little; a page shared by many others' first bytes is given up after a few
// candidates and copied, as before.
PageRef PagePool::FromMediumIndex(const uint8_t* page) {
    const std::size_t pages = m_medium_p->size() / kNandPageBytes;
    const uint8_t* base = m_medium_p->data();
    // A flag of its own, rather than a test for an empty index, keeps an image without one whole
    // page from being indexed again at each call.
    if (!m_indexed) {
        m_indexed = true;
        m_index.reserve(pages);
        for (std::size_t k = 0; k < pages; ++k)
            m_index.emplace_back(PageHead(base + k * kNandPageBytes), static_cast<uint32_t>(k));
        std::sort(m_index.begin(), m_index.end());
    }
    constexpr int kCandidates = 16;
    const std::array<uint64_t, 2> head = PageHead(page);
    // Entries sort by head and then by page number, so searching for the head with page 0 lands on
    // the lowest-numbered page that starts with these 16 bytes.
    auto it = std::lower_bound(m_index.begin(), m_index.end(), std::make_pair(head, uint32_t{0}));
    for (int n = 0; it != m_index.end() && it->first == head && n < kCandidates; ++it, ++n) {
        const uint8_t* candidate = base + std::size_t{it->second} * kNandPageBytes;
        if (SamePage(candidate, page)) {
            // Moving the cursor here puts the following pages back on the short sequential search
            // in FromMedium, so a jump in the layout costs one index lookup rather than one per
            // page.
            m_cursor = std::size_t{it->second} + 1;
            return PageRef(m_medium_p, candidate);
        }
    }
    return nullptr;
}

// Counts only the copies the pool made itself and that are still in use; erased pages and pages
// found in the image never enter m_pages. Expired entries are swept out in the same pass.
std::size_t PagePool::DistinctPages() {
    std::size_t n = 0;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it->second.expired()) {
            it = m_pages.erase(it);
        } else {
            ++n;
            ++it;
        }
    }
    return n;
}

// A pool passed in is held as a plain pointer and must outlive the device; with null the device
// makes a private one. Any bus width other than 16 is treated as x8.
NandDevice::NandDevice(PagePool* pool, NandTiming timing, int busWidth)
    : m_pool_p(pool), m_timing(timing), m_x16(busWidth == 16) {
    if (m_pool_p == nullptr) {
        m_ownPool_p = std::make_unique<PagePool>();
        m_pool_p = m_ownPool_p.get();
    }
}

// Resets the command sequence, the fail bit and the busy time only. Stored pages, bad-block marks,
// fault counts and statistics carry over.
void NandDevice::PowerOn() {
    m_state = State::Idle;
    m_resume = State::Idle;
    m_addrCount = 0;
    m_status = static_cast<uint8_t>(m_status & ~kStatusFail);
    m_busyUntil = 0;
}

// Violations are collected as text instead of thrown, so the emulation carries on and the host's
// later cycles can still be observed.
void NandDevice::Protocol(const std::string& what) { m_protocolErrors.push_back(what); }


// Operations are counted from zero and compared before the increment: with `when` at 3, three
// operations complete normally and the fourth leaves the device stuck.
void NandDevice::Busy(uint64_t t, uint64_t ns, bool stuckable) {
    if (stuckable) {
        for (auto& s : m_faults)
            if (s.f.kind == NandFaultKind::StuckBusy && m_busyOps >= s.f.when) m_stuck = true;
        ++m_busyOps;
    }
    m_busyUntil = t + ns;
}

bool NandDevice::Matches(const NandFault& f, uint32_t block, uint32_t page) const {
    return (f.block == kAnyBlock || f.block == block) && (f.page == kAnyPage || f.page == page);
}

// One place per operation consults the fault record: the first `when` matching operations
// succeed, every later one fails.
bool NandDevice::OpFails(NandFaultKind kind, uint32_t block, uint32_t page) {
    bool fails = false;
    // The loop goes on after a failure so that every matching fault keeps its own count. GoesBad
    // matches programs and erases alike, ignores the page and counts both together: with `when` at
    // 2, one erase and one program succeed, then the next operation of either kind fails and marks
    // the block bad.
    for (auto& s : m_faults) {
        bool kindMatch = s.f.kind == kind || s.f.kind == NandFaultKind::GoesBad;
        if (!kindMatch || !Matches(s.f, block, s.f.kind == NandFaultKind::GoesBad ? kAnyPage : page)) continue;
        if (s.seen >= s.f.when) {
            fails = true;
            if (s.f.kind == NandFaultKind::GoesBad && block < m_bad.size()) m_bad[block] = true;
        } else
            ++s.seen;
    }
    return fails;
}

// The address cycles give 12 column bits, counted in words on a x16 device, while m_column is
// always in bytes. Bytes 0x10 and 0x04 make 0x410, which is 1040 on x8 and 2080 on x16.
uint32_t NandDevice::ColumnFromBytes() const {
    uint32_t col = static_cast<uint32_t>(m_addr[0]) | (static_cast<uint32_t>(m_addr[1] & 0x0F) << 8);
    return m_x16 ? 2 * col : col;
}

// The low 6 bits of the row are the page and the next 12 the block: bytes 0x45, 0x01, 0x00 give
// row 325, which is block 5, page 5. Bits from 18 up lie outside the device, and the callers
// report them.
uint32_t NandDevice::RowFromBytes() const {
    return static_cast<uint32_t>(m_addr[2]) | (static_cast<uint32_t>(m_addr[3]) << 8) |
           (static_cast<uint32_t>(m_addr[4]) << 16);
}

void NandDevice::LoadPageRegister(uint32_t row) {
    const uint32_t block = (row >> 6) & 0xFFF, page = row & 0x3F;
    bool flips = false;
    for (const auto& s : m_faults)
        flips = flips || ((s.f.kind == NandFaultKind::BitFlip || s.f.kind == NandFaultKind::RandomFlips) &&
                          Matches(s.f, block, page));
    ++m_counters.reads;
    // Data output reads the stored page itself unless read faults change what comes out.
    const PageRef* stored = StoredRef(row);
    if (!flips) {
        // Holding the reference keeps the bytes behind m_out alive even if the block is erased or
        // the page replaced before the host has finished reading.
        m_outRef = stored != nullptr ? *stored : nullptr;
        m_out = m_outRef ? m_outRef.get() : ErasedPage().data();
        return;
    }
    // Flips go into a private copy, because the stored page may be shared with other devices or be
    // part of the image itself.
    std::memcpy(m_reg.data(), stored != nullptr ? stored->get() : ErasedPage().data(), kNandPageBytes);
    OutputFromRegister();
    for (auto& s : m_faults) {
        if (!Matches(s.f, block, page)) continue;
        if (s.f.kind == NandFaultKind::BitFlip && s.f.column < kNandPageBytes) {
            m_reg[s.f.column] = static_cast<uint8_t>(m_reg[s.f.column] ^ (1u << (s.f.bit & 7)));
        } else if (s.f.kind == NandFaultKind::RandomFlips && s.f.ratePpm > 0) {
            // Zero means not yet seeded; it is also the one state this generator can never leave,
            // so a seed of 0 becomes 1. The state carries on from read to read, so repeated reads
            // flip different bits, yet the same seed and the same sequence of reads reproduce
            // them.
            if (m_rng == 0) m_rng = s.f.seed == 0 ? 1 : s.f.seed;
            for (uint32_t i = 0; i < kNandPageBytes * 8; ++i) {
                m_rng ^= m_rng << 13;
                m_rng ^= m_rng >> 7;
                m_rng ^= m_rng << 17;
                // Each bit is drawn separately, so a rate of 1000 flips about one bit in a
                // thousand. Draw 803 decides bit 3 of byte 100.
                if (m_rng % 1'000'000u < s.f.ratePpm) m_reg[i / 8] = static_cast<uint8_t>(m_reg[i / 8] ^ (1u << (i % 8)));
            }
        }
    }
}

// A program or an erase has been started: its outcome in the status, the device busy for
// its time (a write-protected device refuses at once).
void NandDevice::ArrayOpDone(bool fail, uint64_t t, uint64_t busyNs) {
    m_status = static_cast<uint8_t>(fail ? (m_status | kStatusFail) : (m_status & ~kStatusFail));
    m_state = State::Idle;
    m_resume = State::Idle;
    Busy(t, m_writeProtect ? m_timing.tRST : busyNs, true);
}

// Statistics include refused commands, since the count comes before the busy check. Only status
// read and reset get through while the device is busy; an absent device ignores everything.
void NandDevice::Command(uint8_t cmd, uint64_t t) {
    if (!Present()) return;
    ++m_counters.commands[cmd];
    if (!Ready(t) && cmd != 0x70 && cmd != 0xFF) {
        Protocol(Hex("command while busy:", cmd));
        return;
    }
    switch (cmd) {
        case 0xFF:
            m_state = State::Idle;
            m_resume = State::Idle;
            m_status = static_cast<uint8_t>(m_status & ~kStatusFail);
            Busy(t, m_timing.tRST, true);
            break;
        case 0x90:
            m_state = State::ReadId;
            m_addrCount = 0;
            m_idIndex = 0;
            break;
        case 0x00:
            // After 00, address, 30 and a 70 to poll, a second 00 returns to the page already
            // loaded. An address count of -1 marks that moment: Address then accepts a byte as the
            // start of a new read, and the first data read closes the choice by setting the count
            // to 0.
            if (m_state == State::Status && m_resume == State::ReadData) {
                // Back to data output after a status read; an address may still follow.
                m_state = State::ReadData;
                m_addrCount = -1;
            } else {
                m_state = State::ReadAddr;
                m_addrCount = 0;
            }
            break;
        case 0x30:
            if (m_state != State::ReadAddr || m_addrCount != 5) {
                Protocol("read confirm 0x30 without a complete read address");
                break;
            }
            m_column = ColumnFromBytes();
            m_row = RowFromBytes();
            if (m_column >= kNandPageBytes || RowBlock() >= kNandBlocks || (m_row >> 18) != 0)
                Protocol("read address out of range");
            m_status = static_cast<uint8_t>(m_status & ~kStatusFail);
            // An out-of-range row is reported but still read, wrapped to the 18 bits the device
            // decodes.
            LoadPageRegister(m_row & 0x3FFFF);
            m_state = State::ReadData;
            m_addrCount = 0;
            Busy(t, m_timing.tR, true);
            break;
        case 0x05:
            if (m_state != State::ReadData) {
                Protocol("random data output outside a read");
                break;
            }
            m_state = State::RandOutAddr;
            m_addrCount = 0;
            break;
        case 0xE0:
            if (m_state != State::RandOutAddr || m_addrCount != 2) {
                Protocol("random data output confirm 0xE0 without a column");
                break;
            }
            // The second address cycle has already moved m_column, so the confirm only reopens
            // data output on the page loaded before.
            m_state = State::ReadData;
            break;
        case 0x80:
            m_state = State::ProgAddr;
            m_addrCount = 0;
            // Bytes the host never sends stay 0xFF, and since programming ANDs the register into
            // the page, they leave the stored bytes as they were. This is what makes partial page
            // programs work.
            std::memset(m_reg.data(), 0xFF, m_reg.size());
            OutputFromRegister();
            break;
        case 0x85:
            if (m_state != State::ProgData) {
                Protocol("random data input outside a program");
                break;
            }
            // Only the column will change; the row from the 0x80 address and the register contents
            // stay, so one program can fill several separate stretches of the page.
            m_state = State::RandInAddr;
            m_addrCount = 0;
            break;
        case 0x10: {
            if (m_state != State::ProgData) {
                Protocol("program confirm 0x10 without a program address");
                break;
            }
            ++m_counters.programs;
            uint32_t block = RowBlock(), page = RowPage();
            // Counted before OpFails runs, which may itself mark the block bad. The count does not
            // stop the program.
            if (IsBad(block)) ++m_counters.badBlockPrograms;
            // Write protection is tested first, so a refused program does not use up one of the
            // successes a fault still allows. Erase below does the same.
            bool fail = m_writeProtect || OpFails(NandFaultKind::ProgramFail, block, page);
            if (!fail) {
                // Programming only clears bits: into an erased page the register goes as it is.
                uint32_t row = block * kNandPagesPerBlock + page;
                // An old byte 0xF0 programmed with 0x3C becomes 0x30: a bit that is already 0
                // cannot return to 1 without an erase.
                if (const uint8_t* old = Stored(row)) {
                    NandPage merged;
                    for (uint32_t i = 0; i < kNandPageBytes; ++i) merged[i] = static_cast<uint8_t>(old[i] & m_reg[i]);
                    PageSet(block, page, merged);
                } else {
                    Put(row, m_pool_p->Intern(m_reg.data()));
                }
            }
            ArrayOpDone(fail, t, m_timing.tPROG);
            break;
        }
        case 0x60:
            m_state = State::EraseAddr;
            m_addrCount = 0;
            break;
        case 0xD0: {
            if (m_state != State::EraseAddr || m_addrCount != 3) {
                Protocol("erase confirm 0xD0 without a complete block address");
                break;
            }
            ++m_counters.erases;
            uint32_t row = static_cast<uint32_t>(m_addr[0]) | (static_cast<uint32_t>(m_addr[1]) << 8) |
                           (static_cast<uint32_t>(m_addr[2]) << 16);
            uint32_t block = (row >> 6) & 0xFFF;
            if ((row >> 18) != 0) Protocol("erase address out of range");
            if (IsBad(block)) ++m_counters.badBlockErases;
            bool fail = m_writeProtect || OpFails(NandFaultKind::EraseFail, block, kAnyPage);
            if (!fail) EraseBlock(block);
            ArrayOpDone(fail, t, m_timing.tBERS);
            break;
        }
        case 0x70:
            // A repeated 0x70 must not overwrite the remembered state with Status itself, or a
            // host that polls several times could no longer return to its data with 0x00.
            if (m_state != State::Status) m_resume = m_state;
            m_state = State::Status;
            break;
        default:
            Protocol(Hex("unknown command", cmd));
            break;
    }
}

void NandDevice::Address(uint8_t a, uint64_t t) {
    if (!Present()) return;
    ++m_counters.addressCycles;
    if (!Ready(t)) {
        Protocol("address cycle while busy");
        return;
    }
    switch (m_state) {
        case State::ReadId:
            // A read ID takes exactly one address cycle, and it must be 0x00. Anything else is
            // reported, but the ID bytes still start from the first.
            if (m_addrCount++ != 0 || a != 0x00) Protocol(Hex("read ID address", a));
            m_idIndex = 0;
            break;
        case State::ReadData:
            if (m_addrCount != -1) {
                Protocol("address cycle during data output");
                break;
            }
            m_state = State::ReadAddr;
            m_addrCount = 0;
            // fall through to take the byte as the first address cycle
            m_addr[m_addrCount++] = a;
            break;
        case State::ReadAddr:
        case State::ProgAddr:
            if (m_addrCount >= 5) {
                Protocol("more than five address cycles");
                break;
            }
            m_addr[m_addrCount++] = a;
            // The fifth cycle alone opens the data phase of a program, as no command stands
            // between address and data. A read stays in ReadAddr until 0x30 confirms it.
            if (m_state == State::ProgAddr && m_addrCount == 5) {
                m_column = ColumnFromBytes();
                m_row = RowFromBytes();
                if (m_column >= kNandPageBytes || (m_row >> 18) != 0) Protocol("program address out of range");
                m_state = State::ProgData;
            }
            break;
        case State::EraseAddr:
            if (m_addrCount >= 3) {
                Protocol("more than three erase address cycles");
                break;
            }
            m_addr[m_addrCount++] = a;
            break;
        case State::RandInAddr:
        case State::RandOutAddr:
            m_addr[m_addrCount++] = a;
            // Two cycles complete a column. Data input resumes at once, whereas data output waits
            // in RandOutAddr for 0xE0.
            if (m_addrCount == 2) {
                m_column = ColumnFromBytes();
                if (m_state == State::RandInAddr) m_state = State::ProgData;
            }
            break;
        default:
            Protocol("address cycle without a command");
            break;
    }
}

void NandDevice::WriteData(uint16_t v, uint64_t t) {
    if (!Present()) return;
    ++m_counters.dataIn;
    if (!Ready(t)) {
        Protocol("data input while busy");
        return;
    }
    if (m_state != State::ProgData) {
        Protocol("data input outside a program");
        return;
    }
    if (m_column >= kNandPageBytes) {
        Protocol("data input beyond the page");
        return;
    }
    // An x8 device drops the high byte of the bus word; x16 stores low byte first, so 0x1234 lands
    // as 0x34, 0x12.
    m_reg[m_column++] = static_cast<uint8_t>(v);
    if (m_x16 && m_column < kNandPageBytes) m_reg[m_column++] = static_cast<uint8_t>(v >> 8);
}

// Hands the caller a stretch of the page register to fill directly. The column and the count
// advance here, so the caller must write all n bytes. A result of 0 leaves `at` untouched and
// means the words have to go through WriteData, which handles x16 and reports what is wrong.
std::size_t NandDevice::DataInRun(std::size_t count, uint64_t t0, uint8_t** at) {
    if (!Present() || m_x16 || m_state != State::ProgData || !Ready(t0) || m_column >= kNandPageBytes) return 0;
    std::size_t n = std::min<std::size_t>(count, kNandPageBytes - m_column);
    m_counters.dataIn += n;
    *at = &m_reg[m_column];
    m_column += static_cast<uint32_t>(n);
    return n;
}

std::size_t NandDevice::DataOutRun(std::size_t count, uint64_t t0, const uint8_t** at) {
    if (!Present() || m_x16 || m_state != State::ReadData || !Ready(t0) || m_column >= kNandPageBytes) return 0;
    std::size_t n = std::min<std::size_t>(count, kNandPageBytes - m_column);
    m_counters.dataOut += n;
    // Same effect as a read through ReadData: once data has been taken, an address byte can no
    // longer follow the earlier 0x00.
    m_addrCount = 0;
    *at = m_out + m_column;
    m_column += static_cast<uint32_t>(n);
    return n;
}

// A look ahead only: nothing is counted and the column stays, so the bytes are still there for
// DataOutRun or ReadData.
std::size_t NandDevice::DataOutAvail(uint64_t t0, const uint8_t** at) const {
    if (!Present() || m_x16 || m_state != State::ReadData || !Ready(t0) || m_column >= kNandPageBytes) return 0;
    *at = m_out + m_column;
    return kNandPageBytes - m_column;
}

// A null `words` means the same value repeated. What the direct run does not cover goes word by
// word at its own bus time: with t0 at 100 and a cycle of 25, word 2 is written at 150, so a
// device that becomes ready midway accepts the rest.
void NandDevice::WriteDataRep(const uint16_t* words, uint16_t value, std::size_t count, uint64_t t0,
                              uint64_t cycleNs) {
    uint8_t* p = nullptr;
    std::size_t n = DataInRun(count, t0, &p);
    if (words == nullptr) {
        if (n > 0) std::memset(p, static_cast<uint8_t>(value), n);
        for (std::size_t i = n; i < count; ++i) WriteData(value, t0 + i * cycleNs);
    } else {
        Narrow(p, words, n);
        for (std::size_t i = n; i < count; ++i) WriteData(words[i], t0 + i * cycleNs);
    }
}

void NandDevice::ReadDataRep(uint16_t* out, std::size_t count, uint64_t t0, uint64_t cycleNs) {
    const uint8_t* p = nullptr;
    std::size_t n = DataOutRun(count, t0, &p);
    for (std::size_t k = 0; k < n; ++k) out[k] = p[k];
    for (std::size_t i = n; i < count; ++i) out[i] = ReadData(t0 + i * cycleNs);
}

uint16_t NandDevice::ReadData(uint64_t t) {
    if (!Present()) return m_x16 ? 0xFFFF : 0xFF;  // nothing drives the bus; the pull-ups answer
    ++m_counters.dataOut;
    switch (m_state) {
        case State::Status:
            return StatusAt(t);
        case State::ReadId: {
            // The ID repeats from the start when the host reads past its end. For a WrongId fault,
            // the fault's column field selects the ID byte to replace.
            uint8_t id = kNandId[m_idIndex % kNandId.size()];
            for (auto& s : m_faults)
                if (s.f.kind == NandFaultKind::WrongId && s.f.column == m_idIndex % kNandId.size()) id = s.f.value;
            ++m_idIndex;
            return id;
        }
        case State::ReadData:
            if (!Ready(t)) {
                Protocol("data output while busy");
                return 0xFF;
            }
            m_addrCount = 0;
            if (m_column >= kNandPageBytes) {
                Protocol("data output beyond the page");
                return 0xFF;
            }
            if (m_x16) {
                uint16_t w = m_out[m_column];
                if (m_column + 1 < kNandPageBytes) w = static_cast<uint16_t>(w | (m_out[m_column + 1] << 8));
                m_column += 2;
                return w;
            }
            return m_out[m_column++];
        default:
            Protocol("data output with nothing to output");
            return 0xFF;
    }
}

void NandDevice::SetFactoryBad(uint32_t block) {
    SetFactoryBad(block, 0, {0u, 1u, kNandPagesPerBlock - 2, kNandPagesPerBlock - 1});
}

void NandDevice::SetFactoryBad(uint32_t block, uint32_t offset, const std::vector<uint32_t>& pages) {
    if (block >= kNandBlocks) return;
    if (block < m_bad.size()) m_bad[block] = true;
    // The page is replaced, not programmed: everything but the marker reads as 0xFF afterwards,
    // whatever was there before.
    NandPage p = ErasedPage();
    // The offset counts from the start of the spare area in bus words, so on x16 an offset of 5
    // marks spare bytes 10 and 11.
    const uint32_t at = kNandMainBytes + (m_x16 ? 2 * offset : offset);
    if (at < kNandPageBytes) p[at] = 0x00;
    if (m_x16 && at + 1 < kNandPageBytes) p[at + 1] = 0x00;
    for (uint32_t page : pages)
        if (page < kNandPagesPerBlock) PageSet(block, page, p);
}

// Null covers both a block never written and a single erased page, so callers need only one test
// for erased.
const PageRef* NandDevice::StoredRef(uint32_t row) const {
    const uint32_t block = row / kNandPagesPerBlock;
    if (block >= m_blocks.size() || !m_blocks[block]) return nullptr;
    const PageRef& p = (*m_blocks[block])[row % kNandPagesPerBlock];
    return p ? &p : nullptr;
}

const uint8_t* NandDevice::Stored(uint32_t row) const {
    const PageRef* p = StoredRef(row);
    return p != nullptr ? p->get() : nullptr;
}

void NandDevice::Put(uint32_t row, PageRef page) {
    const uint32_t block = row / kNandPagesPerBlock;
    // Block tables are created on the first real page, so an untouched device or block takes
    // almost no memory, and storing an erased page in an absent block does nothing.
    if (m_blocks.empty()) m_blocks.resize(kNandBlocks);
    if (!m_blocks[block]) {
        if (!page) return;
        m_blocks[block] = std::make_unique<BlockPages>();
    }
    PageRef& slot = (*m_blocks[block])[row % kNandPagesPerBlock];
    // Must run before the slot is overwritten, since it needs to know whether a page was there:
    // replacing one leaves the count unchanged.
    m_storedPages = m_storedPages - (slot ? 1 : 0) + (page ? 1 : 0);
    slot = std::move(page);
}

// Dropping the table releases the references; the bytes themselves live on while another device or
// the data output still holds them.
void NandDevice::EraseBlock(uint32_t block) {
    if (block >= m_blocks.size() || !m_blocks[block]) return;
    for (const PageRef& p : *m_blocks[block])
        if (p) --m_storedPages;
    m_blocks[block].reset();
}

NandPage NandDevice::PageGet(uint32_t block, uint32_t page) const {
    if (block >= kNandBlocks || page >= kNandPagesPerBlock) throw std::out_of_range("NandDevice::PageGet");
    const uint8_t* stored = Stored(block * kNandPagesPerBlock + page);
    if (stored == nullptr) return ErasedPage();
    NandPage p;
    std::memcpy(p.data(), stored, kNandPageBytes);
    return p;
}

// Overwrites the page without the AND of a program command and without consulting faults, bad
// blocks or write protection.
void NandDevice::PageSet(uint32_t block, uint32_t page, const NandPage& data) {
    if (block >= kNandBlocks || page >= kNandPagesPerBlock) throw std::out_of_range("NandDevice::PageSet");
    Put(block * kNandPagesPerBlock + page, m_pool_p->Intern(data.data()));
}

// A page programmed with nothing but 0xFF also counts as erased, because Intern stores it as null.
bool NandDevice::PageErased(uint32_t block, uint32_t page) const {
    return Stored(block * kNandPagesPerBlock + page) == nullptr;
}

std::vector<uint8_t> NandDevice::Export(uint32_t firstBlock, uint32_t blocks) const {
    // Checking firstBlock first keeps the subtraction from wrapping below zero; Import uses the
    // same order.
    if (firstBlock > kNandBlocks || blocks > kNandBlocks - firstBlock) throw std::out_of_range("NandDevice::Export");
    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(blocks) * kNandPagesPerBlock * kNandPageBytes);
    for (uint32_t b = firstBlock; b < firstBlock + blocks; ++b)
        for (uint32_t p = 0; p < kNandPagesPerBlock; ++p) {
            NandPage pg = PageGet(b, p);
            out.insert(out.end(), pg.begin(), pg.end());
        }
    return out;
}

void NandDevice::Import(const std::vector<uint8_t>& raw, uint32_t firstBlock) {
    if (raw.size() % kNandPageBytes != 0) throw std::invalid_argument("NandDevice::Import: not whole pages");
    std::size_t pages = raw.size() / kNandPageBytes;
    if (firstBlock > kNandBlocks || pages > static_cast<std::size_t>(kNandBlocks - firstBlock) * kNandPagesPerBlock)
        throw std::out_of_range("NandDevice::Import");
    for (std::size_t i = 0; i < pages; ++i) {
        NandPage pg;
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(i * kNandPageBytes), kNandPageBytes, pg.begin());
        // Pages run on across block borders: with firstBlock 2, page 130 of the data is row 258,
        // which is block 4, page 2. Bad blocks are not skipped, and pages beyond the data keep
        // their contents.
        uint32_t row = firstBlock * kNandPagesPerBlock + static_cast<uint32_t>(i);
        PageSet(row / kNandPagesPerBlock, row % kNandPagesPerBlock, pg);
    }
}

}  // namespace board
