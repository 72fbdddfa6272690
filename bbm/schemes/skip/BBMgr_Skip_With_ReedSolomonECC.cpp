// Plain skipping with one block more than Skip's room: the target's image carries one
// block past the blocks every device is sure to hold. A socket whose bad blocks leave no
// room for that block fails by itself instead of stopping the gang.
#include <algorithm>
#include <cstdio>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"

namespace {
const char kFile[] = "BBMgr_Skip_With_ReedSolomonECC";
}

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_With_ReedSolomonECC>(p); }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override { BlockNumTranslate(logical, phys, 0); }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) override {
        // The extra block on a socket failed for it is left out there (mapped to nothing);
        // the other sockets were found to hold it.
        if (m_noRoom != 0 && logical + 1 == NumBlocksProgGet()) {
            for (int d = 0; d < kDuts; ++d)
                phys[d] = (m_noRoom & (1u << d)) != 0 ? 0xFFFFFFFFul : SkipLoop(d, logical, start);
            return;
        }
        SkipTranslate(logical, phys, start, kFile, __LINE__);
    }

    // One block more than Skip's room, but never a block past the image.
    unsigned long NumBlocksProgGet() override {
        const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return std::min<unsigned long>(m_img_blocks, uint64_t{sure} + 1);
    }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }

    bool BadBlocksReadNotify() override {
        bool stop = BadBlockMgr::BadBlocksReadNotify();
        m_noRoom = 0;
        const unsigned long n = NumBlocksProgGet();
        if (n == 0) return stop;
        for (int d = 0; d < kDuts; ++d) {
            if (SkipLoop(d, n - 1, 0) < m_dev_blocks) continue;
            m_noRoom |= 1u << d;
            char text[80];
            std::snprintf(text, sizeof text, "No good block left for the extra block on Skt%d",
                          static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
            m_api_p->Post2EvtLog(text);
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
        }
        return stop;
    }

private:
    uint32_t m_noRoom = 0;  // DUTs that cannot hold the extra block
};

BB_SCHEME_FILE("BBMgr_Skip_With_ReedSolomonECC", "Skip With ReedSolomonECC", 242,
               BBMgr_Skip_With_ReedSolomonECC::Construct);
