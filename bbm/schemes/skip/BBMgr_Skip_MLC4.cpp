// The MLC2 rule for another target: pages 4-9 and 126-127 of the first block stay erased.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

namespace {
const BBMgr_SkipMlc::Style kStyle{"BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4: dtor\n", BBMgr_SkipMlc::kMlc2Pages, 8, false};
}

class BBMgr_Skip_MLC4 : public BBMgr_SkipMlc {
public:
    explicit BBMgr_Skip_MLC4(BBMGR_CTOR_PARAMS) : BBMgr_SkipMlc(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MLC4>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MLC4", "Skip bad blocks MLC4", 176, BBMgr_Skip_MLC4::Construct);
