#include "bbm/schemes/partitiontable/BBMgr_ICERA.h"

#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "ecc/IceraEcc.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const BBMgr_ICERA::ICERA_DESC kIcera = {"BBMgr_ICERA", "BBMgr_ICERA: dtor\n", false};

const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[BBMgr_ICERA::kFsParts] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[BBMgr_ICERA::kFsParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

BBMgr_ICERA::BBMgr_ICERA(BBMGR_CTOR_PARAMS) : BBMgr_ICERA(kIcera, BBMGR_CTOR_ARGS) {}

BBMgr_ICERA::BBMgr_ICERA(const ICERA_DESC& desc, BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS), m_desc_p(&desc) {}

BBMgr_ICERA::~BBMgr_ICERA() {
    dbgprintf("%s", m_desc_p->dtor_text);
    for (int d = 0; d < kDuts; ++d)
        for (unsigned char** b : {&m_HeaderPage_p[d], &m_BitmapPage_p[d], &m_EccPage_p[d]}) {
            if (*b != nullptr) m_api_p->MemFree(*b);
            *b = nullptr;
        }
    if (m_BadBlockInfo_p != nullptr) m_api_p->MemFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_ICERA>(params); }

unsigned long BBMgr_ICERA::NumBlocksProgGet() {
    const uint32_t room = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < room ? m_img_blocks : room;
}

void BBMgr_ICERA::Initialize() {
    const char* file = m_desc_p->file;
    dbgprintf("%s::Initialize ()\n", file);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              static_cast<int>(m_main_words * m_dev_word_size), static_cast<int>(m_spare_words * m_dev_word_size),
              static_cast<int>(m_page_bytes));
    BadBlockMgr::Initialize();
    m_dwNumHeaderCpy = 4;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    unsigned long v = 0;
    if (m_api_p->SFValueGet("ICERA: Header Copies", &v)) m_dwNumHeaderCpy = static_cast<uint32_t>(v);
    if (m_api_p->SFValueGet("ICERA: Boot Code Blocks", &v)) m_dwBootCodeBlocks = static_cast<uint32_t>(v);
    if (m_api_p->SFValueGet("ICERA: Boot Code Copies", &v)) m_dwBootCodeCopies = static_cast<uint32_t>(v);
    if (m_api_p->SFValueGet("ICERA: Filesystem Start Block", &v)) m_dwImageFSStartBlock = static_cast<uint32_t>(v);
    if (m_api_p->SFValueGet("ICERA: Max BB in Header Area", &v)) m_dwMaxBBallowedWithinHeaderArea = static_cast<uint32_t>(v);
    const uint32_t H = m_dwNumHeaderCpy;
    if (m_dwMaxBBallowedWithinHeaderArea >= H - 1) {
        Fail(553, __LINE__, file, "Too many BB allowed in header area!");
        return;
    }
    // A reserve area at least as large as the device leaves no room for anything.
    if (m_blk_bad_max >= m_dev_blocks) {
        Fail(553, __LINE__, file, "UBA start block is in RBA area.");
        return;
    }
    const uint32_t N = static_cast<uint32_t>(NumBlocksProgGet());
    for (int p = 0; p < kFsParts; ++p) {
        uint32_t start = N;
        if (p == 0) {
            start = m_dwImageFSStartBlock;
        } else if (m_FSPartStart[p - 1] < N && m_api_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[p], &v) &&
                   v > m_FSPartStart[p - 1] && v < N) {
            start = static_cast<uint32_t>(v);
        }
        m_FSPartStart[p] = start;
        m_FSPartBlocks[p] = start < N ? N - start : 0;
        if (start < N && m_api_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[p], &v) && v != 0 && v < m_FSPartBlocks[p])
            m_FSPartBlocks[p] = static_cast<uint32_t>(v);
        m_FSPartBBMax[p] = m_blk_bad_max;
    }
    for (int p = 0; p < kFsParts; ++p) {
        if (m_FSPartStart[p] >= N) continue;
        for (int q = 0; q < kFsParts; ++q) {
            if (m_FSPartStart[q] >= N || m_FSPartStart[q] <= m_FSPartStart[p]) continue;
            const int64_t reserve = int64_t(m_FSPartStart[q]) - (int64_t(m_FSPartStart[p]) + m_FSPartBlocks[p]);
            if (reserve < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", p,
                          static_cast<int>(m_FSPartStart[p]), static_cast<int>(m_FSPartBlocks[p]),
                          static_cast<int>(m_FSPartBBMax[p]));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", q, static_cast<int>(m_FSPartStart[q]));
                m_FSPartBBMax[p] = 0;
                Fail(553, __LINE__, file, "FS partition settings overlapped!");
                return;
            }
            m_FSPartBBMax[p] = static_cast<uint32_t>(reserve);
            break;
        }
    }
    // The boot area's size in 64 bits: a product that wraps would pass the check and lay the
    // boot code anywhere.
    const uint64_t bootEnd = uint64_t(H) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < bootEnd) {
        Fail(553, __LINE__, file, "Filesystem start block error");
        return;
    }
    // Header copies and boot code beyond the blocks the job programs would translate past
    // the device.
    if (bootEnd > N) {
        Fail(553, __LINE__, file, "Header copies and boot code exceed the device.");
        return;
    }
    m_BootAreaSpareBlocks = m_dwImageFSStartBlock - static_cast<uint32_t>(bootEnd);
    for (int d = 0; d < kDuts; ++d)
        for (unsigned char** b : {&m_HeaderPage_p[d], &m_BitmapPage_p[d], &m_EccPage_p[d]}) {
            if (*b == nullptr) *b = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
            if (*b == nullptr) {
                Fail(553, __LINE__, file, "Not enough memory for the page buffers");
                return;
            }
        }
    // Blocks from the program count on take no part anyway: a filesystem start far beyond the
    // device costs no flag call for each of them.
    const uint32_t bootReserveEnd = m_dwImageFSStartBlock < N ? m_dwImageFSStartBlock : N;
    for (uint64_t b = bootEnd; b < bootReserveEnd; ++b) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), 0);
    for (uint32_t b = m_dwImageFSStartBlock; b < N; ++b)
        if (FindFSPartition(static_cast<int>(b)) < 0) m_api_p->BlockFlagSet(1, b, 0);
    for (int d = 0; d < kDuts; ++d) m_bad_listed[d] = 0;
    if (m_img_blocks > m_dev_blocks) {
        Fail(553, __LINE__, file, "Image blks exceed device blks");
        return;
    }
    if (m_dev_blocks == 0) {
        Fail(553, __LINE__, file, "UBA area exceeds device size.");
        return;
    }
    m_api_p->BlockFlagsCommit();
    if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(m_api_p->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr) {
        ExcErrorMsg(32, __LINE__, file, "assert failed: m_BadBlockInfo_p");
        return;
    }
    dbgprintf("%s:\n", file);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(H),
              static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
              static_cast<int>(m_dwImageFSStartBlock));
    for (int p = 0; p < kFsParts; ++p)
        if (m_FSPartStart[p] < N)
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", p,
                      static_cast<int>(m_FSPartStart[p]), static_cast<int>(m_FSPartBlocks[p]),
                      static_cast<int>(m_FSPartBBMax[p]));
}

int BBMgr_ICERA::FindFSPartition(int blk) const {
    const uint64_t N = const_cast<BBMgr_ICERA*>(this)->NumBlocksProgGet();
    for (int p = 0; p < kFsParts; ++p)
        if (m_FSPartStart[p] < N && static_cast<uint32_t>(blk) >= m_FSPartStart[p] &&
            static_cast<uint64_t>(static_cast<uint32_t>(blk)) < uint64_t(m_FSPartStart[p]) + m_FSPartBlocks[p])
            return p;
    return -1;
}

void BBMgr_ICERA::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    const uint32_t H = m_dwNumHeaderCpy;
    if (logical < H) {
        for (int d = 0; d < kDuts; ++d) phys[d] = logical;
        return;
    }
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, H);
        return;
    }
    const int p = FindFSPartition(static_cast<int>(logical));
    BlockNumTranslate_Skip(logical, phys, p >= 0 ? m_FSPartStart[p] : m_dwImageFSStartBlock);
}

bool BBMgr_ICERA::Listed(int d, uint32_t block) const {
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].block == block) return true;
    return false;
}

void BBMgr_ICERA::ToTarget(unsigned char* page) {
    // The exchange is its own inverse: it also takes a page back to the engine's order.
    if (Wide()) BBMgr_SwapEndian(page, m_page_bytes, page, 16);
}

void BBMgr_ICERA::BuildBitmap(int d) {
    unsigned char* b = m_BitmapPage_p[d];
    const uint32_t mainBytes = m_main_words * m_dev_word_size;
    std::memset(b, 0x00, mainBytes);
    std::memset(b + mainBytes, 0xFF, m_page_bytes - mainBytes);
    const BadBlkTable* list = m_bad_list_p[d];
    const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t blk = list[i].block;
        if (blk / 8 < mainBytes) b[blk / 8] |= static_cast<unsigned char>(1u << (blk % 8));
    }
    ToTarget(b);
}

void BBMgr_ICERA::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                              ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const uint32_t H = m_dwNumHeaderCpy;
    if (block >= H) return;
    if (page == 0 || page == 1) {
        mode = DATA_MODE_PER_SOCKET;
        const unsigned x = Wide() ? 1u : 0u;
        if (page == 0) {
            const uint32_t B = m_dwBootCodeBlocks;
            const int addresses = m_desc_p->last_block_address ? 5 : 4;
            const unsigned long logical[5] = {H, H + B, H + 2 * B, H + 3 * B, H + 4 * B - 1};
            const unsigned offsets[5] = {24, 28, 32, 36, 56};
            unsigned long phys[5][kDuts];
            for (int a = 0; a < addresses; ++a) BlockNumTranslate_Skip(logical[a], phys[a], H);
            for (int d = 0; d < kDuts; ++d) {
                unsigned char* h = m_HeaderPage_p[d];
                std::memcpy(h, data[d], m_page_bytes);
                auto put32 = [&](unsigned o, uint32_t v) {
                    for (unsigned k = 0; k < 4; ++k) h[(o + k) ^ x] = static_cast<unsigned char>(v >> (8 * k));
                };
                put32(16, m_dev_blocks);
                put32(20, static_cast<uint32_t>(block & 0xFF));
                for (int a = 0; a < addresses; ++a) put32(offsets[a], static_cast<uint32_t>(phys[a][d]));
                // The checksum over the fields in the target's order.
                unsigned char t[60];
                for (unsigned o = 0; o < 60; ++o) t[o] = h[o ^ x];
                put32(0, CalculateChecksumI4(t + 4, 56));
                data[d] = h;
            }
        } else {
            for (int d = 0; d < kDuts; ++d) {
                BuildBitmap(d);
                data[d] = m_BitmapPage_p[d];
            }
        }
        for (int d = 0; d < kDuts; ++d) {
            unsigned char* e = m_EccPage_p[d];
            std::memset(e, 0xFF, m_page_bytes);
            std::memcpy(e, data[d], m_page_bytes);
            ToTarget(e);
            PageEcc(e);
            ToTarget(e);
            data[d] = e;
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea != 0)
        for (int d = 0; d < kDuts; ++d)
            if (Listed(d, static_cast<uint32_t>(block))) {
                if (mode == DATA_MODE_COMMON)
                    for (int o = 1; o < kDuts; ++o) data[o] = data[0];
                mode = DATA_MODE_PER_SOCKET;
                data[d] = nullptr;
            }
}

void BBMgr_ICERA::PageEcc(unsigned char* page) {
    const uint32_t mainBytes = m_main_words * m_dev_word_size;
    for (uint32_t f = 0; f < m_page_bytes / kSector; ++f) {
        unsigned char* field = page + mainBytes + 8 + 16 * f;
        Put16(field, 0);
        Put16(field, mphalnand_ECCCalculate(page + kSector * f, kSector));
    }
}

bool BBMgr_ICERA::PageEccOk(unsigned char* page, int d, int i) {
    const uint32_t mainBytes = m_main_words * m_dev_word_size;
    for (uint32_t f = 0; f < m_page_bytes / kSector; ++f) {
        unsigned char* field = page + mainBytes + 8 + 16 * f;
        const uint32_t stored = field[0] | (uint32_t{field[1]} << 8);
        Put16(field, 0);
        const uint32_t real = mphalnand_ECCCalculate(page + kSector * f, kSector) & 0xFFFFu;
        Put16(field, stored);
        if (real != stored) {
            dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
            dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", d,
                      static_cast<unsigned>(f), static_cast<int>(mainBytes + 8 + 16 * f), static_cast<int>(kSector * f));
            dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(stored), static_cast<unsigned>(real));
            return false;
        }
    }
    return true;
}

bool BBMgr_ICERA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t H = m_dwNumHeaderCpy;
    const uint32_t S = m_dwImageFSStartBlock;
    const uint32_t N = static_cast<uint32_t>(NumBlocksProgGet());
    bool stop = false;
    for (int d = 0; d < kDuts && !stop; ++d) {
        const BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
        uint32_t h = 0, k = 0, inPart[kFsParts] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = list[i].block;
            if (b < H) ++h;
            if (b >= H && b < S) ++k;
            for (int p = 0; p < kFsParts; ++p)
                if (m_FSPartStart[p] < N && b >= m_FSPartStart[p] &&
                    uint64_t(b) < uint64_t(m_FSPartStart[p]) + m_FSPartBlocks[p] + m_FSPartBBMax[p])
                    ++inPart[p];
        }
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        char text[160];
        auto refuse = [&]() {
            m_api_p->Post2EvtLog(text);
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
        };
        if (h > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(h), skt, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
            refuse();
        } else if (k > m_BootAreaSpareBlocks) {
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(k), skt, static_cast<int>(m_BootAreaSpareBlocks));
            refuse();
        } else {
            for (int p = 0; p < kFsParts && !stop; ++p) {
                if (m_FSPartStart[p] >= N || inPart[p] <= m_FSPartBBMax[p]) continue;
                std::snprintf(text, sizeof text,
                              "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                              static_cast<int>(inPart[p]), p, skt, static_cast<int>(m_FSPartBBMax[p]));
                refuse();
            }
        }
    }
    return stop;
}

bool BBMgr_ICERA::BB_InitialHandleBBMark() {
    m_LastTablePage = -1;
    m_copy_ok = 0;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return true;
}

int BBMgr_ICERA::BB_TableQueryPage(int i, int& block, int& page) {
    if (static_cast<uint32_t>(i) >= m_dwNumHeaderCpy) return 0;
    block = i;
    page = 1;
    return 1;
}

int BBMgr_ICERA::BB_TableAnalyzeResult(int i, unsigned short** data) {
    if (static_cast<uint32_t>(i) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t mainBytes = m_main_words * m_dev_word_size;
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0 || data[d] == nullptr || m_EccPage_p[d] == nullptr) continue;
        unsigned char* e = m_EccPage_p[d];
        std::memset(e, 0xFF, m_page_bytes);
        const uint32_t words = m_main_words + m_spare_words;
        BBTable_Flexmemcpy(e, reinterpret_cast<unsigned char*>(data[d]), words,
                           static_cast<unsigned char>(8 * m_dev_word_size));
        ToTarget(e);
        // A copy whose code does not match on one socket says nothing about that socket's
        // blocks, but the other sockets and the other copies are still read: a bad header
        // block (allowed up to M) must not cost every socket its table.
        if (!PageEccOk(e, d, i)) {
            m_api_p->Post2EvtLog("BB_TableAnalyzeResult ECC mismatch!\n");
            continue;
        }
        for (uint32_t j = 0; j < mainBytes && j * 8 < m_dev_blocks; ++j)
            for (unsigned k = 0; k < 8; ++k)
                if ((e[j] >> k) & 1u)
                    if (8 * j + k < m_dev_blocks) m_BadBlockInfo_p[8 * j + k] |= static_cast<uint8_t>(1u << d);
        m_copy_ok |= static_cast<uint16_t>(1u << d);
    }
    m_LastTablePage = i;
    return 1;
}

bool BBMgr_ICERA::BB_GetBadBlockInfo(unsigned char* info) {
    const uint16_t active = ActiveDUTMaskGet();
    if (info == nullptr || m_BadBlockInfo_p == nullptr || m_LastTablePage != static_cast<int32_t>(m_dwNumHeaderCpy) - 1 ||
        (m_copy_ok & active) != active)
        return false;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}

BB_SCHEME_FILE("BBMgr_ICERA", "BBM ICERA", 152, BBMgr_ICERA::Construct);
