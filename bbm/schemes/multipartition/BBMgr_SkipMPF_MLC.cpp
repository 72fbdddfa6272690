// The 16-partition scheme for MLC devices: a page whose data is all 0xFF is left out of
// programming (an MLC page must not be programmed twice, and blank needs no programming);
// verify and read still see it.
#include <cstring>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"
#include "os/ose.h"

namespace {
const QMP_COPY_DESC kMlc = {"BBMgr_SkipMPF_MLC", "BBMgr_SkipMPF_MLC: dtor\n", kQmpMsgDut, "QMP", true, true,
                            QMP_COPY_DESC::MARKS_64, QMP_COPY_DESC::SPECIAL_ALWAYS};
}

class BBMgr_SkipMPF_MLC : public BBMgr_QmpCopy {
public:
    explicit BBMgr_SkipMPF_MLC(BBMGR_CTOR_PARAMS);
    ~BBMgr_SkipMPF_MLC() override { delete[] m_blank_p; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_SkipMPF_MLC>(p); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;

private:
    // The whole page in bytes: on a 16-bit device the target's count of words would cover
    // only half of it, and a page is blank only when all of it is.
    uint32_t BlankBytes() const { return m_page_bytes; }
    unsigned char* m_blank_p = nullptr;
};

BBMgr_SkipMPF_MLC::BBMgr_SkipMPF_MLC(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kMlc, BBMGR_CTOR_ARGS) {
    m_blank_p = new (std::nothrow) unsigned char[BlankBytes()];
    if (m_blank_p == nullptr) {
        Fail(553, __LINE__, kMlc.file, "Not Enough Available memory.");
        return;
    }
    std::memset(m_blank_p, 0xFF, BlankBytes());
}

void BBMgr_SkipMPF_MLC::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                    ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    mode = DATA_MODE_COMMON;
    const CUR_OP_INFO* op = m_api_p->CurOpGet();
    if (op == nullptr || op->op != CUR_OP_PROGRAM || data[0] == nullptr) return;
    if (std::memcmp(data[0], m_blank_p, BlankBytes()) != 0) return;
    for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
}

BB_SCHEME_FILE("BBMgr_SkipMPF_MLC", "Multiple Parition Skip for MLC", 153, BBMgr_SkipMPF_MLC::Construct);
