#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeRegistration.h"
#include "ecc/Crc32.h"
#include "os/ose.h"

namespace {

const BBMgrDatalight_v33::Variant kV33{"BBMgrDatalight_v33", "BBMgr_Datalight_v33", 24, 2, false};

void Put(unsigned char* at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v33(BBMGR_CTOR_ARGS, kV33) {}

BBMgrDatalight_v33::BBMgrDatalight_v33(BBMGR_CTOR_PARAMS, const Variant& v)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_variant(v),
      m_reserve(0),
      m_ReservedAreaBlocks(0),
      m_serial(0),
      m_header_len(0),
      m_header_p{},
      m_page_p{},
      m_HeaderPhyBlock{},
      m_HeaderPhyBlockNext{},
      m_header_built{false, false, false, false} {
    for (int d = 0; d < kDuts; ++d) {
        m_HeaderPhyBlockNext[d] = dev_blocks - 1;
        m_HeaderPhyBlock[d] = dev_blocks - 2;
    }
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    dbgprintf("%s: dtor\n", m_variant.className);
    for (int d = 0; d < kDuts; ++d) {
        delete[] m_header_p[d];
        delete[] m_page_p[d];
        m_header_p[d] = m_page_p[d] = nullptr;
    }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrDatalight_v33>(p); }

void BBMgrDatalight_v33::Initialize() {
    unsigned long v = 0;
    m_reserve = m_api_p->SFValueGet("BB: max allowed", &v) && v < m_dev_blocks ? static_cast<uint32_t>(v)
                                                                              : (m_dev_blocks * m_variant.reserveShare) >> 10;
    m_blk_bad_max = m_reserve;
    m_ReservedAreaBlocks = m_reserve + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
    v = 0;
    m_serial = m_api_p->SFValueGet("Serial Number", &v) ? static_cast<uint32_t>(v) : 0;
    dbgprintf("Serial Number = 0x%X\n", m_serial);
    ReadMoreSettings();
    BadBlockMgr::Initialize();
    m_header_len = 4 * m_ReservedAreaBlocks + 48;
    // The area and the header's own block must lie inside the device, the header inside one
    // block.
    if (m_img_blocks < 2 || m_ReservedAreaBlocks > m_dev_blocks || m_ReservedAreaBlocks > 0xFFFFu ||
        m_header_len / m_main_bytes >= m_pages_per_blk)
        Fail(553, __LINE__, m_variant.file, "Reserved area does not fit the device.");
    for (int d = 0; d < kDuts; ++d) {
        // A composite scheme runs Initialize at every job: the buffers of the last one go first.
        delete[] m_header_p[d];
        delete[] m_page_p[d];
        m_header_p[d] = new (std::nothrow) unsigned char[m_header_len + m_page_bytes];
        m_page_p[d] = new (std::nothrow) unsigned char[m_page_bytes];
        if (m_header_p[d] == nullptr || m_page_p[d] == nullptr) Fail(553, __LINE__, m_variant.file, "NO enough memory gotten\n");
        std::memset(m_header_p[d], 0xFF, m_header_len + m_page_bytes);
        std::memset(m_page_p[d], 0xFF, m_page_bytes);
        m_header_built[d] = false;
    }
    char line[320];
    if (m_img_blocks < m_dev_blocks) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT "
                      "work properly!\n",
                      static_cast<int>(m_img_blocks), static_cast<int>(m_dev_blocks),
                      static_cast<int>(HeaderLogical()));
        m_api_p->Post2EvtLog(line);
    }
    // The whole area the header describes stays free of image data: the target takes every
    // block the header lists as free for its own use.
    std::snprintf(line, sizeof line,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
                  "area!\n",
                  static_cast<int>(AreaFirst()), static_cast<int>(m_dev_blocks - 1));
    m_api_p->Post2EvtLog(line);
    for (uint32_t b = AreaFirst(); b < m_dev_blocks; ++b)
        if (b < m_img_blocks && b != HeaderLogical()) m_api_p->BlockFlagSet(1, b, 0);
    m_api_p->BlockFlagSet(1, HeaderLogical(), 1);
    m_api_p->BlockFlagsCommit();
    m_api_p->Post2EvtLog("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    const uint32_t reserveFirst = m_dev_blocks - m_reserve;
    for (int d = 0; d < kDuts && !stop; ++d) {
        m_header_built[d] = false;
        const uint32_t n = m_usBadBlkFound[d];
        BadBlkTable* list = m_bad_list_p[d];
        // Moves `b` down past the listed bad blocks, pass after pass; false when a pass that
        // moved it left it at or below `limit` (at or below when `atOrBelow`, else below).
        auto settle = [&](uint32_t& b, bool atOrBelow) {
            for (bool moved = true; moved;) {
                moved = false;
                for (uint32_t j = 0; j < n; ++j)
                    if (list[j].block == b) {
                        --b;
                        moved = true;
                    }
                if (moved && (atOrBelow ? b <= reserveFirst : b < reserveFirst)) return false;
            }
            return true;
        };
        char line[64];
        m_HeaderPhyBlockNext[d] = m_dev_blocks - 1;
        bool found = settle(m_HeaderPhyBlockNext[d], true);
        if (!found) {
            std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", d);
        } else {
            m_HeaderPhyBlock[d] = m_HeaderPhyBlockNext[d] - 1;
            found = settle(m_HeaderPhyBlock[d], false);
            if (!found) std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", d);
        }
        if (!found) {
            m_api_p->Post2EvtLog(line);
            if (!m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
            continue;
        }
        // Replacements from the top down in the order of the bad blocks, around the header
        // blocks and the bad blocks; a bad block of the area is its own.
        uint32_t cand = m_dev_blocks;
        for (uint32_t j = 0; j < n; ++j) {
            if (list[j].block >= AreaFirst()) {
                list[j].second = list[j].block;
                continue;
            }
            --cand;
            for (bool changed = true; changed;) {
                changed = false;
                if (cand == m_HeaderPhyBlockNext[d]) --cand, changed = true;
                if (cand == m_HeaderPhyBlock[d]) --cand, changed = true;
                for (uint32_t k = n; k > 0; --k)
                    if (cand == list[k - 1].block) --cand, changed = true;
            }
            list[j].second = cand;
        }
        m_header_built[d] = true;
    }
    if (stop) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v33::BMPBufferGenerate() {
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* h = m_header_p[d];
        if (h == nullptr) Fail(553, __LINE__, m_variant.file, "NO enough memory gotten\n");
        if (!m_header_built[d]) continue;
        std::memset(h, 0xFF, m_header_len);
        std::memcpy(h, "dBBM5.00", 8);
        Put(h + 8, m_serial, 4);
        Put(h + 12, 12, 4);
        Put(h + 16, m_pages_per_blk, 2);
        uint32_t k = 1;
        while ((1u << k) < m_main_bytes) ++k;
        h[18] = static_cast<unsigned char>(k);
        h[19] = 0;
        Put(h + 20, m_ReservedAreaBlocks, 2);
        Put(h + 22, 0, 2);
        Put(h + 24, AreaFirst(), 4);
        Put(h + 28, m_ReservedAreaBlocks, 4);
        Put(h + 32, 1, 4);
        Put(h + 36, OtherHeaderBlock(d), 3);
        Put(h + 39, 0, 4);
        Put(h + 43, 0, 1);
        Put(h + 44, 0, 4);
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j) {
            const uint32_t r = m_bad_list_p[d][j].second;
            if (r >= AreaFirst() && r < m_dev_blocks) Put(h + 44 + 4 * (m_dev_blocks - r), m_bad_list_p[d][j].block & 0x0FFFFFFFu, 4);
        }
        Put(h + 44 + 4 * (m_dev_blocks - HeaderBlock(d)), 0x10000000u | HeaderBlock(d), 4);
        Put(h + 44 + 4 * (m_dev_blocks - OtherHeaderBlock(d)), 0x10000000u | OtherHeaderBlock(d), 4);
        Put(h + 44, Crc32(h, m_header_len), 4);
        BBMgr_SwapEndian(h, m_header_len, nullptr, 0);
    }
    return false;
}

void BBMgrDatalight_v33::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) {
        phys[d] = logical;
        // A DUT without header blocks has no replacements: it is left out, never programmed
        // at the logical number over a bad block.
        if (!m_header_built[d]) {
            phys[d] = 0xFFFFFFFFul;
            continue;
        }
        if (logical == HeaderLogical()) {
            phys[d] = HeaderBlock(d);
            continue;
        }
        for (uint32_t j = 0; j < m_usBadBlkFound[d]; ++j)
            if (m_bad_list_p[d][j].block == logical) {
                phys[d] = m_bad_list_p[d][j].second;
                break;
            }
    }
    if (logical == HeaderLogical())
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", static_cast<int>(phys[0]),
                  static_cast<int>(phys[1]), static_cast<int>(phys[2]), static_cast<int>(phys[3]));
}

void BBMgrDatalight_v33::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                                     ImagePageInfo& image) {
    if (block != HeaderLogical()) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    if (page >= m_pages_per_blk) Fail(40, __LINE__, m_variant.file, "");
    // The header's block lies near the device end, often past a short image: what the image
    // does not hold is empty, as the target expects of that block.
    const uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_bytes;
    unsigned char* src = image.DataAt(offset, m_page_bytes);
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) {
        unsigned char* buf = m_page_p[d];
        if (src != nullptr)
            std::memcpy(buf, src, m_page_bytes);
        else
            std::memset(buf, 0xFF, m_page_bytes);
        if (page <= m_header_len / m_main_bytes) {
            std::memcpy(buf, m_header_p[d] + page * m_main_bytes, m_main_bytes);
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
            HeaderSpare(buf);
            BBMgr_SwapEndian(buf, 0, nullptr, 0);
        }
        data[d] = buf;
    }
}

BB_SCHEME_FILE("BBMgr_Datalight_v33", "Datalight FlashFX Pro 3.3", 206, BBMgrDatalight_v33::Construct);
