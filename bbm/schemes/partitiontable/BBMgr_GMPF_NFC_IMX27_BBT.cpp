// The i.MX27 targets that know the scheme by this name take the same table page.
#include "bbm/SchemeRegistration.h"
#include "bbm/schemes/partitiontable/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

BB_SCHEME_FILE("BBMgr_GMPF_NFC_IMX27_BBT", "Generic MPF IMX27 BBT", 270, BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
