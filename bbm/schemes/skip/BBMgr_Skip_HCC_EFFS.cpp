// Plain skipping with the last page of the first block replaced by the socket's bad-block
// page for the target's flash file system: two signatures, the list, a CRC of the list
// area and a parity word of the whole main area in the spare area.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "ecc/Crc32.h"
#include "ecc/ParityWord.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_HCC_EFFS";
constexpr uint32_t kMain = 2048;
constexpr uint32_t kPageMin = 2060;  // the spare signature ends here
constexpr uint32_t kListAt = 10;
const unsigned char kHeadSig[4] = {0x42, 0x23, 0x1A, 0xBB};
const unsigned char kSpareSig[4] = {0x53, 0x74, 0x98, 0x78};
}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS), m_PageBytes(m_page_bytes) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_HCC_EFFS>(p); }

    ~BBMgr_Skip_HCC_EFFS() override {
        dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
        for (auto*& p : m_BBInfoPage_p) {
            if (p != nullptr) m_api_p->MemFree(p);
            p = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_main_bytes != kMain || m_PageBytes < kPageMin) {
            Fail(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
            return;
        }
        for (auto*& p : m_BBInfoPage_p) {
            if (p != nullptr) continue;
            p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_PageBytes));
            if (p == nullptr) Fail(553, __LINE__, kFile, "Out of host memory");
        }
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) override {
        SkipTranslate(logical, phys, start, kFile, __LINE__);
    }

    bool BadBlocksReadNotify() override {
        bool stop = BadBlockMgr::BadBlocksReadNotify();
        for (int d = 0; d < kDuts; ++d)
            if (!BuildPage(d) && skipfamily::ReportListTooLong(m_api_p, d)) stop = true;
        return stop;
    }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block == 0 && page + 1 == m_pages_per_blk) {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < kDuts; ++d) data[d] = m_BBInfoPage_p[d];
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
    }

private:
    // False when the list does not fit in the main area; the entries that fit are written.
    bool BuildPage(int d) {
        unsigned char* p = m_BBInfoPage_p[d];
        if (p == nullptr) return true;
        std::memset(p, 0xFF, m_PageBytes);
        std::memcpy(p, kHeadSig, 4);
        std::memcpy(p + kMain + 8, kSpareSig, 4);
        const uint32_t n = m_bad_listed[d];
        const uint32_t fits = (kMain - kListAt) / 2;
        const uint32_t written = n < fits ? n : fits;
        p[8] = static_cast<unsigned char>(n & 0xFF);
        p[9] = static_cast<unsigned char>((n >> 8) & 0xFF);
        for (uint32_t i = 0; i < written; ++i) {
            const uint32_t b = m_bad_list_p[d][i].block;
            p[kListAt + 2 * i] = static_cast<unsigned char>(b & 0xFF);
            p[kListAt + 2 * i + 1] = static_cast<unsigned char>((b >> 8) & 0xFF);
        }
        const uint32_t crc = EffsCrc32(p + 8, kMain - 8);
        for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<unsigned char>(crc >> (8 * k));
        CalculateECC_SpareArea(p + kMain + 4, p, kMain);
        return n <= fits;
    }

    uint32_t m_PageBytes;
    unsigned char* m_BBInfoPage_p[kDuts] = {};
};

BB_SCHEME_FILE("BBMgr_Skip_HCC_EFFS", "Skip HCC EFFS", 166, BBMgr_Skip_HCC_EFFS::Construct);
