// What the skip-style schemes with a bad-block page share beyond the framework.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace skipfamily {

// A socket whose bad-block list does not fit in the one page the target reads it from
// fails, like any other socket the scheme cannot serve: the event-log line, then a failure
// report (operation 6, the DUT's bit). True when the host answers that the job stops.
bool ReportListTooLong(FlashProgAPI* api, int dut);

// The text of that report, with %d the socket number.
extern const char* const kListTooLongText;

}  // namespace skipfamily
