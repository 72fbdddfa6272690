#include "bbm/schemes/partitiontable/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <cstring>

#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/FlashBbt.h"
#include "ecc/NandEcc.h"
#include "os/ose.h"

namespace {
const char kFile[] = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
const unsigned char kSig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
}  // namespace

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(BBMGR_CTOR_PARAMS) : BBMgr_NfcBbtBase(BBMGR_CTOR_ARGS) {
    m_file_p = kFile;
    m_debug = 0;  // as last read; nothing read yet
}

BBMgr_GMPF_NFC_IMX_ECC_BBT::~BBMgr_GMPF_NFC_IMX_ECC_BBT() { dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n"); }

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return bbm::ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::InitializeHead() {
    m_bbt_enabled = 0;  // the last used partition is always the table area
    Log("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    BBMgr_NfcBbtBase::Initialize();
    // The first code covers page bytes 0-511, the signature and codes follow the table.
    if (m_main_bytes < 512 || Q() + 11 > m_page_bytes) {
        Fail(553, __LINE__, kFile, "BB-TABLE needs pages of at least 512 main bytes.");
        return;
    }
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::DebugRefresh() {
    unsigned long v = 0;
    if (m_api_p->SFValueGet("Debug Messages in Eventlog", &v)) m_debug = v;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::LogSearch(int i) {
    if (i == 0)
        Log("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, static_cast<unsigned>(m_main_words));
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::LogSignatureFound(int d, uint32_t block, int i) {
    if (m_debug > 1) Log("BB-Signature found in device: %d  block: %d  index: %d", 4 - d, static_cast<int>(block), i);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::LogOwnBlockBad(int d, uint32_t block, int i, uint32_t) {
    if (m_debug != 0)
        Log("BBmark found: s:%d b:%d i:%d, BBTABLE block taken as bad.", 4 - d, static_cast<int>(block), i);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode,
                                             unsigned char** data, ImagePageInfo& image) {
    BadBlockMgr::PageDataGet(block, page, mode, data, image);
    mode = DATA_MODE_COMMON;
    if (page != 0 || block + 1 < m_dev_blocks || block >= m_dev_blocks) return;
    mode = DATA_MODE_PER_SOCKET;
    const unsigned char* src = data[0];
    if (src == nullptr || std::memcmp(src, kSig, sizeof kSig) != 0) {
        Log("BB-TABLE not found in image.bin - %d", static_cast<int>(page));
        Fail(552, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
        return;
    }
    const uint32_t q = Q();
    for (int d = 0; d < kDuts; ++d) {  // every socket, active or not
        unsigned char* buf = m_page_buf_p[d];
        std::memcpy(buf, src, m_page_bytes);
        std::memset(buf, 0xFF, q);
        std::memcpy(buf + q, kSig, sizeof kSig);
        const BadBlkTable* list = m_bad_list_p[d];
        for (uint32_t i = 0; list != nullptr && i < m_bad_listed[d]; ++i) {
            const uint32_t b = list[i].block;
            // The table holds 4Q blocks; a block past them would land on the signature.
            if (b >= 4 * q) continue;
            buf[b / 4] = static_cast<unsigned char>(buf[b / 4] & FLASH_BBT::m_saBBMark[b & 3]);
        }
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_bytes);
        const uint32_t c24 = make_ecc_512byte(buf);
        const uint32_t c10 = make_ecc_3byte(buf + q);
        buf[q + 6] = static_cast<unsigned char>(c24);
        buf[q + 7] = static_cast<unsigned char>(c24 >> 8);
        buf[q + 8] = static_cast<unsigned char>(c24 >> 16);
        buf[q + 9] = static_cast<unsigned char>(c10);
        buf[q + 10] = static_cast<unsigned char>(c10 >> 8);
        data[d] = buf;
    }
}

BB_SCHEME_FILE("BBMgr_GMPF_NFC_IMX_ECC_BBT", "Generic MPF NFC_IMX_ECC & BBT", 173, BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
