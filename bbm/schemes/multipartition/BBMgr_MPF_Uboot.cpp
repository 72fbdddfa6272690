#include "bbm/schemes/multipartition/BBMgr_MPF_Uboot.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/FlashBbt.h"
#include "ecc/ReedSolomonGf9.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_MPF_Uboot";
constexpr uint32_t kSector = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kGoodTail = BBMgr_MPF_Uboot::kTableBlocks + 2;  // the table blocks and two more must be good
// The page-check positions: sector 0's first two spare-area marks and the factory mark.
constexpr uint32_t kCheckWords[3] = {512, 517, 2048};
constexpr uint32_t kFactoryMarkWord = 2048;
}  // namespace

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(BBMGR_CTOR_PARAMS) : BBMgr_GenericMPF(BBMGR_CTOR_ARGS) {
    m_file_p = kFile;
    const uint32_t bytes = m_page_bytes;
    m_blank_p = new (std::nothrow) unsigned char[bytes];
    for (unsigned char*& p : m_table_page_p) p = new (std::nothrow) unsigned char[bytes];
    m_cmp_data_p = new (std::nothrow) unsigned short[bytes];
    m_cmp_mask_p = new (std::nothrow) unsigned short[bytes];
    m_bb_info_p = new (std::nothrow) unsigned char[m_dev_blocks];
    bool ok = m_blank_p != nullptr && m_cmp_data_p != nullptr && m_cmp_mask_p != nullptr && m_bb_info_p != nullptr;
    for (unsigned char* p : m_table_page_p) ok = ok && p != nullptr;
    if (!ok) {
        FreeBuffers();  // the error does not return, so no destructor would run for them
        Fail(553, __LINE__, kFile, "Not Enough Available memory.");
        return;
    }
    std::memset(m_blank_p, 0xFF, bytes);
    for (uint32_t k = 0; k < bytes; ++k) {
        m_cmp_data_p[k] = 0x00FF;
        m_cmp_mask_p[k] = 0x00FF;
    }
    for (uint32_t k : kCheckWords)
        if (k < bytes) m_cmp_mask_p[k] = 0;
    std::memset(m_bb_info_p, 0, m_dev_blocks);
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() { FreeBuffers(); }

void BBMgr_MPF_Uboot::FreeBuffers() {
    delete[] m_blank_p;
    m_blank_p = nullptr;
    for (unsigned char*& p : m_table_page_p) {
        delete[] p;
        p = nullptr;
    }
    delete[] m_cmp_data_p;
    m_cmp_data_p = nullptr;
    delete[] m_cmp_mask_p;
    m_cmp_mask_p = nullptr;
    delete[] m_bb_info_p;
    m_bb_info_p = nullptr;
}

BadBlockMgr* BBMgr_MPF_Uboot::Construct(BB_SCHEME_PARAMS* params) {
    return bbm::ConstructScheme<BBMgr_MPF_Uboot>(params);
}

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (!FLASH_BBT::Fits(m_dev_blocks, m_main_bytes)) {
        Fail(553, __LINE__, kFile, "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    // The controller's sector layout is that of 2048 + 64 byte pages.
    if (m_main_bytes != 4 * kSector || m_spare_bytes != 4 * kSectorSpare || m_dev_blocks < kGoodTail) {
        Fail(553, __LINE__, kFile, "Bad block manager supports only pages of 2048 + 64 bytes.");
        return;
    }
    // A partition laid onto the table blocks would have its data replaced by the table.
    for (int p = 0; p < kParts; ++p) {
        if (IsPartitionUsed(static_cast<unsigned long>(p)) && m_part_end[p] >= TableBlock0()) {
            Fail(553, __LINE__, kFile, "Partition End Address reaches the bad block table blocks.");
            return;
        }
    }
    for (uint32_t b = TableBlock0(); b < m_dev_blocks; ++b) {
        m_api_p->BlockFlagSet(1, b, 1);
        m_api_p->BlockFlagsCommit();
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    if (logical < TableBlock0()) {
        BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
        return;
    }
    for (int d = 0; d < kDuts; ++d) phys[d] = logical;
}

void BBMgr_MPF_Uboot::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                  ImagePageInfo& image) {
    if (block < TableBlock0()) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, data);
        return;
    }
    GetBBTable(m_dev_blocks - block, mode, data);
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, unsigned char** data) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = m_blank_p;
}

void BBMgr_MPF_Uboot::GetBBTable(unsigned long type, DATA_MODE_E& mode, unsigned char** data) {
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        GenerateBBTable(type, m_table_page_p[d], m_bad_list_p[d], m_bad_list_p[d] != nullptr ? m_bad_listed[d] : 0);
        InsertECCInPage(m_table_page_p[d]);
        data[d] = m_table_page_p[d];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(unsigned long type, unsigned char* page, const BadBlkTable* list,
                                      unsigned long count) {
    std::memset(page, 0xFF, m_page_bytes);
    // Signature, version 1 and two 0xFF, as the target's formatted text lays them; its
    // terminating zero would fall on the parity's first byte, which the parity overwrites.
    const char* magic = FLASH_BBT::m_sTableMagic[type == 1 ? FLASH_BBT::MAIN : FLASH_BBT::MIRROR];
    unsigned char* spare = page + m_main_bytes;
    for (std::size_t i = 0; i < FLASH_BBT::kMagicBytes; ++i) spare[i] = static_cast<unsigned char>(magic[i]);
    spare[4] = 0x01;
    spare[5] = 0xFF;
    spare[6] = 0xFF;
    for (unsigned long i = 0; i < count; ++i) FLASH_BBT::MarkBad(page, m_main_bytes, list[i].block);
}

void BBMgr_MPF_Uboot::InsertECCInPage(unsigned char* page) {
    unsigned char sub[kRsGf9MessageBytes];
    unsigned char parity[kRsGf9ParityBytes];
    for (unsigned long s = 0; s < m_main_bytes / kSector; ++s) {
        PopulateSubPageBuffer(s, page, sub);
        RsGf9Parity(sub, sizeof sub, parity);
        CopyECCToPageBuffer(s, page, parity);
    }
    RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(unsigned long sector, const unsigned char* page, unsigned char* sub) {
    std::memcpy(sub, page + kSector * sector, kSector);
    std::memcpy(sub + kSector, page + m_main_bytes + kSectorSpare * sector, kRsGf9MessageBytes - kSector);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(unsigned long sector, unsigned char* page, const unsigned char* parity) {
    std::memcpy(page + m_main_bytes + kSectorSpare * sector + (kRsGf9MessageBytes - kSector), parity,
                kRsGf9ParityBytes);
}

void BBMgr_MPF_Uboot::RearrangePageBuffer(unsigned char* page) {
    // In place from the top: each 528-byte sector takes its 512 data bytes from the main
    // area and its 16 spare bytes from a copy of the spare area.
    unsigned char spare[4 * kSectorSpare];
    std::memcpy(spare, page + m_main_bytes, sizeof spare);
    uint32_t mainNext = m_main_bytes;
    uint32_t spareNext = sizeof spare;
    for (uint32_t k = m_page_bytes; k-- > 0;) {
        if (k % (kSector + kSectorSpare) < kSector)
            page[k] = page[--mainNext];
        else
            page[k] = spare[--spareNext];
    }
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const bool stop = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (int d = 0; d < kDuts; ++d) {
        const BadBlkTable* list = m_bad_list_p[d];
        const uint32_t n = list != nullptr ? m_bad_listed[d] : 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (list[i].block < m_dev_blocks - kGoodTail) continue;
            char text[96];
            std::snprintf(text, sizeof text, "Device failed due to bad block in table area: skt:%d blkNum:%d", d,
                          static_cast<int>(list[i].block));
            m_api_p->Post2EvtLog(text);
            m_api_p->SocketFailReport(AlgorithmTypes::DEV_OP_BBM_ANALYSIS, static_cast<uint8_t>(1u << d), 0, 0);
            break;
        }
    }
    return stop;
}

bool BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    std::memset(m_bb_info_p, 0, m_dev_blocks);
    return true;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int index, int, int& page, unsigned short* data, unsigned short* mask) {
    page = index;
    // The engine's compare buffers hold one entry per bus word of the page.
    std::memcpy(data, m_cmp_data_p, m_page_words * sizeof(unsigned short));
    std::memcpy(mask, m_cmp_mask_p, m_page_words * sizeof(unsigned short));
    return 1;
}

unsigned long BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int block, unsigned short* result) {
    // The factory mark decides: a factory-bad block carries it whatever sector 0's spare
    // bytes hold, and an image never does (the engine refuses such images). A block whose
    // three check bytes all fail is bad under it as well.
    const unsigned v = result[kFactoryMarkWord];
    if (v != 0 && block >= 0 && static_cast<uint32_t>(block) < m_dev_blocks)
        m_bb_info_p[block] = static_cast<unsigned char>(v & 0xFF);
    return 0;
}

bool BBMgr_MPF_Uboot::BB_GetBadBlockInfo(unsigned char* info) {
    if (info == nullptr) return false;
    std::memcpy(info, m_bb_info_p, m_dev_blocks);
    return true;
}

BB_SCHEME_FILE("BBMgr_MPF_Uboot", "Multiple Partition Uboot", 184, BBMgr_MPF_Uboot::Construct);
