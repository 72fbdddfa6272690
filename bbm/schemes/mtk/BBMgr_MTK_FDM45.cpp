#include "bbm/schemes/mtk/BBMgr_MTK_FDM45.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/MtkEcc.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_FDM45";
}

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(BBMGR_CTOR_PARAMS) : BBMgr_MTK("BBMgr_MTK_FDM45", kFile, false, BBMGR_CTOR_ARGS) {
    m_setup_debug = false;
}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_MTK_FDM45>(params);
}

void BBMgr_MTK_FDM45::ReadSettings() {
    char label[64];
    for (int n = 1; n <= kParts; ++n) {
        unsigned long v[5] = {};
        const char* const names[5] = {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"};
        for (int f = 0; f < 5; ++f) {
            std::snprintf(label, sizeof label, "MTK Partition %d %s", n, names[f]);
            SFValueGetPrivate(label, &v[f], __LINE__, m_file);
            v[f] = std::min(v[f], 0xFFFFFFFFul);  // the target's settings are 32-bit: -1 is 0xFFFFFFFF
        }
        const int i = n - 1;
        m_part_start[i] = static_cast<uint32_t>(v[0]);
        m_part_size[i] = static_cast<uint32_t>(v[1]);
        m_part_code[i] = static_cast<uint32_t>(v[2]);
        m_part_mflag[i] = static_cast<uint32_t>(v[3]);
        m_part_max[i] = static_cast<uint32_t>(v[4]);
        m_attr[i] = m_part_mflag[i] == 1 ? 0x01u : m_part_mflag[i] == 2 ? 0x02u : 0u;
        if (v[0] > m_dev_blocks && v[0] != kUnused) {
            Fail553(__LINE__, "Partition Address exceeds device size.");
            return;
        }
    }
    unsigned long version = 0, feature = 0;
    SFValueGetPrivate("Version", &version, __LINE__, m_file);
    SFValueGetPrivate("Feature set", &feature, __LINE__, m_file);
    m_version = static_cast<uint32_t>(std::min(version, 0xFFFFFFFFul));
    m_feature = static_cast<uint32_t>(std::min(feature, 0xFFFFFFFFul));
}

void BBMgr_MTK_FDM45::Reserved(uint32_t& P, uint32_t& E) const {
    E = 2;
    while (E < kParts && m_part_code[E] == 1) ++E;
    P = 2;
    while (P < E && m_part_max[P] == 0) ++P;
}

void BBMgr_MTK_FDM45::Initialize() {
    BBMgr_MTK::Initialize();
    if (!Fota()) return;
    uint32_t P, E;
    Reserved(P, E);
    if (P == E) return;
    // Code partitions after one that is not a code partition would get no blocks at all.
    if (E < m_Codepart_num) {
        Fail553(__LINE__, "Code partitions must follow each other with CodeFlag 1.");
        return;
    }
    // Logical blocks between the reserved partitions belong to none: nothing maps them, so
    // they leave the programming list rather than all landing on the last device block.
    bool off = false;
    uint64_t from = m_part_start[P];
    for (uint32_t i = P; i <= E && from < m_FS_Start; ++i) {
        const uint64_t to = i < E && m_part_start[i] != kUnused ? m_part_start[i] : m_FS_Start;
        for (uint64_t b = from; b < to && b < m_FS_Start; ++b) {
            m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
            off = true;
        }
        if (i < E && m_part_start[i] != kUnused) from = uint64_t(m_part_start[i]) + m_part_size[i];
    }
    if (off) m_api_p->BlockFlagsCommit();
}

void BBMgr_MTK_FDM45::MapCode(int d) {
    uint32_t P = 0, E = 0;
    Reserved(P, E);
    if (!Fota() || P == E) {
        BBMgr_MTK::MapCode(d);
        return;
    }
    const uint32_t limit = std::min(m_part_start[P], m_FS_Start);
    uint32_t phys = 0;
    for (uint32_t i = 0; i < limit; ++i, ++phys) {
        while (phys < m_dev_blocks && IsBad(d, phys)) ++phys;
        m_map[d][i] = phys;
    }
    MapReserved(d, P, E);
}

BBMgr_MTK::PageJob BBMgr_MTK_FDM45::ClassifyCode(unsigned long block, unsigned long page) const {
    if (!Fota()) return BBMgr_MTK::ClassifyCode(block, page);
    if (m_part_start[1] != kUnused && block == m_part_start[1] && page <= 2) {
        PageJob job;
        job.kind = static_cast<PageKind>(kFotaHeader + page);
        return job;
    }
    // Not the partition page of plain mode: block lists or the image.
    for (uint32_t p = 0; p < m_Codepart_num && p < kParts; ++p)
        if (m_part_start[p] == block && HasBlockList(static_cast<int>(p))) return BlockListJob(static_cast<int>(p), page);
    return PageJob();
}

mtk::FotaPartitions BBMgr_MTK_FDM45::Fota(int d, int format) {
    mtk::FotaPartitions f;
    f.format = format;
    f.C = m_Codepart_num;
    f.start = m_part_start;
    f.size = m_part_size;
    f.attr = m_attr;
    f.maxBlocks = m_part_max;
    f.map = m_map[d];
    f.mapBlocks = m_dev_blocks;
    return f;
}

bool BBMgr_MTK_FDM45::PatchOwn(int d, const PageJob& job, unsigned char* buf) {
    switch (static_cast<int>(job.kind)) {
        case kPartitionPage: mtk::MakeListPage(buf, Fota(d, 3)); return true;  // plain mode
        case kFotaHeader: mtk::MakeListHeaderPage(buf); return false;          // the image's spare
        case kFotaSpace: mtk::MakeSpacePage(buf, Fota(d, 2)); return true;
        case kFotaList: mtk::MakeListPage(buf, Fota(d, 2)); return true;
        default: return false;
    }
}

void BBMgr_MTK_FDM45::WriteSpare(unsigned char* buf, bool pattern, uint32_t value) {
    if (m_version == 2)
        SetSpareAreaValues_Ver2(buf, pattern);
    else
        SetSpareAreaValues(buf, pattern, value);
}

void BBMgr_MTK_FDM45::SetSpareAreaValues_Ver2(unsigned char* buf, bool pattern) {
    SecondSpare(buf, LargePage() ? (pattern ? 2 : 4) : 1, pattern);
}

BB_SCHEME_FILE("BBMgr_MTK_FDM45", "MTK NAND FDM 4.5", 157, BBMgr_MTK_FDM45::Construct);
