// "HYUNDAI": the RBA below two table blocks at the device end, each holding the same table
// page under the 3-byte Hamming code of its first 512 bytes.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_ReservedAreaTable.h"
#include "ecc/NandEcc.h"

namespace {

BBMgr_ReservedAreaTable::Layout HyundaiLayout(uint32_t D, uint32_t mainBytes) {
    const uint32_t rba = 20 * (D / 1024);
    BBMgr_ReservedAreaTable::Layout l{};
    l.file = "BBMgr_HyundaiTelecom";
    l.dtorLine = "BBMgrHYUNDAI: dtor\n";
    l.userStart = 0;
    l.rbaStart = D - rba - 2;
    l.rbaBlocks = rba;
    l.tables[0] = D - 2;
    l.tables[1] = D - 1;
    l.progBlocks = D;
    l.firstCandidate = D - 3;
    l.countFrom = 0;
    l.tableBelow = D - 2;
    l.maxEntries = mainBytes >= 4 ? (mainBytes - 4) / 4 : 0;
    l.userEnd = l.rbaStart;
    l.fill = 0xFF;
    l.hyundai = true;
    return l;
}

}  // namespace

class BBMgrHYUNDAI : public BBMgr_ReservedAreaTable {
public:
    explicit BBMgrHYUNDAI(BBMGR_CTOR_PARAMS)
        : BBMgr_ReservedAreaTable(BBMGR_CTOR_ARGS, HyundaiLayout(dev_blocks, main_words * data_width / 8)) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrHYUNDAI>(p); }

    // The target's 3-byte code: the complemented Hamming parities of the 512 bytes.
    static void Calculate_ECC(const unsigned char* data, unsigned char* ecc) {
        EccGen3(data, true);
        std::memcpy(ecc, ecc_gen, 3);
    }
    static void SetSpareAreaValues(const unsigned char* page, unsigned char* spare) { Calculate_ECC(page, spare + 6); }

protected:
    void FlagBlocks() override {
        const uint32_t D = m_dev_blocks;
        m_api_p->BlockFlagSet(1, D - 2, 1);
        m_api_p->BlockFlagSet(1, D - 1, 1);
        m_api_p->BlockFlagsCommit();
        for (uint32_t b = m_usRBAStart; b <= D - 3; ++b) m_api_p->BlockFlagSet(1, b, 0);
        m_api_p->BlockFlagsCommit();
    }
    // 81 7E, the count and the entries low byte first; the spare area (64 bytes at the
    // main-area word count) 0xFF but for the code in bytes 6-8.
    void WriteTablePage(unsigned char* page, const BadBlkInfo& info, const BadBlkTable* list, uint32_t entries,
                        uint32_t) override {
        auto put16 = [](unsigned char* at, uint32_t v) {
            at[0] = static_cast<unsigned char>(v & 0xFFu);
            at[1] = static_cast<unsigned char>((v >> 8) & 0xFFu);
        };
        page[0] = 0x81;
        page[1] = 0x7E;
        put16(page + 2, info.dwBadBlkCnt);
        for (uint32_t j = 0; j < entries; ++j) {
            put16(page + 4 + 4 * j, list[j].block);
            put16(page + 6 + 4 * j, list[j].second);
        }
        unsigned char spare[64];
        std::memset(spare, 0xFF, sizeof spare);
        SetSpareAreaValues(page, spare);
        if (m_main_words + sizeof spare <= m_page_bytes) std::memcpy(page + m_main_words, spare, sizeof spare);
    }
};

BB_SCHEME_FILE("BBMgr_HyundaiTelecom", "HYUNDAI", 218, BBMgrHYUNDAI::Construct);
