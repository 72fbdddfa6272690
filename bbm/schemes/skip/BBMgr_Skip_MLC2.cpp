// The target's boot block keeps pages 4-9 and 126-127 of the first block erased.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

namespace {
const BBMgr_SkipMlc::Style kStyle{"BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2: dtor\n", BBMgr_SkipMlc::kMlc2Pages, 8, false};
}

class BBMgr_Skip_MLC2 : public BBMgr_SkipMlc {
public:
    explicit BBMgr_Skip_MLC2(BBMGR_CTOR_PARAMS) : BBMgr_SkipMlc(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MLC2>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MLC2", "Skip bad blocks MLC2", 138, BBMgr_Skip_MLC2::Construct);
