// The EFS layout of a target that counts every bad block of the device against the padding
// between the code region and the file system, wherever it lies, and does not require the
// file system's first block to be good (its walk passes over it).
#include <cstdio>

#include "bbm/BBMgr_QualcommEFS.h"
#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Qualcomm6280EFS>(p); }

    bool BadBlocksReadNotify() override;
};

bool BBMgr_Qualcomm6280EFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        if (m_bad_listed[d] <= m_efs_padding) continue;
        char text[96];
        std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      static_cast<int>(m_bad_listed[d]), static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
        m_api_p->Post2EvtLog(text);
        if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    if (!stop) MapBlocks();
    return stop;
}

BB_SCHEME_FILE("BBMgr_Qualcomm6280EFS", "Qualcomm MSM6280 EFS style", 56, BBMgr_Qualcomm6280EFS::Construct);
