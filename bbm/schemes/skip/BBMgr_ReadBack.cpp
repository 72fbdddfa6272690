// Reads a range of device blocks one to one into the image, in place or moved to the
// image's start, leaving out blocks that are bad on any socket unless bad blocks are read
// too; for master loading and read jobs. It checks, skips and writes nothing of its own.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_ReadBack";
const char kReadBad[] = "BBM RB: Read Bad Blocks";
const char kMove[] = "BBM RB: Move Read Blocks";
const char kFrom[] = "BBM RB: Read Chip Blocks From";
const char kTotal[] = "BBM RB: Total Read Blocks";
const char kStyle[] = "BBM RB: BB Mark Style";
const char kLocation[] = "BBM RB: BB Mark Location";
}  // namespace

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_ReadBack>(p); }

    ~BBMgr_ReadBack() override {
        dbgprintf("BBMgr_ReadBack: dtor\n");
        if (m_SpecialBBMark_p != nullptr) m_api_p->MemFree(m_SpecialBBMark_p);
        m_SpecialBBMark_p = nullptr;
    }

    void Initialize() override {
        for (const char* line :
             {"BBMgr_ReadBack::Initialize()\n", "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
              "This BBM can only be used for 'Load Master' or 'Read Job'\n",
              "If you machine get dead while read or verify, Please ask Corvantis Algo Engineer\n",
              "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
              "\nAnd, it's prefered to close the 'partial download' feature\n",
              "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n"})
            m_api_p->Post2EvtLog(line);
        BadBlockMgr::Initialize();
        m_bReadBadBlocks = 0;
        m_bMoveReadBlocks = 0;
        m_ReadFrom = 0;
        m_ReadCount = std::min(m_img_blocks, m_dev_blocks);
        m_bDefaultMarkStyle = 1;
        unsigned long v = 0;
        if (m_api_p->SFValueGet(kReadBad, &v)) m_bReadBadBlocks = v != 0;
        if (m_api_p->SFValueGet(kMove, &v)) m_bMoveReadBlocks = v != 0;
        if (m_api_p->SFValueGet(kFrom, &v)) {
            const uint32_t limit = m_bMoveReadBlocks != 0 ? m_dev_blocks : m_ReadCount;
            m_ReadFrom = v < limit ? static_cast<uint32_t>(v) : 0;
        }
        // Without a count, as with 0, the rest from the first block is read, so that a moved
        // range never runs past the device end.
        if (!m_api_p->SFValueGet(kTotal, &v)) v = 0;
        if (m_bMoveReadBlocks != 0) {
            const bool fits = v != 0 && v <= m_img_blocks && uint64_t{v} + m_ReadFrom <= m_dev_blocks;
            m_ReadCount = fits ? static_cast<uint32_t>(v) : m_dev_blocks - m_ReadFrom;
            m_ReadCount = std::min(m_ReadCount, m_img_blocks);
        } else {
            const bool fits = v != 0 && uint64_t{v} + m_ReadFrom <= m_ReadCount;
            m_ReadCount = fits ? static_cast<uint32_t>(v) : m_ReadCount - m_ReadFrom;
        }
        if (m_api_p->SFValueGet(kStyle, &v) && v != 0) {
            const unsigned long style = v;
            unsigned long location = 0;
            if (!m_api_p->SFValueGet(kLocation, &location)) {
                Fail(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
                return;
            }
            if (location >= m_spare_words) {
                Fail(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
                return;
            }
            m_bDefaultMarkStyle = 0;
            if (m_SpecialBBMark_p == nullptr)
                m_SpecialBBMark_p = static_cast<unsigned short*>(m_api_p->MemAlloc(2 * m_spare_words + 20));
            if (m_SpecialBBMark_p == nullptr) {
                Fail(553, __LINE__, kFile, "Out of host memory");
                return;
            }
            for (uint32_t i = 0; i <= m_spare_words; ++i)
                m_SpecialBBMark_p[i] = i < location ? 0 : i == location ? static_cast<unsigned short>(style) : 15;
            Log("BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(location),
                static_cast<unsigned>(style));
        }
        const int first = static_cast<int>(m_ReadFrom);
        const int last = static_cast<int>(m_ReadFrom + m_ReadCount) - 1;
        m_api_p->Post2EvtLog("\nAccording the default settings and/or the special feature settings, \n");
        m_api_p->Post2EvtLog("This BBM will work as below information: \n");
        if (m_bReadBadBlocks != 0) {
            m_api_p->Post2EvtLog("As enabled to read the bad block, Please pay attention to the below settings:\n");
            m_api_p->Post2EvtLog("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
            m_api_p->Post2EvtLog("___2nd, Verify may have errors because of the error-bits;\n\n");
        }
        Log("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is meaningless\n",
            first, last);
        if (m_bMoveReadBlocks != 0)
            Log("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first,
                last, static_cast<int>(m_ReadCount) - 1);
        else
            Log("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
                last);
        m_api_p->Post2EvtLog(
            "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
    }

    unsigned long NumBlocksProgGet() override {
        return m_bMoveReadBlocks != 0 ? m_ReadCount : std::min(m_img_blocks, m_dev_blocks);
    }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        const unsigned long c = Chip(logical);
        for (int d = 0; d < kDuts; ++d) {
            phys[d] = c;
            if (m_bReadBadBlocks == 0 && Listed(d, c)) {
                phys[d] = 0;
                dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", d, static_cast<int>(c));
            }
        }
    }

    void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data, ImagePageInfo& image) override {
        const uint64_t offset = (uint64_t{block} * m_pages_per_blk + page) * m_page_bytes;
        data = image.DataAt(offset, m_page_bytes);
        if (data == nullptr) {
            Fail(40, __LINE__, kFile, "");
            return;
        }
        const bool inRange = m_bMoveReadBlocks != 0 ? block < m_ReadCount
                                                    : block >= m_ReadFrom && block < uint64_t{m_ReadFrom} + m_ReadCount;
        if (!inRange) {
            if (page == 0)
                dbgprintf(m_bMoveReadBlocks != 0 ? "PageDataGetRead Block #%d over range B\n"
                                                 : "PageDataGetRead Block #%d over range A\n",
                          static_cast<int>(block));
            data = nullptr;
            return;
        }
        if (m_bReadBadBlocks != 0) return;
        const unsigned long c = Chip(block);
        for (int d = 0; d < kDuts; ++d)
            if (Listed(d, c)) {
                if (page == 0)
                    dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", d, static_cast<int>(c));
                data = nullptr;
                return;
            }
    }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        mode = DATA_MODE_COMMON;
        unsigned char* p = nullptr;
        PageDataGetRead(block, page, p, image);
        for (int d = 0; d < kDuts; ++d) data[d] = p;
    }

    bool BadBlocksReadNotify() override { return false; }
    bool HasSpecialBBmark() override { return m_bDefaultMarkStyle == 0; }
    unsigned short* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

private:
    unsigned long Chip(unsigned long logical) const { return m_bMoveReadBlocks != 0 ? logical + m_ReadFrom : logical; }

    bool Listed(int d, unsigned long block) const {
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list_p[d][i].block == block) return true;
        return false;
    }

    template <class... A>
    void Log(const char* fmt, A... args) {
        char text[200];
        std::snprintf(text, sizeof text, fmt, args...);
        m_api_p->Post2EvtLog(text);
    }

    uint8_t m_bReadBadBlocks = 0;
    uint8_t m_bMoveReadBlocks = 0;
    uint32_t m_ReadFrom = 0;
    uint32_t m_ReadCount = 0;
    uint8_t m_bDefaultMarkStyle = 1;
    unsigned short* m_SpecialBBMark_p = nullptr;
};

BB_SCHEME_FILE("BBMgr_ReadBack", "BBM_ReadBack", 140, BBMgr_ReadBack::Construct);
