// Plain skipping for the low blocks and the image's four top blocks in the four highest
// good blocks, where the i.MX31 boot ROM looks for its boot block: the first eight pages
// of those blocks come from a per-socket copy of the image's block whose boot table is
// rewritten with the socket's physical block numbers and whose sectors get new ECC.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MX31";
constexpr uint32_t kBootPages = 8;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kCopyBytes = kBootPages * kPageBytes;  // 16896
constexpr uint32_t kCopies = 5;
constexpr uint32_t kTopBlocks = 4;
constexpr uint32_t kSector = 528;
constexpr uint32_t kEccSectors = 12;
constexpr int kSlots = 16;
constexpr uint32_t kEmptySlot = 0xFF;
const unsigned char kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};

uint32_t SlotAt(int j) { return j <= 8 ? 96 + 48 * j : 112 + 48 * j; }
uint32_t Get32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
}  // namespace

class BBMgr_Skip_MX31 : public BBMgr_Skip {
public:
    BBMgr_Skip_MX31(BBMGR_CTOR_PARAMS)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_MainBytes(m_dev_word_size * m_main_words),
          m_SpareBytes(m_dev_word_size * m_spare_words),
          m_PageBytes(m_MainBytes + m_SpareBytes),
          m_BlockBytes(m_PageBytes * m_pages_per_blk) {
        unsigned long v = 0;
        if (m_api_p != nullptr && m_api_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
            if (m_main_words != 2048) {
                Fail(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
                return;
            }
            m_bb_mark_offset = 48;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MX31>(p); }

    ~BBMgr_Skip_MX31() override {
        dbgprintf("BBMgr_Skip_MX31: dtor\n");
        for (auto*& m : m_BlockMap_p) {
            if (m != nullptr) m_api_p->MemFree(m);
            m = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // The boot copy's offsets and sectors are those of 2048 + 64-byte pages, eight of them.
        if (m_PageBytes != kPageBytes || m_pages_per_blk < kBootPages || m_dev_blocks < kTopBlocks) {
            Fail(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
            return;
        }
        for (auto*& m : m_BlockMap_p) {
            if (m != nullptr) continue;
            m = static_cast<uint32_t*>(m_api_p->MemAlloc(m_dev_blocks * 4));
            if (m == nullptr) {
                Fail(553, __LINE__, kFile, "Out of host memory");
                return;
            }
            std::memset(m, 0xFF, std::size_t{m_dev_blocks} * 4);
        }
        const uint32_t gap = GapStart();
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            m_api_p->BlockFlagSet(1, b, b < gap || b + kTopBlocks >= m_dev_blocks ? 1 : 0);
        m_api_p->BlockFlagsCommit();
        const uint32_t size = m_api_p->WorkBufSet(reinterpret_cast<void**>(&m_Workspace_p));
        if (m_Workspace_p == nullptr || size < kCopies * kCopyBytes) {
            Fail(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
            return;
        }
        const uint64_t at = uint64_t{m_dev_blocks - kTopBlocks} * m_BlockBytes;
        unsigned char* dest = m_Workspace_p;
        const uint32_t got = at < 0xFFFFFFFFull ? m_api_p->ImageBufGet(static_cast<uint32_t>(at), &dest, kCopyBytes) : 0;
        if (got < kCopyBytes) std::memset(m_Workspace_p + got, 0xFF, kCopyBytes - got);
        for (int i = 0; i < 4; ++i)
            if (m_Workspace_p[i] != kSignature[i]) {
                Fail(40, __LINE__, kFile, "");
                return;
            }
        for (int j = 0; j < kSlots; ++j) {
            m_BootSlot[j][0] = Get32(m_Workspace_p + SlotAt(j) + 4);
            m_BootSlot[j][1] = Get32(m_Workspace_p + SlotAt(j) + 8);
        }
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_Workspace_p == nullptr) return;
        for (uint32_t c = 1; c < kCopies; ++c) std::memcpy(Copy(c), Copy(0), kCopyBytes);
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        for (auto* m : m_BlockMap_p) std::memset(m, 0xFF, std::size_t{m_dev_blocks} * 4);
        unsigned long out[kDuts];
        for (uint32_t k = 0; k < Room(); ++k) {
            BBMgr_Skip::BlockNumTranslate(k, out, 0);
            for (int d = 0; d < kDuts; ++d) m_BlockMap_p[d][k] = static_cast<uint32_t>(out[d]);
        }
        for (uint32_t k = 1; k <= kTopBlocks; ++k)
            for (int d = 0; d < kDuts; ++d) m_BlockMap_p[d][m_dev_blocks - k] = Downwards(d, m_dev_blocks - k);
        for (int d = 0; d < kDuts; ++d) Rewrite(d);
        return false;
    }

    void BlockNumTranslate(unsigned long logical, unsigned long* phys) override {
        for (int d = 0; d < kDuts; ++d)
            phys[d] = logical < m_dev_blocks && m_BlockMap_p[d] != nullptr ? m_BlockMap_p[d][logical] : 0xFFFFFFFFul;
    }
    using BBMgr_Skip::BlockNumTranslate;

    unsigned long NumBlocksProgGet() override { return m_dev_blocks; }
    unsigned long NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block + kTopBlocks >= m_dev_blocks && page < kBootPages && m_Workspace_p != nullptr) {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < kDuts; ++d) data[d] = Copy(static_cast<uint32_t>(d) + 1) + page * m_PageBytes;
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, image);
    }

private:
    uint32_t Room() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
    // First block kept out of the host's list: the blocks between the room's top four and
    // the device's top four.
    uint32_t GapStart() const { return Room() > kTopBlocks ? Room() - kTopBlocks : 0; }

    uint32_t Downwards(int d, uint32_t v) const {
        return skipfamily::FromDeviceEnd(m_bad_list_p[d], m_bad_listed[d], m_dev_blocks, v);
    }

    void Rewrite(int d) {
        unsigned char* c = Copy(static_cast<uint32_t>(d) + 1);
        const uint32_t* map = m_BlockMap_p[d];
        const uint32_t gap = GapStart();
        Put32(c + 52, gap < m_dev_blocks ? map[gap] : 0xFFFFFFFFu);
        Put32(c + 68, m_bad_listed[d]);
        for (int j = 0; j < kSlots; ++j) {
            if (m_BootSlot[j][0] == kEmptySlot) continue;
            // A slot naming a block the device does not have is a broken image.
            if (m_BootSlot[j][1] >= m_dev_blocks) {
                Fail(553, __LINE__, kFile, "Boot table names a block beyond the device");
                return;
            }
            Put32(c + SlotAt(j) + 8, map[m_BootSlot[j][1]]);
        }
        for (uint32_t k = 0; k < kEccSectors; ++k) {
            unsigned char* s = c + kSector * k;
            const uint32_t e = make_ecc_512byte(s);
            for (int i = 0; i < 3; ++i) s[518 + i] = static_cast<unsigned char>(e >> (8 * i));
            const uint32_t e3 = make_ecc_3byte(s + 512);
            s[521] = static_cast<unsigned char>(e3 & 0xFF);
            s[522] = static_cast<unsigned char>(e3 >> 8);
        }
    }

    unsigned char* Copy(uint32_t c) const { return m_Workspace_p + std::size_t{c} * kCopyBytes; }

    uint32_t m_MainBytes;
    uint32_t m_SpareBytes;
    uint32_t m_PageBytes;
    uint32_t m_BlockBytes;
    uint32_t* m_BlockMap_p[kDuts] = {};
    uint32_t m_BootSlot[kSlots][2] = {};
    unsigned char* m_Workspace_p = nullptr;
};

BB_SCHEME_FILE("BBMgr_Skip_MX31", "Skip_MX31", 134, BBMgr_Skip_MX31::Construct);
