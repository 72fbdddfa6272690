// "Samsung GBBM2 XSR": the GBBM2 layout whose UPCB#2 page group is an XSR partition page
// ("PARTI"), whose locked map carries its own signature, and whose 16-bit 2048-byte pages
// carry a main-area code per sector.
#include <cstring>
#include <initializer_list>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"
#include "bbm/schemes/xsr/XsrPartition.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

// Kept for the targets' tools that look for it; nothing here reads it.
extern const int BW_X08;
const int BW_X08 = 8;

class BBMgr_Samsung_GBBM2_XSR : public BBMgr_GBBM2 {
public:
    explicit BBMgr_Samsung_GBBM2_XSR(BBMGR_CTOR_PARAMS) : BBMgr_GBBM2(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
        m_dtor_text = "BBMgr_Samsung_GBBM2_XSR: dtor\n";
        m_read_os = false;
        m_locked_map_third = 0x00;
        m_small16 = Small16::Pattern;
    }
    ~BBMgr_Samsung_GBBM2_XSR() override {
        delete[] m_partition_table_p;
        m_partition_table_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(p); }

    void Initialize() override {
        dbgprintf("OK1\n");
        xsr::XsrPartitionsRead(*this, m_api_p, m_parts, xsr::PartitionCount::FirstAtZero, true);
        dbgprintf("OK1\n");
        if (m_partition_table_p == nullptr) m_partition_table_p = new gbbm::PartEntry[gbbm::kMaxPartitions];
        std::memset(m_partition_table_p, 0xFF, sizeof(gbbm::PartEntry) * gbbm::kMaxPartitions);
        BBMgr_GBBM2::Initialize();
    }
    bool PCBBufferGenerate() override {
        xsr::XsrPartitionsBuild(*this, m_parts, m_pages_per_blk * m_main_bytes, m_partition_table_p);
        return BBMgr_GBBM2::PCBBufferGenerate();
    }
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override {
        if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(block - m_UserBlkAmount));
        BBMgr_GBBM2::PageDataGet(block, page, mode, data, image);
    }

protected:
    void BuildSecondPage(int d) override {
        unsigned char* p = m_page_p[d][kSecond];
        std::memset(p, 0x00, m_main_bytes);
        std::memset(p + m_main_bytes, 0xFF, m_spare_bytes);
        gbbm::PcbPartitionWrite(p, gbbm::kPartiTag, 0x00011000u, m_parts.m_partition_num, m_partition_table_p,
                                m_parts.m_partition_num);
        FinishPage(p, kSecond, m_small16, gbbm::LargeEcc::None, 4);
    }
    void ServeSmallPage(uint32_t k, unsigned long, unsigned long page, DATA_MODE_E&, unsigned char** data,
                        ImagePageInfo&) override;
    void LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                   ImagePageInfo& image) override;

private:
    void EccPass(unsigned char* page);

    xsr::XsrPartitions m_parts;
    gbbm::PartEntry* m_partition_table_p = nullptr;
};

void BBMgr_Samsung_GBBM2_XSR::ServeSmallPage(uint32_t k, unsigned long, unsigned long page, DATA_MODE_E&,
                                             unsigned char** data, ImagePageInfo&) {
    for (int d = 0; d < kDuts; ++d) {
        unsigned char** pg = m_page_p[d];
        data[d] = m_blank_p;
        if (k == 1) continue;
        const bool unlocked = k == 0;
        if (m_dev_word_size == 1) {
            // Pages 0-1 the header, 2-3 blank or the partition page, 4 and up the map.
            data[d] = page < 2   ? pg[unlocked ? kUnlockedHeader : kLockedHeader]
                      : page < 4 ? (unlocked ? m_blank_p : pg[kSecond])
                                 : pg[unlocked ? kUnlockedMap : kLockedMap];
            continue;
        }
        // Page 0 the header, 1 blank or the partition page, 2-3 the map, each sector twice.
        const unsigned char* src = page == 0   ? pg[unlocked ? kUnlockedHeader : kLockedHeader]
                                   : page == 1 ? (unlocked ? nullptr : pg[kSecond])
                                   : page < 4  ? pg[unlocked ? kUnlockedMap : kLockedMap]
                                               : nullptr;
        if (src == nullptr) continue;
        unsigned char* a = m_asm_p[d];
        std::memmove(a, src, gbbm::kSectorBytes);
        std::memmove(a + gbbm::kSectorBytes, src, gbbm::kSectorBytes);
        std::memmove(a + m_main_bytes, src + m_main_bytes, m_spare_bytes);
        data[d] = a;
    }
}

void BBMgr_Samsung_GBBM2_XSR::LargePage(int d, uint32_t k, unsigned long page, DATA_MODE_E&, unsigned char** data,
                                        ImagePageInfo&) {
    unsigned char* const blank = m_blank_p;
    data[d] = blank;
    if (k != 1 && page < 2) {
        unsigned char* a = m_asm_p[d];
        unsigned char** pg = m_page_p[d];
        if (page == 1) {
            const unsigned char* map = pg[k == 0 ? kUnlockedMap : kLockedMap];
            const unsigned char* e = EmptySector(d, map);
            const unsigned char* q = Spare(map);
            Pack(a, {map, map, e, e}, {q, q, q, q});
        } else if (k == 0) {
            // S: the sector the target's loader expects after the unlocked header.
            static const unsigned char kSQuarter[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            unsigned char* s = m_empty_p[d];
            std::memset(s, 0xFF, gbbm::kSectorBytes);
            s[4] = 0x01;
            s[5] = 0xF8;
            s[6] = 0x00;
            s[7] = 0x00;
            const unsigned char* h = pg[kUnlockedHeader];
            Pack(a, {h, h, s, s}, {Spare(h), Spare(h), kSQuarter, kSQuarter});
        } else {
            const unsigned char* h = pg[kLockedHeader];
            const unsigned char* part = pg[kSecond];
            Pack(a, {h, h, part, part}, {Spare(h), Spare(h), Spare(part), Spare(part)});
        }
        data[d] = a;
    }
    EccPass(data[d]);
}

void BBMgr_Samsung_GBBM2_XSR::EccPass(unsigned char* page) {
    // The target reads the main area as 32-bit words with their 16-bit halves exchanged.
    unsigned int copy[2048 / sizeof(unsigned int)];
    unsigned char* c = reinterpret_cast<unsigned char*>(copy);
    for (uint32_t i = 0; i < 2048; i += 4) {
        c[i] = page[i + 2];
        c[i + 1] = page[i + 3];
        c[i + 2] = page[i];
        c[i + 3] = page[i + 1];
    }
    for (uint32_t s = 0; s < 4; ++s) {
        unsigned char e[3];
        ECC_GenM(e, copy + s * (512 / sizeof(unsigned int)), 0);
        unsigned char* q = page + m_main_bytes + s * gbbm::kQuarterBytes;
        const unsigned char old11 = q[11];
        q[8] = e[1];
        q[9] = e[0];
        q[10] = old11;
        q[11] = e[2];
    }
}

BB_SCHEME_FILE("BBMgr_Samsung_GBBM2_XSR", "Samsung GBBM2 XSR", 262, BBMgr_Samsung_GBBM2_XSR::Construct);
