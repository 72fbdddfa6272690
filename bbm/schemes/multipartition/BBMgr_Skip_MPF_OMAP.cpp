// The 16-partition scheme under a second id, with its special-mark list sized by the page's
// main area rather than its spare area.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

namespace {
const QMP_COPY_DESC kOmap = {"BBMgr_Skip_MPF_OMAP", "BBMgr_Skip_MPF_OMAP: dtor\n", kQmpMsgSkt, "QMP", true, true,
                             QMP_COPY_DESC::MARKS_BY_MAIN, QMP_COPY_DESC::SPECIAL_ALWAYS};
}

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpCopy {
public:
    explicit BBMgr_Skip_MPF_OMAP(BBMGR_CTOR_PARAMS) : BBMgr_QmpCopy(kOmap, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MPF_OMAP>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MPF_OMAP", "Qualcomm Multiple Partition style", 217, BBMgr_Skip_MPF_OMAP::Construct);
