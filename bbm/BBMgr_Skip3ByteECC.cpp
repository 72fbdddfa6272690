// The target computes its 3-byte ECC itself; the image is laid out as plain skipping does.
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeRegistration.h"

BB_SCHEME_FILE("BBMgr_Skip3ByteECC", "Skip With 3 ByteECC", 278, BBMgr_Skip::Construct);
