// The generic 16-partition scheme for a target whose NAND controller keeps its bad-block
// mark in the spare area beside the factory's: its own special-mark list, always handed to
// the engine, and the factory bad blocks filled with zeros.
#include <new>

#include "bbm/BBMgr_GenericMPF.h"
#include "bbm/SchemeRegistration.h"

namespace {
const char kFile[] = "BBMgr_NFC_ECC_Multiple_Partition";
constexpr unsigned kListEntries = 64;
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    explicit BBMgr_NFC_ECC_Multiple_Parition(BBMGR_CTOR_PARAMS);
    ~BBMgr_NFC_ECC_Multiple_Parition() override { delete[] m_nfc_bbmark_p; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return bbm::ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(p);
    }

    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return true; }
    unsigned short* GetSpecialBBmark() override { return m_nfc_bbmark_p; }

private:
    unsigned short* m_nfc_bbmark_p = nullptr;
};

BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(BBMGR_CTOR_PARAMS)
    : BBMgr_GenericMPF(BBMGR_CTOR_ARGS) {
    m_nfc_bbmark_p = new (std::nothrow) unsigned short[kListEntries]();
    if (m_nfc_bbmark_p == nullptr) {
        Fail(553, __LINE__, kFile, "Not Enough Available memory.");
        return;
    }
    unsigned short* l = m_nfc_bbmark_p;
    switch (m_dev_word_size) {
        case 1:  // the factory mark and the controller's, spare bytes 0 and 53
            l[0] = l[53] = BBMARK_TEST_HIGH_GOOD;
            l[54] = BBMARK_TEST_END;
            break;
        case 2:
            l[0] = l[5] = BBMARK_TEST_WORD_GOOD;
            l[6] = BBMARK_TEST_END;
            break;
        default:
            delete[] m_nfc_bbmark_p;  // the error does not return, so no destructor would run
            m_nfc_bbmark_p = nullptr;
            Fail(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
            return;
    }
}

BB_SCHEME_FILE("BBMgr_NFC_ECC_Multiple_Partition", "NFC MPF", 129, BBMgr_NFC_ECC_Multiple_Parition::Construct);
