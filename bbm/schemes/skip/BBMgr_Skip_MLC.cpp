// The target's boot block keeps pages 2-5 and 126-127 of the first block erased.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

namespace {
const BBMgr_SkipMlc::Style kStyle{"BBMgr_Skip_MLC", "BBMgr_Skip_MLC: dtor\n", BBMgr_SkipMlc::kMlcPages, 6, false};
}

class BBMgr_Skip_MLC : public BBMgr_SkipMlc {
public:
    explicit BBMgr_Skip_MLC(BBMGR_CTOR_PARAMS) : BBMgr_SkipMlc(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MLC>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MLC", "Skip Bad Blocks for MLC", 98, BBMgr_Skip_MLC::Construct);
