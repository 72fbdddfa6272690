// Whole read jobs with the read-back scheme: programmed devices read back into the host's
// image, in place or moved to the image's start, blocks bad on any socket left out.
#include <gtest/gtest.h>

#include <string>

#include "SkipJobUtil.h"

namespace {

using namespace skipjob;

constexpr uint32_t kImage = 10;
constexpr uint32_t kFrom = 3;
constexpr uint32_t kTotal = 6;

struct Case {
    const char* name;
    bool move;
};

class ReadBackJob : public ::testing::TestWithParam<Case> {};

TEST_P(ReadBackJob, ReadsTheRangeIntoTheImage) {
    const Case c = GetParam();
    // The devices hold a known pattern: device block b = pattern block b on every socket.
    const std::vector<uint8_t> held = tools::PatternImage("random", kImage + 4, 21);
    host::JobSpec j = BaseJob(140, kImage, kStandard);
    j.ops = {JobOp::PowerUp, JobOp::Read, JobOp::PowerDown};
    j.image.assign(j.image.size(), 0x00);
    j.values["BBM RB: Read Chip Blocks From"] = kFrom;
    j.values["BBM RB: Total Read Blocks"] = kTotal;
    if (c.move) j.values["BBM RB: Move Read Blocks"] = 1;
    j.board.sockets[2].badBlocks = {5};  // inside the range on socket 3 only
    j.board.sockets[0].badBlocks = {1};  // outside it
    host::JobRunner run(j);
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b = 0; b < kImage + 4; ++b) {
            if (BadSet(j, s).count(b) != 0) continue;
            for (uint32_t p = 0; p < kPages; ++p) {
                board::NandPage page;
                std::copy_n(&held[(static_cast<std::size_t>(b) * kPages + p) * kPageBytes], kPageBytes, page.begin());
                run.Device(s).PageSet(b, p, page);
            }
        }
    host::JobResult r = run.Run();
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    ASSERT_NE(OpOf(r, JobOp::Read), nullptr);
    EXPECT_EQ(OpOf(r, JobOp::Read)->result, 0);
    const std::vector<uint8_t>& got = run.Host().Image();
    for (uint32_t k = 0; k < kImage; ++k) {
        const uint32_t chip = c.move ? kFrom + k : k;
        const bool read = c.move ? k < kTotal : k >= kFrom && k < kFrom + kTotal;
        const bool data = read && chip != 5;
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* g = &got[(static_cast<std::size_t>(k) * kPages + p) * kPageBytes];
            const bool ok = data ? std::equal(g, g + kPageBytes, &held[(static_cast<std::size_t>(chip) * kPages + p) * kPageBytes])
                                 : std::all_of(g, g + kPageBytes, [](uint8_t v) { return v == 0x00; });
            ASSERT_TRUE(ok) << c.name << ": image block " << k << " page " << p;
        }
    }
    EXPECT_TRUE(Logged(r, "Only blocks #3th ~ #8th of the chip will be read"));
    for (int s = 1; s <= 4; ++s) ExpectNoBadBlockWrites(run, s);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadBackJob, ::testing::Values(Case{"InPlace", false}, Case{"Moved", true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
