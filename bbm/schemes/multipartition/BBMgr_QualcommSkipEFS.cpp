// The EFS layout of a target that also takes the image blocks between the code region and
// the file-system image: they follow the code region, skipping bad blocks, as far as the
// file system's first block; one that would reach it is dropped from programming. The file
// system's first block need not be good.
#include <cstdio>
#include <new>

#include "bbm/BBMgr_QualcommEFS.h"
#include "bbm/SchemeRegistration.h"

class BBMgr_QualcommSkipEFS : public BBMgr_QualcommEFS {
public:
    explicit BBMgr_QualcommSkipEFS(BBMGR_CTOR_PARAMS) : BBMgr_QualcommEFS(BBMGR_CTOR_ARGS) {
        m_dtor_text_p = "BBMgr_QualcommSkipEFS: dtor\n";
    }
    ~BBMgr_QualcommSkipEFS() override { delete[] m_dropped_p; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_QualcommSkipEFS>(p); }

    bool BadBlocksReadNotify() override;

protected:
    void MapGap(int d, uint32_t& i, uint64_t& phys) override;

private:
    // Per gap block: whether some socket could not lay it below the file system.
    bool* m_dropped_p = nullptr;
    uint32_t m_dropped_len = 0;
};

bool BBMgr_QualcommSkipEFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) {
        uint32_t below = 0;
        for (uint32_t k = 0; k < m_bad_listed[d]; ++k)
            if (m_bad_list_p[d][k].block <= m_efs_dev_start) ++below;
        if (below <= m_efs_padding) continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "There are too many bad blocks before the FS start on the device need:%d blocks of padding on "
                      "DUT%d \n",
                      static_cast<int>(below), static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
        m_api_p->Post2EvtLog(text);
        if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
    }
    if (stop) return true;
    const uint32_t gap = m_efs_img_start > m_efs_code_size ? m_efs_img_start - m_efs_code_size : 0;
    if (gap > m_dropped_len) {
        delete[] m_dropped_p;
        m_dropped_len = 0;
        m_dropped_p = new (std::nothrow) bool[gap];
        if (m_dropped_p == nullptr) {
            Fail(553, __LINE__, "BBMgr_QualcommSkipEFS", "Not Enough Available memory.");
            return true;
        }
        m_dropped_len = gap;
    }
    for (uint32_t k = 0; k < gap; ++k) m_dropped_p[k] = false;
    MapBlocks();
    // The host's programming list is one for all sockets: a gap block goes in it when every
    // socket could lay it, and is left out of it on all of them otherwise.
    for (uint32_t k = 0; k < gap; ++k) m_api_p->BlockFlagSet(1, m_efs_code_size + k, m_dropped_p[k] ? 0 : 1);
    return false;
}

void BBMgr_QualcommSkipEFS::MapGap(int d, uint32_t& i, uint64_t& phys) {
    uint32_t* map = m_block_map_p[d];
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = m_bad_listed[d];
    for (uint32_t l = m_efs_code_size; l < m_efs_img_start; ++l, ++phys) {
        while (i < n && list[i].block == phys) {
            const bool below = phys < m_efs_dev_start;
            ++phys;
            if (below) ++i;
        }
        if (phys >= m_efs_dev_start) {
            map[l] = 0xFFFFFFFFu;  // no block below the file system
            if (m_dropped_p != nullptr) m_dropped_p[l - m_efs_code_size] = true;
        } else {
            map[l] = static_cast<uint32_t>(phys);
        }
    }
}

BB_SCHEME_FILE("BBMgr_QualcommSkipEFS", "Qualcomm MSM EFS Skip", 43, BBMgr_QualcommSkipEFS::Construct);
