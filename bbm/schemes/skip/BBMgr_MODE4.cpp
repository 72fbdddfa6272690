// Techsonic Mode4: a one-byte count and the list from byte 19.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/skip/BBMgr_TechsonicMode.h"

namespace {
const BBMgr_TechsonicMode::Style kStyle{"BBMgr_MODE4", "BBMgr_MODE4: dtor\n", "NAND128MMODE4", 1, 19, false};
}

class BBMgr_MODE4 : public BBMgr_TechsonicMode {
public:
    explicit BBMgr_MODE4(BBMGR_CTOR_PARAMS) : BBMgr_TechsonicMode(kStyle, BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbm::ConstructScheme<BBMgr_MODE4>(p); }
};

BB_SCHEME_FILE("BBMgr_MODE4", "Techsonic Mode4 style", 53, BBMgr_MODE4::Construct);
