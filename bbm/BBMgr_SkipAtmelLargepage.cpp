// Targets with this loader need nothing beyond plain skipping.
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"

BB_SCHEME_FILE("BBMgr_SkipAtmelLargepage", "Skip with Atmel BBM Largepage", 181, BBMgr_Skip::Construct);
