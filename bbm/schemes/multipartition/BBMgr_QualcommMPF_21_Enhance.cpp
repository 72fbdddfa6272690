#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/multipartition/BBMgr_QualcommMPF_21.h"

BB_SCHEME_FILE("BBMgr_QualcommMPF_21_Enhance", "QMP v2.1 Enhance", 266, BBMgr_QualcommMPF_21::Construct);
