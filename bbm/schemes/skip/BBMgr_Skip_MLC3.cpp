// MLC pages are programmed once: a blank page is left erased rather than programmed with 0xFF.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

namespace {
const BBMgr_SkipMlc::Style kStyle{"BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3: dtor\n", nullptr, 0, true};
}

class BBMgr_Skip_MLC3 : public BBMgr_SkipMlc {
public:
    explicit BBMgr_Skip_MLC3(BBMGR_CTOR_PARAMS) : BBMgr_SkipMlc(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MLC3>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MLC3", "Skip bad blocks MLC3", 139, BBMgr_Skip_MLC3::Construct);
