// The 16-partition scheme of a target whose special-mark list always has 64 codes.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kHarman = {"BBMgr_HarmanMPF", "BBMgr_HarmanMPF: dtor\n", kQmpMsgDut, "QMP", true, true,
                               QMP_COPY_DESC::MARKS_64, QMP_COPY_DESC::SPECIAL_ALWAYS};
}

class BBMgr_HarmanMPF : public BBMgr_QmpCopy {
public:
    explicit BBMgr_HarmanMPF(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kHarman, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_HarmanMPF>(p); }
};

BB_SCHEME_FILE("BBMgr_HarmanMPF", "Harman Multiple Partition style", 190, BBMgr_HarmanMPF::Construct);
