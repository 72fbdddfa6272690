// Plain skipping with the image's last four blocks (the DPS blocks) in the four highest
// good blocks of each socket. Page 0 of each DPS block carries block numbers the target
// reads: they are rewritten per socket into physical numbers, with the socket's bad-block
// count, and each sector's ECC is computed again over the patched bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_DPS";
constexpr unsigned long kDpsBlocks = 4;
constexpr uint32_t kSector = 528;  // 512 data bytes and 16 spare bytes
constexpr uint32_t kSectors = 4;
constexpr uint32_t kEccAt = 518;   // in the sector
constexpr uint32_t kBlockAt = 52;
constexpr uint32_t kCountAt = 68;
constexpr int kSlots = 16;
constexpr int kMarkEntries = 56;

// The table's slots lie 48 bytes apart in the data; from slot 9 on they step over the
// first sector's spare bytes.
uint32_t SlotAt(int j) { return j <= 8 ? 104 + 48 * j : 120 + 48 * j; }

uint32_t Get32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
}  // namespace

class BBMgr_Skip_DPS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_DPS>(p); }

    ~BBMgr_Skip_DPS() override {
        dbgprintf("BBMgr_Skip_DPS: dtor\n");
        for (auto*& p : m_DPSPage_p) Free(p);
        Free(m_SpecialBBMark_p);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // The patch offsets and sector ECCs are those of a 2048 + 64-byte page.
        if (m_page_bytes < kSector * kSectors) {
            Fail(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
            return;
        }
        if (m_SpecialBBMark_p == nullptr) {
            m_SpecialBBMark_p = static_cast<unsigned short*>(m_api_p->MemAlloc(kMarkEntries * 2));
            if (m_SpecialBBMark_p == nullptr) {
                Fail(553, __LINE__, kFile, "Allocation of DPS Failed.");
                return;
            }
            std::memset(m_SpecialBBMark_p, 0, kMarkEntries * 2);
            if (m_dev_word_size != 1) {
                Fail(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
                return;
            }
            m_SpecialBBMark_p[0] = BBMARK_TEST_HIGH_GOOD;
            m_SpecialBBMark_p[53] = BBMARK_TEST_HIGH_GOOD;
            m_SpecialBBMark_p[54] = BBMARK_TEST_END;
        }
        for (auto*& p : m_DPSPage_p) {
            if (p != nullptr) continue;
            p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
            if (p == nullptr) {
                Fail(553, __LINE__, kFile, "Allocation of DPS Failed.");
                return;
            }
        }
    }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override { BlockNumTranslate(logical, phys, 0); }

    // Slot 43: the DPS blocks from the device end, every other block by the skip loop.
    virtual void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) {
        const unsigned long n = NumBlocksProgGet();
        if (logical + kDpsBlocks < n || n < kDpsBlocks) {
            SkipTranslate(logical, phys, start, kFile, __LINE__);
            return;
        }
        for (int d = 0; d < kDuts; ++d) {
            const auto k = static_cast<uint32_t>(n - logical);
            phys[d] = m_dev_blocks >= k ? FromTop(d, m_dev_blocks - k) : 0xFFFFFFFFul;
        }
    }

    unsigned long NumBlocksProgGet() override {
        const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return std::min(m_img_blocks, sure);
    }
    // Verify-only and read jobs leave the patched blocks alone.
    unsigned long NumBlocksReadGet() override {
        const unsigned long n = NumBlocksProgGet();
        return n > kDpsBlocks ? n - kDpsBlocks : 0;
    }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        mode = DATA_MODE_COMMON;
        const unsigned long n = NumBlocksProgGet();
        if (page != 0 || n < kDpsBlocks || block + kDpsBlocks < n || data[0] == nullptr) return;
        const unsigned char* src = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            std::memcpy(m_DPSPage_p[d], src, m_page_bytes);
            Patch(d, m_DPSPage_p[d]);
            data[d] = m_DPSPage_p[d];
        }
    }

    bool HasSpecialBBmark() override { return true; }
    unsigned short* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

private:
    std::vector<uint32_t> SortedList(int d) const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i) v.push_back(m_bad_list_p[d][i].block);
        std::sort(v.begin(), v.end());
        return v;
    }

    uint32_t FromTop(int d, uint32_t v) const {
        return skipfamily::FromDeviceEnd(m_bad_list_p[d], m_bad_listed[d], m_dev_blocks, v);
    }

    // v moved up past the socket's bad blocks at or below it.
    uint32_t FromBottom(int d, uint32_t v) const {
        for (uint32_t b : SortedList(d))
            if (b <= v) ++v;
        return v;
    }

    void Patch(int d, unsigned char* p) const {
        Put32(p + kBlockAt, FromBottom(d, Get32(p + kBlockAt)));
        Put32(p + kCountAt, m_bad_listed[d]);
        uint32_t t[kSlots];
        for (int j = 0; j < kSlots; ++j) t[j] = Get32(p + SlotAt(j));
        int run = 14;  // the leading increasing run of T[0..14]
        for (int j = 1; j < 15; ++j)
            if (t[j] <= t[j - 1]) {
                run = j;
                break;
            }
        for (int j = 0; j < run; ++j) Put32(p + SlotAt(j), FromBottom(d, t[j]));
        Put32(p + SlotAt(15), FromTop(d, t[15]));
        for (uint32_t s = 0; s < kSectors; ++s) {
            unsigned char* sec = p + kSector * s;
            uint16_t words[256];
            for (int i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(sec[2 * i] | (sec[2 * i + 1] << 8));
            const uint32_t ecc = make_ecc_256word(words);
            for (int k = 0; k < 3; ++k) sec[kEccAt + k] = static_cast<unsigned char>(ecc >> (8 * k));
        }
    }

    template <class T>
    void Free(T*& p) {
        if (p != nullptr) m_api_p->MemFree(p);
        p = nullptr;
    }

    unsigned char* m_DPSPage_p[kDuts] = {};
    unsigned short* m_SpecialBBMark_p = nullptr;
};

BB_SCHEME_FILE("BBMgr_Skip_DPS", "Skip with DPS", 84, BBMgr_Skip_DPS::Construct);
