#include "bbm/schemes/filesystem/Voicemate2Body.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ecc/Voicemate2Ecc.h"
#include "os/ose.h"

namespace {

void PutBe32(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

uint32_t GetBe32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

constexpr uint32_t kMgmtSlotsPerPage = 200;  // bad-block entries the page holds (bytes 256-1055)

}  // namespace

BBMgrVoicemate2Body::BBMgrVoicemate2Body(BBMGR_CTOR_PARAMS, const char* file, const char* dtorText)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_file(file),
      m_dtor_text(dtorText),
      m_mgmt_page_p{},
      m_pair_start{},
      m_region_pair{},
      m_work_p(nullptr),
      m_block_bytes(m_page_bytes * m_pages_per_blk),
      m_block_addr(m_main_bytes * m_pages_per_blk),
      m_work_blocks(0),
      m_held{},
      m_held_alike{},
      m_held_count(0),
      m_region_start{},
      m_regions(0),
      m_rebase{},
      m_rebase_count(0),
      m_map_p{},
      m_bad_p{},
      m_blank_p(nullptr),
      m_scratch_p(nullptr),
      m_built{false, false, false, false} {}

BBMgrVoicemate2Body::~BBMgrVoicemate2Body() {
    dbgprintf("%s", m_dtor_text);
    for (int d = 0; d < kDuts; ++d) {
        m_api_p->MemFree(m_mgmt_page_p[d]);
        m_api_p->MemFree(m_map_p[d]);
        m_api_p->MemFree(m_bad_p[d]);
        m_mgmt_page_p[d] = nullptr;
        m_map_p[d] = nullptr;
        m_bad_p[d] = nullptr;
    }
    m_api_p->MemFree(m_blank_p);
    m_api_p->MemFree(m_scratch_p);
}

void BBMgrVoicemate2Body::CheckGeometry(uint32_t minBlocks) {
    // Every region's address must fit the page's 32-bit slots, and the fixed front regions
    // must lie below the large ones.
    if (m_dev_blocks < minBlocks || uint64_t{m_dev_blocks} * m_block_addr > 0xFFFFFFFFull || m_page_bytes < 1056)
        Fail(553, __LINE__, m_file, "Device geometry does not fit the Voicemate2 layout");
}

void BBMgrVoicemate2Body::AddHeld(uint32_t block, uint32_t imagePos, uint32_t copyBase, uint32_t copyStride) {
    if (m_held_count >= kMaxHeld) return;
    m_held_alike[m_held_count] = true;
    m_held[m_held_count++] = Held{block, imagePos, copyBase, copyStride};
}

void BBMgrVoicemate2Body::AddRegion(uint32_t start, uint32_t pos) {
    if (m_regions >= kMaxRegions) return;
    m_region_start[m_regions++] = start;
    const uint32_t offsets[6] = {0, 1, 2, 3, 68, 69};
    for (uint32_t j = 0; j < 6; ++j) AddHeld(start + offsets[j], pos + j, pos + 6 + j, 6);
}

void BBMgrVoicemate2Body::AddRebase(uint32_t table, uint32_t ecc) {
    if (m_rebase_count < 2) m_rebase[m_rebase_count++] = Rebase{table, ecc};
}

void BBMgrVoicemate2Body::Initialize() {
    m_held_count = 0;
    m_regions = 0;
    m_rebase_count = 0;
    SetUpLayout();
    auto take = [&](std::size_t bytes) {
        void* p = m_api_p->MemAlloc(static_cast<uint32_t>(bytes));
        if (p == nullptr) Fail(553, __LINE__, m_file, "Out of host memory");
        return p;
    };
    for (int d = 0; d < kDuts; ++d) {
        if (m_mgmt_page_p[d] == nullptr) m_mgmt_page_p[d] = static_cast<unsigned char*>(take(m_page_bytes));
        if (m_map_p[d] == nullptr) m_map_p[d] = static_cast<uint32_t*>(take(std::size_t{m_dev_blocks} * 4));
        if (m_bad_p[d] == nullptr) m_bad_p[d] = static_cast<unsigned char*>(take(m_dev_blocks));
        std::memset(m_mgmt_page_p[d], 0xFF, m_page_bytes);
        m_built[d] = false;
    }
    if (m_blank_p == nullptr) m_blank_p = static_cast<signed char*>(take(m_dev_blocks));
    if (m_scratch_p == nullptr) m_scratch_p = static_cast<unsigned char*>(take(m_page_bytes));
    std::memset(m_blank_p, 0xFF, m_dev_blocks);

    // The held image blocks and their four copies: the host's work buffer must hold them all,
    // or the copies would run past its end.
    const uint32_t room = m_api_p->WorkBufSet(reinterpret_cast<void**>(&m_work_p));
    if (m_work_p == nullptr || uint64_t{room} < uint64_t{m_work_blocks} * m_block_bytes) {
        m_work_p = nullptr;
        Fail(545, __LINE__, m_file, "Work Space not large enough, check Database !!!");
        return;
    }
    for (int h = 0; h < m_held_count; ++h) {
        unsigned char* dest = Pos(m_held[h].imagePos);
        const uint64_t at = uint64_t{m_held[h].block} * m_block_bytes;
        const uint32_t got = at <= 0xFFFFFFFFull ? m_api_p->ImageBufGet(static_cast<uint32_t>(at), &dest, m_block_bytes) : 0;
        // A block the image does not reach holds nothing: erased.
        if (got < m_block_bytes) std::memset(Pos(m_held[h].imagePos) + got, 0xFF, m_block_bytes - got);
    }
    m_api_p->BlockFlagSet(1, 65, 1);
    m_api_p->BlockFlagsCommit();
    BadBlockMgr::Initialize();
}

void BBMgrVoicemate2Body::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int d = 0; d < kDuts; ++d) {
        m_built[d] = false;
        if (m_mgmt_page_p[d] == nullptr) continue;
        std::memset(m_mgmt_page_p[d], 0xFF, m_page_bytes);
        std::memcpy(m_mgmt_page_p[d], "Voicemate2", 10);
        FixedSlots(d);
    }
    if (m_work_p == nullptr) return;
    for (int h = 0; h < m_held_count; ++h) {
        m_held_alike[h] = true;
        for (int d = 0; d < kDuts; ++d) std::memcpy(Copy(h, d), Pos(m_held[h].imagePos), m_block_bytes);
    }
}

void BBMgrVoicemate2Body::Store_Address_Into_Managment_Block(int socket, uint32_t slot, uint32_t block) {
    uint32_t at;
    if (slot < 100)
        at = 10 + 4 * slot;
    else if (slot < 200)
        at = 128 + 4 * (slot - 100);
    else
        at = 256 + 4 * ((slot - 200) % kMgmtSlotsPerPage);
    PutBe32(m_mgmt_page_p[socket] + at, block * m_block_addr);
}

void BBMgrVoicemate2Body::Store_ECC_Into_Managment_Block(int socket, bool secondHalf, uint32_t ecc) {
    PutBe32(m_mgmt_page_p[socket] + (secondHalf ? 252 : 124), ecc & 0xFFFFFFu);
}

uint32_t BBMgrVoicemate2Body::Assign_Dynamic_Region(int socket, uint32_t block, uint32_t n) const {
    uint32_t b = block;
    for (;;) {
        if (uint64_t{b} + n > m_dev_blocks) return m_dev_blocks;
        uint32_t highestBad = kNone;
        for (uint32_t i = 0; i < n; ++i)
            if (IsBad(socket, b + i)) highestBad = b + i;
        if (highestBad == kNone) return b;
        b = highestBad + 1;
    }
}

uint32_t BBMgrVoicemate2Body::SkipIn(int d, uint32_t b, uint32_t a, uint32_t z) const {
    // The target's rule clamps a result past z onto z, laying several blocks on one: a block
    // that does not fit its region has no physical block instead.
    if (a > z) return kNone;
    const unsigned long p = SkipLoop(d, b, a);
    return p > z ? kNone : static_cast<uint32_t>(p);
}

uint32_t BBMgrVoicemate2Body::RegionPlace(int d, uint32_t b) const {
    const int r = static_cast<int>((b - m_region_start[0]) / kRegionBlocks);
    const uint32_t B = m_region_start[r], c = b - B;
    const uint32_t A = m_region_pair[d][2 * r], A2 = m_region_pair[d][2 * r + 1];
    if (c < 2) return A + c;
    if (c < 4) return A2 + c - 2;
    if (c < 68) return SkipIn(d, A2 + 2 + (c - 4), A2 + 2, B + 67);
    return SkipIn(d, b, B + 68, B + 397);
}

bool BBMgrVoicemate2Body::FrameworkFailed(int d) const {
    if (m_bad_found[d] > m_blk_bad_max) return true;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
        const uint32_t b = m_bad_list_p[d][i].block;
        if (b == 0 || (b >= m_req_good_start && b - m_req_good_start < m_req_good_num)) return true;
    }
    return false;
}

bool BBMgrVoicemate2Body::FailSocket(int d, const char* fmt, uint32_t value) {
    // A socket out of the job gets no map and needs no report (an image with data where
    // the target reads none would otherwise name every socket).
    if (m_api_p->SocketActiveGet(static_cast<uint16_t>(4 - d)) != 1) return false;
    char text[112];
    std::snprintf(text, sizeof text, fmt, static_cast<int>(value),
                  static_cast<int>(SocketNumChange(static_cast<unsigned long>(d) + 1)));
    m_api_p->Post2EvtLog(text);
    return !m_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}

bool BBMgrVoicemate2Body::ImageBlockBlank(uint32_t b) {
    if (b >= m_img_blocks) return true;
    if (m_blank_p[b] >= 0) return m_blank_p[b] != 0;
    bool blank = true;
    for (uint32_t p = 0; p < m_pages_per_blk && blank; ++p) {
        const uint64_t at = (uint64_t{b} * m_pages_per_blk + p) * m_page_bytes;
        unsigned char* dest = m_scratch_p;
        const uint32_t got = at <= 0xFFFFFFFFull ? m_api_p->ImageBufGet(static_cast<uint32_t>(at), &dest, m_page_bytes) : 0;
        for (uint32_t i = 0; i < got && blank; ++i) blank = dest[i] == 0xFF;
    }
    m_blank_p[b] = blank ? 1 : 0;
    return blank;
}

bool BBMgrVoicemate2Body::BuildSocket(int d, bool& stop) {
    std::memset(m_bad_p[d], 0, m_dev_blocks);
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
        if (m_bad_list_p[d][i].block < m_dev_blocks) m_bad_p[d][m_bad_list_p[d][i].block] = 1;
    if (m_bad_listed[d] > kMgmtSlotsPerPage) {
        // Entry 200 would land on entry 0 and the target would read a wrong list.
        stop = FailSocket(d, "%d bad blocks do not fit the management page on Skt%d", m_bad_listed[d]) || stop;
        return false;
    }
    // Each half's code is taken while its last four bytes are erased.
    std::memset(m_mgmt_page_p[d] + 124, 0xFF, 4);
    std::memset(m_mgmt_page_p[d] + 252, 0xFF, 4);
    FrontSlots(d);
    Store_ECC_Into_Managment_Block(d, false, tools_calculate_ecc(m_mgmt_page_p[d], 128));
    for (int r = 0; r < m_regions; ++r) {
        const uint32_t B = m_region_start[r];
        const uint32_t A = Assign_Dynamic_Region(d, B, 2);
        const uint32_t A2 = Assign_Dynamic_Region(d, A + 2, 2);
        m_region_pair[d][2 * r] = A;
        m_region_pair[d][2 * r + 1] = A2;
        const uint32_t s = 100 + 6 * static_cast<uint32_t>(r);
        const uint32_t first = Search_Valid_Block(d, B + 68);
        Store_Address_Into_Managment_Block(d, s, A);
        Store_Address_Into_Managment_Block(d, s + 1, A2);
        Store_Address_Into_Managment_Block(d, s + 2, B + 68);
        Store_Address_Into_Managment_Block(d, s + 3, first);
        Store_Address_Into_Managment_Block(d, s + 4, Search_Valid_Block(d, first + 1));
        Store_Address_Into_Managment_Block(d, s + 5, B + kRegionBlocks);
    }
    Store_ECC_Into_Managment_Block(d, true, tools_calculate_ecc(m_mgmt_page_p[d] + 128, 128));
    for (uint32_t k = 0; k < m_bad_listed[d]; ++k) Store_Address_Into_Managment_Block(d, 200 + k, m_bad_list_p[d][k].block);

    // The map, and what the target's rules would do wrong on this socket: a block laid on a
    // physical block another one already holds (a dynamic region that ran into the next
    // region), or image data left without a block. Blocks come in ascending order, so the
    // dynamic regions, which lie below the regions they can run into, keep their blocks.
    const uint32_t regionsFrom = m_regions > 0 ? m_region_start[0] : m_dev_blocks;
    const uint32_t regionsTo = regionsFrom + kRegionBlocks * static_cast<uint32_t>(m_regions);
    std::vector<unsigned char> used(m_dev_blocks, 0);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        const uint32_t p = b >= regionsFrom && b < regionsTo ? RegionPlace(d, b) : Place(d, b);
        m_map_p[d][b] = p;
        if (p == kNone) {
            if (!ImageBlockBlank(b)) {
                stop = FailSocket(d, "No physical block for image block %d on Skt%d", b) || stop;
                return false;
            }
            continue;
        }
        if (p < m_dev_blocks && !IsBad(d, p) && used[p] == 0) {
            used[p] = 1;
            continue;
        }
        // An erased block gives its place to the region that ran into it.
        if (ImageBlockBlank(b)) {
            m_map_p[d][b] = kNone;
            continue;
        }
        if (p >= m_dev_blocks || IsBad(d, p)) {
            stop = FailSocket(d, "No good physical block for block %d on Skt%d", b) || stop;
            return false;
        }
        stop = FailSocket(d, "Physical block %d used twice on Skt%d", p) || stop;
        return false;
    }
    return true;
}

void BBMgrVoicemate2Body::RewriteTable(int table, int ecc, int rebase) {
    const unsigned char* src = Pos(m_held[table].imagePos);
    for (uint32_t o = 0; o + 4 <= m_block_bytes; o += 4) {
        const uint32_t w = GetBe32(src + o);
        if (w == 0xFFFFFFFFu) continue;
        const uint32_t b = w / m_block_addr;
        for (int d = 0; d < kDuts; ++d) {
            if (!m_built[d]) continue;
            const uint32_t p = rebase >= 0 ? RebaseTarget(d, rebase) : b < m_dev_blocks ? m_map_p[d][b] : kNone;
            if (p == kNone || p == b) continue;
            const uint32_t moved = w + (p - b) * m_block_addr;
            unsigned char bytes[4];
            PutBe32(bytes, moved);
            PutBe32(Copy(table, d) + o, moved);
            PutBe32(Copy(ecc, d) + o, tools_calculate_ecc(bytes, 4));
        }
    }
}

bool BBMgrVoicemate2Body::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int d = 0; d < kDuts; ++d) m_built[d] = !FrameworkFailed(d) && m_mgmt_page_p[d] != nullptr && BuildSocket(d, stop);
    if (m_work_p == nullptr) return stop;
    for (int r = 0; r < m_regions; ++r) {
        const int h = HeldIndex(m_region_start[r]);
        RewriteTable(h, h + 2, -1);
        RewriteTable(h + 1, h + 3, -1);
        RewriteTable(h + 4, h + 5, -1);
    }
    for (int k = 0; k < m_rebase_count; ++k)
        RewriteTable(HeldIndex(m_rebase[k].table), HeldIndex(m_rebase[k].ecc), k);
    for (int h = 0; h < m_held_count; ++h) {
        m_held_alike[h] = true;
        for (int d = 1; d < kDuts && m_held_alike[h]; ++d)
            m_held_alike[h] = std::memcmp(Copy(h, d), Copy(h, 0), m_block_bytes) == 0;
    }
    return stop;
}

void BBMgrVoicemate2Body::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d)
        phys[d] = m_built[d] && logical < m_dev_blocks ? m_map_p[d][logical] : 0xFFFFFFFFul;
}

int BBMgrVoicemate2Body::HeldIndex(uint32_t block) const {
    for (int h = 0; h < m_held_count; ++h)
        if (m_held[h].block == block) return h;
    return -1;
}

void BBMgrVoicemate2Body::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                      unsigned char** data, ImagePageInfo& image) {
    if (page == 0 && (block == 0 || block == 65)) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < kDuts; ++d) data[d] = m_mgmt_page_p[d];
        return;
    }
    const int h = m_work_p != nullptr && page < m_pages_per_blk ? HeldIndex(static_cast<uint32_t>(block)) : -1;
    if (h < 0) {
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
        return;
    }
    mode = m_held_alike[h] ? DATA_MODE_COMMON : DATA_MODE_PER_SOCKET;
    for (int d = 0; d < kDuts; ++d) data[d] = Copy(h, m_held_alike[h] ? 0 : d) + static_cast<std::size_t>(page) * m_page_bytes;
}
