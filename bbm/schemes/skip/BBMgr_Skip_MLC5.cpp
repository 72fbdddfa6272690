// The MLC2 rule for another target: pages 4-9 and 126-127 of the first block stay erased.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_SkipMlc.h"

namespace {
const BBMgr_SkipMlc::Style kStyle{"BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5: dtor\n", BBMgr_SkipMlc::kMlc2Pages, 8, false};
}

class BBMgr_Skip_MLC5 : public BBMgr_SkipMlc {
public:
    explicit BBMgr_Skip_MLC5(BBMGR_CTOR_PARAMS) : BBMgr_SkipMlc(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_Skip_MLC5>(p); }
};

BB_SCHEME_FILE("BBMgr_Skip_MLC5", "Skip bad blocks MLC5", 186, BBMgr_Skip_MLC5::Construct);
