// "XSR with ADI solution": the image block for block, an 8-block boot area whose bad
// blocks are skipped, XSR-area bad blocks replaced from the RBA, six control blocks at the
// RBA start and the device end, and the ADI sector code in large pages' spare.
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/xsr/BootArea.h"
#include "bbm/schemes/xsr/Xsr6Base.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_ADI_XSR";
using xsr::kBootBlocks;
}  // namespace

class BBMgr_ADI_XSR : public BBMgr_Xsr6Base {
public:
    explicit BBMgr_ADI_XSR(BBMGR_CTOR_PARAMS)
        : BBMgr_Xsr6Base(BBMGR_CTOR_ARGS, Shape{4, 2, kBootBlocks, true},
                         XsrStyle{0x00010000u, gbbm::LargeEcc::Adi, -1, 1, true}) {
        m_dtor_text = "BBMgr_ADI_XSR: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_ADI_XSR>(p); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;

protected:
    void TranslateUserBlock(unsigned long log, unsigned long* phys) override;

private:
    uint32_t m_dwBootLoaderBlks = 0;
};

void BBMgr_ADI_XSR::Initialize() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    ReadPartitions(xsr::PartitionCount::Read, false);
    m_UnlockedAreaStartBlk = Required("Unlocked area: Start block", __LINE__, kFile);
    const uint32_t first = Required(m_spec_func_RBA_size, __LINE__, kFile);
    SetBadMaxFromRba(first);
    BadBlockMgr::Initialize();
    AllocXsrPages();
    m_usRBAStartNo = Required(m_spec_func_RBA_start, __LINE__, kFile);
    m_usRBABlkAmount = Required(m_spec_func_RBA_size, __LINE__, kFile);
    m_dwBootLoaderBlks = Required("BootCode SizeBlock", __LINE__, kFile);
    char line[120];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                  static_cast<int>(m_usRBAStartNo), static_cast<int>(m_usRBABlkAmount),
                  static_cast<int>(m_dwBootLoaderBlks));
    m_api_p->Post2EvtLog(line);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    m_api_p->Post2EvtLog(line);
    const uint32_t R = m_usRBAStartNo, N = m_usRBABlkAmount, L = m_UnlockedAreaStartBlk;
    const uint64_t end = static_cast<uint64_t>(R) + N;
    Refuse(N != first, "RBA block number does not match", __LINE__);
    Refuse(m_img_blocks > m_dev_blocks, "Image blks exceed device blks", __LINE__);
    Refuse(end > m_dev_blocks, "RBA area exceeds device size.", __LINE__);
    Refuse(L < kBootBlocks, "Start of second partition is below UBA start", __LINE__);
    Refuse(L >= R, "Start of second partition overlaps with RBA area", __LINE__);
    Refuse(m_dwBootLoaderBlks >= kBootBlocks, "bootloader block size overlaps with XSR area", __LINE__);
    // The control pages are served at U = image blocks - N and translated at R: one
    // logical number for both needs the RBA where the image's user blocks end.
    Refuse(end != m_img_blocks, "RBA area is not at the end of the device", __LINE__);
    m_UserBlkAmount = m_img_blocks - N;
    for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    for (uint32_t b = R; b < R + 6; ++b) m_api_p->BlockFlagSet(1, b, 1);
    for (uint32_t b = R + 6; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagsCommit();
}

bool BBMgr_ADI_XSR::BadBlocksReadNotify() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool stop = xsr::BootAreaCheck(*this, m_api_p, m_blk_bad_max, m_dwBootLoaderBlks, true,
                                         "There are too many bad blocks in BootLoader Area on the device need:%d "
                                         "blocks of padding on DUT%d \n",
                                         2);
    if (stop) return true;
    return PCBBufferGenerate();
}

void BBMgr_ADI_XSR::TranslateUserBlock(unsigned long log, unsigned long* phys) {
    if (log >= kBootBlocks) {
        TranslateUser(log, phys, 0);
        return;
    }
    // The boot area skips its bad blocks; the target's boot ROM always starts at block 0.
    for (int d = 0; d < kDuts; ++d) {
        unsigned long p = log, lower = 0;
        for (;;) {
            unsigned long passed = 0;
            for (uint32_t i = 0; i < m_usBadBlkFound[d]; ++i) {
                const uint32_t b = m_bad_list_p[d][i].block;
                if (b != 0 && b >= lower && b <= p) ++passed;
            }
            if (passed == 0) break;
            lower = p + 1;
            p += passed;
        }
        phys[d] = p;
    }
}

BB_SCHEME_FILE("BBMgr_ADI_XSR", "XSR with ADI solution", 172, BBMgr_ADI_XSR::Construct);
