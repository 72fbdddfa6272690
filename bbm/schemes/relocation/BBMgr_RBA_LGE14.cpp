// "RBALGE14": the table on physical block 0 (logical block 959), the user area on physical
// blocks 1 to 959 and the RBA from 960 on. The table page is cut into 528-byte units of 512
// data and 16 spare bytes, each under the Reed-Solomon code the target's driver checks; the
// other pages of the table block hold zero units under the same code.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/relocation/BBMgr_ReservedAreaTable.h"
#include "ecc/ReedSolomonEcc.h"

namespace {

constexpr uint32_t kRbaStart = 960;
constexpr uint32_t kUnit = 528;

// The data byte of a unit that falls on the device's bad-block mark (spare byte 0 of the
// page), as an offset into the linear table; none when the mark lies in a unit's spare.
uint32_t MarkInTable(uint32_t mainBytes) {
    const uint32_t unit = mainBytes / kUnit, off = mainBytes % kUnit;
    return off < 512 ? 512 * unit + off : 0xFFFFFFFFu;
}

BBMgr_ReservedAreaTable::Layout Lge14Layout(uint32_t D, uint32_t mainBytes) {
    BBMgr_ReservedAreaTable::Layout l{};
    l.file = "BBMgr_RBA_LGE14";
    l.dtorLine = "BBMgrRBALGE14: dtor\n";
    l.userStart = 1;
    l.rbaStart = kRbaStart;
    l.rbaBlocks = D > kRbaStart ? D - kRbaStart : 0;
    l.tables[0] = kRbaStart - 1;
    l.tables[1] = kRbaStart - 1;
    l.progBlocks = kRbaStart;
    l.firstCandidate = D - 1;
    l.countFrom = kRbaStart;
    l.tableBelow = kRbaStart;
    // 12 + 8n bytes in the units' data parts, at most 4096, and clear of the mark byte.
    const uint32_t room = std::min<uint32_t>({(mainBytes + 511) / 512 * 512, 4096, MarkInTable(mainBytes)});
    l.maxEntries = room >= 12 ? (room - 12) / 8 : 0;
    l.userEnd = kRbaStart;
    l.fill = 0x00;
    l.hyundai = false;
    l.oneTable = true;
    return l;
}

}  // namespace

class BBMgrRBALGE14 : public BBMgr_ReservedAreaTable {
public:
    explicit BBMgrRBALGE14(BBMGR_CTOR_PARAMS)
        : BBMgr_ReservedAreaTable(BBMGR_CTOR_ARGS, Lge14Layout(dev_blocks, main_words * data_width / 8)) {}
    ~BBMgrRBALGE14() override {
        m_api_p->MemFree(m_PBankpage);
        m_PBankpage = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgrRBALGE14>(p); }

    void Initialize() override {
        BBMgr_ReservedAreaTable::Initialize();
        if (m_PBankpage == nullptr) {
            m_PBankpage = static_cast<unsigned char*>(m_api_p->MemAlloc(m_page_bytes));
            if (m_PBankpage == nullptr) Fail(553, __LINE__, m_layout.file, "No enough space for malloc m_PBankpage.");
            LayUnits(m_PBankpage, nullptr, 0);
        }
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Fail(553, __LINE__, m_layout.file, "device data width specified niether 16 nor 8!?");
    }

    // The framework's check without its block-0 rule, which comes with the map.
    bool BadBlocksReadNotify() override {
        m_stop = false;
        for (int d = 0; d < kDuts; ++d) {
            char line[96];
            line[0] = '\0';
            const int socket = static_cast<int>(SocketNumChange(d + 1));
            if (m_bad_found[d] > m_blk_bad_max) {
                std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%d blocks", socket,
                              static_cast<int>(m_bad_found[d] + 1));
                m_usBadBlkFound[d] = m_blk_bad_max;
            } else {
                for (uint32_t k = 0; k < m_usBadBlkFound[d]; ++k) {
                    const uint32_t b = m_bad_list_p[d][k].block;
                    if (b != 0 && b >= m_req_good_start && b - m_req_good_start < m_req_good_num) {
                        std::snprintf(line, sizeof line, "Bad block in Required good block area on Skt%d", socket);
                        break;
                    }
                }
            }
            if (line[0] != '\0') FailDut(d, line);
        }
        if (m_stop) return true;
        MapBlocks();
        BMPBufferGenerate();
        return m_stop;
    }

    // The Reed-Solomon code of one unit: its 512 data bytes and spare bytes 0-5 into spare
    // bytes 6-15.
    static void Calculate_ECC(const unsigned char* data, unsigned char* spare) { RsGf10Calculate_ECC(data, spare); }

protected:
    void FlagBlocks() override {
        m_api_p->BlockFlagSet(1, kRbaStart - 1, 1);
        m_api_p->BlockFlagsCommit();
        for (uint32_t b = kRbaStart; b < m_dev_blocks; ++b) m_api_p->BlockFlagSet(1, b, 0);
        m_api_p->BlockFlagsCommit();
    }
    // The signature, the count, the next free candidate and the entries, least significant
    // byte first, as one string laid into the units' data parts.
    void WriteTablePage(unsigned char* page, const BadBlkInfo& info, const BadBlkTable* list, uint32_t entries,
                        uint32_t slots) override {
        unsigned char table[4096] = {};
        auto put32 = [&](uint32_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) table[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put32(0, 0x8192A5A6u);
        put32(4, info.dwBadBlkCnt);
        put32(8, info.dwReDirectBlkIdx);
        for (uint32_t j = 0; j < entries; ++j) {
            put32(12 + 8 * j, list[j].block);
            put32(16 + 8 * j, list[j].second);
        }
        LayUnits(page, table, 12 + 8 * slots);
    }
    const unsigned char* FillerPage() override { return m_PBankpage; }

private:
    // Units of zero data and 0xFF spare, `bytes` of the table laid into the data parts, the
    // mark byte left 0xFF so that block 0 stays good to every later scan, then the codes.
    void LayUnits(unsigned char* page, const unsigned char* table, uint32_t bytes) const {
        const uint32_t units = (m_main_bytes + 511) / 512;
        for (uint32_t u = 0; u < units && kUnit * (u + 1) <= m_page_bytes; ++u) {
            unsigned char* unit = page + kUnit * u;
            std::memset(unit, 0x00, 512);
            std::memset(unit + 512, 0xFF, 16);
            for (uint32_t i = 0; i < 512 && 512 * u + i < bytes; ++i) unit[i] = table[512 * u + i];
        }
        if (m_main_bytes < m_page_bytes) page[m_main_bytes] = 0xFF;
        for (uint32_t u = 0; u < units && kUnit * (u + 1) <= m_page_bytes; ++u)
            Calculate_ECC(page + kUnit * u, page + kUnit * u + 512);
    }

    unsigned char* m_PBankpage = nullptr;
};

BB_SCHEME_FILE("BBMgr_RBA_LGE14", "RBALGE14", 277, BBMgrRBALGE14::Construct);
