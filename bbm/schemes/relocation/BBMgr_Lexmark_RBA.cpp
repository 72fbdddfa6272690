// A reserved block area at the device end replaces every bad block, and block 0 carries the
// relocation table the target reads: header words in page 0, (bad block, replacement)
// entries in the entry page (30 of 32-page 512-byte blocks, 63 of 2048-byte ones), each
// table page under a Hamming word and a CRC byte. At power-up the entry page of a device
// that already carries a table gives the engine its bad blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/NrRelocationTable.h"
#include "ecc/RelocationEcc.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_Lexmark_RBA";
constexpr uint32_t kEntryOffset = 176;  // of the entries in the table image
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

}  // namespace

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    explicit BBMgrLexmarkRBA(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_reserved_blocks(blk_bad_max),
          m_next_reserved_block(dev_blocks),
          m_swap_mode(2),
          m_manufacturer_id(255),
          m_device_id(255),
          m_table_address(0),
          m_replacement_p{nullptr, nullptr, nullptr, nullptr},
          m_table_page_p{nullptr, nullptr, nullptr, nullptr},
          m_page_buf_p{nullptr, nullptr, nullptr, nullptr},
          m_table_read{-1, -1, -1, -1},
          m_BadBlockInfo_p(nullptr),
          m_max_error_bits(-1),
          m_no_error_start(0),
          m_no_error_blocks(0),
          m_table_built{false, false, false, false} {
        dbgprintf("BBMgrLexmarkRBA: ctor\n");
    }
    ~BBMgrLexmarkRBA() override {
        dbgprintf("BBMgrLexmarkRBA: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            for (void** p : {reinterpret_cast<void**>(&m_replacement_p[d]), reinterpret_cast<void**>(&m_table_page_p[d]),
                             reinterpret_cast<void**>(&m_page_buf_p[d])}) {
                m_api_p->MemFree(*p);
                *p = nullptr;
            }
        }
        m_api_p->MemFree(m_BadBlockInfo_p);
        m_BadBlockInfo_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrLexmarkRBA>(p); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override { BlockNumTranslate(logical, phys, 0); }
    unsigned long NumBlocksProgGet() override {
        return std::min<unsigned long>(m_img_blocks, m_dev_blocks - m_reserved_blocks);
    }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    bool BB_InitialHandleBBMark() override {
        for (int& r : m_table_read) r = -1;
        if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return true;
    }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index != 0) return 0;
        if (m_main_bytes == 512) page = 30;
        if (m_main_bytes == 2048) page = 63;
        block = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, unsigned short** data) override;
    int BB_TableGetNumPages() override { return 1; }
    bool BB_GetBadBlockInfo(unsigned char* info) override {
        if (info == nullptr || m_BadBlockInfo_p == nullptr) return false;
        const uint32_t active = ActiveDuts();
        for (int d = 0; d < kDuts; ++d)
            if ((active & (1u << d)) != 0 && m_table_read[d] == -1) return false;
        std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
        return true;
    }
    int ErrorBitsAllowedPerSector(int block) override {
        return block >= m_no_error_start && block - m_no_error_start < m_no_error_blocks ? 0 : -1;
    }
    int TotallyErrorBitsAllowedInBlock(int) override { return m_max_error_bits; }
    // Slot 43: per DUT the end of the block's replacement chain; `start` is not used.
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start);

private:
    static uint32_t ActiveDuts() { return ActiveDUTMaskGet() & 0xFu; }
    uint32_t EntryPage() const { return m_main_bytes == 512 ? 30 : 63; }
    uint32_t EntryBase() const { return m_main_bytes == 2048 ? 1024 : 0; }
    // The most entries the entry page's main area holds from its base on.
    uint32_t MaxEntries() const {
        return std::min((m_main_bytes - EntryBase()) / 4, (m_page_bytes - kEntryOffset) / 4);
    }
    // One 32-bit field in the byte order of "Lex: Data Swap Mode", and back.
    void Put32(unsigned char* at, uint32_t v) const;
    uint32_t Get32(const unsigned char* at) const;
    // The 16 code bytes of a table page's sector at `sector`, read four bytes at a time in
    // reverse order; they go at spare offset 0, or 32 on the entry page of 2048-byte pages.
    static void Code(const unsigned char* page, uint32_t sector, unsigned char* code);
    uint32_t CodeOffset(bool header) const { return m_main_bytes + (header || m_main_bytes != 2048 ? 0 : 32); }

    uint32_t m_reserved_blocks;
    uint32_t m_next_reserved_block;
    uint32_t m_swap_mode;
    uint32_t m_manufacturer_id;
    uint32_t m_device_id;
    uint32_t m_table_address;
    uint32_t* m_replacement_p[kDuts];
    unsigned char* m_table_page_p[kDuts];
    unsigned char* m_page_buf_p[kDuts];
    int32_t m_table_read[kDuts];
    unsigned char* m_BadBlockInfo_p;
    int32_t m_max_error_bits;
    int32_t m_no_error_start;
    int32_t m_no_error_blocks;
    bool m_table_built[kDuts];
};

void BBMgrLexmarkRBA::Put32(unsigned char* at, uint32_t v) const {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    static const int kOrder[3][4] = {{0, 1, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    const int* o = kOrder[m_swap_mode == 2 ? 0 : m_swap_mode == 1 ? 1 : 2];
    for (int i = 0; i < 4; ++i) at[i] = b[o[i]];
}

uint32_t BBMgrLexmarkRBA::Get32(const unsigned char* at) const {
    static const int kOrder[3][4] = {{0, 1, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    const int* o = kOrder[m_swap_mode == 2 ? 0 : m_swap_mode == 1 ? 1 : 2];
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * o[i]);
    return v;
}

void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    unsigned long v = 255;
    if (!m_api_p->SFValueGet("Lex: Manufactory ID", &v)) Fail(553, __LINE__, kFile, "Missed Special Feature 'Lex: Manufactory ID'");
    m_manufacturer_id = static_cast<uint32_t>(v);
    v = 255;
    if (!m_api_p->SFValueGet("Lex: Device ID", &v)) Fail(553, __LINE__, kFile, "Missed Special Feature 'Lex: Device ID'");
    m_device_id = static_cast<uint32_t>(v);
    v = m_blk_bad_max;
    if (!m_api_p->SFValueGet("Lex: Number of Reserved blocks", &v))
        Fail(553, __LINE__, kFile, "Missed Special Feature 'Lex: Number of Reserved blocks'");
    if (v > m_dev_blocks) Fail(553, __LINE__, kFile, "the value of 'Lex: Number of Reserved blocks' is over range!");
    m_reserved_blocks = static_cast<uint32_t>(v);
    // Every entry must have its place in the entry page, so that the target (and the
    // read-back at the next power-up) finds all of them.
    if ((m_main_bytes == 512 || m_main_bytes == 2048) && m_reserved_blocks > MaxEntries())
        Fail(553, __LINE__, kFile, "No Enough space for the BB table\n");
    if (m_api_p->SFValueGet("Lex: Next Block of Reserved Area", &v)) {
        // Replacements are N - 1 down to N - R: all of them beyond the image and inside the
        // device, or two logical blocks would share a physical one.
        if (v > m_dev_blocks || v < m_reserved_blocks || v - m_reserved_blocks < NumBlocksProgGet())
            Fail(553, __LINE__, kFile, "the value of 'Lex: Next Block of Reserved Area' is over range!");
        m_next_reserved_block = static_cast<uint32_t>(v);
    }
    if (m_api_p->SFValueGet("Lex: Data Swap Mode", &v)) m_swap_mode = static_cast<uint32_t>(v);
    m_max_error_bits = -1;
    if (m_api_p->SFValueGet("Max Error Bits Per Block", &v)) m_max_error_bits = static_cast<int32_t>(v);
    char line[96];
    std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n", m_max_error_bits);
    MgrLogMsg(line, static_cast<int>(std::strlen(line)));
    m_no_error_start = 0;
    m_no_error_blocks = 0;
    if (m_api_p->SFValueGet("No Error Bits Area: Start Block", &v)) m_no_error_start = static_cast<int32_t>(v);
    if (m_api_p->SFValueGet("No Error Bits Area: Num Blocks", &v)) m_no_error_blocks = static_cast<int32_t>(v);
    std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_no_error_blocks,
                  m_no_error_start);
    MgrLogMsg(line, static_cast<int>(std::strlen(line)));
    if (m_main_bytes == 512) m_table_address = 15360;
    if (m_main_bytes == 2048) m_table_address = 130048;
    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagsCommit();
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_replacement_p[d]);
        m_api_p->MemFree(m_table_page_p[d]);
        m_replacement_p[d] = static_cast<uint32_t*>(m_api_p->MemAlloc(4 * std::max<uint32_t>(m_reserved_blocks, 1)));
        if (m_replacement_p[d] == nullptr) Fail(553, __LINE__, kFile, "No Enough memory allocated\n");
        m_table_page_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (m_table_page_p[d] == nullptr) Fail(553, __LINE__, kFile, "No Enough memory allocated\n");
        if (m_page_buf_p[d] == nullptr) m_page_buf_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        m_table_built[d] = false;
    }
    if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        const BadBlkTable* list = m_bad_list_p[d];
        m_table_built[d] = false;
        if (reloc::CountRuleFails(m_api_p, d, n, m_reserved_blocks, &stop)) continue;
        for (uint32_t j = 0; j < n; ++j) m_replacement_p[d][j] = m_next_reserved_block - reloc::RankOf(list, n, j);
        unsigned char* t = m_table_page_p[d];
        std::memset(t, 0xFF, m_page_bytes);
        Put32(t + 68, (m_manufacturer_id & 0xFFu) + 256 * (m_device_id & 0xFFu));
        Put32(t + 72, m_main_words * m_pages_per_blk);
        Put32(t + 76, m_dev_blocks * m_main_words * m_pages_per_blk);
        Put32(t + 104, m_blk_bad_max);
        Put32(t + 108, m_table_address & 0x00FFFFFFu);
        Put32(t + 132, m_main_bytes);
        for (uint32_t j = 0; j < n && kEntryOffset + 4 * j + 4 <= m_page_bytes; ++j)
            Put32(t + kEntryOffset + 4 * j, ((list[j].block & 0xFFFFu) << 16) | (m_replacement_p[d][j] & 0xFFFFu));
        m_table_built[d] = true;
    }
    return stop;
}

void BBMgrLexmarkRBA::BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long) {
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_usBadBlkFound[d];
        // A DUT that failed the count rule has no replacements: it is left out.
        if (!m_table_built[d] && n != 0) {
            phys[d] = kNoBlock;
            continue;
        }
        // Replacements are not tested against the list: a bad one is followed to its own
        // replacement. A chain longer than the list returns to a block it passed.
        unsigned long b = logical;
        uint32_t steps = 0;
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t j = 0; j < n; ++j)
                if (m_bad_list_p[d][j].block == b) {
                    b = m_replacement_p[d][j];
                    moved = true;
                    break;
                }
            if (moved && ++steps > n) {
                b = kNoBlock;
                break;
            }
        }
        phys[d] = b;
        if (b != kNoBlock && b >= m_dev_blocks) Fail(40, __LINE__, kFile, "");
    }
}

void BBMgrLexmarkRBA::Code(const unsigned char* page, uint32_t sector, unsigned char* code) {
    unsigned char reversed[512];
    for (uint32_t i = 0; i < 512; ++i) reversed[i] = page[sector + (i & ~3u) + 3 - (i & 3u)];
    uint32_t e = 0;
    unsigned char c = 0;
    GenerateECCandCRC_512(reversed, &e, &c);
    code[0] = 0x00;
    code[1] = code[2] = code[3] = c;
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < 4; ++i) code[4 + 4 * copy + i] = static_cast<unsigned char>(e >> (8 * i));
}

void BBMgrLexmarkRBA::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                  ImagePageInfo& image) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(40, __LINE__, kFile, "");
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    if (block != 0 || (m_main_bytes != 512 && m_main_bytes != 2048)) return;
    const bool header = page == 0;
    if (!header && page != EntryPage()) return;
    const unsigned char* img = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        if (!m_table_built[d]) {
            data[d] = nullptr;
            continue;
        }
        if (m_page_buf_p[d] == nullptr) m_page_buf_p[d] = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (m_page_buf_p[d] == nullptr) Fail(553, __LINE__, kFile, "No Enough memory allocated\n");
        unsigned char* buf = m_page_buf_p[d];
        const unsigned char* t = m_table_page_p[d];
        std::memcpy(buf, img, m_page_bytes);
        if (header) {
            std::memcpy(buf + 68, t + 68, 12);
            std::memcpy(buf + 104, t + 104, 8);
            std::memcpy(buf + 132, t + 132, 4);
        } else {
            std::memcpy(buf + EntryBase(), t + kEntryOffset, 4 * m_usBadBlkFound[d]);
        }
        Code(buf, header ? 0 : EntryBase(), buf + CodeOffset(header));
        // On 2048-byte pages the header page's code starts on the block's bad-block mark: its
        // 00 would make block 0 bad at every later scan (and is refused as image data), so
        // the mark keeps the image's byte.
        if (header && m_main_bytes == 2048) buf[m_main_bytes] = img[m_main_bytes];
        data[d] = buf;
    }
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, unsigned short** data) {
    if (index != 0 || m_BadBlockInfo_p == nullptr || (m_main_bytes != 512 && m_main_bytes != 2048)) return 0;
    const uint32_t active = ActiveDuts();
    const uint32_t base = EntryBase();
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0 || data[d] == nullptr || m_table_page_p[d] == nullptr) continue;
        unsigned char* t = m_table_page_p[d];
        std::memset(t, 0xFF, m_page_bytes);
        BBTable_Flexmemcpy(t, reinterpret_cast<unsigned char*>(data[d]), 0, 0);
        BBMgr_SwapEndian(t, m_page_bytes, nullptr, 0);
        // A table is there only when the page carries its code: an erased or foreign page
        // names no bad block and must leave the engine to its own scan.
        unsigned char code[16];
        Code(t, base, code);
        if (std::memcmp(code, t + CodeOffset(false), sizeof code) != 0) continue;
        // The entries run in list order, so the j-th names the j-th lowest bad block and its
        // replacement N - 1 - j; the first slot that does not is the image's data behind them.
        uint32_t prev = 0;
        for (uint32_t j = 0; j < MaxEntries(); ++j) {
            const uint32_t v = Get32(t + base + 4 * j);
            const uint32_t bad = v >> 16;
            if ((v & 0xFFFFu) != ((m_next_reserved_block - 1 - j) & 0xFFFFu) || (j > 0 && bad <= prev)) break;
            prev = bad;
            if (bad < m_dev_blocks) m_BadBlockInfo_p[bad] = static_cast<unsigned char>(m_BadBlockInfo_p[bad] | (1u << d));
        }
        m_table_read[d] = 0;
    }
    return 1;
}

BB_SCHEME_FILE("BBMgr_Lexmark_RBA", "Lexmark RBA style", 222, BBMgrLexmarkRBA::Construct);
