#include "bbm/BBMgr_GenericMPF.h"

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_GenericMPF";
constexpr unsigned kMarkEntries = 9;
}

BBMgr_GenericMPF::BBMgr_GenericMPF(BBMGR_CTOR_PARAMS) : BBMgr_QmpBase(BBMGR_CTOR_ARGS) {
    m_part_msg_p = "Not enough blocks in partition %d on DUT%d \n";
    m_file_p = kFile;
}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_GenericMPF>(params);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(kFile);
    const uint32_t N = m_dev_blocks;
    for (uint32_t b = 0; b < N; ++b) m_api_p->BlockFlagSet(1, b, 0);
    for (int p = 0; p < kParts; ++p) {
        if (!IsPartitionUsed(static_cast<unsigned long>(p))) continue;
        const uint64_t start = m_part_start[p];
        const uint64_t end = start + m_part_length[p];  // one past the data, without wrapping
        if (start > 0x7FFFFFFFu || start > N) {
            Fail(553, __LINE__, kFile, "Partition Start Address is invalid value.");
            return;
        }
        if (end > 0x7FFFFFFFu || end > N) {
            Fail(553, __LINE__, kFile, "Partition Length is invalid value.");
            return;
        }
        for (uint64_t b = start; b < end; ++b) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 1);
    }
    AllocMaps(kFile);
    if (m_bbmark_p != nullptr) return;
    auto* list = static_cast<unsigned short*>(m_api_p->MemAlloc(kMarkEntries * 2));
    if (list == nullptr) return;
    for (unsigned k = 0; k < kMarkEntries; ++k) list[k] = BBMARK_TEST_SKIP;
    m_bbmark_p = list;
    unsigned short code = 0;
    switch (m_dev_word_size) {
        case 1: code = BBMARK_TEST_HIGH_GOOD; break;
        case 2: code = BBMARK_TEST_WORD_GOOD; break;
        default: Fail(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?"); return;
    }
    // The first spare word and the sixth: the small-page marks.
    list[0] = list[5] = code;
    list[6] = BBMARK_TEST_END;
}

BB_SCHEME_FILE("BBMgr_GenericMPF", "Generic Multiple Partition", 116, BBMgr_GenericMPF::Construct);
