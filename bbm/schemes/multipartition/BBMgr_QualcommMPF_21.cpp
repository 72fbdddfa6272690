#include "bbm/schemes/multipartition/BBMgr_QualcommMPF_21.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {
constexpr unsigned kMarkEntries = 64;
}

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BBMGR_CTOR_PARAMS) : BBMgr_Qualcomm(BBMGR_CTOR_ARGS) {}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
    dbgprintf("%s", m_dtor_text_p);
    FreeTables();
    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) m_api_p->MemFree(map);
        map = nullptr;
    }
    if (m_bbmark_p != nullptr) m_api_p->MemFree(m_bbmark_p);
    m_bbmark_p = nullptr;
}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_QualcommMPF_21>(params);
}

void BBMgr_QualcommMPF_21::FreeTables() {
    for (uint32_t** t : {&m_part_start, &m_part_end, &m_part_length, &m_part_size, &m_part_spare}) {
        delete[] *t;
        *t = nullptr;
    }
    for (uint32_t*& t : m_part_bad) {
        delete[] t;
        t = nullptr;
    }
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    const char* file = m_file_p;
    const uint32_t N = m_dev_blocks;
    unsigned long v = 0;
    SFValueGetPrivate("QMP Max Partitions", &v, __LINE__, file);
    if (v == 0) {
        Fail(553, __LINE__, file, "Image Error: Number of Partitions set to 0.");
        return;
    }
    // One count per partition and one map entry per block: more partitions than blocks
    // cannot describe a device.
    if (v > N) {
        Fail(553, __LINE__, file, "Image Error: Number of Partitions exceeds the device's blocks.");
        return;
    }
    const uint32_t parts = static_cast<uint32_t>(v);
    SFValueGetPrivate("QMP Data Offset", &v, __LINE__, file);
    FreeTables();  // a later Initialize may bring another count
    m_parts = 0;
    m_part_start = new (std::nothrow) uint32_t[parts];
    m_part_end = new (std::nothrow) uint32_t[parts];
    m_part_length = new (std::nothrow) uint32_t[parts];
    m_part_size = new (std::nothrow) uint32_t[parts];
    m_part_spare = new (std::nothrow) uint32_t[parts]();
    bool ok = m_part_start && m_part_end && m_part_length && m_part_size && m_part_spare;
    for (uint32_t*& t : m_part_bad) {
        t = new (std::nothrow) uint32_t[parts]();
        ok = ok && t != nullptr;
    }
    if (!ok) {
        FreeTables();
        Fail(553, __LINE__, file, "Not Enough Available memory.");
        return;
    }
    m_parts = parts;
    for (uint32_t p = 0; p < parts; ++p) {
        m_part_start[p] = m_part_end[p] = kUnused;
        m_part_length[p] = m_part_size[p] = 0;
    }
    const uint64_t blockWords = uint64_t(m_pages_per_blk) * (m_main_words + m_spare_words);
    if (blockWords == 0 || v % blockWords != 0) {
        Fail(553, __LINE__, file, "This algorithm only supports data beginning at a block offset.");
        return;
    }
    m_data_offset = static_cast<uint32_t>(v);
    m_offset_blocks = static_cast<uint32_t>(v / blockWords);
    for (uint32_t b = 0; b < m_offset_blocks && b < N; ++b) m_api_p->BlockFlagSet(1, b, 0);

    for (uint32_t p = 0; p < parts; ++p) {
        char label[48];
        unsigned long start = 0, end = 0, length = 0;
        std::snprintf(label, sizeof label, "QMP Partition %d Start", static_cast<int>(p));
        SFValueGetPrivate(label, &start, __LINE__, file);
        std::snprintf(label, sizeof label, "QMP Partition %d End", static_cast<int>(p));
        SFValueGetPrivate(label, &end, __LINE__, file);
        std::snprintf(label, sizeof label, "QMP Partition %d Length", static_cast<int>(p));
        SFValueGetPrivate(label, &length, __LINE__, file);
        m_part_start[p] = static_cast<uint32_t>(start);
        m_part_end[p] = static_cast<uint32_t>(end);
        m_part_length[p] = static_cast<uint32_t>(length);
        m_part_size[p] = m_part_end[p] - m_part_start[p] + 1;
        if (m_part_end[p] >= N && m_part_end[p] != kUnused) {
            Fail(553, __LINE__, file, "Partition End Address exceeds device size.");
            return;
        }
    }

    // Only the used partitions' data windows stay in the host's list: an unused partition
    // (Start -1) has no data, whatever its Length says.
    for (uint32_t b = 0; b < N; ++b) {
        bool on = b >= m_offset_blocks;
        if (on) {
            on = false;
            for (uint32_t p = 0; p < parts && !on; ++p)
                on = IsPartitionUsed(p) && m_part_length[p] != 0 && uint64_t(m_part_start[p]) + m_offset_blocks <= b &&
                     b <= WindowEnd(p);
        }
        if (!on) m_api_p->BlockFlagSet(1, b, 0);
    }
    m_api_p->BlockFlagsCommit();

    for (uint32_t*& map : m_block_map_p) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_api_p->MemAlloc(N * 4u));
        if (map == nullptr) {
            Fail(553, __LINE__, file, "Not enough memory for the block map");
            return;
        }
        for (uint32_t b = 0; b < N; ++b) map[b] = kUnused;
    }

    if (m_bbmark_p != nullptr) return;
    auto* list = static_cast<unsigned short*>(m_api_p->MemAlloc(kMarkEntries * 2));
    if (list == nullptr) {
        Fail(553, __LINE__, file, "Not enough memory for the special bad block mark");
        return;
    }
    for (unsigned k = 0; k < kMarkEntries; ++k) list[k] = BBMARK_TEST_SKIP;
    list[kMarkEntries - 1] = BBMARK_TEST_END;
    m_bbmark_p = list;
    const unsigned long dflt = (m_main_words == 512 && m_dev_word_size == 1) ? 5 : 0;
    unsigned long pos = dflt;
    m_api_p->SFValueGet("BB Mark position", &pos);
    switch (m_dev_word_size) {
        case 1:
        case 2: {
            const unsigned short code = m_dev_word_size == 1 ? BBMARK_TEST_HIGH_GOOD : BBMARK_TEST_WORD_GOOD;
            const unsigned long at = (m_dev_word_size == 2 && m_halve_x16_position) ? pos / 2 : pos;
            // The end code is the list's last entry: a position at or past it has no room.
            if (at >= kMarkEntries - 1) {
                Fail(553, __LINE__, file, "Invalid setting for \"BB Mark position\"");
                return;
            }
            list[dflt] = code;
            list[at] = code;
            break;
        }
        default: Fail(553, __LINE__, file, "device data width specified niether 16 nor 8!?"); return;
    }
}

void BBMgr_QualcommMPF_21::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (m_block_map_p[0] == nullptr) {
        Fail(32, __LINE__, m_file_p, "not intialized");
        return;
    }
    if (logical >= m_dev_blocks) {
        Fail(40, __LINE__, m_file_p, "");
        return;
    }
    for (int d = 0; d < kDuts; ++d) phys[d] = m_block_map_p[d][logical];
}

bool BBMgr_QualcommMPF_21::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    return false;
}

bool BBMgr_QualcommMPF_21::Listed(int d, uint32_t block) const {
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].block == block) return true;
    return false;
}

void BBMgr_QualcommMPF_21::PartitionFail(int d, const char* fmt, uint32_t p) {
    char text[96];
    const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
    if (p == kUnused)
        std::snprintf(text, sizeof text, fmt, skt);
    else
        std::snprintf(text, sizeof text, fmt, static_cast<int>(p), skt);
    m_api_p->Post2EvtLog(text);
    m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}

void BBMgr_QualcommMPF_21::MapBlocks() {
    for (int d = 0; d < kDuts; ++d) {
        if (m_block_map_p[d] == nullptr || m_part_start == nullptr) {
            Fail(32, __LINE__, m_file_p, "not intialized");
            return;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_block_map_p[d][b] = kUnused;
        MapDut(d);
    }
}

void BBMgr_QualcommMPF_21::Walk(int d, uint32_t p, uint32_t to, uint64_t write_from) {
    // Skip from the partition's start: bad blocks of earlier partitions do not move it; a
    // run of bad blocks is passed in one go.
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    const uint32_t S = m_part_start[p];
    uint32_t phys = S - m_offset_blocks;
    uint32_t m = 0;
    for (uint64_t k = S; k <= to; ++k, ++phys) {
        while (m < n && list[m].block < S) ++m;
        while (m < n && list[m].block == phys) {
            ++m;
            ++phys;
        }
        if (k >= write_from) m_block_map_p[d][k] = phys;
    }
}

void BBMgr_QualcommMPF_21::MapDut(int d) {
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    for (uint32_t p = 0; p < m_parts; ++p) m_part_bad[d][p] = 0;
    for (uint32_t p = 0; p < m_parts; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const uint32_t S = m_part_start[p];
        const uint32_t E = m_part_end[p];
        if (CountsBadBlocks(p)) {
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].block >= S && list[i].block <= E) ++m_part_bad[d][p];
            if (m_part_bad[d][p] > m_part_size[p] - m_part_length[p])
                PartitionFail(d, "Not enough blocks in partition %d on DUT%d \n", p);
            CheckPartition(d, p);
        }
        if (E >= m_dev_blocks) {
            ExcErrorMsg(32, __LINE__, m_file_p, "assert failed: endPart<m_dev_blocks");
            return;
        }
        if (static_cast<int32_t>(S) < 0) {
            ExcErrorMsg(32, __LINE__, m_file_p, "assert failed: logBlock>=0");
            return;
        }
        if (LastMapped(p) >= static_cast<int64_t>(S)) Walk(d, p, static_cast<uint32_t>(LastMapped(p)), S);
    }
    // The data a window carries past its partition's End belongs to that partition: its walk
    // goes on there, rather than the next partition's walk laying it (which would not pass
    // over the bad blocks below its own start, and would reuse blocks this walk took).
    for (uint32_t p = 0; p < m_parts; ++p) {
        if (!IsPartitionUsed(p) || m_part_length[p] == 0) continue;
        const int64_t last = static_cast<int64_t>(WindowEnd(p) < m_dev_blocks ? WindowEnd(p) : m_dev_blocks - 1);
        const int64_t from = std::max<int64_t>(LastMapped(p) + 1, m_part_start[p]);
        if (last >= from) Walk(d, p, static_cast<uint32_t>(last), static_cast<uint64_t>(from));
    }
}

BB_SCHEME_FILE("BBMgr_QualcommMPF_21", "Qualcomm Multiple Partition v2.1", 115, BBMgr_QualcommMPF_21::Construct);
