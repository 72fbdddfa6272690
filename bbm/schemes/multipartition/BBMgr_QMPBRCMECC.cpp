// The 16-partition scheme under the name of a target whose controller computes its own
// ECC; the scheme computes none and differs only in what it prints.
#include "bbm/BBMgr_QualcommMPF.h"
#include "bbm/SchemeRegistration.h"
#include "os/ose.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_QMP_BRCM_ECC(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_QMP_BRCM_ECC>(p); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
};

BB_SCHEME_FILE("BBMgr_QMPBRCMECC", "QMP with BRCM ECC", 231, BBMgr_QMP_BRCM_ECC::Construct);
