#include "bbm/schemes/partitiontable/BBMgr_Skip_Partition.h"

#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {

const SKIP_MPF_DESC kReference = {"BBMgr_Skip_Partition", "BBMgr_SkipMPF: dtor\n", 28, true, true,
                                  SKIP_MPF_DESC::FIRST_AS_OTHERS};

struct SmpLabels {
    char start[BBMgr_QmpBase::kMaxParts][32];
    char end[BBMgr_QmpBase::kMaxParts][32];
    char length[BBMgr_QmpBase::kMaxParts][32];
    SmpLabels() {
        for (int p = 0; p < BBMgr_QmpBase::kMaxParts; ++p) {
            std::snprintf(start[p], sizeof start[p], "SMP Partition %d Start", p + 1);
            std::snprintf(end[p], sizeof end[p], "SMP Partition %d End", p + 1);
            std::snprintf(length[p], sizeof length[p], "SMP Partition %d Length", p + 1);
        }
    }
};

const SmpLabels& Labels() {
    static const SmpLabels labels;
    return labels;
}

const char kCountLabel[] = "SMP Partition Number";

}  // namespace

BBMgr_SkipMPF::BBMgr_SkipMPF(BBMGR_CTOR_PARAMS) : BBMgr_SkipMPF(kReference, BBMGR_CTOR_ARGS) {}

BBMgr_SkipMPF::BBMgr_SkipMPF(const SKIP_MPF_DESC& desc, BBMGR_CTOR_PARAMS)
    : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS), m_desc_p(&desc) {
    m_part_msg_p = "Not enough blocks in partition %d on DUT%d \n";
    m_file_p = desc.file;
    m_dtor_text_p = desc.dtor_text;
}

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_SkipMPF>(params); }

void BBMgr_SkipMPF::Initialize() {
    const char* file = m_desc_p->file;
    BadBlockMgr::Initialize();
    ReadMoreSettings();
    ReadPartitionsInPages();
    if (m_desc_p->first == SKIP_MPF_DESC::FIRST_BOOT_COPY) {
        // Partition 1 always keeps exactly its last block in reserve, whatever its Length says.
        if (m_part_count == 0) {
            Fail(553, __LINE__, file, "SMP Partition Number must be at least 1: partition 1 holds the boot copy.");
            return;
        }
        m_part_length[0] = m_part_size[0] - 1;
    }
    CheckPartitionModel(file);
    FlagBlocks();
    AllocMaps(file);
    if (m_desc_p->marks && m_bbmark_p == nullptr) MakeMarkList(file, 64);
    AfterMaps();
}

void BBMgr_SkipMPF::ReadPartitionsInPages() {
    const char* file = m_desc_p->file;
    const SmpLabels& l = Labels();
    for (int p = 0; p < kMaxParts; ++p) {
        m_label_start[p] = l.start[p];
        m_label_end[p] = l.end[p];
        m_label_length[p] = l.length[p];
        // Partitions past the job's count are never read and take no part.
        m_part_start[p] = m_part_end[p] = kUnused;
        m_part_length[p] = m_part_size[p] = 0;
    }
    unsigned long count = 0;
    SFValueGetPrivate(kCountLabel, &count, __LINE__, file);
    if (count > m_desc_p->parts) {
        char text[80];
        std::snprintf(text, sizeof text, "SMP Partition Number exceeds %u partitions.", m_desc_p->parts);
        Fail(553, __LINE__, file, text);
        return;
    }
    m_part_count = static_cast<uint32_t>(count);
    const uint32_t B = m_pages_per_blk;
    for (uint32_t p = 0; p < m_part_count; ++p) {
        unsigned long start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_label_start[p], &start, __LINE__, file);
        SFValueGetPrivate(m_label_end[p], &end, __LINE__, file);
        SFValueGetPrivate(m_label_length[p], &length, __LINE__, file);
        const uint32_t len = static_cast<uint32_t>(length);
        m_part_start[p] = static_cast<uint32_t>(start) / B;
        m_part_end[p] = static_cast<uint32_t>(end) / B;
        m_part_length[p] = len / B + (len % B != 0 ? 1 : 0);
        m_part_size[p] = m_part_end[p] - m_part_start[p] + 1;
        if (m_part_end[p] > m_dev_blocks && m_part_end[p] != kUnused) {
            Fail(553, __LINE__, file, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_SkipMPF::FlagOff(uint64_t from, uint64_t down_to) {
    // Highest block first; nothing of a partition whose end lies past the device (the first
    // power-up stops it) reaches the host's list.
    for (uint64_t b = from + 1; b-- > down_to;)
        if (b < m_dev_blocks) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
}

void BBMgr_SkipMPF::FlagBlocks() {
    const uint32_t N = m_dev_blocks;
    int lowestReserve = 0;
    if (m_desc_p->first != SKIP_MPF_DESC::FIRST_AS_OTHERS) lowestReserve = 1;
    if (m_desc_p->first == SKIP_MPF_DESC::FIRST_BOOT_COPY) {
        for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) m_api_p->BlockFlagSet(1, b, 1);
        FlagOff(m_part_end[0], m_part_end[0]);
    }
    // Each partition's reserve, the last partition first.
    for (int p = static_cast<int>(m_part_count) - 1; p >= lowestReserve; --p) {
        const uint64_t dataEnd = uint64_t(m_part_start[p]) + m_part_length[p];
        m_part_gap[p] = m_part_end[p] + 1 - static_cast<uint32_t>(dataEnd);
        if (m_part_end[p] >= dataEnd) FlagOff(m_part_end[p], dataEnd);
    }
    if (m_desc_p->flag_outside) {
        // Before partition 1, between partitions and after the last one.
        uint32_t q = 0;
        for (uint64_t b = 0; b < N; ++b) {
            if (q == m_part_count || m_part_start[q] > b)
                FlagOff(b, b);
            else
                b = m_part_end[q++];
        }
    }
    m_api_p->BlockFlagsCommit();
}

BB_SCHEME_FILE("BBMgr_Skip_Partition", "Skip with Partition style", 66, BBMgr_SkipMPF::Construct);
