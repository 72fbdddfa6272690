// Techsonic Mode5: a two-byte count, the list from byte 20, and the page's block put into
// the host's programming and erase lists.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_TechsonicMode.h"

namespace {
const BBMgr_TechsonicMode::Style kStyle{"BBMgr_MODE5", "BBMgr_MODE5: dtor\n", "NAND002GMODE5", 2, 20, true};
}

class BBMgr_MODE5 : public BBMgr_TechsonicMode {
public:
    explicit BBMgr_MODE5(BBMGR_CTOR_PARAMS) : BBMgr_TechsonicMode(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_MODE5>(p); }
};

BB_SCHEME_FILE("BBMgr_MODE5", "Techsonic Mode5 style", 72, BBMgr_MODE5::Construct);
