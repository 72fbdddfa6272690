#include "bbm/BBMgr_QualcommMPF.h"

#include <cstdio>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommMPF";
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("%s", m_dtor_text_p); }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_QualcommMPF>(params);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(kFile);
    CheckPartitionModel(kFile);
    FlagGaps();
    AllocMaps(kFile);
    if (m_bbmark_p == nullptr) MakeMarkList(kFile);
}

void BBMgr_QualcommMPF::CheckPartitionModel(const char* file) {
    // The gap counts assume used partitions 1 to k in ascending, disjoint order, each with
    // its data inside it; anything else would wrap the counts and flag blocks at random.
    bool unusedSeen = false;
    for (int p = 0; p < kMaxParts; ++p) {
        char text[96] = "";
        if (!IsPartitionUsed(static_cast<unsigned long>(p))) {
            unusedSeen = true;
            continue;
        }
        if (unusedSeen)
            std::snprintf(text, sizeof text, "Partition %d is used after an unused partition.", p + 1);
        else if (m_part_end[p] < m_part_start[p] || m_part_length[p] > m_part_size[p])
            std::snprintf(text, sizeof text, "Partition %d Length exceeds the partition.", p + 1);
        else if (p > 0 && m_part_start[p] <= m_part_end[p - 1])
            std::snprintf(text, sizeof text, "Partition %d starts inside partition %d.", p + 1, p);
        if (text[0] != '\0') {
            Fail(553, __LINE__, file, text);
            return;
        }
    }
}

void BBMgr_QualcommMPF::FlagGaps(bool lastTail, bool commit) {
    const uint32_t N = m_dev_blocks;
    auto flagOff = [&](uint64_t from, uint64_t down_to) {  // from `from` down to `down_to`, both included
        for (uint64_t b = from + 1; b-- > down_to;) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
    };
    for (int p = kParts - 1; p >= 0; --p) {
        const uint64_t S = m_part_start[p];
        const uint64_t L = m_part_length[p];
        const bool used = IsPartitionUsed(static_cast<unsigned long>(p));
        const bool prevUsed = p > 0 && IsPartitionUsed(static_cast<unsigned long>(p - 1));
        const uint64_t prevEnd = prevUsed ? uint64_t(m_part_start[p - 1]) + m_part_length[p - 1] : 0;
        if (!used) {
            m_part_gap[p] = prevUsed && prevEnd < N ? static_cast<uint32_t>(N - prevEnd) : 0;
            if (prevUsed && prevEnd < N) flagOff(N - 1, prevEnd);
        } else {
            if (lastTail && p == kParts - 1 && S + L < N) flagOff(N - 1, S + L);
            m_part_gap[p] = static_cast<uint32_t>(S - prevEnd);
            if (S > prevEnd) flagOff(S - 1, prevEnd);
        }
        if (commit) m_api_p->BlockFlagsCommit();
    }
}

void BBMgr_QualcommMPF::MakeMarkList(const char* file, unsigned long entries) {
    unsigned long valid = 0, offset = 0, masks = 0;
    m_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    // One code per spare byte of the page, and room for the marker offset's code before the
    // end code whatever the page size.
    unsigned long n = entries != 0 ? entries : m_spare_words * m_dev_word_size;
    if (valid != 0 && offset + 2 > n) n = offset + 2;
    if (n < 7) n = 7;
    auto* list = static_cast<unsigned short*>(m_api_p->MemAlloc(static_cast<uint32_t>(2 * n)));
    if (list == nullptr) return;
    for (unsigned long k = 0; k < n; ++k) list[k] = BBMARK_TEST_SKIP;
    list[n - 1] = BBMARK_TEST_END;
    m_bbmark_p = list;
    switch (m_dev_word_size) {
        case 1:
            list[0] = BBMARK_TEST_HIGH_GOOD;
            if (m_main_words == 512) list[5] = BBMARK_TEST_HIGH_GOOD;
            if (valid != 0) list[offset] = BBMARK_TEST_HIGH_GOOD;
            break;
        case 2: {
            const bool small = m_main_words == 256;
            list[0] = BBMARK_TEST_WORD_GOOD;
            if (small) list[5] = BBMARK_TEST_WORD_GOOD;
            if (valid != 0) {
                list[offset] = BBMARK_TEST_WORD_GOOD;
                const unsigned short code =
                    masks == 1 ? BBMARK_TEST_HIGH_GOOD : masks == 2 ? BBMARK_TEST_LOW_GOOD : 0;
                if (code != 0) {
                    list[offset] = list[0] = code;
                    if (small) list[5] = code;
                }
            }
            break;
        }
        default: Fail(553, __LINE__, file, "device data width specified niether 16 nor 8!?"); return;
    }
}

BB_SCHEME_FILE("BBMgr_QualcommMPF", "Qualcomm Multiple Partition style", 26, BBMgr_QualcommMPF::Construct);
