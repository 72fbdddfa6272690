// "RBALGE25": a user area of 1976 blocks, a table and its duplicate among blocks 1976-1983
// and the RBA from 1984 on; every 512-byte part of a table-block page carries the BCH-4 code
// the target's driver checks, the pages after the table holding zeros under it.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_ReservedAreaTable.h"
#include "ecc/Bch4Ecc.h"

namespace {

constexpr uint32_t kTableArea = 1976;
constexpr uint32_t kRbaStart = 1984;

BBMgr_ReservedAreaTable::Layout Lge25Layout(uint32_t D, uint32_t mainBytes) {
    BBMgr_ReservedAreaTable::Layout l{};
    l.file = "BBMgr_RBA_LGE25";
    l.dtorLine = "BBMgrRBALGE25: dtor\n";
    l.userStart = 0;
    l.rbaStart = kRbaStart;
    l.rbaBlocks = D > kRbaStart ? D - kRbaStart : 0;
    l.tables[0] = kTableArea;
    l.tables[1] = kTableArea + 1;
    l.progBlocks = kTableArea + 2;
    l.firstCandidate = D - 1;
    l.countFrom = kTableArea;
    l.tableBelow = kRbaStart;
    l.maxEntries = mainBytes >= 12 ? (mainBytes - 12) / 8 : 0;
    l.userEnd = kTableArea;
    l.fill = 0x00;
    l.hyundai = false;
    return l;
}

}  // namespace

class BBMgrRBALGE25 : public BBMgr_ReservedAreaTable {
public:
    explicit BBMgrRBALGE25(BBMGR_CTOR_PARAMS)
        : BBMgr_ReservedAreaTable(BBMGR_CTOR_ARGS, Lge25Layout(dev_blocks, main_words * data_width / 8)) {}
    ~BBMgrRBALGE25() override {
        m_api_p->MemFree(m_zero_page_p);
        m_zero_page_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrRBALGE25>(p); }

    void Initialize() override {
        BBMgr_ReservedAreaTable::Initialize();
        if (m_zero_page_p == nullptr) m_zero_page_p = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
        if (m_zero_page_p == nullptr) Fail(553, __LINE__, m_layout.file, "No Enough memory allocated\n");
        std::memset(m_zero_page_p, 0x00, m_main_bytes);
        std::memset(m_zero_page_p + m_main_bytes, 0xFF, m_spare_bytes);
        SetSpareAreaValues(m_zero_page_p, m_zero_page_p + m_main_bytes);
    }

    // Each 512-byte part with the first nine bytes of its 16-byte spare chunk; the seven
    // check bytes end the chunk.
    void SetSpareAreaValues(const unsigned char* page, unsigned char* spare) const {
        unsigned char message[kBch4MessageBytes];
        for (uint32_t s = 0; 512 * s < m_main_bytes && 16 * s + 16 <= m_spare_bytes; ++s) {
            std::memcpy(message, page + 512 * s, 512);
            std::memcpy(message + 512, spare + 16 * s, 9);
            nand_calculate_ecc_BRCM_bch(message, spare + 16 * s + 9);
        }
    }

protected:
    void FlagBlocks() override {
        for (uint32_t b = kTableArea; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
        m_api_p->BlockFlagsCommit();
        m_api_p->BlockFlagSet(1, kTableArea, 1);
        m_api_p->BlockFlagSet(1, kTableArea + 1, 1);
        m_api_p->BlockFlagsCommit();
    }
    // The signature, the count, the next free candidate and the entries, most significant
    // byte first over zeros; the spare area 0xFF under the BCH-4 code.
    void WriteTablePage(unsigned char* page, const BadBlkInfo& info, const BadBlkTable* list, uint32_t entries,
                        uint32_t) override {
        auto put32 = [](unsigned char* at, uint32_t v) {
            for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
        };
        put32(page, 0x8192A5A7u);
        put32(page + 4, info.dwBadBlkCnt);
        put32(page + 8, info.dwReDirectBlkIdx);
        for (uint32_t j = 0; j < entries; ++j) {
            put32(page + 12 + 8 * j, list[j].block);
            put32(page + 16 + 8 * j, list[j].second);
        }
        std::memset(page + m_main_bytes, 0xFF, m_spare_bytes);
        SetSpareAreaValues(page, page + m_main_bytes);
    }
    const unsigned char* FillerPage() override { return m_zero_page_p; }

private:
    unsigned char* m_zero_page_p = nullptr;
};

BB_SCHEME_FILE("BBMgr_RBA_LGE25", "RBALGE25", 275, BBMgrRBALGE25::Construct);
