// What the skip-style schemes with a bad-block page share beyond the framework.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace skipfamily {

// A socket whose bad-block list does not fit in the one page the target reads it from
// fails, like any other socket the scheme cannot serve: the event-log line, then a failure
// report (operation 6, the DUT's bit). True when the host answers that the job stops.
bool ReportListTooLong(FlashProgAPI* api, int dut);

// Block v counted down from the device end past a socket's listed bad blocks: the block
// with as many good blocks from it to the device end as there are blocks from v to the
// end (the list need not be sorted). 0xFFFFFFFF when the socket has too few good blocks.
uint32_t FromDeviceEnd(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t devBlocks, uint32_t v);

// The text of that report, with %d the socket number.
extern const char* const kListTooLongText;

}  // namespace skipfamily
