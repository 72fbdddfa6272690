#include "bbm/BBMgr_GenericMPF.h"
#include "bbm/SchemeRegistration.h"

BB_SCHEME_FILE("BBMgr_X-Loader_Skip", "X-Loader Skip", 114, BBMgr_GenericMPF::Construct);
