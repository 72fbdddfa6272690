#include "frame/ImagePageInfo.h"

#include <cstring>

#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {
const char kFile[] = "ImagePageInfo";
}  // namespace

unsigned char* ImagePageInfo::DataAt(uint64_t x, uint64_t bytes) const {
    if (beg_data_p == nullptr || end_data_p == nullptr || x < Offset()) return nullptr;
    uint64_t rel = x - Offset();
    uint64_t avail = static_cast<uint64_t>(end_data_p - beg_data_p) + 1;
    if (end_data_p < beg_data_p || rel > avail || bytes > avail - rel) return nullptr;
    return beg_data_p + rel;
}

PseudoImagePage::PseudoImagePage(FlashProgAPI* api, uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t block,
                                 uint32_t page)
    : m_api_p(api), m_pageBytes(pageBytes), m_info{} {
    auto* buf = static_cast<unsigned char*>(api->MemAlloc(pageBytes));
    if (buf == nullptr) ExcErrorMsg(32, __LINE__, kFile, "assert failed: impi.beg_data_p != NULL");
    std::memset(buf, 0xDE, pageBytes);
    uint32_t offset = pageBytes * (block * pagesPerBlock + page);
    m_info.beg_data_p = buf;
    m_info.end_data_p = buf + pageBytes - 1;
    m_info.offset_lo = offset;
    m_info.offset_hi = 0;
    m_info.first_block = block;
    m_info.num_blocks = 1;
    m_info.f20 = 0;
    m_info.f21 = 1;
    m_info.f22 = 1;
    m_info.f24 = 1;
    m_info.f26 = 0;
    m_info.kind = IMAGE_KIND_PSEUDO;
    m_info.ms_position = offset;
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", static_cast<int>(block), static_cast<int>(page), offset);
}

PseudoImagePage::~PseudoImagePage() {
    if (m_info.beg_data_p != nullptr) m_api_p->MemFree(m_info.beg_data_p);
}

void PseudoImagePage::Release() {
    unsigned char* buf = m_info.beg_data_p;
    if (buf == nullptr) return;
    // The buffer is the guard: a page the scheme never wrote still starts (or ends) with fill.
    auto run = [](const unsigned char* p, uint32_t n, int step) {
        uint32_t k = 0;
        while (k < n && *p == 0xDE) {
            ++k;
            p += step;
        }
        return k;
    };
    uint32_t head = run(buf, m_pageBytes, 1);
    uint32_t tail = run(buf + m_pageBytes - 1, m_pageBytes, -1);
    m_info.beg_data_p = nullptr;
    m_info.end_data_p = nullptr;
    FlashProgAPI* api = m_api_p;
    if (head > 7) {
        api->MemFree(buf);
        ExcErrorMsg(552, __LINE__, kFile, "TL not compatible with this BBM\n");
    }
    if (tail > 7) {
        api->MemFree(buf);
        ExcErrorMsg(552, __LINE__, kFile, nullptr);
    }
    api->MemFree(buf);
}
