#include "bbm/schemes/mtk/BBMgr_MTK_Android_NAND_6516.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_Android_NAND_6516";
}

const char BBMgr_MTK6516::MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BBMgr_MTK6516::BBMgr_MTK6516(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}

BBMgr_MTK6516::~BBMgr_MTK6516() {
    for (unsigned char* b : m_buf) m_api_p->MemFree(b);
    m_api_p->MemFree(m_mark_page);
    m_api_p->MemFree(m_blank_page);
}

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* params) { return bbm::ConstructScheme<BBMgr_MTK6516>(params); }

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    unsigned long pos = 0;
    // Without the setting the mark byte goes where the setting's own default (0x0FFFFFFF)
    // puts it.
    if (m_api_p->SFValueGet("BB: mark position", &pos))
        m_mark_position = pos == 0x0FFFFFFFul ? 24u : static_cast<uint32_t>(std::min(pos, 0xFFFFFFFFul));
    if (uint64_t(m_main_bytes) + 2ull * m_mark_position >= m_page_bytes) {
        Fail(553, __LINE__, kFile, "BB: mark position lies outside the spare area.");
        return;
    }
    auto alloc = [&](int fill) {
        void* p = m_api_p->MemAlloc(m_page_bytes);
        if (p == nullptr) {
            Fail(553, __LINE__, kFile, "Unable to allocate memory.");
            return static_cast<unsigned char*>(nullptr);
        }
        std::memset(p, fill, m_page_bytes);
        return static_cast<unsigned char*>(p);
    };
    for (unsigned char*& b : m_buf)
        if (b == nullptr) b = alloc(0);
    if (m_blank_page == nullptr) m_blank_page = alloc(0xFF);
    if (m_mark_page == nullptr) {
        m_mark_page = alloc(0xFF);
        std::memcpy(m_mark_page, MARK, sizeof MARK);
        m_mark_page[m_main_bytes + 2 * m_mark_position] = 0x00;
        if (m_dev_word_size == 2) SwapBuff(m_mark_page, 42);
    }
    m_mark_block = static_cast<uint32_t>(NumBlocksProgGet() - 1);
    m_api_p->BlockFlagSet(1, m_mark_block, 1);
    m_api_p->BlockFlagsCommit();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
}

unsigned long BBMgr_MTK6516::NumBlocksProgGet() {
    const uint32_t sure = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(sure, m_img_blocks) + 1;
}

void BBMgr_MTK6516::BlockNumTranslate(unsigned long logical, unsigned long* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_MTK6516::BlockNumTranslate(unsigned long logical, unsigned long* phys, unsigned long start) {
    if (logical == m_mark_block) {
        for (int d = 0; d < kDuts; ++d) phys[d] = m_dev_blocks - 1;
        return;
    }
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = SkipLoop(d, logical, start);
        if (phys[d] >= m_dev_blocks) {
            Fail(40, __LINE__, kFile, "");
            return;
        }
    }
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    dbgprintf("MARK = %s\n", MARK);
    m_bSetBBTable = 1;
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable);
    if (stop) return true;
    // The mark block has the last device block to itself: a DUT on which that block is bad,
    // or on which the last image block would skip onto it, cannot hold both; nor can one
    // whose list does not fit in the list page.
    char line[128];
    for (int d = 0; d < kDuts; ++d) {
        const int skt = static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1));
        bool lastBad = false;
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i) lastBad = lastBad || m_bad_list_p[d][i].block == m_dev_blocks - 1;
        const unsigned long top = m_mark_block > 0 ? SkipLoop(d, m_mark_block - 1, 0) : 0;
        if (lastBad)
            std::snprintf(line, sizeof line, "Mark block %d is bad on DUT%d\n", static_cast<int>(m_dev_blocks - 1), skt);
        else if (4ull * m_bad_listed[d] > m_page_bytes)
            std::snprintf(line, sizeof line, "Too many bad blocks for the mark block's list on DUT%d\n", skt);
        else if (m_mark_block > 0 && top >= m_dev_blocks - 1)
            std::snprintf(line, sizeof line, "No block left for the mark block on DUT%d\n", skt);
        else
            continue;
        m_api_p->Post2EvtLog(line);
        if (!m_api_p->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(6), static_cast<uint8_t>(1u << d), 0, 1))
            stop = true;
    }
    return stop;
}

void BBMgr_MTK6516::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                ImagePageInfo& image) {
    // The mark block's pages are the scheme's own: they need no image data behind them.
    if (block != m_mark_block) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    mode = DATA_MODE_COMMON;
    const unsigned long P = m_pages_per_blk;
    if (page == 0 || page == 1 || page + 4 == P || page + 2 == P) {
        data[0] = m_mark_page;
    } else if (page + 1 == P) {
        if (m_bSetBBTable == 0) {
            BadBlockMgr::PageDataGet(block, page, mode, data, image);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) {
            unsigned char* b = m_buf[d];
            std::memset(b, 0, m_page_bytes);
            const uint32_t n = std::min<uint32_t>(m_bad_listed[d], m_page_bytes / 4);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t v = m_bad_list_p[d][i].block;
                b[4 * i] = static_cast<unsigned char>(v >> 24);
                b[4 * i + 1] = static_cast<unsigned char>(v >> 16);
                b[4 * i + 2] = static_cast<unsigned char>(v >> 8);
                b[4 * i + 3] = static_cast<unsigned char>(v);
            }
            data[d] = b;
        }
        return;
    } else {
        data[0] = m_blank_page;
    }
    for (int d = 1; d < kDuts; ++d) data[d] = data[0];
}

void BBMgr_MTK6516::SwapBuff(unsigned char* buf, unsigned long bytes) {
    for (unsigned long i = 0; i < bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

BB_SCHEME_FILE("BBMgr_MTK_Android_NAND_6516", "MTK Android Nand Writer 6516", 238, BBMgr_MTK6516::Construct);
