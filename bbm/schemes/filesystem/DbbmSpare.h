// The spare bytes the controllers of the "dBBM5.00" targets check on each header page: a
// signature and a status byte, the software ECC of every 512-byte sector, and a closing pair.
#pragma once

#include <cstdint>

namespace dbbm {

// Signature and status byte for 512- or 2048-byte pages (`fillFF`: the byte beside them is
// 0xFF, else left as it is); false for another page size.
bool WriteSignature(unsigned char* spare, uint32_t mainBytes, bool fillFF);

// The complemented three bytes of NANDCalcSwEcc of each sector at offset + 3s, each byte
// only where it falls inside the spare area.
void WriteSectorCodes(unsigned char* page, uint32_t mainBytes, uint32_t spareBytes, uint32_t offset);

}  // namespace dbbm
