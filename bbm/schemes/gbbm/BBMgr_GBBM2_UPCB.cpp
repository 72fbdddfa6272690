// "Samsung GBBM2_UPCB": the GBBM2 layout whose control pages lie over the image's own
// pages, with the unlocked control block in both UPCB blocks (each naming the other), the
// LPCB's image page taken from the setting "LPCB location in image file", and the control
// blocks read back by verify and read jobs.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"

namespace {
const char kFile[] = "BBMgr_GBBM2_UPCB";
}

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    explicit BBMgr_GBBM2_UPCB(BBMGR_CTOR_PARAMS) : BBMgr_GBBM2(BBMGR_CTOR_ARGS) {
        m_dtor_text = "BBMgr_GBBM2_UPCB: dtor\n";
        m_small16 = Small16::SpareValues;
        m_unserved = 0;  // 2048-word pages are served too
    }
    ~BBMgr_GBBM2_UPCB() override {
        delete[] m_extra_p;
        m_extra_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GBBM2_UPCB>(p); }

    unsigned long NumBlocksReadGet() override { return m_UserBlkAmount + 3; }
    void PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data, ImagePageInfo& image) override;
    // The image page of any logical block, also one outside the host's current buffer.
    virtual void PageDataGetExtra(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                  ImagePageInfo& image);

protected:
    void ReadMoreSettings() override;
    void LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                   ImagePageInfo& image) override;

private:
    uint32_t m_LPCB_Location = 0;
    unsigned char* m_extra_p = nullptr;  // where the host copies an image page we ask it for
};

void BBMgr_GBBM2_UPCB::ReadMoreSettings() {
    m_LPCB_Location = Required("LPCB location in image file", __LINE__, kFile);
    char line[96];
    switch (m_LPCB_Location) {
        case 0: std::snprintf(line, sizeof line, "m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: std::snprintf(line, sizeof line, "m_LPCB_Location=1, Last block of device image"); break;
        case 2:
            std::snprintf(line, sizeof line, "m_LPCB_Location=2, Last block of device image (DLL handle)");
            m_LPCB_Location = 0;
            break;
        default:
            std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %d is larger than 2",
                          static_cast<int>(m_LPCB_Location));
            m_LPCB_Location = 0;
            break;
    }
    m_api_p->Post2EvtLog(line);
    if (m_extra_p == nullptr) m_extra_p = new unsigned char[m_page_bytes];
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                        unsigned char** data, ImagePageInfo& image) {
    mode = DATA_MODE_COMMON;
    const uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_bytes;
    if (offset >= static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * m_page_bytes || page > m_pages_per_blk) {
        Fail(40, __LINE__, kFile, "");
        return;
    }
    unsigned char* p = image.DataAt(offset, m_page_bytes);
    if (p == nullptr) {
        // The host copies the page into our own buffer: the address the buffer's start and
        // offset give lies outside anything we may write to.
        p = m_extra_p;
        if (offset > 0xFFFFFFFFull || m_api_p->ImageBufGet(static_cast<uint32_t>(offset), &p, m_page_bytes) < m_page_bytes) {
            Fail(40, __LINE__, kFile, "");
            return;
        }
    }
    AllSockets(data, p);
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                                       ImagePageInfo& image) {
    if (m_LPCB_Location == 1 && block == m_UserBlkAmount + 2) {
        DATA_MODE_E mode = DATA_MODE_COMMON;
        unsigned char* all[kDuts] = {};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, all, image);
        data = all[0];
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, data, image);
}

void BBMgr_GBBM2_UPCB::LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                 ImagePageInfo& image) {
    if (page >= 2) {
        mode = DATA_MODE_COMMON;
        AllSockets(data, m_blank_p);
        return;
    }
    unsigned char* a = m_asm_p[d];
    const bool unlocked = k < 2;
    if (page == 1) {
        const unsigned char* map = m_page_p[d][unlocked ? kUnlockedMap : kLockedMap];
        const unsigned char* e = EmptySector(d, map);
        const unsigned char* q = Spare(map);
        Pack(a, {map, map, e, e}, {q, q, q, q});
        data[d] = a;
        return;
    }
    DATA_MODE_E common = DATA_MODE_COMMON;
    unsigned char* img[kDuts] = {};
    if (!unlocked && m_LPCB_Location == 1)
        PageDataGetExtra(m_dev_blocks - 1, 0, common, img, image);
    else
        BadBlockMgr::PageDataGet(m_UserBlkAmount + k, page, common, img, image);
    std::memmove(a, img[0], m_page_bytes);
    const unsigned char* h = m_page_p[d][unlocked ? kUnlockedHeader : kLockedHeader];
    Pack(a, {h, h, nullptr, nullptr}, {Spare(h), Spare(h), nullptr, nullptr});
    if (k == 1) {
        // UPCB#2's copy names UPCB#1, as UPCB#1's names UPCB#2.
        const bool swapped = m_dev_word_size == 2 && !m_api_p->OptionQuery(8);
        const unsigned char lo = static_cast<unsigned char>(m_bottom[d][0] & 0xFFu);
        const unsigned char hi = static_cast<unsigned char>((m_bottom[d][0] >> 8) & 0xFFu);
        for (uint32_t at : {10u, 522u}) {
            a[at] = swapped ? hi : lo;
            a[at + 1] = swapped ? lo : hi;
        }
    }
    data[d] = a;
}

BB_SCHEME_FILE("BBMgr_GBBM2_UPCB", "Samsung GBBM2_UPCB", 28, BBMgr_GBBM2_UPCB::Construct);
