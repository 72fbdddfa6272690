// A reserve pool at the device end replaces the user area's bad blocks upward from its base,
// and five table blocks at the end of the usable range, placed in the five highest good
// blocks, hold the tables the target's flash driver reads: a bad-block table (two bits a
// block) in three blocks and a bad-block map (a replacement index a block) in two, each page
// under a 3-byte Hamming code per sector and page 0 ending with the table's marker.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "ecc/RelocationEcc.h"
#include "os/ose.h"

namespace {

const char kFile[] = "BBMgr_Motorola_NAND";
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr int kMarkCodes = 64;

}  // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    static const char NFI_MARKER[];
    static const char BBT0_MARKER[];
    static const char BBT1_MARKER[];
    static const char BBM0_MARKER[];
    static const char BBM1_MARKER[];

    explicit BBMgr_Motorola_NAND(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_Motorola_NAND() override {
        delete[] m_blank_page_p;
        for (int d = 0; d < kDuts; ++d) {
            delete[] m_bbt_p[d];
            delete[] m_bbm_p[d];
        }
        m_api_p->MemFree(m_special_mark_p);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Motorola_NAND>(p); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override;
    unsigned long NumBlocksProgGet() override {
        return m_img_blocks < m_dev_blocks - m_blk_bad_max ? m_img_blocks : m_dev_blocks - m_blk_bad_max;
    }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;
    bool HasSpecialBBmark() override { return true; }
    unsigned short* GetSpecialBBmark() override { return m_special_mark_p; }

    virtual void MapTableGenerate();                                              // 43
    virtual uint32_t FindReplacement(uint32_t block, uint16_t n, int dut);        // 44
    virtual void UPDATE_BBT(uint32_t block, unsigned char* bbt);                  // 45
    virtual void UPDATE_BBM(uint32_t block, unsigned char* bbm, uint32_t repl);   // 46
    virtual void InsertTableMarker(uint32_t block, unsigned char* page);          // 47

private:
    uint32_t T() const { return m_img_blocks - m_blk_bad_max; }
    uint32_t U() const { return m_dev_blocks - m_blk_bad_max - 5; }
    uint32_t BbmPages() const {
        uint32_t p = 2 * m_dev_blocks / m_main_bytes;
        return p < 1024 && m_main_words > 512 ? p + 1 : p;
    }
    bool Listed(int d, uint32_t b) const {
        for (uint32_t k = 0; k < m_usBadBlkFound[d]; ++k)
            if (m_bad_list_p[d][k].block == b) return true;
        return false;
    }
    // The (k + 1)-th block of DUT d from the device end down that is not listed.
    uint32_t TablePlace(int d, uint32_t k) const;
    void PutSectorCodes(unsigned char* page) const;

    uint16_t m_marker_len = 4;
    uint32_t m_bbt_pages = 0;
    unsigned char* m_blank_page_p = nullptr;
    unsigned char* m_bbt_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    unsigned char* m_bbm_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    unsigned short* m_special_mark_p = nullptr;
    // A DUT whose replacements would reach its table blocks has no usable map.
    bool m_failed[kDuts] = {false, false, false, false};
};

const char BBMgr_Motorola_NAND::NFI_MARKER[] = "fN0i";
const char BBMgr_Motorola_NAND::BBT0_MARKER[] = "bB0t";
const char BBMgr_Motorola_NAND::BBT1_MARKER[] = "t1Bb";
const char BBMgr_Motorola_NAND::BBM0_MARKER[] = "bB0m";
const char BBMgr_Motorola_NAND::BBM1_MARKER[] = "m1Bb";

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    m_bbt_pages = (m_dev_blocks + 4 * m_main_bytes - 1) / (4 * m_main_bytes);
    delete[] m_blank_page_p;
    m_blank_page_p = new (std::nothrow) unsigned char[m_page_bytes];
    if (m_blank_page_p == nullptr) Fail(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
    std::memset(m_blank_page_p, 0xFF, m_page_bytes);
    for (int d = 0; d < kDuts; ++d) {
        delete[] m_bbm_p[d];
        delete[] m_bbt_p[d];
        m_bbm_p[d] = new (std::nothrow) unsigned char[static_cast<std::size_t>(BbmPages()) * m_page_bytes];
        if (m_bbm_p[d] == nullptr) Fail(553, __LINE__, kFile, "Unable to allocate BBM table memory");
        m_bbt_p[d] = new (std::nothrow) unsigned char[static_cast<std::size_t>(m_bbt_pages) * m_page_bytes];
        if (m_bbt_p[d] == nullptr) Fail(553, __LINE__, kFile, "Unable to allocate BBT table memory");
    }
    if (m_img_blocks > m_dev_blocks) Fail(553, __LINE__, kFile, "Image blks exceed device blks");
    if (m_special_mark_p != nullptr) return;
    m_special_mark_p = static_cast<unsigned short*>(m_api_p->MemAlloc(2 * kMarkCodes));
    if (m_special_mark_p == nullptr) Fail(553, __LINE__, kFile, "No Enough memory allocated\n");
    for (int i = 0; i < kMarkCodes - 1; ++i) m_special_mark_p[i] = BBMARK_TEST_SKIP;
    m_special_mark_p[kMarkCodes - 1] = BBMARK_TEST_END;
    unsigned long valid = 0, offset = 0, masks = 0;
    m_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The record's last code ends it: an offset there or beyond has no place.
    if (valid != 0 && offset >= kMarkCodes - 1)
        Fail(553, __LINE__, kFile, "the value of 'Bad Block Marker Offset' is over range!");
    unsigned short* c = m_special_mark_p;
    if (m_dev_word_size == 1) {
        c[0] = BBMARK_TEST_HIGH_GOOD;
        if (m_main_words == 512) c[5] = BBMARK_TEST_HIGH_GOOD;
        if (valid != 0) c[offset] = BBMARK_TEST_HIGH_GOOD;
    } else if (m_dev_word_size == 2) {
        c[0] = BBMARK_TEST_WORD_GOOD;
        if (m_main_words == 256) c[5] = BBMARK_TEST_WORD_GOOD;
        if (valid != 0) {
            c[offset] = BBMARK_TEST_WORD_GOOD;
            const unsigned short half = masks == 1 ? BBMARK_TEST_HIGH_GOOD : masks == 2 ? BBMARK_TEST_LOW_GOOD : 0;
            if (half != 0) {
                c[offset] = c[0] = half;
                if (m_main_words == 256) c[5] = half;
            }
        }
    } else {
        Fail(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
}

bool BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        for (uint32_t b = T() >= 5 ? T() - 5 : T(); b < T(); ++b) m_api_p->BlockFlagSet(1, b, 1);
        for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_api_p->BlockFlagSet(0, b, 1);
            m_api_p->BlockFlagSet(1, b, 0);
        }
        MapTableGenerate();
    }
    m_api_p->BlockFlagsCommit();
    for (int d = 0; d < kDuts && !stop; ++d) {
        if (!m_failed[d]) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Not enough blocks for bad block replacement on DUT%d \n",
                      static_cast<int>(SocketNumChange(d + 1)));
        m_api_p->Post2EvtLog(line);
        if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    return stop;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) Fail(553, __LINE__, kFile, "BBM table is larger than one block");
    for (int d = 0; d < kDuts; ++d) {
        std::memset(m_bbm_p[d], 0xFF, static_cast<std::size_t>(BbmPages()) * m_page_bytes);
        std::memset(m_bbt_p[d], 0xFF, static_cast<std::size_t>(m_bbt_pages) * m_page_bytes);
        m_failed[d] = false;
        // The candidates run up to the tables' lowest place: a replacement there would be
        // a block the tables also take.
        const uint32_t tablesFrom = TablePlace(d, 4);
        for (uint16_t j = 0; j < m_usBadBlkFound[d]; ++j) {
            const uint32_t b = m_bad_list_p[d][j].block;
            UPDATE_BBT(b, m_bbt_p[d]);
            if (b >= U()) continue;
            const uint32_t r = FindReplacement(b, j, d);
            if (r >= tablesFrom) {
                m_failed[d] = true;
                m_bad_list_p[d][j].second = kNoBlock;
                continue;
            }
            m_bad_list_p[d][j].second = r;
            UPDATE_BBM(b, m_bbm_p[d], r);
        }
    }
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t, uint16_t n, int dut) {
    uint32_t found = 0;
    for (uint32_t r = U(); r < m_dev_blocks; ++r)
        if (!Listed(dut, r) && found++ == n) return r;
    return kNoBlock;
}

uint32_t BBMgr_Motorola_NAND::TablePlace(int d, uint32_t k) const {
    uint32_t found = 0;
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (!Listed(d, b) && found++ == k) return b;
    return 0;
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, unsigned char* bbt) {
    const uint32_t page = static_cast<uint16_t>(block / (4 * m_main_bytes));
    if (page >= m_bbt_pages) Fail(553, __LINE__, kFile, "Bad BBT table");
    unsigned char* p = bbt + static_cast<std::size_t>(page) * m_page_bytes;
    const uint32_t byte = (block / 4) % m_main_bytes;
    if (m_dev_word_size == 1) {
        p[byte] = static_cast<unsigned char>(p[byte] & ~(3u << (2 * (block % 4))));
        return;
    }
    // One 16-bit device word holds eight blocks; its low half is the buffer's second byte.
    unsigned char* w = p + 2 * (byte / 2);
    const uint32_t shift = 2 * (block % 8);
    uint16_t v = static_cast<uint16_t>((w[0] << 8) | w[1]);
    v = static_cast<uint16_t>(v & ~(3u << shift));
    w[0] = static_cast<unsigned char>(v >> 8);
    w[1] = static_cast<unsigned char>(v & 0xFFu);
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, unsigned char* bbm, uint32_t repl) {
    const uint16_t v = static_cast<uint16_t>(repl - U());
    unsigned char* at = bbm + static_cast<std::size_t>(block / (m_main_bytes / 2)) * m_page_bytes + (2 * block) % m_main_bytes;
    if (m_dev_word_size == 1) {
        at[0] = static_cast<unsigned char>(v & 0xFFu);
        at[1] = static_cast<unsigned char>(v >> 8);
    } else {
        at[0] = static_cast<unsigned char>(v >> 8);
        at[1] = static_cast<unsigned char>(v & 0xFFu);
    }
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t block, unsigned char* page) {
    static const char* const kMarkers[5] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
    page[m_main_bytes + 1] = 0x00;
    std::memcpy(page + m_page_bytes - m_marker_len, kMarkers[block - (T() - 5)], m_marker_len);
}

void BBMgr_Motorola_NAND::PutSectorCodes(unsigned char* page) const {
    unsigned char* spare = page + m_main_bytes;
    const uint32_t sectors = m_main_bytes / 512;
    for (uint32_t s = 0; s < sectors; ++s) {
        unsigned char e[3];
        ECC_Hamming_3BYTE(page + 512 * s, e, static_cast<unsigned char>(m_dev_word_size));
        if (m_dev_word_size == 1) {
            std::memcpy(spare + 40 + 3 * s, e, 3);
            continue;
        }
        if (s % 2 != 0 || s + 1 >= sectors) continue;
        unsigned char f[3];
        ECC_Hamming_3BYTE(page + 512 * (s + 1), f, 2);
        const unsigned char pair[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
        std::memcpy(spare + 40 + 3 * s, pair, 6);
    }
}

void BBMgr_Motorola_NAND::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    const uint32_t t = T();
    for (int d = 0; d < kDuts; ++d) {
        if (t >= 5 && logical >= t - 5 && logical < t) {
            phys[d] = TablePlace(d, static_cast<uint32_t>(logical - (t - 5)));
            continue;
        }
        // The image's blocks beyond the tables (an image shorter than the device) follow
        // the user area's rule, as the map has them.
        phys[d] = logical;
        for (uint32_t k = 0; k < m_usBadBlkFound[d]; ++k)
            if (m_bad_list_p[d][k].block == logical) {
                if (logical < U()) phys[d] = m_bad_list_p[d][k].second;
                break;
            }
    }
}

void BBMgr_Motorola_NAND::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                      unsigned char** data, ImagePageInfo& image) {
    const uint32_t t = T();
    if (t < 5 || block < t - 5 || block >= t) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    const bool bbm = block >= t - 2;
    const uint32_t pages = bbm ? BbmPages() : m_bbt_pages;
    for (int d = 0; d < kDuts; ++d) {
        if (page >= pages) {
            data[d] = m_blank_page_p;
            continue;
        }
        unsigned char* p = (bbm ? m_bbm_p[d] : m_bbt_p[d]) + static_cast<std::size_t>(page) * m_page_bytes;
        PutSectorCodes(p);
        // Three blocks share the BBT's first page (two the BBM's), each with its own marker.
        if (page == 0) InsertTableMarker(static_cast<uint32_t>(block), p);
        data[d] = p;
    }
}

BB_SCHEME_FILE("BBMgr_Motorola_NAND", "Motorola NAND", 174, BBMgr_Motorola_NAND::Construct);
