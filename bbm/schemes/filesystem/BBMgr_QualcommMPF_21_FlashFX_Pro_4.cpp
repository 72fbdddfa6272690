// The Qualcomm v2.1 partitions (id 115) below the last partition, FlashFX Pro 4.1 (id 210)
// from the last partition's start to the device end. The image's data offset applies to the
// FX area's data blocks too, but not to its two block-map blocks.
#include <algorithm>
#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/filesystem/Fx41Composite.h"
#include "os/ose.h"

namespace {
const BBMgrFx41Composite::Variant kQmpFx{"BBMgr_QualcommMPF_21_FX4", "BBMgr_QualcommMPF_21_FlashFX_Pro_4", 115,
                                         "QualcommMPF V2.1 not contructed", false};
// Blocks the scheme shows on the debug console after each scan, as the target's tool does.
constexpr unsigned long kTracedBlocks[] = {1792, 2048};
}  // namespace

// The first inner scheme (m_first_bbm_p) is the Qualcomm v2.1 scheme.
class BBMgr_QualcommMPF_21_FX4 : public BBMgrFx41Composite {
public:
    explicit BBMgr_QualcommMPF_21_FX4(BBMGR_CTOR_PARAMS) : BBMgrFx41Composite(BBMGR_CTOR_ARGS, kQmpFx) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_QualcommMPF_21_FX4>(p); }

    bool BadBlocksReadNotify() override {
        const bool stop = BBMgrFx41Composite::BadBlocksReadNotify();
        // Only blocks this device has: a smaller one has nothing to show there.
        for (unsigned long b : kTracedBlocks) {
            if (b >= m_dev_blocks) continue;
            unsigned long phys[kDuts];
            BlockNumTranslate(b, phys);
            dbgprintf("blk %d, translated_block_nums[3] %d\n", static_cast<int>(b), static_cast<int>(phys[3]));
        }
        return stop;
    }
    int QueryExpOnChipECCState(int) override { return 0; }

protected:
    void ReadSplit() override {
        const char* file = m_variant.file;
        unsigned long parts = 0, start = 0, offset = 0;
        SFValueGetPrivate("QMP Max Partitions", &parts, __LINE__, file);
        char label[48];
        const int last = static_cast<int>(parts) - 1;
        std::snprintf(label, sizeof label, "QMP Partition %d Start", last);
        SFValueGetPrivate(label, &start, __LINE__, file);
        SFValueGetPrivate("QMP Data Offset", &offset, __LINE__, file);
        const unsigned long blockWords = static_cast<unsigned long>(m_pages_per_blk) * (m_main_words + m_spare_words);
        m_FXpartitionStart = static_cast<uint32_t>(start);
        m_QMPDataOffset = static_cast<uint32_t>(offset);
        m_FXstartBlock = static_cast<uint32_t>(offset / blockWords);
        char line[64];
        std::snprintf(line, sizeof line, "m_FXstartBlock= #%d \n", static_cast<int>(m_FXstartBlock));
        m_api_p->Post2EvtLog(line);
        dbgprintf("m_dev_blocks= %d\n", static_cast<int>(m_dev_blocks));
        // The FX area must lie in the image (an unused partition's start -1 included), and
        // in the blocks the FX scheme was built for.
        const unsigned long limit =
            m_fx41_bbm_p != nullptr ? m_built_span : std::min<unsigned long>(m_img_blocks, m_dev_blocks);
        if (start > limit) {
            std::snprintf(line, sizeof line, "QMP Partition %d Start is over range!", last);
            Fail(553, __LINE__, file, line);
        }
        m_shift = m_FXpartitionStart;
        m_first_end = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t(m_FXpartitionStart) + m_FXstartBlock, m_dev_blocks));
        m_fx_end = m_dev_blocks;
        m_data_skip = m_FXstartBlock;
        m_fx_span = m_FXpartitionStart;
    }

    // An offset past the FX area's data blocks would send its block-map blocks to the
    // partitions below while their pages come from the FX scheme.
    void CheckFxBlocks(unsigned long n) override {
        if (m_FXstartBlock > n - 2) Fail(553, __LINE__, m_variant.file, "QMP Data Offset is over range!");
    }

    uint32_t m_FXpartitionStart = 0;  // S: the last partition's start, the FX area's first block
    uint32_t m_QMPDataOffset = 0;     // "QMP Data Offset" as set
    uint32_t m_FXstartBlock = 0;      // F: that offset in blocks
};

BB_SCHEME_FILE("BBMgr_QualcommMPF_21_FlashFX_Pro_4", "Qualcomm V2.1 FlashFX Pro 4", 279,
               BBMgr_QualcommMPF_21_FX4::Construct);
