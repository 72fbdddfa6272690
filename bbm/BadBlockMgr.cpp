// The scheme base: geometry, per-DUT bad-block lists and the services schemes share.
#include "bbm/BadBlockMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

// Keeps a list of bad blocks for each of the four DUTs and maps logical block numbers to physical
// ones by stepping over the listed blocks. Initialize checks the settings and allocates the lists;
// reporting, clearing and table reads raise error 32 until it has run. ReportBadBlock fills the
// lists, BadBlocksReadNotify judges them against the allowed maximum, and the skip translations
// and log output then read the same lists. Errors leave through Fail, which can come back, so the
// code after it must not carry on with bad values.
const char kFile[] = "BadBlockMgr";

// The host's event log takes lines of this many characters at most.
constexpr std::size_t kLogLine = 85;

const char* SpareModeName(unsigned long v) {
    switch (v) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

}  // namespace

// These strings are the keys handed to the settings lookup, so a changed spelling makes a setting
// go unfound.
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";

// Derives the byte sizes from word counts and bus width: 1024 main and 32 spare words at 16 bits
// give 2048, 64 and 2112 bytes. m_page_bytes_2 copies m_page_bytes, which works because members
// are initialized in declaration order and m_page_bytes is declared first. The lists stay null
// until Initialize.
BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                         uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                         uint32_t die_data_end, uint32_t dev_data_max, uint32_t bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_avail_start(die_avail_start),
      m_die_data_start(die_data_start),
      m_dev_data_max(dev_data_max),
      m_die_avail_end(die_avail_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_main_words(main_words),
      m_main_words_2(main_words),
      m_spare_words(spare_words),
      m_page_words(main_words + spare_words),
      m_main_bytes(main_words * data_width / 8),
      m_spare_bytes(spare_words * data_width / 8),
      m_page_bytes(data_width / 8 * (main_words + spare_words)),
      m_page_bytes_2(m_page_bytes),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_spare_mode(0),
      m_blk_bad_max(blk_bad_max),
      m_req_good_start(0),
      m_req_good_num(0),
      m_inited(false),
      m_api_p(api),
      m_bad_list_p{nullptr, nullptr, nullptr, nullptr},
      m_bad_table_p(nullptr),
      m_bad_listed{0, 0, 0, 0},
      m_bad_found{0, 0, 0, 0},
      m_bb_mark_offset(bb_mark_offset),
      m_post_count(0) {}

// Frees just the heap arrays, which may still be null if Initialize never ran. The object's own
// storage is released separately by DeleteObj, and the host interface is borrowed, so it is left
// alone.
BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    for (BadBlkTable*& list : m_bad_list_p) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_table_p;
    m_bad_table_p = nullptr;
}

void BadBlockMgr::Fail(uint32_t code, int line, const char* file, const char* text) const {
    if (m_api_p != nullptr)
        m_api_p->ExceptionThrow(code, static_cast<uint16_t>(line), file, text);
    else
        ExcErrorMsg(static_cast<int>(code), line, file, text);
}

// ---- storage

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
    void* p = AllocObj(size);
    // An operator new that may throw must not return null, or the new expression would construct
    // the object at a null address.
    if (p == nullptr) throw std::bad_alloc();  // only without a host, which raises error 31 itself
    return p;
}

void* BadBlockMgr::AllocObj(std::size_t size) {
    // The buffer starts blocks on 4-byte boundaries, which holds the target's objects; ours
    // carry 8-byte pointers, so a block that starts off their alignment is taken again with
    // the padding in front (a release pops the newest block whatever pointer it is given).
    const unsigned bytes = static_cast<unsigned>(size);
    auto* p = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(bytes));
    if (p == nullptr) return nullptr;
    const std::size_t align = alignof(std::max_align_t);
    // Example with an alignment of 16: an address ending in 4 gives off = 4 and pad = 12, so size
    // + 12 bytes are requested and the object sits 12 bytes in. The pad is worked out from the
    // first address, so this relies on the second request starting at the same place.
    const std::size_t off = reinterpret_cast<std::uintptr_t>(p) % align;
    if (off == 0) return p;
    LM_Phapi::AlignedBufFree(p);
    const unsigned pad = static_cast<unsigned>(align - off);
    p = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(bytes + pad));
    return p == nullptr ? nullptr : p + pad;
}

// A release pops the newest block, so scheme objects must be freed in the reverse order of their
// creation.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }
// The virtual destructor needs a usual operator delete in class scope to compile; this one returns
// memory to the buffer it came from.
void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

// The destructor is virtual, so the explicit call also tears down the derived scheme before the
// storage goes back. Null is ignored.
void BadBlockMgr::DeleteObj(BadBlockMgr* obj) {
    if (obj == nullptr) return;
    obj->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(obj);
}

// ---- slots

void BadBlockMgr::Initialize() {
    // With the device rules off, the members keep these values. The constructor's 0 and 0 describe
    // an empty area that no block can fall into.
    unsigned long start = m_req_good_start;
    unsigned long num = m_req_good_num;
    if (m_device_rules) {
        m_api_p->SFValueGet(m_spec_func_needed_good_blk_start, &start);
        m_api_p->SFValueGet(m_spec_func_needed_good_blk_size, &num);
    }
    // Compared without the sum, so that no pair of settings wraps into a small area.
    if (start > m_dev_blocks || num > m_dev_blocks - start) {
        // On a device of 1024 blocks, start 1000 with 24 blocks passes and 25 raises the error.
        // The test on start comes first, so the subtraction cannot go below zero.
        Fail(553, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");
        return;
    }
    // Both values are now at most m_dev_blocks, so narrowing them to 32 bits loses nothing.
    m_req_good_start = static_cast<uint32_t>(start);
    m_req_good_num = static_cast<uint32_t>(num);

    // The spare area counts towards the page from here on, whatever the setting below says; that
    // setting is merely logged.
    m_spare_mode = 1;
    unsigned long spare = 0;
    if (m_api_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        std::string line = std::string("Spare Area settings = ") + SpareModeName(spare);
        m_api_p->Post2EvtLog(line.c_str());
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // One entry more than the allowed maximum, so that a DUT over the limit can be told from one
    // exactly at it. Widening before the addition keeps a 32-bit maximum from wrapping where
    // size_t is wider.
    const std::size_t entries = static_cast<std::size_t>(m_blk_bad_max) + 1;
    for (BadBlkTable*& list : m_bad_list_p) {
        // Dropping the old array first lets Initialize run again without leaking; the empty
        // parentheses zero the new entries.
        delete[] list;
        list = new BadBlkTable[entries]();
    }
    delete[] m_bad_table_p;
    m_bad_table_p = new unsigned long[entries]();
    for (int d = 0; d < kDuts; ++d) m_bad_listed[d] = m_bad_found[d] = 0;
    m_post_count = 0;
    m_inited = true;

    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    // The platform holds one current manager, so the scheme that ran Initialize last takes the
    // place.
    LM_Phapi::m_BBMgr_p = this;
}

unsigned long BadBlockMgr::NumWordsProgPerPageGet(unsigned long, unsigned long) {
    return m_spare_mode != 0 ? m_main_words + m_spare_words : m_main_words;
}

unsigned long BadBlockMgr::NumWordsReadPerPageGet(unsigned long block, unsigned long page) {
    // Goes through the virtual call, so a scheme that overrides the program count changes the read
    // count with it.
    return NumWordsProgPerPageGet(block, page);
}

void BadBlockMgr::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                              ImagePageInfo& image) {
    mode = DATA_MODE_COMMON;
    const uint64_t pageBytes = m_page_bytes;
    // Pages lie back to back in the image, spare bytes included: block 2, page 3 with 64 pages of
    // 2112 bytes gives (128 + 3) * 2112 = 276672. The 64-bit arithmetic matters because 32768 such
    // blocks already exceed 4 GiB.
    const uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * pageBytes;
    if (offset >= static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * pageBytes) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    if (block > NumBlocksProgGet() && block > NumBlocksReadGet()) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    if (page > m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    unsigned char* p = image.DataAt(offset, pageBytes);
    if (p == nullptr) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    // In common mode data[0] would do, but filling all four entries also serves callers that index
    // by DUT.
    for (int d = 0; d < kDuts; ++d) data[d] = p;
}

void BadBlockMgr::PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                                  ImagePageInfo& image) {
    DATA_MODE_E mode = DATA_MODE_COMMON;
    unsigned char* all[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    // The qualified name bypasses any override of PageDataGet, so the read side gets the plain
    // image page. If the lookup fails and Fail returns, data ends up null.
    BadBlockMgr::PageDataGet(block, page, mode, all, image);
    data = all[0];
}

// Bit d of socket_mask selects DUT d, so one call can report the block for several sockets.
// Duplicates are not filtered, and the skip loop would step twice for a block listed twice; report
// each block once per DUT.
int BadBlockMgr::ReportBadBlock(unsigned short socket_mask, unsigned long block) {
    if (!m_inited) {
        Fail(32, __LINE__, kFile, "not intialized");
        return 0;
    }
    for (int d = 0; d < kDuts; ++d) {
        if ((socket_mask & (1u << d)) == 0) continue;
        // Storage stops at m_blk_bad_max + 1 entries while the found count goes on. With a maximum
        // of 20, 25 reports leave 21 listed and 25 found.
        if (m_bad_listed[d] <= m_blk_bad_max) {
            m_bad_list_p[d][m_bad_listed[d]] = BadBlkTable{static_cast<uint32_t>(block), 0};
            ++m_bad_listed[d];
        }
        ++m_bad_found[d];
    }
    return 0;
}

// Empties the lists for the next set of devices and keeps the arrays. The counts have to be reset
// with the entries, because readers go by the counts and not by an end marker.
void BadBlockMgr::NewDevicesNotify() {
    if (!m_inited) {
        Fail(32, __LINE__, kFile, "not intialized");
        return;
    }
    const std::size_t entries = static_cast<std::size_t>(m_blk_bad_max) + 1;
    for (int d = 0; d < kDuts; ++d) {
        std::fill(m_bad_list_p[d], m_bad_list_p[d] + entries, BadBlkTable{0, 0});
        m_bad_listed[d] = 0;
        m_bad_found[d] = 0;
    }
}

bool BadBlockMgr::BadBlocksReadNotify() {
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        // Socket numbers run against DUT numbers: DUT 0 is reported as Skt4 and DUT 3 as Skt1.
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        char text[96];
        text[0] = '\0';
        if (m_bad_listed[d] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", skt,
                          static_cast<int>(m_bad_listed[d] + 1));
            // Gives up the extra entry, so later translations and listings use at most the allowed
            // number. The found count keeps the true total, which lets PostBadBlockInfo say that
            // some blocks are not listed.
            m_bad_listed[d] = m_blk_bad_max;
        } else {
            // The loop ends at the first complaint, so a DUT gets one message even when several of
            // its blocks break a rule.
            for (uint32_t i = 0; i < m_bad_listed[d] && text[0] == '\0'; ++i) {
                // The area test subtracts the start instead of adding the size, which cannot wrap.
                // With start 10 and 4 blocks, 10 to 13 are refused and 14 passes.
                const uint32_t b = m_bad_list_p[d][i].block;
                if (b == 0 && m_device_rules)
                    std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", skt);
                else if (b >= m_req_good_start && b - m_req_good_start < m_req_good_num)
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", skt);
            }
        }
        if (text[0] == '\0') continue;
        m_api_p->Post2EvtLog(text);
        // A false answer from the host asks for a stop, but the loop goes on so that the remaining
        // DUTs are judged and reported too.
        if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    return stop;
}

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_count;
    uint32_t most = 0;
    for (uint32_t n : m_bad_listed) most = std::max(most, n);
    // One buffer serves all four DUTs, so it is sized for the longest list: 20 entries give 220
    // characters. Eight per entry hold a space, a comma and six digits; the 60 cover the heading.
    const std::size_t len = 8u * most + 60u;
    std::vector<char> msg(len);
    const uint16_t active = ActiveDUTMaskGet();
    for (int d = 0; d < kDuts; ++d) {
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        char* m = msg.data();
        std::snprintf(m, len, "Skt%d bad blocks= ", skt);
        auto append = [&](const char* fmt, auto... v) {
            // Finds the end of the text anew for each append; snprintf bounds the write to the
            // space left, so an overlong piece is cut and not written past the buffer.
            std::size_t used = std::strlen(m);
            std::snprintf(m + used, len - used, fmt, v...);
        };
        // A disabled DUT gets this tag in place of its count, but its listed blocks still follow.
        if ((active & (1u << d)) == 0) {
            append("%s", "<disabled> ");
        } else {
            append("<%2d>", static_cast<int>(m_bad_found[d]));
            if (m_bad_found[d] > m_bad_listed[d]) append(" found(only %2d listed)", static_cast<int>(m_bad_listed[d]));
        }
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
            if (std::strlen(m) + 6 >= len) {
                ExcErrorMsg(32, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
                return;
            }
            append(" %d,", static_cast<int>(m_bad_list_p[d][i].block));
        }
        // A longer line goes to MgrLogMsg, which splits it after a comma so that block numbers
        // stay whole.
        if (std::strlen(m) <= kLogLine)
            m_api_p->Post2EvtLog(m);
        else
            MgrLogMsg(m, static_cast<int>(len));
    }
}

void BadBlockMgr::BlockNumTranslate_Skip(unsigned long logical, unsigned long* phys, unsigned long start) {
    const uint16_t active = ActiveDUTMaskGet();
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = SkipLoop(d, logical, start);
        // Unlike SkipTranslate, this accepts a result past the device end on a disabled socket, so
        // phys[d] is not a usable block number there. After an error the entries of later DUTs are
        // not set.
        if (phys[d] >= m_dev_blocks && (active & (1u << d)) != 0) {
            Fail(40, __LINE__, kFile, "");
            return;
        }
    }
}

void BadBlockMgr::SkipTranslate(unsigned long logical, unsigned long* phys, unsigned long start, const char* file,
                                int line) {
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = SkipLoop(d, logical, start);
        if (phys[d] >= m_dev_blocks) {
            Fail(40, line, file, "");
            return;
        }
    }
}

// Counts the listed blocks in a window, moves phys up by that many and looks at just the newly
// covered blocks. With 3, 5 and 6 bad, start 0 and logical 5: two are found in 0..5, so phys is 7;
// one in 6..7, so phys is 8; none in 8..8, so 8 is returned. The list need not be sorted, and bad
// blocks below start are not skipped.
unsigned long BadBlockMgr::SkipLoop(int d, unsigned long logical, unsigned long start) const {
    const BadBlkTable* list = m_bad_list_p[d];
    // Before Initialize there is no list, and the logical number comes back unchanged.
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    unsigned long phys = logical;
    unsigned long lo = start;
    for (;;) {
        unsigned long passed = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i].block >= lo && list[i].block <= phys) ++passed;
        if (passed == 0) return phys;
        // Must be set before phys moves: the next window then starts right after the old one and
        // no block is counted twice.
        lo = phys + 1;
        phys += passed;
    }
}

// Reverses the bytes within each bus word. A null dst means in place, width 0 the device's own bus
// width, and bytes 0 a whole page with its spare area.
void BadBlockMgr::BBMgr_SwapEndian(unsigned char* src, unsigned long bytes, unsigned char* dst,
                                   unsigned char width) {
    if (dst == nullptr) dst = src;
    if (src == nullptr) {
        Fail(553, __LINE__, kFile, "wrong parameters 1\n");
        return;
    }
    if (width == 0) width = static_cast<unsigned char>(m_dev_word_size * 8);
    if (bytes == 0) bytes = m_page_bytes;
    unsigned long group = 0;
    switch (width) {
        case 8: group = 1; break;
        case 16: group = 2; break;
        case 32: group = 4; break;
        default: Fail(553, __LINE__, kFile, "wrong parameters 2\n"); return;
    }
    // A leftover part of a word would make the swap loop read and write past the end of the
    // buffers.
    if (bytes % group != 0) {
        Fail(553, __LINE__, kFile, "wrong parameters A\n");
        return;
    }
    if (group == 1) {
        if (dst != src) std::memmove(dst, src, bytes);
        return;
    }
    for (unsigned long i = 0; i < bytes; i += group) {
        // The word is copied out before it is written back, which makes the in-place case work: 11
        // 22 33 44 becomes 22 11 44 33 at width 16 and 44 33 22 11 at width 32.
        unsigned char g[4];
        for (unsigned long k = 0; k < group; ++k) g[k] = src[i + k];
        for (unsigned long k = 0; k < group; ++k) dst[i + k] = g[group - 1 - k];
    }
}

// The source takes 2 * words bytes at either width; the destination needs as many at width 16 but
// half of that at width 8. Zero for words means a whole page, zero for width the device's own.
void BadBlockMgr::BBTable_Flexmemcpy(unsigned char* dst, unsigned char* src, unsigned long words,
                                     unsigned char width) {
    if (width == 0) width = static_cast<unsigned char>(m_dev_word_size * 8);
    if (words == 0) words = m_page_words;
    if ((width != 8 && width != 16) || dst == nullptr || src == nullptr) {
        Fail(553, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
        return;
    }
    if (width == 16) {
        std::memmove(dst, src, 2 * words);
        return;
    }
    // An 8-bit device read through the 16-bit data register: the data byte is the low one
    // of each word as the engine stored it, wherever the host keeps that byte.
    for (unsigned long i = 0; i < words; ++i) {
        uint16_t w;
        // memcpy reads the word without requiring src to be aligned. Writing dst[i] never
        // overtakes the next word to be read, so dst may equal src.
        std::memcpy(&w, src + 2 * i, 2);
        dst[i] = static_cast<unsigned char>(w & 0xFFu);
    }
}

// ---- services

void BadBlockMgr::UserDataSizeCheck(unsigned long max_bytes) {
    const char* job = m_api_p->JobStringGet(18);
    // A missing job string counts as 0 bytes, which passes the comparisons on the provided size.
    const unsigned long provided = job != nullptr ? std::strtoul(job, nullptr, 10) : 0;
    const char* msg = nullptr;
    unsigned long a = 0, b = 0;
    const unsigned long dieData = m_die_data_end - m_die_data_start;
    const unsigned long dieAvail = m_die_avail_end - m_die_avail_start;
    // With no device-wide limit set, just the image size is compared with what the scheme can
    // hold, and the die ranges are ignored. Otherwise the checks run in order and the first that
    // fails supplies the message.
    if (m_dev_data_max == 0) {
        if (provided > max_bytes) {
            msg = "User data image size exceeds maximum available size";
            a = provided;
            b = max_bytes;
        }
    } else if (provided > m_dev_data_max) {
        msg = "Whole user data image size exceeds whole maximum available size on the devic";
        a = provided;
        b = m_dev_data_max;
    } else if (dieData > dieAvail) {
        msg = "User data image size for the Die exceeds maximum available size on the Die";
        a = dieData;
        b = dieAvail;
    } else if (dieAvail > max_bytes) {
        msg = "User data image size exceeds maximum available size on the Die for the requirement of the "
              "BadBlockScheme";
        a = dieAvail;
        b = max_bytes;
    }
    if (msg == nullptr) return;
    char text[200];
    std::snprintf(text, sizeof text, "%s (%d bytes provided, %d bytes max)", msg, static_cast<int>(a),
                  static_cast<int>(b));
    Fail(41, __LINE__, kFile, text);
}

void BadBlockMgr::MgrLogMsg(const char* text, int max_len) {
    if (text == nullptr) return;
    // A negative max_len is treated as 0, and the text need not be terminated within max_len.
    const std::size_t length = strnlen(text, static_cast<std::size_t>(std::max(max_len, 0)));
    std::size_t at = 0;
    char piece[kLogLine + 1];
    while (length - at > kLogLine) {
        std::size_t cut = kLogLine;  // without a comma the piece is cut at the line length
        // Searches backwards for the last comma that fits, which stays at the end of its piece. In
        // a 200-character text with that comma as character 84, the first line takes 84 and leaves
        // 116.
        for (std::size_t k = kLogLine; k > 0; --k) {
            if (text[at + k - 1] == ',') {
                cut = k;
                break;
            }
        }
        std::memcpy(piece, text + at, cut);
        piece[cut] = '\0';
        m_api_p->Post2EvtLog(piece);
        at += cut;
    }
    // An empty text still posts one empty line.
    if (at < length || length == 0) {
        std::memcpy(piece, text + at, length - at);
        piece[length - at] = '\0';
        m_api_p->Post2EvtLog(piece);
    }
}

// For settings a scheme cannot do without: a missing one raises error 553 at the caller's line and
// file, so the report points to the scheme that asked.
void BadBlockMgr::SFValueGetPrivate(const char* label, unsigned long* value, unsigned short line, const char* file) {
    if (m_api_p->SFValueGet(label, value)) return;
    std::string text = std::string("Missing parameter: ") + (label != nullptr ? label : "");
    Fail(553, line, file, text.c_str());
}

// Copies the block numbers into one array that all DUTs share. The object owns it and the next
// call overwrites it, so a caller comparing two DUTs has to copy the first result.
unsigned long BadBlockMgr::GetBadBlockTable(unsigned long dut, unsigned long** out) {
    if (dut >= static_cast<unsigned long>(MAX_SOCKET_NUM)) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    if (out == nullptr) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (!m_inited) {
        Fail(32, __LINE__, kFile, "not intialized");
        return 0;
    }
    const std::size_t entries = static_cast<std::size_t>(m_blk_bad_max) + 1;
    // Entries past the count are zeroed, but 0 is also a valid block number; the returned count
    // alone tells where the list ends.
    for (std::size_t i = 0; i < entries; ++i) m_bad_table_p[i] = i < m_bad_listed[dut] ? m_bad_list_p[dut][i].block : 0;
    *out = m_bad_table_p;
    return m_bad_listed[dut];
}
