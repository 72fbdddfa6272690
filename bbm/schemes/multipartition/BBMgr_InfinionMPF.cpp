// The 16-partition scheme with its own settings' labels ("IMP Partition n ...") and a fixed
// special-mark list that it hands out on large pages only.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kInfinion = {"BBMgr_InfinionMPF", "BBMgr_InfinionMPF: dtor\n", kQmpMsgDut, "IMP", true, true,
                                 QMP_COPY_DESC::MARKS_FIXED_55, QMP_COPY_DESC::SPECIAL_LARGE_PAGE};
}

class BBMgr_InfinionMPF : public BBMgr_QmpCopy {
public:
    explicit BBMgr_InfinionMPF(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kInfinion, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_InfinionMPF>(p); }
};

BB_SCHEME_FILE("BBMgr_InfinionMPF", "Infinion Multiple Partitions style", 136, BBMgr_InfinionMPF::Construct);
