#include "bbm/schemes/filesystem/Fx41Composite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/ose.h"

namespace {
constexpr unsigned long kNoBlock = 0xFFFFFFFFul;
constexpr int kFx41Id = 210;
}  // namespace

const unsigned char BBMgrFx41Composite::kFxSignature[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

BBMgrFx41Composite::BBMgrFx41Composite(BBMGR_CTOR_PARAMS, const Variant& v)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_variant(v), m_first_bbm_p(nullptr), m_fx41_bbm_p(nullptr) {}

BBMgrFx41Composite::~BBMgrFx41Composite() {
    dbgprintf("%s: dtor\n", m_variant.className);
    if (m_first_bbm_p != nullptr) {
        BadBlockMgr::DeleteObj(m_first_bbm_p);
        m_first_bbm_p = nullptr;
    }
    if (m_fx41_bbm_p != nullptr) {
        BadBlockMgr::DeleteObj(m_fx41_bbm_p);
        m_fx41_bbm_p = nullptr;
    }
}

BadBlockMgr* BBMgrFx41Composite::Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* api = params->api_p;
    const char* file = m_variant.file;
    BB_QUERY_FN query = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(id, &query)) {
        char text[64];
        std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        api->ExceptionThrow(553, __LINE__, file, text);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetName(query, &name)) {
        api->ExceptionThrow(553, __LINE__, file, "Error, BBM not contructed");
        return nullptr;
    }
    api->Post2EvtLog((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* made = nullptr;
    if (!BadBlockMgr::BBSchemeContruct(query, params, &made) || made == nullptr) {
        api->ExceptionThrow(553, __LINE__, file, "Error, BBM not contructed");
        return nullptr;
    }
    return made;
}

BadBlockMgr* BBMgrFx41Composite::First() const {
    if (m_first_bbm_p == nullptr) Fail(553, __LINE__, m_variant.file, m_variant.firstMissing);
    return m_first_bbm_p;
}

BadBlockMgr* BBMgrFx41Composite::Fx() const {
    if (m_fx41_bbm_p == nullptr) Fail(553, __LINE__, m_variant.file, "FX41 not contructed");
    return m_fx41_bbm_p;
}

unsigned long BBMgrFx41Composite::FxBlocks() { return Fx()->NumBlocksProgGet(); }

void BBMgrFx41Composite::Initialize() {
    const char* file = m_variant.file;
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.className, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_main_bytes != 2048) Fail(553, __LINE__, file, "Only 2048 page devices supportted by this BBM now");
    ReadSplit();

    // Built on the first call only: the FX scheme keeps the geometry it was built with.
    if (m_first_bbm_p == nullptr || m_fx41_bbm_p == nullptr) {
        BB_SCHEME_PARAMS p{m_dev_blocks,     m_img_blocks,   m_pages_per_blk,   m_blk_bad_max,  m_main_words,
                           m_spare_words,    m_api_p,        m_data_width,      m_die_avail_start,
                           m_die_data_start, m_die_avail_end, m_die_data_end,   m_dev_data_max};
        if (m_first_bbm_p == nullptr) m_first_bbm_p = Construct(&p, m_variant.firstId);
        if (m_fx41_bbm_p == nullptr) {
            p.dev_blocks = m_dev_blocks - m_fx_span;
            p.img_blocks = m_img_blocks - m_fx_span;
            m_fx41_bbm_p = Construct(&p, kFx41Id);
            // Its block 0 is not the device's: the composite judges the device's rules.
            m_fx41_bbm_p->DeviceRulesOff();
            m_built_span = m_fx_span;
        }
    }

    First()->Initialize();
    First()->NewImageDataNotify();
    // The FX scheme flags its two block-map blocks on in its own numbers: those blocks of the
    // device keep the selection they had, and the composite flags the shifted ones below.
    BadBlockMgr* fx = Fx();
    std::vector<bool> selected(m_dev_blocks);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) selected[b] = m_api_p->BlockSelectedGet(1, b);
    fx->Initialize();
    fx->NewImageDataNotify();
    const unsigned long n = FxBlocks();
    for (unsigned long b = n - 2; b < n; ++b)
        if (b < m_dev_blocks) m_api_p->BlockFlagSet(1, static_cast<uint32_t>(b), selected[b] ? 1 : 0);
    CheckFxBlocks(n);

    m_api_p->BlockFlagSet(1, static_cast<uint32_t>(n + m_shift - 2), 1);
    m_api_p->BlockFlagSet(1, static_cast<uint32_t>(n + m_shift - 1), 1);
    m_api_p->BlockFlagsCommit();
}

unsigned long BBMgrFx41Composite::NumBlocksProgGet() {
    return std::min<unsigned long>({FxBlocks() + m_shift, m_dev_blocks, m_img_blocks});
}

void BBMgrFx41Composite::BlockNumTranslate(unsigned long logical, unsigned long* phys) {
    for (int d = 0; d < kDuts; ++d) phys[d] = logical;
    if (logical < m_first_end) {
        First()->BlockNumTranslate(logical, phys);
        return;
    }
    if (logical >= m_fx_end) {
        Fail(553, __LINE__, m_variant.file, "BlockNumTranslate() blk over range!");
        return;
    }
    // The block-map blocks take no data offset.
    const unsigned long bmp = FxBlocks() + m_shift - 2;
    const unsigned long block = logical < bmp ? logical - m_data_skip : logical;
    Fx()->BlockNumTranslate(block - m_shift, phys);
    // A socket the FX scheme has no block for stays without one.
    for (int d = 0; d < kDuts; ++d)
        if (phys[d] != kNoBlock) phys[d] += m_shift;
    if (block >= bmp)
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(block),
                  static_cast<int>(phys[0]));
}

void BBMgrFx41Composite::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                     unsigned char** data, ImagePageInfo& image) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        Fail(40, __LINE__, m_variant.file, "");
        return;
    }
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    const unsigned long bmp = FxBlocks() + m_shift - 2;
    if (block < bmp || page != 0) {
        First()->PageDataGet(block, page, mode, data, image);
        return;
    }
    if (m_variant.bmpRangeCheck && block >= m_fx_end) {
        Fail(553, __LINE__, m_variant.file, "PageDataGet() block_num over range!");
        return;
    }
    Fx()->PageDataGet(block - m_shift, 0, mode, data, image);
    for (int d = 0; d < kDuts; ++d)
        if (data[d] != nullptr) std::memcpy(data[d] + m_main_bytes, kFxSignature, sizeof kFxSignature);
}

void BBMgrFx41Composite::PageDataGetRead(unsigned long block, unsigned long page, unsigned char*& data,
                                         ImagePageInfo& image) {
    BadBlockMgr::PageDataGetRead(block, page, data, image);
}

int BBMgrFx41Composite::ReportBadBlock(unsigned short socket_mask, unsigned long block) {
    const int r = BadBlockMgr::ReportBadBlock(socket_mask, block);
    if (r != 0) return r;
    // A block of the FX area is the FX scheme's alone: the first inner scheme would count
    // it against its own reserve and list it in its own table.
    if (block >= m_shift && block < m_fx_end) return Fx()->ReportBadBlock(socket_mask, block - m_shift);
    return First()->ReportBadBlock(socket_mask, block);
}

void BBMgrFx41Composite::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    First()->NewDevicesNotify();
    Fx()->NewDevicesNotify();
}

bool BBMgrFx41Composite::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (First()->BadBlocksReadNotify()) return true;
    return Fx()->BadBlocksReadNotify();
}
