// Plain skipping with the socket's bad-block list in page 15 of the first block, framed by
// two magic words, with a CRC-32 of the main area in the spare area for the PalmOne loader;
// the loader also needs at most two bad blocks among blocks 0 to 3.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "ecc/Crc32.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_PalmOne";
constexpr unsigned long kListPage = 15;
constexpr uint32_t kEarlyBlocks = 4;  // blocks 0 to 3
constexpr uint32_t kEarlyAllowed = 2;
}  // namespace

class BBMgr_Skip_PalmOne : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_PalmOne>(p); }

    ~BBMgr_Skip_PalmOne() override {
        dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
        for (int d = 0; d < kDuts; ++d) {
            m_BBCount[d] = 0;
            for (unsigned char** p : {&m_BBPage_p[d], &m_BBHigh_p[d], &m_BBLow_p[d]}) Free(*p);
            Free(m_BBList_p[d]);
        }
    }

    void Initialize() override {
        m_HeadMagic = 0xCEFAADBAu;
        m_TailMagic = 0xAFDEFECAu;
        for (int d = 0; d < kDuts; ++d) {
            m_BBCount[d] = 0;
            Alloc(m_BBPage_p[d], m_page_bytes);
            Alloc(m_BBList_p[d], 2 * m_dev_blocks);
            Alloc(m_BBHigh_p[d], m_dev_blocks);
            Alloc(m_BBLow_p[d], m_dev_blocks);
            std::memset(m_BBPage_p[d], 0xFF, m_page_bytes);
            std::memset(m_BBList_p[d], 0xFF, 2 * std::size_t{m_dev_blocks});
        }
        // Where the CRC goes: behind the factory mark byte on 2048-word pages.
        m_bb_mark_offset = m_main_words == 2048 ? 0 : 5;
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        SkipTranslate(logical, phys, 0, kFile, __LINE__);
    }

    unsigned long NumBlocksProgGet() override {
        const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return std::min(m_img_blocks, sure);
    }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block == 0 && page == kListPage) {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < kDuts; ++d) {
                BuildPage(d);
                data[d] = m_BBPage_p[d];
            }
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
    }

    bool BadBlocksReadNotify() override {
        bool stop = BadBlockMgr::BadBlocksReadNotify();
        if (MapBlocks()) stop = true;
        return stop;
    }

private:
    // Entries of the list page that fit between its count and its tail magic.
    uint32_t PageEntries() const { return m_main_bytes >= 12 ? (m_main_bytes - 12) / 4 : 0; }

    // The early-bad-block rule and the copy of each socket's list; true when the host
    // answers a failure report with stop.
    bool MapBlocks() {
        bool stop = false;
        const uint32_t listMax = m_dev_blocks / 2;
        for (int d = 0; d < kDuts; ++d) {
            const int n = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
            const uint32_t count = std::min(m_bad_listed[d], listMax);
            uint32_t early = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t b = m_bad_list_p[d][i].block;
                if (b < kEarlyBlocks && ++early > kEarlyAllowed) {
                    char text[64];
                    std::snprintf(text, sizeof text, "Too many early bad blocks on Skt%d", n);
                    m_api_p->Post2EvtLog(text);
                    if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1))
                        stop = true;
                }
                m_BBLow_p[d][i] = static_cast<unsigned char>(b & 0xFF);
                m_BBHigh_p[d][i] = static_cast<unsigned char>((b >> 8) & 0xFF);
                const uint32_t v = (uint32_t{m_BBHigh_p[d][i]} << 8) | m_BBLow_p[d][i];
                std::memcpy(m_BBList_p[d] + 4 * i, &v, 4);
            }
            m_BBCount[d] = count;
            if (count > PageEntries() && skipfamily::ReportListTooLong(m_api_p, d)) stop = true;
        }
        return stop;
    }

    void BuildPage(int d) {
        unsigned char* p = m_BBPage_p[d];
        std::memset(p, 0xFF, m_page_bytes);
        std::size_t at = 0;
        auto be = [&](uint32_t v) {
            for (int k = 3; k >= 0; --k) p[at++] = static_cast<unsigned char>(v >> (8 * k));
        };
        auto le = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) p[at++] = static_cast<unsigned char>(v >> (8 * k));
        };
        // A list too long for the page has failed its socket; the entries that fit go in.
        const uint32_t n = std::min(m_BBCount[d], PageEntries());
        be(m_HeadMagic);
        le(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, m_BBList_p[d] + 4 * i, 4);
            le(v);
        }
        be(m_TailMagic);
        const uint32_t crc = calc_crc(p, m_main_bytes);
        at = m_main_bytes + (m_bb_mark_offset == 0 ? 1 : 0);
        le(crc);
    }

    template <class T>
    void Alloc(T*& p, std::size_t bytes) {
        if (p != nullptr) return;
        p = static_cast<T*>(m_api_p->MemAlloc(static_cast<uint32_t>(bytes)));
        if (p == nullptr) Fail(553, __LINE__, kFile, "Out of host memory");
    }
    template <class T>
    void Free(T*& p) {
        if (p != nullptr) m_api_p->MemFree(p);
        p = nullptr;
    }

    unsigned char* m_BBHigh_p[kDuts] = {};
    unsigned char* m_BBLow_p[kDuts] = {};
    unsigned char* m_BBList_p[kDuts] = {};  // 32-bit entries, host byte order
    unsigned char* m_BBPage_p[kDuts] = {};
    uint32_t m_BBCount[kDuts] = {};
    uint32_t m_HeadMagic = 0;
    uint32_t m_TailMagic = 0;
};

BB_SCHEME_FILE("BBMgr_Skip_PalmOne", "Skip PalmOne", 39, BBMgr_Skip_PalmOne::Construct);
