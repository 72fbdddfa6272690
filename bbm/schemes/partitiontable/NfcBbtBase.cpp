#include "bbm/schemes/partitiontable/NfcBbtBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/schemes/multipartition/FlashBbt.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_GMPF_NFC_IMX35_BBT";

}  // namespace

BBMgr_NfcBbtBase::BBMgr_NfcBbtBase(BBMGR_CTOR_PARAMS) : BBMgr_QmpBase(BBMGR_CTOR_ARGS) {
    m_file_p = kFile;
    m_part_msg_p = "Not enough blocks in partition %d on DUT%d \n";
}

BBMgr_NfcBbtBase::~BBMgr_NfcBbtBase() {
    for (unsigned char*& b : m_page_buf_p) {
        if (b != nullptr) m_api_p->MemFree(b);
        b = nullptr;
    }
    if (m_bad_byte_map_p != nullptr) m_api_p->MemFree(m_bad_byte_map_p);
    m_bad_byte_map_p = nullptr;
}

void BBMgr_NfcBbtBase::Log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(m_text, sizeof m_text, fmt, ap);
    va_end(ap);
    m_api_p->Post2EvtLog(m_text);
}

void BBMgr_NfcBbtBase::InitializeHead() {
    unsigned long v = 0;
    // Absent, the scheme builds the table: what the family is for, and the value the build
    // line then shows.
    m_bbt_enabled = 0;
    if (m_api_p->SFValueGet("BBT Enabled", &v)) m_bbt_enabled = v;
    m_debug = 1;
    if (m_api_p->SFValueGet("Debug Messages in Eventlog", &v)) m_debug = v;
    Log("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
        static_cast<int>(m_bbt_enabled), static_cast<int>(m_debug));
}

bool BBMgr_NfcBbtBase::IsTableArea(int p) const {
    // With "BBT Enabled" 0 the last used partition is the table area.
    return m_bbt_enabled == 0 && m_parts_used > 0 && static_cast<uint32_t>(p) == m_parts_used - 1;
}

void BBMgr_NfcBbtBase::Initialize() {
    InitializeHead();
    BadBlockMgr::Initialize();
    for (unsigned char*& b : m_page_buf_p) {
        if (b == nullptr) b = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (b == nullptr) {
            Fail(553, __LINE__, m_file_p, "Malloc is not successful.");
            return;
        }
    }
    if (m_bad_byte_map_p == nullptr) m_bad_byte_map_p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_dev_blocks));
    if (m_bad_byte_map_p == nullptr) {
        Fail(553, __LINE__, m_file_p, "Malloc is not successful.");
        return;
    }
    std::memset(m_bad_byte_map_p, 0, m_dev_blocks);

    // Every setting is read before any is checked.
    SetPartitionLabels("QMP");
    for (int p = 0; p < kParts; ++p) ReadPartition(p, m_file_p);
    for (int p = 0; p < kParts; ++p) {
        if (m_part_end[p] == kUnused) continue;
        if (m_part_end[p] > m_dev_blocks) {
            Fail(553, __LINE__, m_file_p, "Partition End Address exceeds device size.");
            return;
        }
        if (m_part_end[p] < m_part_start[p]) {
            Fail(553, __LINE__, m_file_p, "Partition Start address exceeds end address.");
            return;
        }
        if (m_part_size[p] < m_part_length[p]) {
            Fail(553, __LINE__, m_file_p, "Partition length exceeds partition size.");
            return;
        }
        if (p > 0 && m_part_start[p] <= m_part_end[p - 1]) {
            Fail(553, __LINE__, m_file_p, "Partition overlap.");
            return;
        }
    }
    m_parts_used = 0;
    for (int p = 0; p < kParts; ++p)
        if (m_part_start[p] != kUnused) m_parts_used = static_cast<uint32_t>(p) + 1;

    // The host's programming list: the first Length blocks of each partition, the table
    // area's from its end; blocks past the device are not the host's to flag.
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
    for (uint32_t p = 0; p < m_parts_used; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const bool fromEnd = IsTableArea(static_cast<int>(p)) && TableAreaFlaggedFromEnd();
        // No more blocks than the device has, whatever the length says.
        const uint32_t n = std::min(m_part_length[p], m_dev_blocks);
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t b = fromEnd ? static_cast<uint64_t>(m_part_end[p]) - k : static_cast<uint64_t>(m_part_start[p]) + k;
            if (b < m_dev_blocks) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 1);
        }
    }
    m_api_p->BlockFlagsCommit();

    for (uint32_t*& map : m_block_map_p) {
        if (map == nullptr) {
            map = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4u));
            if (map == nullptr) {
                Fail(553, __LINE__, m_file_p, "Malloc is not successful.");
                return;
            }
            // No physical block for any logical one until a power-up maps them.
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
        }
    }

    if (m_bbmark_p == nullptr) {
        m_bbmark_p = static_cast<unsigned short*>(m_api_p->MemAlloc(64 * sizeof(unsigned short)));
        if (m_bbmark_p == nullptr) {
            Fail(553, __LINE__, m_file_p, "Malloc is not successful.");
            return;
        }
        for (int i = 0; i < 63; ++i) m_bbmark_p[i] = BBMARK_TEST_SKIP;
        m_bbmark_p[63] = BBMARK_TEST_END;
        unsigned long valid = 0, offset = 0, masks = 0;
        m_api_p->SFValueGet("Special BB Mark Valid", &valid);
        m_api_p->SFValueGet("Bad Block Marker Offset", &offset);
        m_api_p->SFValueGet("Bad Block Mark Masks", &masks);
        // The offset indexes the 63 codes before the list's end.
        if (valid != 0 && offset >= 63) {
            Fail(553, __LINE__, m_file_p, "Bad Block Marker Offset must be below 63.");
            return;
        }
        if (m_data_width == 8) {
            m_bbmark_p[m_main_words == 512 ? 5 : 0] = BBMARK_TEST_HIGH_GOOD;
            if (valid != 0) m_bbmark_p[offset] = BBMARK_TEST_HIGH_GOOD;
        } else if (m_data_width == 16) {
            const bool small = m_main_words == 256;
            m_bbmark_p[0] = BBMARK_TEST_WORD_GOOD;
            if (small) m_bbmark_p[5] = BBMARK_TEST_WORD_GOOD;
            if (valid != 0) {
                m_bbmark_p[offset] = BBMARK_TEST_WORD_GOOD;
                const unsigned short code = masks == 1 ? BBMARK_TEST_HIGH_GOOD : BBMARK_TEST_LOW_GOOD;
                if (masks == 1 || masks == 2) {
                    m_bbmark_p[offset] = m_bbmark_p[0] = code;
                    if (small) m_bbmark_p[5] = code;
                }
            }
        } else {
            Fail(553, __LINE__, m_file_p, "device data width specified nither 16 nor 8!?");
            return;
        }
    }
}

void BBMgr_NfcBbtBase::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical > m_dev_blocks - 1) {
        Fail(552, __LINE__, m_file_p, "Wrong Block # Passed In");
        return;
    }
    BBMgr_QmpBase::BlockNumTranslate(logical, phys);
}

bool BBMgr_NfcBbtBase::IsBadOn(int d, uint32_t block) const {
    const BadBlkTable* list = m_bad_list_p[d];
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
        if (list[i].block == block) return true;
    return false;
}

void BBMgr_NfcBbtBase::MapBlocks() {
    for (int d = 0; d < kDuts; ++d) {
        uint32_t* map = m_block_map_p[d];
        if (map == nullptr) {
            Fail(32, __LINE__, m_file_p, "not intialized");
            return;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
        for (int p = 0; p < kMaxParts; ++p) m_part_bad[d][p] = 0;
        for (uint32_t p = 0; p < m_parts_used; ++p) {
            if (!IsPartitionUsed(p)) continue;
            if (!IsTableArea(static_cast<int>(p))) {
                // The count against the reserve, the asserts and the walk, which bounds its
                // list cursor by the whole list so that every partition skips its own.
                if (!MapPartition(d, static_cast<int>(p))) return;
                continue;
            }
            const BadBlkTable* list = m_bad_list_p[d];
            const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
            uint32_t count = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].block >= m_part_start[p] && list[i].block <= m_part_end[p]) ++count;
            m_part_bad[d][p] = count;
            if (count > m_part_size[p] - m_part_length[p]) ReportShortPartition(d, static_cast<int>(p));
            MapTableArea(d, static_cast<int>(p), count);
        }
    }
}

void BBMgr_NfcBbtBase::MapTableArea(int d, int p, uint32_t count) {
    uint32_t* map = m_block_map_p[d];
    const uint32_t S = m_part_start[p];
    const uint32_t E = m_part_end[p];
    const uint32_t N = m_dev_blocks;
    if (E >= N) {
        ExcErrorMsg(32, __LINE__, m_file_p, "assert failed: endPart<m_dev_blocks");
        return;
    }
    // The table block goes to the highest good block of the area, the mirror to the next
    // one below it; neither leaves the area, and a copy without a good block is not written
    // on this socket.
    uint32_t copy[2] = {kUnused, kUnused};
    const int copies = HasMirror() && N >= 2 && N - 2 >= S && N - 2 <= E ? 2 : 1;
    if (E > S) {
        int placed = 0;
        for (uint64_t b = E + 1ull; b-- > S && placed < copies;)
            if (!IsBadOn(d, static_cast<uint32_t>(b))) copy[placed++] = static_cast<uint32_t>(b);
    }
    if (copy[0] == kUnused) {
        Log("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(count), p,
            static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
        m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), count, 0x4444);
    }
    // The area's other logical blocks stay on their own blocks unless that block is bad or
    // holds a copy.
    for (uint32_t b = S; b <= E; ++b)
        if (IsBadOn(d, b) || b == copy[0] || b == copy[1]) map[b] = kUnused;
    map[N - 1] = copy[0];
    if (copies == 2) map[N - 2] = copy[1];
    if (copy[0] != kUnused && copy[0] != N - 1)
        Log("Mapped socket: %d  BB/PP-table blocks to: %d ", 4 - d, static_cast<int>(copy[0]));
}

bool BBMgr_NfcBbtBase::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    DebugRefresh();
    MapBlocks();
    if (PrintsTables()) {
        const uint16_t active = ActiveDUTMaskGet();
        for (int d = kDuts - 1; d >= 0; --d) {
            if ((active & (1u << d)) == 0) continue;
            for (uint32_t p = 0; p < m_parts_used; ++p) PrintPartitionTable(d, static_cast<int>(p));
        }
        for (int d = kDuts - 1; d >= 0; --d) PrintMappedBlocks(d);
    }
    return false;
}

void BBMgr_NfcBbtBase::PrintPartitionTable(int d, int p) {
    if (p == 0) Log("Skt P StartB EndB Size BB");
    if (m_part_start[p] == kUnused) return;
    Log("%3X %1X %4d %4d %4d %4d", 4 - d, p, static_cast<int>(m_part_start[p]), static_cast<int>(m_part_end[p]),
        static_cast<int>(m_part_length[p]), static_cast<int>(m_part_bad[d][p]));
}

void BBMgr_NfcBbtBase::PrintMappedBlocks(int d) {
    const BadBlkTable* list = m_bad_list_p[d];
    if (list == nullptr || m_block_map_p[d] == nullptr) return;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
        const uint32_t b = list[i].block;
        if (b >= m_dev_blocks) continue;
        const uint32_t to = m_block_map_p[d][b];
        if (to != b)
            Log("SKT:%d, Blocks mapped %d --> %d", 4 - d, static_cast<int>(b), static_cast<int>(to));
        else
            Log("SKT:%d, Blocks mapped %d --> Not used", 4 - d, static_cast<int>(b));
    }
}

int BBMgr_NfcBbtBase::GetPreProgBlock(unsigned long, unsigned long* phys) {
    const unsigned long last = m_dev_blocks - 1;
    BlockNumTranslate(last, phys);
    Log(PreProgText(), static_cast<int>(last));
    return static_cast<int>(last);
}

bool BBMgr_NfcBbtBase::BB_InitialHandleBBMark() {
    m_found_index = -1;
    // A device put in since the last pass must not pass for the one whose table was found.
    for (uint32_t& b : m_found_block) b = 0;
    if (m_bad_byte_map_p != nullptr) std::memset(m_bad_byte_map_p, 0, m_dev_blocks);
    return true;
}

int BBMgr_NfcBbtBase::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || i > 3) return 0;
    block = static_cast<int>(m_dev_blocks) - 4 + i;
    page = 0;
    return 1;
}

void BBMgr_NfcBbtBase::LogSearch(int i) {
    if ((m_debug != 0 && i == 0) || (m_debug > 2 && i < 10))
        Log("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
            static_cast<unsigned>(m_dev_blocks - 4 + static_cast<uint32_t>(i)), static_cast<unsigned>(m_main_words));
}

void BBMgr_NfcBbtBase::LogSignatureFound(int d, uint32_t block, int i) {
    if (m_debug != 0) Log("BB-Signature found in device: %d  block: %d  index: %d", 4 - d, static_cast<int>(block), i);
}

void BBMgr_NfcBbtBase::LogOwnBlockBad(int d, uint32_t block, int i, uint32_t offset) {
    if (m_debug != 0)
        Log("BBmark found: s:%d b:%d i:%d ofst:%x, BBTABLE block taken as bad.", 4 - d, static_cast<int>(block), i,
            static_cast<unsigned>(offset));
}

int BBMgr_NfcBbtBase::BB_TableAnalyzeResult(int i, unsigned short** data) {
    DebugRefresh();
    LogSearch(i);
    if (i < 0 || i > 3) return 0;
    const uint32_t block = m_dev_blocks - 4 + static_cast<uint32_t>(i);
    const uint16_t active = ActiveDUTMaskGet();
    static const unsigned char kSig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0 || data == nullptr || data[d] == nullptr) continue;
        unsigned char* page = m_page_buf_p[d];
        if (page == nullptr || m_bad_byte_map_p == nullptr) continue;
        Flexmemcpy(page, reinterpret_cast<unsigned char*>(data[d]), m_main_words + m_spare_words, 0);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        if (m_debug > 1)
            Log("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", d,
                static_cast<unsigned>(block), i, static_cast<unsigned>(m_main_words), static_cast<unsigned>(active),
                static_cast<unsigned>(d), page[512], page[513]);
        if (std::memcmp(page + SignatureAt(), kSig, sizeof kSig) != 0) continue;
        LogSignatureFound(d, block, i);
        const auto bit = static_cast<unsigned char>(1u << d);
        for (uint32_t j = 0; j < TableBytes() && 4ull * j < m_dev_blocks; ++j) {
            const uint32_t at = TableByteAt(j);
            const unsigned char v = page[at];
            if (v == 0xFF) continue;
            for (uint32_t q = 0; q < 4; ++q) {
                if (((v >> (2 * q)) & 3u) != 0) continue;  // only 00 is bad
                const uint32_t b = 4 * j + q;
                if (b >= m_dev_blocks) continue;
                // The block read marked bad in its own table is as bad as any other: the
                // table goes elsewhere, and what is programmed does not hang on the debug level.
                if (b == block) LogOwnBlockBad(d, b, i, at);
                m_bad_byte_map_p[b] = static_cast<unsigned char>(m_bad_byte_map_p[b] | bit);
            }
        }
        m_found_block[d] = block;
        m_found_index = i;
    }
    return 1;
}

bool BBMgr_NfcBbtBase::BB_GetBadBlockInfo(unsigned char* info) {
    if (info == nullptr || m_found_index == -1 || m_bad_byte_map_p == nullptr) return false;
    if (!TableDescribesDevice()) {
        Log("BB-TABLE holds blocks 0 to %d of %d only: not taken as the device's bad blocks.",
            static_cast<int>(4 * TableBytes() - 1), static_cast<int>(m_dev_blocks));
        return false;
    }
    const uint16_t active = ActiveDUTMaskGet();
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0 || m_found_block[d] != 0) continue;
        Log("Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_found_index));
        m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
    }
    std::memcpy(info, m_bad_byte_map_p, m_dev_blocks);
    return true;
}

void BBMgr_NfcBbtBase::SwapEndianBuff(unsigned char* buf, unsigned long bytes) {
    for (unsigned long k = 0; k + 1 < bytes; k += 2) {
        const unsigned char t = buf[k];
        buf[k] = buf[k + 1];
        buf[k + 1] = t;
    }
}

void BBMgr_NfcBbtBase::Flexmemcpy(unsigned char* dst, unsigned char* src, unsigned long n, unsigned char width) {
    if (width == 0) width = static_cast<unsigned char>(m_data_width);
    if (width != 8 && width != 16) {
        Fail(553, __LINE__, m_file_p, "Flexmemcpy Error\n");
        return;
    }
    BBTable_Flexmemcpy(dst, src, n, width);
}
