// The i.MX27 target: the image carries the table page in page 0 of its last block; each
// socket gets that page with its own bad blocks in the table part and the two Hamming codes
// recomputed. The last used partition is always the table area.
#pragma once

#include "bbm/schemes/partitiontable/NfcBbtBase.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_NfcBbtBase {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(BBMGR_CTOR_PARAMS);
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(unsigned long block, unsigned long page, DATA_MODE_E& mode, unsigned char** data,
                     ImagePageInfo& image) override;

protected:
    void InitializeHead() override;
    bool HasMirror() const override { return false; }
    void DebugRefresh() override;
    bool PrintsTables() const override { return m_debug != 0; }
    uint32_t SignatureAt() const override { return Q(); }
    uint32_t TableBytes() const override { return Q(); }
    uint32_t TableByteAt(uint32_t j) const override { return j; }
    bool TableDescribesDevice() const override { return m_dev_blocks <= 4ull * Q(); }
    void LogSearch(int i) override;
    void LogSignatureFound(int d, uint32_t block, int i) override;
    void LogOwnBlockBad(int d, uint32_t block, int i, uint32_t offset) override;
    const char* PreProgText() const override { return "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d "; }

private:
    // The table's bytes: a quarter of the main words.
    uint32_t Q() const { return m_main_words / 4; }
};
