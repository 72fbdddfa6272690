// The 16-partition scheme of a file-system target: the blocks after a used partition 16's
// data stay in the host's list, the list is never committed, and the special-mark list is
// the fixed short one.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kMarvell = {"BBMgr_Marvell", "BBMgr_Marvell: dtor\n", kQmpMsgDut, "QMP", false, false,
                                QMP_COPY_DESC::MARKS_FIXED_9, QMP_COPY_DESC::SPECIAL_ALWAYS};
}

class BBMgr_Marvell : public BBMgr_QmpCopy {
public:
    explicit BBMgr_Marvell(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kMarvell, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Marvell>(p); }
};

BB_SCHEME_FILE("BBMgr_Marvell", "Marvell File System", 105, BBMgr_Marvell::Construct);
