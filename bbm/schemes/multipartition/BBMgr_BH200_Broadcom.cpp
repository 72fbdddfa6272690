// The 16-partition skip for a target whose processor sees the NAND device through an
// address window: a device byte address becomes the processor's by an exclusive-or with
// 0x1FC00000 and the subtraction of a window offset. Partitions are given in the
// processor's block numbers; bad blocks are converted to them, skipped there, and each
// mapped block is converted back to a device block.
#include <algorithm>
#include <cstdio>

#include "bbm/BBMgr_QualcommMPF.h"
#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_BH200_Broadcom";
constexpr uint32_t kWindowXor = 0x1FC00000u;
}  // namespace

class BBMgr_BH200_Broadcom : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_BH200_Broadcom(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS) {
        m_part_msg_p = "Not enough blocks in partition %d on DUT%d \n";
        m_file_p = kFile;
        m_dtor_text_p = "BBMgr_BH200_Broadcom: dtor\n";
    }
    ~BBMgr_BH200_Broadcom() override {
        for (uint32_t*& r : m_remap_p) {
            if (r != nullptr) m_api_p->MemFree(r);
            r = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_BH200_Broadcom>(p); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    unsigned short* GetSpecialBBmark() override { return nullptr; }

private:
    uint32_t BlockBytes() const { return m_main_words * m_dev_word_size * m_pages_per_blk; }
    uint32_t WindowOffset() const {
        const uint32_t D = BlockBytes() * m_dev_blocks;
        return D <= 0x08000000u ? 0x18000000u : D <= 0x10000000u ? 0x10000000u : 0u;
    }
    uint32_t ToProcessor(uint32_t b) const { return (((b * BlockBytes()) ^ kWindowXor) - m_dwStartOffset) / BlockBytes(); }
    uint32_t ToDevice(uint32_t q) const { return ((q * BlockBytes() + m_dwStartOffset) ^ kWindowXor) / BlockBytes(); }
    void MapRemapped(int d);

    uint32_t* m_remap_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_dwStartOffset = 0;
};

void BBMgr_BH200_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(kFile);
    CheckPartitionModel(kFile);
    if (BlockBytes() == 0) {
        Fail(553, __LINE__, kFile, "Invalid device geometry.");
        return;
    }
    m_dwStartOffset = WindowOffset();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
              static_cast<unsigned>(m_dwStartOffset));
    FlagGaps();
    AllocMaps(kFile);
    for (uint32_t*& r : m_remap_p) {
        if (r != nullptr) continue;
        r = static_cast<uint32_t*>(m_api_p->MemAlloc(4u * (m_blk_bad_max + 1)));
        if (r == nullptr) {
            Fail(553, __LINE__, kFile, "Not enough memory for the remap list");
            return;
        }
    }
}

bool BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_dwStartOffset = WindowOffset();
    for (int d = 0; d < kDuts; ++d) {
        const uint32_t n = m_bad_list_p[d] != nullptr ? std::min(m_bad_listed[d], m_blk_bad_max) : 0;
        for (uint32_t k = 0; k < n; ++k) m_remap_p[d][k] = ToProcessor(m_bad_list_p[d][k].block);
        std::sort(m_remap_p[d], m_remap_p[d] + n);
        MapRemapped(d);
    }
    return false;
}

void BBMgr_BH200_Broadcom::MapRemapped(int d) {
    uint32_t* map = m_block_map_p[d];
    if (map == nullptr) {
        Fail(32, __LINE__, kFile, "not intialized");
        return;
    }
    const uint32_t* R = m_remap_p[d];
    const uint32_t n = m_bad_list_p[d] != nullptr ? std::min(m_bad_listed[d], m_blk_bad_max) : 0;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    for (int p = 0; p < kParts; ++p) {
        const uint32_t S = m_part_start[p];
        const uint32_t E = m_part_end[p];
        m_part_bad[d][p] = 0;
        if (S == kUnused) continue;
        for (uint32_t k = 0; k < n; ++k)
            if (R[k] >= S && R[k] <= E) ++m_part_bad[d][p];
        if (m_part_bad[d][p] > m_part_size[p] - m_part_length[p]) {
            char text[80];
            std::snprintf(text, sizeof text, m_part_msg_p, p, skt);
            m_api_p->Post2EvtLog(text);
            m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
        }
        if (E >= m_dev_blocks) {
            ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
            return;
        }
        if (static_cast<int32_t>(S) < 0) {
            ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock>=0");
            return;
        }
        // The walk over the processor's numbering, for every partition: the window's
        // conversion holds for any block number, so partitions high in the processor's space
        // are walked the same way.
        uint32_t i = 0;
        uint32_t phys = S;
        for (uint64_t logical = S; logical <= E; ++logical, ++phys) {
            while (i < n && R[i] < S) ++i;
            while (i < n && R[i] < phys) ++i;
            while (i < n && R[i] == phys) {
                ++phys;
                ++i;
            }
            map[logical] = ToDevice(phys);
        }
    }
}

BB_SCHEME_FILE("BBMgr_BH200_Broadcom", "BroadCom XOR Remapping", 86, BBMgr_BH200_Broadcom::Construct);
