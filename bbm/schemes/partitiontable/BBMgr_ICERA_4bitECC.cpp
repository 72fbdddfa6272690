// The ICERA layout with the 52 parity bits of the 4-bit-correcting BCH code in each
// sector's spare field, and the last block of boot-code copy 3 also named in the header.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/partitiontable/BBMgr_ICERA.h"
#include "ecc/Bch4m13.h"

namespace {
const BBMgr_ICERA::ICERA_DESC kIcera4 = {"BBMgr_ICERA_4bitECC", "BBMgr_ICERA_4bitECC: dtor\n", true};
}

class BBMgr_ICERA_4bitECC : public BBMgr_ICERA {
public:
    explicit BBMgr_ICERA_4bitECC(BBMGR_CTOR_PARAMS) : BBMgr_ICERA(kIcera4, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_ICERA_4bitECC>(p); }

protected:
    // Each sector's parity, in order: the last sector's data stop 8 bytes short of the page
    // end, where its own field lies, and take in the fields of the sectors before it.
    void PageEcc(unsigned char* page) override {
        const uint32_t mainBytes = m_main_words * m_dev_word_size;
        const uint32_t sectors = m_page_bytes / kSector;
        for (uint32_t f = 0; f < sectors; ++f)
            BCH_4bits_m13(page + kSector * f, f + 1 == sectors ? kSector - 8 : kSector, page + mainBytes + 16 * f + 8);
    }

    bool PageEccOk(unsigned char* page, int, int) override {
        const uint32_t mainBytes = m_main_words * m_dev_word_size;
        const uint32_t spare = m_page_bytes - mainBytes;
        unsigned char kept[512];
        if (spare > sizeof kept) return false;
        std::memcpy(kept, page + mainBytes, spare);
        PageEcc(page);
        const bool same = std::memcmp(kept, page + mainBytes, spare) == 0;
        std::memcpy(page + mainBytes, kept, spare);
        return same;
    }
};

BB_SCHEME_FILE("BBMgr_ICERA_4bitECC", "BBM ICERA 4bit ECC", 240, BBMgr_ICERA_4bitECC::Construct);
