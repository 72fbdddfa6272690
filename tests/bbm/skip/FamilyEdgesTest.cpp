// Every scheme of the family through a power-up and a program walk with "BB: max allowed"
// and the image at their edges: an error of the host's or a walk that stays on the device,
// never a crash or an access out of bounds (the sanitizer build watches).
#include <gtest/gtest.h>

#include <string>

#include "BbmHarness.h"

namespace {

using bbmtest::BadMap;
using bbmtest::Geometry;
using bbmtest::Rig;

const unsigned long kIds[] = {39, 53, 72, 84, 98, 134, 138, 139, 140, 166, 176, 186, 227, 242, 247};

TEST(SkipFamilyEdges, LimitsAndImageSizes) {
    const uint32_t dev = 32;
    for (unsigned long id : kIds)
        for (uint32_t badMax : {0u, 1u, dev - 1, dev, dev + 1, 0xFFFFu})
            for (uint32_t img : {1u, 4u, dev, dev + 8}) {
                SCOPED_TRACE("id " + std::to_string(id) + " max " + std::to_string(badMax) + " image " +
                             std::to_string(img));
                Geometry g;
                g.devBlocks = dev;
                g.imgBlocks = img;
                g.pagesPerBlock = 8;
                g.badMax = badMax;
                Rig rig(g);
                rig.SetImage();
                try {
                    rig.Build(id);
                    BadMap bad;
                    bad[0] = {1, 2, dev - 1};
                    bad[2] = {dev / 2};
                    rig.PowerUp(bad);
                    auto out = rig.Receive();
                    for (const auto& d : out)
                        for (const auto& blk : d) EXPECT_LT(blk.first, dev);
                } catch (const host::HostError&) {
                    // a refusal is a fine answer here
                }
            }
}

}  // namespace
