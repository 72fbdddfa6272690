// The i.MX35 target: the flash bad-block table written per socket into page 0 of the last
// two logical blocks ("Bbt0" main, "1tbB" mirror), laid out as the controller's four
// 528-byte sectors, each closed by the controller's 4-bit Reed-Solomon code.
#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/FlashBbt.h"
#include "bbm/schemes/partitiontable/NfcBbtBase.h"
#include "ecc/ReedSolomonGf9.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "BBMgr_GMPF_NFC_IMX35_BBT";
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kCodeAt = 519;  // the code's place in a sector

// Sector 0's spare bytes of a table whose 512 table bytes are all 0xFF: signature, version,
// 0xFF, 0xFF and the sector's code.
const unsigned char kSpare[2][16] = {
    {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB},
    {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35},
};

}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_NfcBbtBase {
public:
    using BBMgr_NfcBbtBase::BBMgr_NfcBbtBase;
    ~BBMgr_GMPF_NFC_IMX35_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(p); }

    void Initialize() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;

private:
    void LogCode(const char* fmt, const unsigned char* c) {
        Log(fmt, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    }
};

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
    BBMgr_NfcBbtBase::Initialize();
    // The table page is the controller's four 528-byte sectors.
    if (m_main_bytes != 2048 || m_spare_bytes < 64) {
        Fail(553, __LINE__, kFile, "BB-TABLE needs pages of 2048 + 64 bytes.");
        return;
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                           unsigned char** data, ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    mode = DATA_MODE_COMMON;
    if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks) return;
    Log("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(block), static_cast<int>(page),
        static_cast<int>(m_page_bytes), static_cast<unsigned>(m_bbt_enabled));
    if (m_bbt_enabled != 0) return;  // the image carries the table page
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned char* b : m_page_buf_p) std::memset(b, 0xFF, m_page_bytes);
    const uint32_t copy = static_cast<uint32_t>(m_dev_blocks - 1 - block);  // 0 main, 1 mirror
    const uint16_t active = ActiveDUTMaskGet();
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0) continue;
        unsigned char* buf = m_page_buf_p[d];
        std::memcpy(buf + 512, kSpare[copy], sizeof kSpare[copy]);

        // The fixed code must be what the code routine gives for this sector.
        unsigned char code[kRsGf9ParityBytes];
        const unsigned char kept = buf[kCodeAt];
        buf[kCodeAt] = 0xFF;
        ComputeNFC_ECC_IMX35(buf, code, 0);
        buf[kCodeAt] = kept;
        if (m_debug != 0) LogCode("ecc-SanityChk %X %X %X %X %X %X %X %X %X", code);
        for (uint32_t k = 0; k < kRsGf9ParityBytes; ++k) {
            if (code[k] == buf[kCodeAt + k]) continue;
            Log("BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(k),
                static_cast<unsigned>(buf[kCodeAt + k]), static_cast<unsigned>(code[k]));
            Fail(552, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");
            return;
        }

        const BadBlkTable* list = m_bad_list_p[d];
        for (uint32_t i = 0; list != nullptr && i < m_bad_listed[d]; ++i) {
            const uint32_t b = list[i].block;
            if (b >= 4 * m_main_bytes) continue;  // beyond what one page describes
            const uint32_t at = b / 4 + 16 * (b / 2048);
            buf[at] = static_cast<unsigned char>(buf[at] & FLASH_BBT::m_saBBMark[b & 3]);
            if (m_debug > 1)
                Log("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", static_cast<unsigned>(4 - d),
                    static_cast<unsigned>(m_dev_blocks - block), static_cast<int>(b), static_cast<unsigned>(at),
                    static_cast<unsigned>(buf[at]), static_cast<unsigned>(b % 4));
        }
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_bytes);
        for (uint32_t s = 0; s < kSectors; ++s) {
            ComputeNFC_ECC_IMX35(buf, code, kSector * s);
            std::memcpy(buf + kSector * s + kCodeAt, code, sizeof code);
            if (m_debug != 0) {
                static const char* const kText[kSectors] = {
                    "ecc-tbl0Check %X %X %X %X %X %X %X %X %X", "ecc-tbl1Check %X %X %X %X %X %X %X %X %X",
                    "ecc-tbl2Check %X %X %X %X %X %X %X %X %X", "ecc-tbl3Check %X %X %X %X %X %X %X %X %X"};
                LogCode(kText[s], code);
            }
        }
        data[d] = buf;
    }
    if (m_debug != 0 && data[0] != nullptr)
        Log("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block), static_cast<int>(page),
            static_cast<unsigned>(data[0][512]), static_cast<unsigned>(data[0][513]));
}

BB_SCHEME_FILE("BBMgr_GMPF_NFC_IMX35_BBT", "Generic MPF NFC BBT ECC", 220, BBMgr_GMPF_NFC_IMX35_BBT::Construct);
