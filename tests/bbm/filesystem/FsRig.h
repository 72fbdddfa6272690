// What the file-system scheme tests share on the harness: this device's pages on a 16-bit bus.
#pragma once

#include "BbmHarness.h"

namespace fs_test {

// 1024 main and 32 spare words of 16 bits: the same 2112-byte page as the 8-bit device.
inline bbmtest::Geometry SixteenBit() {
    bbmtest::Geometry g;
    g.width = 16;
    g.mainWords = 1024;
    g.spareWords = 32;
    return g;
}

}  // namespace fs_test
